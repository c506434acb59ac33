#include "pages/drive_time_entry_table_screen.h"

#include "myWidgets/entry_list_tabs.h"
#include "myWidgets/teq_page_title.h"
#include "pages/officework_entry_table_screen.h"
#include "pages/time_entry_table_screen.h"
#include "utils/constants.h"

namespace teq {

DriveTimeEntryTableScreen::DriveTimeEntryTableScreen(QWidget* parent) : ScreenScaffold(parent)
{
    setObjectName(QStringLiteral("driveTimeEntryTableScreen"));
    setTitleBarColors(appTheme().primary, Qt::white);
    setTitleWidget(teqPageTitle(QStringLiteral("Drive Time Entries"), Qt::white));
    setEntryListTabs(*this, {{IconName::AccessTime, kDirectServicesTab, &TimeEntryTableScreen::route},
                             {IconName::DirectionsCar, QStringLiteral("Drive-Time Entries"), {}}});
}

QWidget* DriveTimeEntryTableScreen::route()
{
    return new DriveTimeEntryTableScreen;
}

}  // namespace teq
