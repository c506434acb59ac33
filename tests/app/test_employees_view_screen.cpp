// The employees view against the real server: choosing an employee in the side panel, the two
// modes, the week / range / all-time windows, and the details popups opened from the table.

#include "screen_fixture.h"
#include "fault_proxy.h"
#include "myWidgets/confirm_dialog.h"
#include "myWidgets/date_range_picker.h"
#include "myWidgets/drive_time_entry_details_popup.h"
#include "myWidgets/entry_details_popup.h"
#include "myWidgets/officework_entry_details_popup.h"
#include "myWidgets/officework_entry_form.h"
#include "myWidgets/row_table_model.h"
#include "myWidgets/row_table_view.h"
#include "myWidgets/screen_scaffold.h"
#include "myWidgets/teq_badge_button.h"
#include "pages/employee_hour_totals_screen.h"
#include "pages/edit_employee_clients_screen.h"
#include "pages/employees_view_screen.h"
#include "pages/time_entry_manager.h"
#include "utils/clock.h"
#include "utils/debug_log.h"
#include "utils/formats.h"
#include "test_main.h"

#include <QDateEdit>
#include <QDialog>
#include <QHeaderView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QStackedWidget>

using namespace teq;
using namespace teq::test;

// Drives the screen with real clicks and compares what it shows. Tests create employees of their
// own and open a new screen, while the client, service and office work type are made once and
// shared.
class EmployeesViewScreenTest : public QObject {
    Q_OBJECT

private:
    // Stands between the app and the server, and can pass, fail or hold single requests.
    FaultProxy* m_proxy = nullptr;
    // The signed-in user. Kept so that a test can check that editing an employee's entry leaves no
    // office work row under this id.
    TestUser m_supervisor;
    qint64 m_client = 0;
    qint64 m_service = 0;
    qint64 m_officeType = 0;
    // The service and type names are kept because the Details column shows them.
    QString m_serviceName;
    QString m_typeName;
    // The helpers read this without a null check, so openScreen() comes first in each test.
    EmployeesViewScreen* m_screen = nullptr;

    // A new employee with a name of its own, so it can be found among everyone's profiles.
    QString makeEmployee(const QString& name)
    {
        const TestUser user = createUser(1, QStringLiteral("emp"));
        nameProfile(user.id, toStd(name + QStringLiteral(" ") + uniqueSuffix()), nullptr);
        return user.id;
    }

    // Every session made here lasts one hour, so a start of 09:05 ends at 10:05. Tests that care
    // only about the start need not give an end.
    void addSessionAt(const QString& employeeId, const QString& start, const Row& note = nullptr)
    {
        addSession(employeeId, m_client, m_service, start, toIsoText(parseIsoLenient(start).addSecs(3600)), note);
    }

    void openScreen()
    {
        m_screen = showScreen(new EmployeesViewScreen);
        testApp().window().resize(900, 700);
        // The side panel's list is filled after the screen is shown. Waiting here matters because
        // itemOf() looks only once and does not wait.
        QVERIFY(waitUntil([&] { return m_screen->findChild<QListWidget*>("employeeList")->count() > 0; }));
    }

    // Picks the employee with this id in the side panel, as a person does.
    void selectEmployee(const QString& id)
    {
        // The list sits in the end drawer, so the drawer has to be open before an item can be
        // clicked.
        click(m_screen->findChild<QPushButton*>(QStringLiteral("employeesButton")));
        QVERIFY(waitUntil([&] { return m_screen->isEndDrawerOpen(); }));
        auto* list = m_screen->findChild<QListWidget*>(QStringLiteral("employeeList"));
        QListWidgetItem* item = itemOf(id);
        QVERIFY2(item, qPrintable(id));
        // The list also holds employees of other tests, so the wanted item may be scrolled out of
        // sight, where its rectangle would lie outside the viewport.
        list->scrollToItem(item);
        // An item view handles mouse events on its viewport, and visualItemRect() is given in
        // viewport coordinates.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
        // The drawer closing shows that the click was accepted; only then do the tests go on to
        // the table.
        QVERIFY(waitUntil([&] { return !m_screen->isEndDrawerOpen(); }));
    }

    // Matches the id stored under Qt::UserRole and not the text, as several profiles can be listed
    // as "Unknown". Returns null when the id is not in the list.
    QListWidgetItem* itemOf(const QString& id) const
    {
        auto* list = m_screen->findChild<QListWidget*>(QStringLiteral("employeeList"));
        for (int row = 0; row < list->count(); ++row)
            if (list->item(row)->data(Qt::UserRole).toString() == id) return list->item(row);
        return nullptr;
    }

    // There is one table for sessions with office work and one for drive time. Returns null while
    // neither is shown, so callers have to check.
    RowTableView* visibleTable() const
    {
        for (const char* name : {"allEntriesTable", "driveEntriesTable"}) {
            auto* table = m_screen->findChild<RowTableView*>(QString::fromLatin1(name));
            if (table->isVisibleTo(m_screen)) return table;
        }
        return nullptr;
    }

    // Empty while the label is hidden, even if it still holds an older text.
    QString tableMessage() const
    {
        auto* message = m_screen->findChild<QLabel*>(QStringLiteral("tableMessage"));
        return message->isVisibleTo(m_screen) ? message->text() : QString();
    }

    // One column of the shown table, top to bottom; empty while a message or spinner shows.
    QStringList shownColumn(int column) const
    {
        RowTableView* table = visibleTable();
        QStringList cells;
        if (!table) return cells;
        for (int row = 0; row < table->rowModel()->rowCount(); ++row) cells << table->cellText(row, column);
        return cells;
    }

    // Compares the whole column, so the order and the number of rows are checked along with the
    // values. On a timeout it logs the cells and the message that were shown instead.
    bool waitForColumn(int column, const QStringList& expected)
    {
        const bool shown = waitUntil([&] { return shownColumn(column) == expected; });
        if (!shown) qWarning() << "shown:" << shownColumn(column) << tableMessage() << "expected:" << expected;
        return shown;
    }

    // Empty means that no date range is in force, as after "This Week" or "All Time".
    QString heading() const
    {
        auto* label = m_screen->findChild<QLabel*>(QStringLiteral("dateRangeHeading"));
        return label->isVisibleTo(m_screen) ? label->text() : QString();
    }

    QDialog* openMoreOptions()
    {
        click(m_screen->findChild<QPushButton*>(QStringLiteral("moreOptionsButton")));
        return waitForDialog<QDialog>(QStringLiteral("More Options"));
    }

    // "More Options" → "Filter by Date", then the picker: a range, or Cancel when none is given.
    void filterByDate(std::optional<DateRange> range)
    {
        QDialog* options = openMoreOptions();
        QVERIFY(options);
        clickChild(options, QStringLiteral("filterByDateItem"));
        auto* picker = waitForDialog<DateRangePickerDialog>();
        QVERIFY(picker);
        QCOMPARE(shownText(picker->findChild<QPushButton*>(QStringLiteral("saveButton"))->text()),
                 QStringLiteral("OK, Filter"));
        // Without a range the picker's dates stay untouched and it is cancelled.
        if (range) {
            picker->startEdit()->setDate(range->start);
            picker->endEdit()->setDate(range->end);
        }
        clickChild(picker, range ? QStringLiteral("saveButton") : QStringLiteral("cancelButton"));
        // A person waits until the range shows before pressing on.
        QVERIFY(waitUntil([&] { return !heading().isEmpty(); }));
    }

    // Runs one action word from a data table. "pick 2025-03-01 2025-03-07" splits into the word
    // and two ISO dates; words other than "pick" and "cancel" must be keys of the button table
    // below.
    void perform(const QString& action)
    {
        const QStringList words = action.split(QLatin1Char(' '));
        if (words[0] == "pick")
            return filterByDate(
                DateRange{QDate::fromString(words[1], Qt::ISODate), QDate::fromString(words[2], Qt::ISODate)});
        if (words[0] == "cancel") return filterByDate(std::nullopt);
        const QHash<QString, QString> buttons{{"thisWeek", "thisWeekButton"},
                                              {"allTime", "allTimeButton"},
                                              {"drive", "driveTimeButton"},
                                              {"all", "timeAndOfficeworkButton"}};
        clickChild(m_screen, buttons.value(words[0]));
    }

    // The row index refers to the table that is visible at that moment, so wait for its rows
    // before calling this.
    void clickRow(int row)
    {
        RowTableView* table = visibleTable();
        QVERIFY(table);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                          table->visualRect(table->model()->index(row, 0)).center());
    }

    // Formats the expected text with the same helper functions as the utilities offer, so the
    // tests pin which moment is shown and not how it is written.
    static QString sessionDate(const QString& start) { return formatYMdJm(parseIsoLenient(start)); }

private slots:
    void initTestCase()
    {
        // The proxy has to exist before the app is set up with its URL, and the clock is pinned
        // before a screen works out its week.
        m_proxy = new FaultProxy;
        testApp(m_proxy->url());
        // A Wednesday; the week began on Sunday 9 March.
        Clock::pin(QDateTime(QDate(2025, 3, 12), QTime(10, 0)));
        m_supervisor = createUser(3, QStringLiteral("supervisor"));
        nameProfile(m_supervisor.id, toStd(QStringLiteral("Supervisor ") + uniqueSuffix()), nullptr);
        m_client = makeClient(QStringLiteral("View Client ") + uniqueSuffix());
        m_serviceName = QStringLiteral("Respite ") + uniqueSuffix();
        m_service = makeService(QStringLiteral("EV") + uniqueSuffix(), m_serviceName);
        m_typeName = QStringLiteral("Filing ") + uniqueSuffix();
        m_officeType = makeOfficeworkType(m_typeName);
        signIn(m_supervisor);
    }

    void cleanup()
    {
        // Runs after each test and data row. The rule is reset before the held requests are
        // released, so nothing is held or failed on behalf of the next test.
        m_proxy->rule = [](const QByteArray&) { return FaultProxy::Action::Pass; };
        m_proxy->release();
        // Closes the dialogs a test left open when it stopped at a failed check, which could
        // otherwise be found by the next test's search for a dialog.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) dialog->reject();
    }

    void cleanupTestCase() { Clock::unpin(); }

    void windowKeepsTheEntriesOfItsDays_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("stored");  // session starts, or drive dates ("-" for none)
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QString>("heading");

        // The week runs from Sunday the 9th to Saturday the 15th, so the 14th counts although it
        // lies after the pinned today, and 23:00 on the 8th does not. The starts are stored out of
        // order to check the sorting.
        QTest::newRow("this week on a Wednesday, later days included")
            << "all"
            << QStringList{"2025-03-08T23:00:00", "2025-03-09T00:00:00", "2025-03-14T09:00:00", "2025-03-12T08:00:00"}
            << QStringList{} << QStringList{"2025-03-14T09:00:00", "2025-03-12T08:00:00", "2025-03-09T00:00:00"}
            << QString();
        // The entries left out are one minute before the first day and exactly at midnight after
        // the last one.
        QTest::newRow("picked 1 to 7 March keeps both whole days")
            << "all"
            << QStringList{"2025-02-28T23:59:00", "2025-03-01T00:00:00", "2025-03-07T18:00:00", "2025-03-08T00:00:00"}
            << QStringList{"pick 2025-03-01 2025-03-07"} << QStringList{"2025-03-07T18:00:00", "2025-03-01T00:00:00"}
            << "Showing entries from Mar 1, 2025 to Mar 7, 2025";
        // Six days before 12 March is the 6th, so 23:00 on the 5th is out. The entry at 20:00
        // today is in, although the clock stands at 10:00.
        QTest::newRow("cancelled picker switches to the stored six days")
            << "all" << QStringList{"2025-03-05T23:00:00", "2025-03-06T08:00:00", "2025-03-12T20:00:00"}
            << QStringList{"cancel"} << QStringList{"2025-03-12T20:00:00", "2025-03-06T08:00:00"}
            << "Showing entries from Mar 6, 2025 to Mar 12, 2025";
        // The session on the 3rd lies in the picked range only and the one on the 10th in the week
        // only, so the result shows which window is in force.
        QTest::newRow("This Week after a range turns the range off")
            << "all" << QStringList{"2025-03-03T09:00:00", "2025-03-10T09:00:00"}
            << QStringList{"pick 2025-03-01 2025-03-07", "thisWeek"} << QStringList{"2025-03-10T09:00:00"} << QString();
        QTest::newRow("All Time lists everything newest first")
            << "all"
            << QStringList{"2025-01-03T09:00:00", "2025-03-10T09:00:00", "2024-12-01T09:00:00", "2025-02-01T09:00:00"}
            << QStringList{"pick 2025-03-01 2025-03-07", "allTime"}
            << QStringList{"2025-03-10T09:00:00", "2025-02-01T09:00:00", "2025-01-03T09:00:00", "2024-12-01T09:00:00"}
            << QString();
        // The range is picked before switching to drive time, so it must carry over to the other
        // table.
        QTest::newRow("drive entries of a range's first and last day, window kept across modes")
            << "drive" << QStringList{"2025-02-28", "2025-03-01", "2025-03-07", "2025-03-08"}
            << QStringList{"pick 2025-03-01 2025-03-07", "drive"} << QStringList{"2025-03-07", "2025-03-01"}
            << "Showing entries from Mar 1, 2025 to Mar 7, 2025";
        // The 9th and the 15th are the first and last day of the week, and the 8th is just
        // outside.
        QTest::newRow("drive entries this week")
            << "drive" << QStringList{"2025-03-08", "2025-03-09", "2025-03-15"} << QStringList{"drive"}
            << QStringList{"2025-03-15", "2025-03-09"} << QString();
        // An entry without a date fits no window with bounds, so it shows only when there is none,
        // after all dated ones.
        QTest::newRow("undated drive entries only in All Time, last")
            << "drive" << QStringList{"-", "2025-03-01", "2025-03-10"} << QStringList{"drive", "allTime"}
            << QStringList{"2025-03-10", "2025-03-01", "-"} << QString();
        QTest::newRow("undated drive entries left out of the week")
            << "drive" << QStringList{"-", "2025-03-10"} << QStringList{"drive"} << QStringList{"2025-03-10"}
            << QString();
    }

    void windowKeepsTheEntriesOfItsDays()
    {
        QFETCH(QString, mode);
        QFETCH(QStringList, stored);
        QFETCH(QStringList, actions);
        QFETCH(QStringList, shown);
        QFETCH(QString, heading);

        // A new employee for each data row, so only the entries stored here can appear.
        const QString employee = makeEmployee(QStringLiteral("Window"));
        const bool drive = mode == "drive";
        for (const QString& moment : stored) {
            if (drive)
                addDriveTime(employee, moment == "-" ? Row(nullptr) : Row(toStd(moment)), 1);
            else
                addSessionAt(employee, moment);
        }
        STEP(openScreen());
        STEP(selectEmployee(employee));
        for (const QString& action : actions) STEP(perform(action));

        QStringList expected;
        for (const QString& moment : shown)
            expected << (moment == "-" ? kNoValue
                         : drive       ? formatYMd(QDate::fromString(moment, Qt::ISODate))
                                       : sessionDate(moment));
        // The date is the first column of the drive table but the second in the other one, where
        // the kind of entry comes first.
        QVERIFY(waitForColumn(drive ? 0 : 1, expected));
        // The local variable hides the method of the same name, hence this->.
        QCOMPARE(this->heading(), heading);
    }

    void bothModesShowTheirColumnsAndDetails()
    {
        const QString employee = makeEmployee(QStringLiteral("Modes"));
        addSessionAt(employee, "2025-03-10T09:05:00", "session note");
        addOfficework(employee, m_officeType, nullptr, "2025-03-11T13:00:00", "2025-03-11T14:00:00", nullptr);
        addDriveTime(employee, "2025-03-10", 1.5, "to the client");
        addDriveTime(employee, "2025-03-11", nullptr);
        // Has no entries at all, for the message checked at the end.
        const QString idle = makeEmployee(QStringLiteral("Idle"));
        STEP(openScreen());
        STEP(selectEmployee(employee));

        // Both kinds share one list sorted newest first, so the office work of the 11th stands
        // above the session of the 10th.
        QVERIFY(waitForColumn(0, {"Office Work", "Time Entry"}));
        QCOMPARE(shownColumn(1), (QStringList{sessionDate("2025-03-11T13:00:00"), sessionDate("2025-03-10T09:05:00")}));
        // The same column shows the office work type for one kind of row and the service name for
        // the other.
        QCOMPARE(shownColumn(2), (QStringList{m_typeName, m_serviceName}));
        QCOMPARE(shownColumn(3), (QStringList{"—", "session note"}));
        QCOMPARE(visibleTable()->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Details"));

        STEP(perform("drive"));
        // Missing hours show as a dash and not as 0.00.
        QVERIFY(waitForColumn(1, {"—", "1.50"}));
        QCOMPARE(shownColumn(0), (QStringList{"3/11/2025", "3/10/2025"}));
        QCOMPARE(shownColumn(2), (QStringList{"—", "to the client"}));
        QCOMPARE(visibleTable()->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Drive Time"));

        // Empties the log first, so the line looked for below can only come from this click.
        clearDebugLogLines();
        // Row 1 is the older entry of 10 March, the one that has a note.
        STEP(clickRow(1));
        QPointer<DriveTimeEntryDetailsPopup> popup = waitForDialog<DriveTimeEntryDetailsPopup>();
        QVERIFY(popup);
        QVERIFY(debugLogLines().contains(QStringLiteral("trying to show details")));
        QCOMPARE(popup->entryData().at("note").get<std::string>(), "to the client");
        clickChild(popup, QStringLiteral("closeButton"));
        // The popup may be deleted or merely hidden when it closes. The QPointer becomes null in
        // the first case, so both are accepted.
        QVERIFY(waitUntil([&] { return !popup || !popup->isVisible(); }));

        // The screen is still in drive time mode here, so the message is checked for an empty
        // drive time list.
        STEP(selectEmployee(idle));
        QVERIFY(waitUntil([&] { return tableMessage() == QStringLiteral("No entries found"); }));
    }

    // The office row carries its keys: a supervisor's edit stays the employee's and no row is added.
    void officeRowEditedHereStaysTheEmployees()
    {
        const QString employee = makeEmployee(QStringLiteral("Office"));
        addOfficework(employee, m_officeType, nullptr, "2025-03-10T08:00:00", "2025-03-10T09:30:00", "before");
        STEP(openScreen());
        STEP(selectEmployee(employee));
        QVERIFY(waitForColumn(3, {"before"}));

        STEP(clickRow(0));
        QPointer<OfficeworkEntryDetailsPopup> popup = waitForDialog<OfficeworkEntryDetailsPopup>();
        QVERIFY(popup);
        clickChild(popup, QStringLiteral("editButton"));
        QPointer<OfficeworkEntryForm> form = waitForDialog<OfficeworkEntryForm>();
        QVERIFY(form);
        // The form still loads after it opens, so the note is not touched until that is done.
        QVERIFY(waitUntil([&] { return !form->isLoading(); }));
        QPlainTextEdit* note = form->findChild<TextField*>(QStringLiteral("noteField"))->plainTextEdit();
        note->clear();
        QTest::keyClicks(note, "after");
        clickChild(form, QStringLiteral("saveButton"));
        // Waits until the form is deleted, not just hidden, which is when the QPointer becomes
        // null.
        QVERIFY(waitUntil([&] { return !form; }));
        // The popup stays open behind the form and must take over the saved note itself.
        QVERIFY(waitUntil([&] { return popup && textOf(popup->entryData(), "note") == "after"; }));
        clickChild(popup, QStringLiteral("closeButton"));
        // The table behind the popup must show the change too, without the employee being chosen
        // again.
        QVERIFY(waitForColumn(3, {"after"}));

        const Row rows =
            serviceRows(QStringLiteral("officework_entries"), QStringLiteral("select=note&employee_id=eq.") + employee);
        // Exactly one stored row means that the entry was updated and not saved a second time.
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(textOf(rows.at(0), "note"), QStringLiteral("after"));
        // The supervisor is the one signed in, so a save that used the signed-in id would leave a
        // row here.
        QCOMPARE(serviceRows(QStringLiteral("officework_entries"),
                             QStringLiteral("select=id&employee_id=eq.") + m_supervisor.id)
                     .size(),
                 size_t(0));
    }

    void officeRowDeletedHereDisappears()
    {
        const QString employee = makeEmployee(QStringLiteral("Office"));
        addOfficework(employee, m_officeType, nullptr, "2025-03-10T08:00:00", "2025-03-10T09:30:00", "keep");
        addOfficework(employee, m_officeType, nullptr, "2025-03-11T08:00:00", "2025-03-11T09:30:00", "drop");
        STEP(openScreen());
        STEP(selectEmployee(employee));
        QVERIFY(waitForColumn(3, {"drop", "keep"}));

        // Newest first, so row 0 is the entry of 11 March, "drop".
        STEP(clickRow(0));
        QPointer<OfficeworkEntryDetailsPopup> popup = waitForDialog<OfficeworkEntryDetailsPopup>();
        QVERIFY(popup);
        clickChild(popup, QStringLiteral("deleteButton"));
        QPointer<ConfirmDialog> question = waitForDialog<ConfirmDialog>(QStringLiteral("Confirm Deletion"));
        QVERIFY(question);
        click(question->confirmButton());
        QVERIFY(waitForColumn(3, {"keep"}));
        // Asks the server as well, so a row that was only taken off the screen would be noticed.
        QCOMPARE(
            serviceRows(QStringLiteral("officework_entries"), QStringLiteral("select=id&employee_id=eq.") + employee)
                .size(),
            size_t(1));
    }

    void sessionChangedInItsPopupReloadsTheList()
    {
        const QString employee = makeEmployee(QStringLiteral("Session"));
        addSessionAt(employee, "2025-03-10T09:00:00", "stays");
        addSessionAt(employee, "2025-03-11T09:00:00", "goes");
        STEP(openScreen());
        STEP(selectEmployee(employee));
        QVERIFY(waitForColumn(3, {"goes", "stays"}));

        STEP(clickRow(0));
        QPointer<EntryDetailsPopup> popup = waitForDialog<EntryDetailsPopup>();
        QVERIFY(popup);
        auto* remove = popup->findChild<TeqBadgeButton*>(QStringLiteral("deleteButton"));
        QVERIFY(remove);
        // The button carries the level it is tied to, here 3, the level the supervisor was created
        // with.
        QCOMPARE(remove->badgeLevel(), 3);
        // The badge button wraps the real push button, so the click has to go to the inner one.
        click(remove->button());
        QPointer<ConfirmDialog> question = waitForDialog<ConfirmDialog>(QStringLiteral("Confirm Deletion"));
        QVERIFY(question);
        click(question->confirmButton());
        QVERIFY(waitForColumn(3, {"stays"}));
        // The flag must be down once the list has been reloaded.
        QVERIFY(!needsRebuild);
    }

    // Level 3 and above: the panel's settings badge button opens the assignments maintenance.
    void settingsButtonOpensTheAssignmentsScreen()
    {
        openScreen();
        click(m_screen->findChild<QPushButton*>(QStringLiteral("employeesButton")));
        TeqBadgeButton* settings = nullptr;
        // The lambda looks the button up again on each poll and stores it through the reference,
        // so "settings" is set when the wait succeeds.
        QVERIFY(waitUntil([&] {
            settings = m_screen->findChild<TeqBadgeButton*>(QStringLiteral("assignmentsBadgeButton"));
            return settings && settings->isVisible();
        }));
        click(settings->button());
        QVERIFY(waitForTop<EditEmployeeClientsScreen>());
    }

    void profileWithoutNamesIsListedAsUnknown()
    {
        const TestUser nameless = createUser(1, QStringLiteral("nameless"));
        nameProfile(nameless.id, nullptr, nullptr);
        const QString named = makeEmployee(QStringLiteral("Named"));
        // Replaces the full name given by makeEmployee() with null, which leaves only the username
        // to be listed.
        nameProfile(named, nullptr, toStd(QStringLiteral("handle_") + uniqueSuffix()));
        STEP(openScreen());
        QVERIFY(itemOf(nameless.id) && itemOf(named));
        QCOMPARE(itemOf(nameless.id)->text(), QStringLiteral("Unknown"));
        QVERIFY(itemOf(named)->text().startsWith("handle_"));

        STEP(selectEmployee(nameless.id));
        // The label's text is markup, so the name is looked for between two tags. This tells it
        // apart from a longer text that merely contains the word.
        QVERIFY(m_screen->findChild<QLabel*>(QStringLiteral("selectedEmployeeLabel"))->text().contains(">Unknown<"));
        QVERIFY(itemOf(nameless.id)->isSelected());
        QVERIFY(waitUntil([&] { return tableMessage() == QStringLiteral("No entries found"); }));
    }

    // A slow answer for an employee the user has already left is not drawn over the new one.
    void lateAnswerForALeftEmployeeIsNotDrawn()
    {
        const QString slow = makeEmployee(QStringLiteral("Slow"));
        const QString quick = makeEmployee(QStringLiteral("Quick"));
        addSessionAt(slow, "2025-03-10T09:00:00", "slow one");
        addSessionAt(quick, "2025-03-10T10:00:00", "quick one");
        STEP(openScreen());
        // Holds any request whose line contains the slow employee's id. The id is captured by
        // value because the proxy keeps the rule beyond this statement.
        m_proxy->rule = [slow](const QByteArray& line) {
            return line.contains(slow.toUtf8()) ? FaultProxy::Action::Hold : FaultProxy::Action::Pass;
        };
        STEP(selectEmployee(slow));
        // At least one request must really be held before moving on, or there would be no late
        // answer to test.
        QVERIFY(waitUntil([&] { return m_proxy->heldCount() > 0; }));
        // Lets the quick employee's requests through. The slow ones stay held until release() is
        // called below.
        m_proxy->rule = [](const QByteArray&) { return FaultProxy::Action::Pass; };
        STEP(selectEmployee(quick));
        QVERIFY(waitForColumn(3, {"quick one"}));
        m_proxy->release();
        QTest::qWait(300);  // gives the released answers time to arrive; the table must not change
        // Compared directly after the pause: waitForColumn() would pass at once on the rows
        // already shown and miss a later change.
        QCOMPARE(shownColumn(3), QStringList{"quick one"});
    }

    void failedLoadShowsTheErrorAndKeepsTheButtons()
    {
        const QString employee = makeEmployee(QStringLiteral("Failing"));
        addDriveTime(employee, "2025-03-10", 2);
        STEP(openScreen());
        // Only reads of the sessions fail, so the drive time entries can still be loaded
        // afterwards.
        m_proxy->rule = [](const QByteArray& line) {
            return line.startsWith("GET /rest/v1/time_entries") ? FaultProxy::Action::Fail : FaultProxy::Action::Pass;
        };
        STEP(selectEmployee(employee));
        QVERIFY(waitUntil([&] { return tableMessage().startsWith(QStringLiteral("Error: ")); }));
        // The mode button must still work while the error shows, and the drive table must take the
        // message's place.
        STEP(perform("drive"));
        QVERIFY(waitForColumn(1, {"2.00"}));
    }

    void hourTotalsOpenOverTheOptionsDialog()
    {
        STEP(openScreen());
        QPointer<QDialog> options = openMoreOptions();
        QVERIFY(options);
        clickChild(options, QStringLiteral("hourTotalsItem"));
        auto* totals = waitForTop<EmployeeHourTotalsScreen>();
        QVERIFY(totals);
        // The options dialog must still exist beneath the totals screen, since going back returns
        // to it.
        QVERIFY(options);
        click(totals->backButton());
        QVERIFY(waitUntil([&] { return options && options->isVisible(); }));
        // Going back removes only the totals screen, leaving this one on top of the navigator.
        QVERIFY(navigator().top() == m_screen);
        clickChild(options, QStringLiteral("closeButton"));
        QVERIFY(waitUntil([&] { return !options || !options->isVisible(); }));
    }
};

// As the test class is declared in this .cpp file, its moc output has to be included after it.
TEQ_TEST_MAIN(EmployeesViewScreenTest)
#include "test_employees_view_screen.moc"
