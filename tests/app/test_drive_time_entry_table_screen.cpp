// "Drive Time Entries" driven as a person uses it, against the test server: the list, the tabs
// that lead to the sibling lists, adding and editing through the drive time form.

#include "screen_fixture.h"
#include "myWidgets/date_picker.h"
#include "myWidgets/drive_time_entry_form.h"
#include "myWidgets/row_table_model.h"
#include "myWidgets/row_table_view.h"
#include "pages/drive_time_entry_table_screen.h"
#include "pages/officework_entry_table_screen.h"
#include "pages/time_entry_table_screen.h"
#include "myWidgets/screen_scaffold.h"
#include "test_main.h"

#include <QStackedWidget>
#include <QTabBar>

using namespace teq;
using namespace teq::test;

namespace {

using Table = QList<QStringList>;

// Date and note are JSON values rather than strings, so a caller can pass nullptr to store an
// entry without a day or a note. Hours are a decimal fraction: 0.25 is a quarter of an hour,
// listed as "0 h 15 m".
Row driveTimeRow(const TestUser& owner, double hours, const Row& date, const Row& note)
{
    return Row{{"employee_id", toStd(owner.id)}, {"time", hours}, {"date", date}, {"note", note}};
}

// Reads the row with the service helpers instead of the signed-in user's session, so it still
// works after a test has signed out. The id has to exist: at(0) needs at least one row in the
// answer.
Row storedDriveTime(const QString& id)
{
    return serviceRows(QStringLiteral("drive_time_entries"), QStringLiteral("select=*&id=eq.") + id).at(0);
}

}  // namespace

// Each test signs a user in, opens the screen on top of a plain home screen, acts on the real
// widgets and checks both what is shown and, after a save, what the database holds. The helpers
// all go through m_screen, so a test has to open the screen before calling them. Tests that write
// entries, or need an empty list, create their own user; only tests that just read share m_user,
// whose entries are inserted once at the start.
class TestDriveTimeEntryTableScreen : public QObject {
    Q_OBJECT

private:
    TestUser m_user;
    // A QPointer becomes null when the screen is deleted, for instance after a sibling list has
    // taken its place. The helpers dereference it without a check, so they are for use only while
    // the screen is alive.
    QPointer<DriveTimeEntryTableScreen> m_screen;

    // Opens the screen for the signed-in user over a first screen, as the dashboard opens it.
    DriveTimeEntryTableScreen* openScreen()
    {
        auto* home = new ScreenScaffold;
        home->setObjectName(QStringLiteral("homeScreen"));
        showScreen(home);
        m_screen = qobject_cast<DriveTimeEntryTableScreen*>(DriveTimeEntryTableScreen::route());
        navigator().push(m_screen);
        // Body page 0 counts as still waiting here. Both conditions are needed because the badge
        // level and the page shown are watched separately, and the tests look at the tabs as well
        // as the list.
        waitUntil([&] { return !m_screen->isBadgeLoading() && bodyPage() != 0; });
        return m_screen;
    }

    int bodyPage() const { return m_screen->findChild<QStackedWidget*>(QStringLiteral("bodyPages"))->currentIndex(); }

    RowTableView* table() const { return m_screen->findChild<RowTableView*>(QStringLiteral("driveTimeEntryTable")); }

    bool showsEmptyText() const
    {
        // isVisible() is true only if all the parents are visible too, so finding the label is not
        // enough: it counts only while its page of the stack is the current one.
        return m_screen->findChild<QLabel*>(QStringLiteral("noDriveTimeEntriesLabel"))->isVisible();
    }

    // The cells the table shows, row by row; empty while the table is not shown.
    Table shownRows() const
    {
        Table rows;
        // A hidden table gives no rows, so leftover or early model content is never mistaken for
        // something the user sees. It also means that comparing with an empty table cannot prove
        // an empty list; showsEmptyText() does that.
        if (!table()->isVisible()) return rows;
        for (int row = 0; row < table()->rowModel()->rowCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < table()->rowModel()->columnCount(); ++column)
                cells << table()->cellText(row, column);
            rows << cells;
        }
        return rows;
    }

    // Polls, because rows arrive from the server some time after the action that caused them. On a
    // timeout it prints both tables, since the QVERIFY around it would report only a false.
    bool waitForRows(const Table& rows)
    {
        const bool shown = waitUntil([&] { return shownRows() == rows; });
        if (!shown) qWarning() << "shown:" << shownRows() << "expected:" << rows;
        return shown;
    }

    QStringList tabTexts() const
    {
        QStringList texts;
        for (int index = 0; index < m_screen->tabBar()->count(); ++index)
            texts << shownText(m_screen->tabBar()->tabText(index));
        return texts;
    }

    void tapTab(const QString& text)
    {
        // Finding the tab by its text keeps the tests independent of tab positions, which shift
        // with the badge level. indexOf() gives -1 for a missing text, and that is caught before
        // tabRect() is asked for it.
        const int index = tabTexts().indexOf(text);
        QVERIFY2(index >= 0, qPrintable(text));
        QTest::mouseClick(m_screen->tabBar(), Qt::LeftButton, {}, m_screen->tabBar()->tabRect(index).center());
    }

    void tapRow(int row)
    {
        // visualRect() is in viewport coordinates, and an item view takes its mouse events on the
        // viewport, so the click goes there and not to the table itself.
        const QRect cell = table()->visualRect(table()->model()->index(row, 0));
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, cell.center());
    }

private slots:
    void initTestCase()
    {
        m_user = createUser(1, QStringLiteral("driver"));
        // The rows go in with the oldest day first and the undated one last, the reverse of the
        // order the list must show, so insertion order cannot pass for sorting.
        insertRows(QStringLiteral("drive_time_entries"),
                   Row::array({driveTimeRow(m_user, 2, "2025-03-01", "Airport"),
                               driveTimeRow(m_user, 1.5, "2025-03-07", "Clinic run\nand back"),
                               driveTimeRow(m_user, 0.25, nullptr, nullptr)}));
        testApp().window().resize(900, 700);
    }

    // Runs after every test and every data row, also when a check failed and left a dialog open.
    // Dialogs are closed first and the event loop gets a moment to finish that; then the error
    // notices go, so the next test cannot read an old one.
    void cleanup()
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) dialog->reject();
        QTest::qWait(50);
        qDeleteAll(testApp().window().findChildren<QLabel*>(QStringLiteral("errorNotice")));
    }

    // Newest day first; an entry without a day ("—", even though the database stamped
    // created_at on it) comes first, as the database sorts an empty day before the others.
    void listsTheEntries()
    {
        signIn(m_user);
        openScreen();
        // Covers the formatting as well as the order: 1.5 hours become "1 h 30 m", days and months
        // lose their leading zero, the line break in the note turns into a space, and a null date
        // or note becomes a dash.
        QVERIFY(waitForRows({{"—", "0 h 15 m", "—"},
                             {"3/7/2025", "1 h 30 m", "Clinic run and back"},
                             {"3/1/2025", "2 h 00 m", "Airport"}}));
        QStringList headers;
        for (int column = 0; column < table()->rowModel()->columnCount(); ++column)
            headers << table()->rowModel()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
        QCOMPARE(headers, (QStringList{"Date", "Drive Time", "Note"}));
        QCOMPARE(m_screen->titleWidget()->findChild<QLabel*>(QStringLiteral("pageTitleText"))->text(),
                 QStringLiteral("Drive Time Entries"));
        QCOMPARE(shownText(m_screen->floatingButton()->text()), QStringLiteral("Add Drve-Time"));
        QVERIFY(m_screen->backButton()->isVisible());
    }

    // More entries than a server may answer at once, several on one day: each listed once, in order.
    void aLongListShowsEveryEntry()
    {
        const TestUser busy = createUser(1, QStringLiteral("busy-driver"));
        Row entries = Row::array();
        Table expected;
        // Nine days with three trips each make 27 entries. The day has to stay a single digit,
        // because the date text below puts a fixed 0 in front of it.
        for (int day = 9; day >= 1; --day) {
            for (int trip = 1; trip <= 3; ++trip) {
                const QString note = QStringLiteral("Trip %1-%2").arg(day).arg(trip);
                entries.push_back(driveTimeRow(busy, 1, toStd(QStringLiteral("2025-04-0%1").arg(day)), toStd(note)));
                expected << QStringList{QStringLiteral("4/%1/2025").arg(day), QStringLiteral("1 h 00 m"), note};
            }
        }
        insertRows(QStringLiteral("drive_time_entries"), entries);
        signIn(busy);
        openScreen();
        QVERIFY(waitUntil([&] { return shownRows().size() == expected.size(); }));
        // A copy taken once the count is right. The order of days is checked on it before it is
        // sorted, as sorting destroys that order.
        Table shown = shownRows();
        for (int row = 1; row < shown.size(); ++row)  // newest day first
            QVERIFY(QDate::fromString(shown[row - 1][0], QStringLiteral("M/d/yyyy"))
                    >= QDate::fromString(shown[row][0], QStringLiteral("M/d/yyyy")));
        // Trips of one day may come in any order among themselves, but each exactly once.
        std::sort(shown.begin(), shown.end());
        // Both tables are sorted as text, which is not date order but is the same order for both.
        // Being equal then means the same entries the same number of times, so a trip missing from
        // one page and repeated in another is noticed although the count is right.
        std::sort(expected.begin(), expected.end());
        QCOMPARE(shown, expected);
    }

    void aSpinnerCoversTheScreenUntilTheBadgeLevelIsIn()
    {
        signIn(m_user);
        // The steps of openScreen() are repeated here without its wait, which would return only
        // after the spinner is gone.
        showScreen(new ScreenScaffold);
        m_screen = qobject_cast<DriveTimeEntryTableScreen*>(DriveTimeEntryTableScreen::route());
        navigator().push(m_screen);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);  // no answer can arrive meanwhile
        auto* spinner = m_screen->findChild<QWidget*>(QStringLiteral("screenSpinner"));
        QVERIFY(spinner->isVisible());
        QCOMPARE(spinner->geometry(), m_screen->rect());
        // Equal geometry does not show which widget is on top. childAt() returns the innermost
        // visible child at that point, so it must be the spinner or something inside it, not the
        // title bar.
        QWidget* const titleBarCorner = m_screen->childAt(QPoint(8, 8));  // where the back arrow sits
        QVERIFY(titleBarCorner == spinner || spinner->isAncestorOf(titleBarCorner));
        QVERIFY(!m_screen->floatingButton()->isVisible());

        QVERIFY(waitUntil([&] { return !m_screen->isBadgeLoading(); }));
        QVERIFY(!spinner->isVisible());
        QVERIFY(m_screen->floatingButton()->isVisible());
        QCOMPARE(tabTexts(), (QStringList{"Direct Services", "Drive-Time Entries"}));
    }

    void withoutEntriesSaysSo()
    {
        signIn(createUser(1, QStringLiteral("idle-driver")));
        openScreen();
        QVERIFY(waitUntil([&] { return showsEmptyText(); }));
        QCOMPARE(m_screen->findChild<QLabel*>(QStringLiteral("noDriveTimeEntriesLabel"))->text(),
                 QStringLiteral("No Drive Time Entries Found"));
        QVERIFY(!table()->isVisible());
    }

    // The tabs follow the badge level; a tap on a sibling's tab puts that list in this screen's
    // place, a tap on this screen's own tab does nothing.
    void tabsLeadToTheSiblingLists_data()
    {
        // Each row gives the user's level, the tabs expected for it, the tab to tap and the object
        // name of the screen that must be on top afterwards. Levels 2 and 3 share one set of tabs,
        // and this screen's own tab is last in both sets.
        QTest::addColumn<int>("badge");
        QTest::addColumn<QStringList>("tabs");
        QTest::addColumn<QString>("tapped");
        QTest::addColumn<QString>("opened");

        const QStringList levelOne{"Direct Services", "Drive-Time Entries"};
        const QStringList levelTwo{"Direct Services", "Office Work", "Drive-Time"};
        QTest::newRow("level 1, Direct Services") << 1 << levelOne << "Direct Services"
                                                  << "timeEntryTableScreen";
        QTest::newRow("level 1, own tab") << 1 << levelOne << "Drive-Time Entries"
                                          << "driveTimeEntryTableScreen";
        QTest::newRow("level 2, Office Work") << 2 << levelTwo << "Office Work"
                                              << "officeworkEntryTableScreen";
        QTest::newRow("level 2, Direct Services") << 2 << levelTwo << "Direct Services"
                                                  << "timeEntryTableScreen";
        QTest::newRow("level 3, own tab") << 3 << levelTwo << "Drive-Time"
                                          << "driveTimeEntryTableScreen";
    }

    void tabsLeadToTheSiblingLists()
    {
        QFETCH(int, badge);
        QFETCH(QStringList, tabs);
        QFETCH(QString, tapped);
        QFETCH(QString, opened);

        signIn(createUser(badge, QStringLiteral("tab-driver")));
        openScreen();
        QVERIFY(waitUntil([&] { return m_screen->badgeLevel() == badge; }));
        QCOMPARE(tabTexts(), tabs);
        QCOMPARE(shownText(m_screen->tabBar()->tabText(m_screen->tabBar()->currentIndex())), tabs.last());
        // Kept to show that the sibling replaced this screen: the depth must stay 2 with the same
        // home below. A pushed screen would make it 3.
        QWidget* const home = navigator().history().first();

        tapTab(tapped);
        // For the own tab this is true at once, so there it is the pause that follows which gives
        // an unwanted change of screen time to happen.
        QVERIFY(waitUntil([&] { return navigator().top()->objectName() == opened; }));
        QTest::qWait(100);  // a second screen would have been opened by now
        QCOMPARE(navigator().depth(), 2);
        QCOMPARE(navigator().history().first(), home);
        // The name alone would also match a newly opened screen of the same kind, so the pointer
        // is compared as well.
        if (opened == QStringLiteral("driveTimeEntryTableScreen")) QCOMPARE(navigator().top(), m_screen.data());
    }

    void addsAnEntryThroughTheForm()
    {
        const TestUser user = createUser(1, QStringLiteral("new-driver"));
        signIn(user);
        openScreen();
        QVERIFY(waitUntil([&] { return showsEmptyText(); }));

        clickChild<QPushButton>(m_screen, QStringLiteral("addDriveTimeButton"));
        auto* form = waitForDialog<DriveTimeEntryForm>();
        QVERIFY(form);
        clickChild(form, QStringLiteral("pickDateButton"));
        auto* picker = waitForDialog<DatePickerDialog>();
        QVERIFY(picker);
        picker->calendar()->setSelectedDate(QDate(2025, 3, 7));
        clickChild(picker, QStringLiteral("okButton"));
        // The picked day reaches the form only after the picker has closed, so the form is polled
        // before going on.
        QVERIFY(waitUntil([&] { return form->chosenDate() == QDate(2025, 3, 7); }));
        STEP(chooseInCombo(form->findChild<QComboBox*>(QStringLiteral("hoursBox")), QStringLiteral("1")));
        STEP(chooseInCombo(form->findChild<QComboBox*>(QStringLiteral("minutesBox")), QStringLiteral("30")));
        STEP(typeInto(fieldOf(form, QStringLiteral("noteField")), QStringLiteral("Supply run")));
        clickChild(form, QStringLiteral("saveButton"));

        // The new entry must appear in the open list without the screen being opened again. 1 hour
        // and 30 minutes are stored as 1 + 30/60 = 1.5.
        QVERIFY(waitForRows({{"3/7/2025", "1 h 30 m", "Supply run"}}));
        const Row stored = serviceRows(QStringLiteral("drive_time_entries"),
                                       QStringLiteral("select=employee_id,time,date,note&employee_id=eq.") + user.id);
        // Comparing the whole answer as text also proves that exactly one row was stored. The keys
        // are expected in the order of the select list above.
        QCOMPARE(QString::fromStdString(stored.dump()),
                 QString(R"([{"employee_id":"%1","time":1.5,"date":"2025-03-07","note":"Supply run"}])").arg(user.id));
    }

    void aRowTapEditsThatEntry()
    {
        const TestUser user = createUser(1, QStringLiteral("edit-driver"));
        const Row inserted = insertRows(QStringLiteral("drive_time_entries"),
                                        Row::array({driveTimeRow(user, 1.0, "2025-03-10", "Depot"),
                                                    driveTimeRow(user, 0.5, "2025-03-03", "Bank")}));
        const QString depotId = fromStd(inserted.at(0).at("id").get<std::string>());
        signIn(user);
        openScreen();
        QVERIFY(waitForRows({{"3/10/2025", "1 h 00 m", "Depot"}, {"3/3/2025", "0 h 30 m", "Bank"}}));

        // Cancelling the form changes nothing.
        tapRow(0);
        auto* form = waitForDialog<DriveTimeEntryForm>();
        QVERIFY(form);
        clickChild(form, QStringLiteral("cancelButton"));
        // The first form must be gone before the row is tapped again, otherwise the next wait
        // could find the old dialog.
        QVERIFY(waitUntil([] { return !openDialogOf<DriveTimeEntryForm>(); }));

        tapRow(0);
        form = waitForDialog<DriveTimeEntryForm>();
        QVERIFY(form);
        QCOMPARE(form->chosenDate(), QDate(2025, 3, 10));
        QCOMPARE(fieldOf(form, QStringLiteral("noteField"))->lineEdit()->text(), QStringLiteral("Depot"));
        // Only the minutes change, so the hour has to come from the stored entry: 1.0 becomes 1 +
        // 45/60 = 1.75, while the date, the note and the other row stay the same.
        STEP(chooseInCombo(form->findChild<QComboBox*>(QStringLiteral("minutesBox")), QStringLiteral("45")));
        clickChild(form, QStringLiteral("saveButton"));

        QVERIFY(waitForRows({{"3/10/2025", "1 h 45 m", "Depot"}, {"3/3/2025", "0 h 30 m", "Bank"}}));
        const Row stored = storedDriveTime(depotId);
        QCOMPARE(stored.at("time").get<double>(), 1.75);
        QCOMPARE(fromStd(stored.at("employee_id").get<std::string>()), user.id);
    }

    // With the session lost the backend refuses the save: the user is told, the list stays.
    void aFailedSaveIsReported_data()
    {
        QTest::addColumn<bool>("byRowTap");
        QTest::newRow("add") << false;
        QTest::newRow("row tap") << true;
    }

    void aFailedSaveIsReported()
    {
        QFETCH(bool, byRowTap);
        const TestUser user = createUser(1, QStringLiteral("offline-driver"));
        const Row inserted =
            insertRows(QStringLiteral("drive_time_entries"), driveTimeRow(user, 1.0, "2025-03-10", "Depot"));
        const QString id = fromStd(inserted.at(0).at("id").get<std::string>());
        signIn(user);
        openScreen();
        const Table before{{"3/10/2025", "1 h 00 m", "Depot"}};
        QVERIFY(waitForRows(before));
        // Signing out comes after the list has loaded, so that it is the save that fails and not
        // the loading, and there are rows on screen that must survive.
        awaitVoid(teq::supabase().auth().signOut());

        if (byRowTap)
            tapRow(0);
        else
            clickChild<QPushButton>(m_screen, QStringLiteral("addDriveTimeButton"));
        auto* form = waitForDialog<DriveTimeEntryForm>();
        QVERIFY(form);
        // If the save went through, the tapped entry would become 1.5 hours, or a second entry
        // would exist. The checks below rule out both: the stored time is still 1.0 and the user
        // still has one row.
        STEP(chooseInCombo(form->findChild<QComboBox*>(QStringLiteral("minutesBox")), QStringLiteral("30")));
        clickChild(form, QStringLiteral("saveButton"));

        QVERIFY(waitUntil([] { return noticeText(QStringLiteral("errorNotice")).startsWith("Error saving entry: "); }));
        QVERIFY2(noticeText(QStringLiteral("errorNotice")).size() > QStringLiteral("Error saving entry: ").size(),
                 "the error's text is missing");
        QCOMPARE(shownRows(), before);
        QCOMPARE(storedDriveTime(id).at("time").get<double>(), 1.0);
        QCOMPARE(
            serviceRows(QStringLiteral("drive_time_entries"), QStringLiteral("select=id&employee_id=eq.") + user.id)
                .size(),
            1u);
        // The form opens again holding what was chosen; Cancel leaves it all as it was.
        QVERIFY(waitUntil([&] { return form->isVisible(); }));
        // The same form object is read again, so the choice made before the failed save must still
        // be in it.
        QCOMPARE(form->minutes(), 30);
        clickChild(form, QStringLiteral("cancelButton"));
        QVERIFY(waitUntil([] { return !openDialogOf<DriveTimeEntryForm>(); }));
    }

    // A profile that cannot be read leaves the level at 1: the list and the way out, no spinner.
    void withoutTheBadgeLevelTheListStillShows()
    {
        // Created at level 2 on purpose: falling back to level 1 shows two tabs instead of three,
        // so the result cannot be confused with a level that was read after all.
        const TestUser user = createUser(2, QStringLiteral("unranked-driver"));
        signIn(user);
        // Removed after signing in but before the screen opens, so the session is valid and only
        // the lookup of the level finds nothing. Dividing by 100 accepts any 2xx status, for
        // example 204 / 100 = 2.
        const auto removed = serviceRequest("DELETE", QStringLiteral("/rest/v1/profiles?id=eq.") + user.id);
        QVERIFY2(removed.status / 100 == 2, removed.body.constData());

        openScreen();
        QVERIFY(waitUntil([&] { return !m_screen->isBadgeLoading(); }));
        QVERIFY(!m_screen->findChild<QWidget*>(QStringLiteral("screenSpinner"))->isVisible());
        QCOMPARE(tabTexts(), (QStringList{"Direct Services", "Drive-Time Entries"}));
        QVERIFY(waitUntil([&] { return showsEmptyText(); }));
        QVERIFY(m_screen->backButton()->isVisible());
        clickChild(m_screen, QStringLiteral("backButton"));
        QVERIFY(waitUntil([] { return navigator().depth() == 1; }));
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so the generated .moc has to be included
// after it for its meta-object code to be built.
TEQ_TEST_MAIN(TestDriveTimeEntryTableScreen)
#include "test_drive_time_entry_table_screen.moc"
