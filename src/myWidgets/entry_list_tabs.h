#pragma once
// The tabs that join the three lists of an employee's own entries (sessions, office work,
// drive time): each list screen passes its own tab set.

#include "myWidgets/icons.h"

#include <QList>
#include <QString>
#include <functional>

class QWidget;

namespace teq {

class ScreenScaffold;

inline const QString kDirectServicesTab = QStringLiteral("Direct Services");
inline const QString kOfficeWorkTab = QStringLiteral("Office Work");
inline const QString kDriveTimeTab = QStringLiteral("Drive-Time");

struct EntryListTab {
    IconName icon;
    QString text;
    std::function<QWidget*()> route;  // none for the tab of the screen showing the tabs
};

// Shows `tabs` under the title of `screen`, the one without a route selected. A tap on another
// tab closes the screen and opens that list in its place. Calling it again (the badge level
// arrived) replaces the tabs; the tab bar stays wired once.
void setEntryListTabs(ScreenScaffold& screen, const QList<EntryListTab>& tabs);

}  // namespace teq
