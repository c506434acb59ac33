#include "myWidgets/entry_list_tabs.h"

#include "myWidgets/navigator.h"
#include "myWidgets/screen_scaffold.h"

#include <QPointer>
#include <QTabBar>

namespace teq {

namespace {

// Holds the routes of the tabs shown; a child of the screen, so it goes with it.
class EntryListRoutes : public QObject {
public:
    EntryListRoutes(ScreenScaffold& screen, QTabBar* bar) : QObject(&screen), m_screen(&screen)
    {
        setObjectName(QStringLiteral("entryListRoutes"));
        connect(bar, &QTabBar::tabBarClicked, this, &EntryListRoutes::open);
    }

    QList<std::function<QWidget*()>> routes;

private:
    void open(int index)
    {
        if (index < 0 || index >= routes.size() || !routes[index]) return;
        // The screen goes away with the replacement: nothing of this object is used after it.
        navigator().pushReplacement(routes[index]());
    }

    QPointer<ScreenScaffold> m_screen;
};

}  // namespace

void setEntryListTabs(ScreenScaffold& screen, const QList<EntryListTab>& tabs)
{
    QList<TabSpec> specs;
    int selected = 0;
    for (const EntryListTab& tab : tabs) {
        if (!tab.route) selected = int(specs.size());
        specs.append({teqIcon(tab.icon, screen.titleForeground()), tab.text});
    }
    QTabBar* bar = screen.setTabs(specs, selected);
    auto* routes = screen.findChild<EntryListRoutes*>(QStringLiteral("entryListRoutes"), Qt::FindDirectChildrenOnly);
    if (!routes) routes = new EntryListRoutes(screen, bar);
    routes->routes.clear();
    for (const EntryListTab& tab : tabs) routes->routes.append(tab.route);
}

}  // namespace teq
