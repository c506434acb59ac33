// Dashboard: the cards each badge level sees, the grid and one-row layouts at the widths where
// they change, the way to the profile and the log-out confirmation.

#include "screen_fixture.h"
#include "myWidgets/card.h"
#include "myWidgets/confirm_dialog.h"
#include "myWidgets/teq_badge_card.h"
#include "pages/dashboard_page.h"
#include "pages/employees_view_screen.h"
#include "pages/login_page.h"
#include "pages/profile_screen.h"
#include "pages/time_entry_table_screen.h"
#include "test_main.h"

#include <QScrollArea>
#include <QToolButton>

using namespace teq;
using namespace teq::test;

namespace {

// The order counts: visibleCards() reports names in it, so the expected lists in the level table
// must follow it, and the layout case takes it as the order of the cells from left to right and
// top to bottom.
const QStringList kAllCards = {"timeEntriesCard", "clientDataCard", "serviceTypesCard", "employeeInfoCard"};

// A card that was never built and a card that is hidden, itself or through a parent, both drop out
// of the result, so a test can compare one list without caring how the page leaves a card out.
QStringList visibleCards(QWidget* page)
{
    QStringList names;
    for (const QString& name : kAllCards)
        if (auto* card = page->findChild<QWidget*>(name); card && card->isVisible()) names << name;
    return names;
}

// Signs in a newly created user of the given level before the page is made, so the page starts
// with that user's session. The wait ends once the time entries card exists, which says nothing of
// the badge level or the other cards; a case that needs those waits for them itself.
DashboardPage* openDashboard(int level)
{
    signIn(createUser(level));
    auto* page = showScreen(new DashboardPage);
    waitUntil([&] { return page->findChild<QWidget*>("timeEntriesCard") != nullptr; });
    return page;
}

// Makes the body of the dashboard exactly `width` wide inside its margins, and tall enough for
// three rows of square cells, so that no scroll bar takes width from the cards.
void setAvailableWidth(DashboardPage* page, int width)
{
    auto* body = page->findChild<QScrollArea*>("dashboardBody");
    QMainWindow& window = testApp().window();
    // What the window has beyond the body stays the same, so the difference is added to the wanted
    // width. With a window of 800, a body of 780 and a wanted width of 600, the window becomes 800
    // + 600 + 32 - 780 = 652 and the body 632, which is 600 plus the margins of 32.
    window.resize(window.width() + width + 32 - body->width(), 1200);
    // A failed check here marks the test as failed but returns only from this helper; the calling
    // case goes on.
    QVERIFY(waitUntil([&] { return body->width() == width + 32; }));
    QCoreApplication::processEvents();
}

// Positions are mapped to the page because a widget's own geometry is relative to its direct
// parent, and numbers from different parents could not be compared. The named card must exist.
QRect geometryIn(QWidget* page, const QString& name)
{
    auto* card = page->findChild<QWidget*>(name);
    return QRect(card->mapTo(page, QPoint(0, 0)), card->size());
}

}  // namespace

// Drives the dashboard inside the shared test application. The table-driven cases check which
// cards a level gets, the column count as a plain calculation, and then the positions the real
// widgets take at those widths. The remaining cases click their way off the page and look at the
// navigator and the session afterwards.
class DashboardPageTest : public QObject {
    Q_OBJECT

private slots:
    void cardsFollowTheBadgeLevel_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QStringList>("cards");
        QTest::newRow("level 1") << 1 << QStringList{"timeEntriesCard", "clientDataCard"};
        QTest::newRow("level 2") << 2 << QStringList{"timeEntriesCard", "clientDataCard"};
        QTest::newRow("level 3") << 3 << kAllCards;
        QTest::newRow("level 4") << 4 << kAllCards;
    }

    void cardsFollowTheBadgeLevel()
    {
        QFETCH(int, level);
        QFETCH(QStringList, cards);
        DashboardPage* page = openDashboard(level);
        // Which cards show depends on the level, so the list is compared only after the page
        // reports the level of the user who signed in.
        QVERIFY(waitUntil([&] { return page->badgeLevel() == level; }));
        QCOMPARE(visibleCards(page), cards);
        QVERIFY(page->findChild<QWidget*>("totalHoursWorkedCard")->isVisible());
        if (level >= 3) {
            auto* badge = page->findChild<TeqBadgeCard*>("serviceTypesCard");
            // A card can be visible and still paint nothing, so being visible is not enough here.
            QVERIFY(badge->drawsAnything());
        }
    }

    // The rows stand on both sides of the change between grid and single row: 600 still gives 2
    // columns, while 599 gives 0, the value that means one row instead of a grid.
    void gridColumnsForTheWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("1200") << 1200 << 4;
        QTest::newRow("1000") << 1000 << 3;
        QTest::newRow("899") << 899 << 2;
        QTest::newRow("600") << 600 << 2;
        QTest::newRow("599 is one row") << 599 << 0;
        QTest::newRow("300 is one row") << 300 << 0;
    }

    void gridColumnsForTheWidth()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        QCOMPARE(DashboardPage::gridColumns(width), columns);
    }

    void cardsAreLaidOutForTheWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");  // 0: one row
        QTest::newRow("1200 gives 4 columns") << 1200 << 4;
        QTest::newRow("1000 gives 3 columns") << 1000 << 3;
        QTest::newRow("600 gives 2 columns") << 600 << 2;
        QTest::newRow("599 gives one row") << 599 << 0;
    }

    void cardsAreLaidOutForTheWidth()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        DashboardPage* page = openDashboard(3);
        // The layout is measured only once the four cards are visible; a card still missing would
        // shift the cells of those after it.
        QVERIFY(waitUntil([&] { return visibleCards(page).size() == 4; }));
        setAvailableWidth(page, width);

        QList<QRect> cards;
        for (const QString& name : kAllCards) cards << geometryIn(page, name);
        const QRect hoursCard = geometryIn(page, "totalHoursWorkedCard");
        // QRect::bottom() is top + height - 1, so the check on the hours card adds 1 to reach the
        // real lower edge before it adds the gap.
        if (columns == 0) {
            // Below the row, after a gap of 16, across the whole width.
            QCOMPARE(hoursCard.top(), cards[0].bottom() + 1 + 16);
            QCOMPARE(hoursCard.left(), cards[0].left());
            // Dividing a width into whole pixels leaves remainders, so widths may be off by up to
            // 4.
            QVERIFY(qAbs(hoursCard.width() - width) <= 4);
        } else {
            cards << hoursCard;  // the last cell of the grid
        }
        // In the one-row layout the four cards share a row and the hours card is not in the list,
        // as it was checked above. In a grid the list has five entries.
        const int perRow = columns == 0 ? 4 : columns;
        // The gaps of 16 come off before the width is shared. A width of 1000 in 3 columns gives
        // (1000 - 32) / 3 = 322 for a card, and 599 in one row gives (599 - 48) / 4 = 137.
        const int expectedWidth = columns == 0 ? (width - 3 * 16) / 4 : (width - (columns - 1) * 16) / columns;
        for (int index = 0; index < cards.size(); ++index) {
            const QRect& card = cards[index];
            // Taking off the remainder leads to the first card of the row: with 3 columns, index 4
            // gives 4 - 1 = 3.
            const QRect& rowStart = cards[index - index % perRow];
            QCOMPARE(card.top(), rowStart.top());  // same row as its row's first card
            if (index % perRow == 0)
                QCOMPARE(card.left(), cards[0].left());
            else
                QVERIFY(card.left() > cards[index - 1].right());  // to the right of the one before
            QVERIFY2(
                qAbs(card.width() - expectedWidth) <= 4,
                qPrintable(QString("card %1 is %2 wide, expected %3").arg(index).arg(card.width()).arg(expectedWidth)));
        }
        // The entry at index `columns` is the first of the second row. Five cards and at most 4
        // columns mean that it exists, and at 4 columns it is the hours card.
        if (columns != 0) QVERIFY(cards[columns].top() > cards[0].bottom());
    }

    void profileActionOpensTheProfile()
    {
        DashboardPage* page = openDashboard(1);
        clickChild<QToolButton>(page, "profileButton");
        QVERIFY(waitForTop<ProfileScreen>());
        // A depth of 2 means that the profile was put on top of the dashboard, which stays below
        // it.
        QCOMPARE(navigator().depth(), 2);
    }

    void timeEntriesCardOpensTheTimeEntries()
    {
        DashboardPage* page = openDashboard(1);
        QTest::mouseClick(page->findChild<Card*>("timeEntriesCard"), Qt::LeftButton);
        QVERIFY(waitForTop<TimeEntryTableScreen>());
    }

    void employeeInfoCardOpensTheEmployeesView()
    {
        DashboardPage* page = openDashboard(3);
        QVERIFY(waitUntil([&] { return page->findChild<TeqBadgeCard*>("employeeInfoCard") != nullptr; }));
        // The badge card wraps the card that takes the click, so the click goes to card() and not
        // to the outer widget.
        QTest::mouseClick(page->findChild<TeqBadgeCard*>("employeeInfoCard")->card(), Qt::LeftButton);
        QVERIFY(waitForTop<EmployeesViewScreen>());
    }

    void cancelledLogoutKeepsEverything()
    {
        DashboardPage* page = openDashboard(1);
        // The token is kept as a value, to show later that the session is still the same one and
        // not merely that some session exists.
        const QString accessToken = teq::supabase().auth().currentSession()->accessToken;
        clickChild<QToolButton>(page, "drawerButton");
        QVERIFY(page->isEndDrawerOpen());
        clickChild(page, "panelLogout");
        auto* dialog = waitForDialog<ConfirmDialog>("Logout");
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<QLabel*>("dialogText")->text(), QString("Are you sure you want to logout?"));
        QCOMPARE(shownText(dialog->cancelButton()->text()), QString("Cancel"));
        QCOMPARE(shownText(dialog->confirmButton()->text()), QString("Logout"));
        click(dialog->cancelButton());
        QVERIFY(waitUntil([] { return !openDialogOf<ConfirmDialog>(); }));
        // Gives a log-out that was wrongly started time to change the screen or the session before
        // both are checked.
        QTest::qWait(200);
        QCOMPARE(navigator().top(), page);
        QVERIFY(teq::supabase().auth().currentSession());
        QCOMPARE(teq::supabase().auth().currentSession()->accessToken, accessToken);
    }

    void logoutLeavesForTheSignInScreenForGood()
    {
        DashboardPage* page = openDashboard(1);
        clickChild<QToolButton>(page, "drawerButton");
        clickChild(page, "panelLogout");
        auto* dialog = waitForDialog<ConfirmDialog>("Logout");
        QVERIFY(dialog);
        click(dialog->confirmButton());
        QVERIFY(waitForTop<LoginPage>());
        // A depth of 1 means that the dashboard is no longer under the sign-in screen, so there is
        // nothing to go back to.
        QCOMPARE(navigator().depth(), 1);
        QVERIFY(!teq::supabase().auth().currentSession());
    }
};

TEQ_TEST_MAIN(DashboardPageTest)
#include "test_dashboard_page.moc"
