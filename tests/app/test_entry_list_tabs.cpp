// The tabs that join the lists of sessions, office work and drive time, tapped as a person does.

#include "screen_fixture.h"
#include "pages/drive_time_entry_table_screen.h"
#include "pages/officework_entry_table_screen.h"
#include "pages/time_entry_table_screen.h"
#include "test_main.h"

#include <QTabBar>

using namespace teq;
using namespace teq::test;

namespace {

// Opens the session list above a plain home widget and walks between the three lists by clicking
// their tab bars with the mouse. tapTabOf waits for the expected screen and tab texts, checks the
// selected tab and then clicks; its next call, for another screen type, shows whether the click
// led there. oneListAboveHome checks that changing tabs replaces the list instead of piling up
// screens to go back through.
QStringList tabTexts(ScreenScaffold* screen)
{
    QStringList texts;
    if (QTabBar* bar = screen->tabBar())
        for (int index = 0; index < bar->count(); ++index) texts << shownText(bar->tabText(index));
    return texts;
}

// Waits for the top screen to be a `Screen` showing these tabs (they follow the badge level once it
// arrived), then taps the tab named `tap`.
template <class Screen> Screen* tapTabOf(const QStringList& tabs, const QString& selected, const QString& tap)
{
    Screen* screen = waitForTop<Screen>();
    if (!screen) return nullptr;
    if (!waitUntil([&] { return tabTexts(screen) == tabs; })) {
        qWarning() << "tabs shown:" << tabTexts(screen) << "expected:" << tabs;
        return nullptr;
    }
    QTabBar* bar = screen->tabBar();
    // Checked before the click, since a bar with the right tabs may still mark the wrong list as
    // the current one.
    if (shownText(bar->tabText(bar->currentIndex())) != selected) return nullptr;
    // `tap` must be one of `tabs`: for another text indexOf gives -1, which belongs to no tab and
    // has no place to click.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(int(tabs.indexOf(tap))).center());
    return screen;
}

// The history ends with exactly one list screen, above the screen the lists were opened from.
bool oneListAboveHome(QWidget* home)
{
    const QList<QWidget*> history = navigator().history();
    return history.size() == 2 && history.first() == home;
}

}  // namespace

class EntryListTabsTest : public QObject {
    Q_OBJECT

private slots:
    void levelOneMovesBetweenSessionsAndDriveTime()
    {
        signIn(createUser(1, QStringLiteral("tabsone")));
        QWidget* home = showScreen(new QWidget);
        navigator().push(TimeEntryTableScreen::route());
        const QStringList sessionTabs{"Direct Services", "Drive-Time"};
        // Tapping the tab already selected must leave the screen as it is. The wait that follows
        // gives an unwanted change of screen the time to happen before the top is looked at.
        QVERIFY(tapTabOf<TimeEntryTableScreen>(sessionTabs, "Direct Services", "Direct Services"));
        QTest::qWait(100);
        QVERIFY(qobject_cast<TimeEntryTableScreen*>(navigator().top()));
        QVERIFY(oneListAboveHome(home));

        QVERIFY(tapTabOf<TimeEntryTableScreen>(sessionTabs, "Direct Services", "Drive-Time"));
        // For this level the drive time list calls its own tab "Drive-Time Entries", while the
        // session list calls the same tab "Drive-Time".
        QVERIFY(tapTabOf<DriveTimeEntryTableScreen>({"Direct Services", "Drive-Time Entries"}, "Drive-Time Entries",
                                                    "Direct Services"));
        QVERIFY(waitForTop<TimeEntryTableScreen>());
        QVERIFY(oneListAboveHome(home));
    }

    void levelTwoMovesBetweenAllThree()
    {
        signIn(createUser(2, QStringLiteral("tabstwo")));
        QWidget* home = showScreen(new QWidget);
        navigator().push(TimeEntryTableScreen::route());
        const QStringList allTabs{"Direct Services", "Office Work", "Drive-Time"};
        QVERIFY(tapTabOf<TimeEntryTableScreen>(allTabs, "Direct Services", "Office Work"));
        QVERIFY(tapTabOf<OfficeworkEntryTableScreen>(allTabs, "Office Work", "Office Work"));
        QTest::qWait(100);
        QVERIFY(qobject_cast<OfficeworkEntryTableScreen*>(navigator().top()));
        QVERIFY(oneListAboveHome(home));

        // The rest of the walk reaches drive time, returns to office work and ends at sessions, so
        // lists are also left for ones visited before. The history must still hold two screens
        // afterwards.
        QVERIFY(tapTabOf<OfficeworkEntryTableScreen>(allTabs, "Office Work", "Drive-Time"));
        QVERIFY(tapTabOf<DriveTimeEntryTableScreen>(allTabs, "Drive-Time", "Office Work"));
        QVERIFY(tapTabOf<OfficeworkEntryTableScreen>(allTabs, "Office Work", "Direct Services"));
        QVERIFY(waitForTop<TimeEntryTableScreen>());
        QVERIFY(oneListAboveHome(home));
    }
};

TEQ_TEST_MAIN(EntryListTabsTest)
#include "test_entry_list_tabs.moc"
