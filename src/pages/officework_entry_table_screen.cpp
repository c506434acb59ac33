#include "pages/officework_entry_table_screen.h"

#include "myWidgets/entry_list_tabs.h"
#include "myWidgets/teq_page_title.h"
#include "pages/drive_time_entry_table_screen.h"
#include "pages/time_entry_table_screen.h"

namespace teq {

OfficeworkEntryTableScreen::OfficeworkEntryTableScreen(QWidget* parent) : ScreenScaffold(parent)
{
    setObjectName(QStringLiteral("officeworkEntryTableScreen"));
    setTitleWidget(teqPageTitle(QStringLiteral("Office Work Entries"), Qt::black));
    setEntryListTabs(*this, {{IconName::AccessTime, kDirectServicesTab, &TimeEntryTableScreen::route},
                             {IconName::Work, kOfficeWorkTab, {}},
                             {IconName::DirectionsCar, kDriveTimeTab, &DriveTimeEntryTableScreen::route}});
}

QWidget* OfficeworkEntryTableScreen::route()
{
    return new OfficeworkEntryTableScreen;
}

}  // namespace teq
