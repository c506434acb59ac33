// The client view driven as a person uses it, against the test server through a proxy that
// records every request, so each occasion shows the one fetch it made.

#include "screen_fixture.h"
#include "fault_proxy.h"
#include "myWidgets/chip.h"
#include "myWidgets/confirm_dialog.h"
#include "myWidgets/date_range_picker.h"
#include "myWidgets/entry_details_popup.h"
#include "myWidgets/row_table_model.h"
#include "myWidgets/row_table_view.h"
#include "myWidgets/screen_scaffold.h"
#include "myWidgets/teq_badge_button.h"
#include "pages/authorization_progress_screen.h"
#include "pages/client_view_screen.h"
#include "pages/edit_clients_screen.h"
#include "pages/time_entry_manager.h"
#include "utils/clock.h"
#include "utils/debug_log.h"
#include "test_main.h"

#include <QDateEdit>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>

using namespace teq;
using namespace teq::test;

namespace {

// Which of the employee and date range filters are set. The tests use it both for the state before
// a step and for what the resulting request must carry; `both` means the two together. The note
// search is not part of it, as it sends no request.
enum class Filters { none, employee, range, both };
// The step occasions() performs. Each one has to cause exactly one fetch of the sessions.
enum class Action { open, pickRange, pickEmployee, clearEmployeeChip, clearDateChip, resetFilters, allSessionsOfOther };

// Writes the name straight to the profile row, since the tests look employees up by it.
void setFullName(const QString& userId, const QString& name)
{
    const Row patch{{"full_name", toStd(name)}};
    const auto result = serviceRequest("PATCH", QStringLiteral("/rest/v1/profiles?id=eq.") + userId,
                                       QByteArray::fromStdString(patch.dump()));
    // 204 is the answer to an update that returns no rows. Any other status ends the run, because
    // later tests would fail on the missing name in ways harder to read.
    if (result.status != 204) qFatal("naming %s failed: %d", qPrintable(userId), result.status);
}

// Undoes one assignClient. The two conditions apply together, so the employee's other clients and
// the client's other employees keep their assignments.
void removeAssignment(const QString& employeeId, qint64 clientId)
{
    serviceRequest("DELETE", QStringLiteral("/rest/v1/employee_clients?employee_id=eq.") + employeeId
                                 + QStringLiteral("&client_id=eq.") + QString::number(clientId));
}

}  // namespace

// Lets QTest::addColumn and QFETCH carry the enums in a QVariant. The macro has to stand at global
// scope, outside the unnamed namespace, and before the first use.
Q_DECLARE_METATYPE(Filters)
Q_DECLARE_METATYPE(Action)

class TestClientViewScreen : public QObject {
    Q_OBJECT

private:
    // Shared by the whole class. Tests read its request log to see which fetch a step caused, and
    // set its rule to fail or hold answers; init() resets the rule and frees held answers.
    FaultProxy* m_proxy = nullptr;
    // The user signed in for nearly all tests, level 3 and named "Vera Viewer"; the rows tinted as
    // own sessions are this user's.
    TestUser m_me;
    // Has sessions with both named clients, which gives the employee filter something to separate.
    TestUser m_colleague;
    // Gets no client at all, for userWithoutAssignedClients.
    TestUser m_loner;
    // The client selected when the screen opens, with four sessions.
    qint64 m_clientA = 0;
    // The "other" client of the tests, with two sessions.
    qint64 m_clientB = 0;
    // A client whose full_name is null, to reach the fallback names: the panel shows "Client" with
    // the id, the header "Unknown Client".
    qint64 m_nameless = 0;
    qint64 m_service = 0;
    QString m_clientAName;
    QString m_clientBName;
    // Used both to name the profile and to find the entry in the employee list, so the two can't
    // drift apart.
    const QString m_colleagueName = QStringLiteral("Cora Colleague");
    // Splits client A's sessions in half: 3/3 and 3/5 lie inside, 3/12 and 3/14 outside. A session
    // added to the fixture inside this range changes the expected lists below.
    const DateRange m_range{QDate(2025, 3, 1), QDate(2025, 3, 10)};
    // Set by openScreen, or by a test that shows the screen itself. It turns null when the screen
    // is deleted, and child() dereferences it unchecked.
    QPointer<ClientViewScreen> m_screen;

    // Opens the client view as the only screen and waits until the first client's sessions show.
    ClientViewScreen* openScreen()
    {
        // A fetch the last test started may still be on its way.
        waitUntil([] { return !myApp().store<TimeEntryManager>().isLoading(); });
        // Cleared only after the earlier fetch has ended, so the count below starts at zero for
        // the new screen.
        m_proxy->forgetRequests();
        m_screen = showScreen(new ClientViewScreen);
        // A fixed size, so row positions and screenshots don't depend on the window left by the
        // test before.
        testApp().window().resize(900, 700);
        // The count of one is needed besides the two loading flags: between the end of the
        // screen's own loading and the start of the fetch, both flags could be false with no
        // sessions read yet.
        waitUntil([&] {
            return m_screen && !m_screen->isLoading() && m_proxy->countReads(timeEntriesRequest()) == 1
                   && !myApp().store<TimeEntryManager>().isLoading();
        });
        // A non-null result tells that the screen exists, not that the wait above succeeded. Tests
        // that depend on the rows check them with waitForDates or shownClients.
        return m_screen;
    }

    // Ends before the query, so it matches reads of the sessions whatever their filters.
    static QByteArray timeEntriesRequest() { return QByteArrayLiteral("GET /rest/v1/time_entries"); }

    // The filters of the last sessions request: the client, and whether employee and range are set.
    QByteArray lastSessionsRequest() const
    {
        // Walks the log from the end, so the newest matching request wins.
        for (auto line = m_proxy->requestLines.crbegin(); line != m_proxy->requestLines.crend(); ++line)
            if (line->startsWith(timeEntriesRequest())) return *line;
        // With no such request the result is empty, and the checks that look for a filter in it
        // then fail.
        return {};
    }

    // Searches the whole screen and finds hidden widgets as well. It returns null if the name or
    // the type doesn't match.
    template <class T = QWidget> T* child(const QString& name) const { return m_screen->findChild<T*>(name); }

    RowTableView* table() const { return child<RowTableView>(QStringLiteral("clientSessionsTable")); }

    // Page 0 holds the table. Other pages of the same stack are the spinner and the "No Time
    // Entries Found" label.
    bool listShown() const { return child<QStackedWidget>(QStringLiteral("listPages"))->currentIndex() == 0; }

    bool sessionsSpinnerShown() const
    {
        // Identifies the page by object name, and also requires the stack itself to be visible,
        // since a current page can sit in a hidden stack.
        auto* pages = child<QStackedWidget>(QStringLiteral("listPages"));
        return pages->currentWidget()->objectName() == QStringLiteral("sessionsSpinner") && pages->isVisible();
    }

    // The client names the listed sessions carry (what each row's details popup names).
    QSet<QString> shownClients() const
    {
        QSet<QString> names;
        // Nothing counts as listed while another page is in front.
        if (!listShown()) return names;
        for (int row = 0; row < table()->rowModel()->rowCount(); ++row)
            names << textOf(table()->rowModel()->rowAt(row).at("client"), "full_name");
        return names;
    }

    // Holds the answers to the list's requests for the sessions of `client` (those naming their
    // employees) until m_proxy->release().
    void holdSessionsOf(qint64 client)
    {
        // The filter without its ending; the rule adds the character that must follow the id.
        const QByteArray filter = "client=eq." + QByteArray::number(client);
        // `filter` is captured by value because the rule outlives this call.
        m_proxy->rule = [filter](const QByteArray& line) {
            // The id has to be followed by & or a space. Without that, client 12 would also match
            // a request for client=eq.123. The test for "profiles" leaves other reads of the same
            // client's sessions alone, so heldCount() stays at the list's own requests.
            const bool hold = line.startsWith(timeEntriesRequest()) && line.contains("profiles")
                              && (line.contains(filter + '&') || line.contains(filter + ' '));
            return hold ? FaultProxy::Action::Hold : FaultProxy::Action::Pass;
        };
    }

    // The Date column of the listed sessions, top to bottom; empty when "No Time Entries Found" shows.
    QStringList shownDates() const
    {
        if (!listShown()) return {};
        QStringList dates;
        // Column 1 is Date, as tableColumnsAndOwnSessionTint verifies.
        for (int row = 0; row < table()->rowModel()->rowCount(); ++row) dates << table()->cellText(row, 1);
        return dates;
    }

    // Compares the complete list including its order, so a missing, extra or misplaced row fails.
    // On a timeout both lists are logged, because the caller's QVERIFY would only report false.
    bool waitForDates(const QStringList& dates)
    {
        const bool shown = waitUntil([&] { return shownDates() == dates; });
        if (!shown) qWarning() << "shown:" << shownDates() << "expected:" << dates;
        return shown;
    }

    QString header() const { return child<QLabel>(QStringLiteral("selectedClientLabel"))->text(); }

    // Waits for the dialog by its title, since its type is plain QDialog. Callers check the result
    // for null.
    QDialog* openFilterDialog()
    {
        clickChild(m_screen, QStringLiteral("filterButton"));
        return waitForDialog<QDialog>(QStringLiteral("Filter / Options"));
    }

    // Goes through the filter dialog and the picker as a person would. It returns when the date
    // chip shows, which may be before the new sessions arrive, so follow it with waitForDates or a
    // wait for the store.
    void pickRange(const DateRange& range)
    {
        QDialog* filter = openFilterDialog();
        QVERIFY(filter);
        clickChild(filter, QStringLiteral("selectDateRangeButton"));
        auto* picker = waitForDialog<DateRangePickerDialog>();
        QVERIFY(picker);
        picker->startEdit()->setDate(range.start);
        picker->endEdit()->setDate(range.end);
        clickChild(picker, QStringLiteral("saveButton"));
        QVERIFY(waitUntil([&] { return child<Chip>(QStringLiteral("dateRangeChip"))->isVisible(); }));
    }

    // Chooses the employee whose list entry reads exactly `label`. As with pickRange, a visible
    // chip marks the end of the choice, not of the fetch.
    void pickEmployee(const QString& label)
    {
        QDialog* filter = openFilterDialog();
        QVERIFY(filter);
        clickChild(filter, QStringLiteral("selectEmployeeButton"));
        auto* chooser = waitForDialog<QDialog>(QStringLiteral("Select Employee"));
        QVERIFY(chooser);
        auto* options = chooser->findChild<QListWidget*>(QStringLiteral("employeeOptions"));
        const auto items = options->findItems(label, Qt::MatchExactly);
        // No match or two matches stop here. With none, first() below would have nothing to
        // return.
        QVERIFY2(items.size() == 1, qPrintable(label));
        // A list's items are painted in its viewport and visualItemRect is in viewport
        // coordinates, so the click goes there and not to the list widget.
        QTest::mouseClick(options->viewport(), Qt::LeftButton, {}, options->visualItemRect(items.first()).center());
        QVERIFY(waitUntil([&] { return child<Chip>(QStringLiteral("employeeChip"))->isVisible(); }));
    }

    // For `both` the range is picked first and then the employee, each through its own dialog.
    void setFilters(Filters filters)
    {
        if (filters == Filters::range || filters == Filters::both) STEP(pickRange(m_range));
        if (filters == Filters::employee || filters == Filters::both) STEP(pickEmployee(m_colleagueName));
        // Waits for the fetches started by the picks, so a caller that clears the log next doesn't
        // count them.
        QVERIFY(waitUntil([&] { return !myApp().store<TimeEntryManager>().isLoading(); }));
    }

    void clickChipClear(const QString& chipName)
    {
        auto* chip = child<Chip>(chipName);
        // A hidden chip means its filter isn't set, so there would be nothing to clear.
        QVERIFY2(chip && chip->isVisible(), qPrintable(chipName));
        click(chip->clearButton());
    }

    // The entry of this client in the side panel.
    QWidget* drawerEntry(qint64 clientId) const
    {
        for (QWidget* entry : m_screen->endDrawer()->findChildren<QWidget*>(QStringLiteral("clientEntry")))
            if (entry->property("clientId").toLongLong() == clientId) return entry;
        // Null when the client has no entry in the panel.
        return nullptr;
    }

    QStringList drawerTitles() const
    {
        QStringList titles;
        auto* list = m_screen->endDrawer()->findChild<QScrollArea*>(QStringLiteral("clientListArea"))->widget();
        // Direct children only, which leaves out widgets nested inside an entry. isHidden() tells
        // which entries the search has hidden even while the whole panel is closed; isVisible()
        // would then be false for all of them.
        for (QWidget* entry : list->findChildren<QWidget*>(QStringLiteral("clientEntry"), Qt::FindDirectChildrenOnly))
            if (!entry->isHidden())
                titles << shownText(entry->findChild<QToolButton*>(QStringLiteral("clientEntryTitle"))->text());
        return titles;
    }

    // Opens the panel and unfolds the entry if needed, so it works from either state.
    void clickDrawerItem(qint64 clientId, const QString& item)
    {
        if (!m_screen->isEndDrawerOpen()) m_screen->openEndDrawer();
        QWidget* entry = drawerEntry(clientId);
        QVERIFY(entry);
        auto* title = entry->findChild<QToolButton*>(QStringLiteral("clientEntryTitle"));
        // The title toggles, so a click on an entry already unfolded would hide the item about to
        // be clicked.
        if (!title->isChecked()) click(title);
        clickChild(entry, item);
    }

private slots:
    void initTestCase()
    {
        // Two days after the latest session below. Set before the app is built, so nothing that
        // starts with it sees the real date.
        Clock::pin(QDateTime(QDate(2025, 3, 20), QTime(12, 0)));
        m_proxy = new FaultProxy;
        testApp(m_proxy->url());
        // Level 3 is what the settings button in the panel requires.
        m_me = createUser(3, QStringLiteral("viewer"));
        m_colleague = createUser(1, QStringLiteral("colleague"));
        m_loner = createUser(1, QStringLiteral("loner"));
        setFullName(m_me.id, QStringLiteral("Vera Viewer"));
        setFullName(m_colleague.id, m_colleagueName);
        const QString suffix = uniqueSuffix();
        // Ada comes before Ben by name as well as by creation, so client A is first in the panel
        // and is the one selected on opening.
        m_clientAName = QStringLiteral("Ada View ") + suffix;
        m_clientBName = QStringLiteral("Ben View ") + suffix;
        m_clientA = makeClient(m_clientAName);
        m_clientB = makeClient(m_clientBName);
        // Inserted directly, because makeClient takes a name and this client must have null there.
        m_nameless = idOf(insertRows(QStringLiteral("clients"), Row{{"full_name", nullptr}}));
        m_service = makeService(QStringLiteral("V") + suffix, QStringLiteral("Respite ") + suffix);
        // The viewer sees all three clients. Client A has the viewer and the colleague as
        // employees, which is the base for the list checked in
        // employeeWithoutNameIsListedByUsername.
        for (const qint64 client : {m_clientA, m_clientB, m_nameless}) assignClient(m_me.id, client);
        assignClient(m_colleague.id, m_clientA);
        assignClient(m_colleague.id, m_clientB);

        // Client A's sessions are on 3/3 and 3/14 by the viewer, and on 3/5 and 3/12 by the
        // colleague. So the range gives 3/3 and 3/5, the colleague 3/5 and 3/12, and both together
        // 3/5 alone. Changing a date or an employee here changes the expected lists of most tests.
        addSession(m_me.id, m_clientA, m_service, QStringLiteral("2025-03-03T09:00:00"),
                   QStringLiteral("2025-03-03T10:00:00"), "Phone call with mom");
        // The capitals and the position inside a longer word matter: noteSearch looks for "call"
        // here.
        addSession(m_colleague.id, m_clientA, m_service, QStringLiteral("2025-03-05T09:00:00"),
                   QStringLiteral("2025-03-05T11:00:00"), "RECALL schedule");
        // No note is given, so that noteSearch can show how such a session is treated.
        addSession(m_colleague.id, m_clientA, m_service, QStringLiteral("2025-03-12T09:00:00"),
                   QStringLiteral("2025-03-12T10:00:00"));
        addSession(m_me.id, m_clientA, m_service, QStringLiteral("2025-03-14T09:00:00"),
                   QStringLiteral("2025-03-14T10:00:00"), "walk");
        // Client B has one session by each employee, on 3/6 by the colleague and on 3/18 by the
        // viewer, so keeping the employee filter leaves a single row.
        addSession(m_colleague.id, m_clientB, m_service, QStringLiteral("2025-03-06T09:00:00"),
                   QStringLiteral("2025-03-06T10:00:00"), "ben visit");
        addSession(m_me.id, m_clientB, m_service, QStringLiteral("2025-03-18T09:00:00"),
                   QStringLiteral("2025-03-18T10:00:00"), "ben later");
        signIn(m_me);
    }

    void cleanupTestCase()
    {
        if (m_screen) navigator().replaceAll(new QWidget);
        // Deletes what is waiting in deleteLater(), since no event loop runs after this.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void init()
    {
        // Restored before the release, so that a request sent in reply to a freed answer isn't
        // held again by the old rule.
        m_proxy->rule = [](const QByteArray&) { return FaultProxy::Action::Pass; };
        m_proxy->release();  // answers a failed test left held
        // userWithoutAssignedClients signs in as someone else. Signing back in here also works
        // when that test stopped halfway.
        if (teq::supabase().auth().currentUser()->id != m_me.id) signIn(m_me);
    }

    // `before` is the filter state to set up, `fetched` the filters the one resulting request must
    // carry, and `otherClient` tells whether client B is expected instead of A.
    void occasions_data()
    {
        QTest::addColumn<Filters>("before");
        QTest::addColumn<Action>("action");
        QTest::addColumn<bool>("otherClient");
        QTest::addColumn<Filters>("fetched");
        QTest::addColumn<QStringList>("dates");

        // The table shows the newest session first, so the expected lists run backwards in time.
        const QStringList all{"3/14/2025", "3/12/2025", "3/5/2025", "3/3/2025"};
        const QStringList inRange{"3/5/2025", "3/3/2025"};
        const QStringList byColleague{"3/12/2025", "3/5/2025"};
        // What the range and the colleague have in common.
        const QStringList both{"3/5/2025"};
        QTest::newRow("opening") << Filters::none << Action::open << false << Filters::none << all;
        QTest::newRow("range picked") << Filters::none << Action::pickRange << false << Filters::range << inRange;
        QTest::newRow("range picked with employee set")
            << Filters::employee << Action::pickRange << false << Filters::both << both;
        QTest::newRow("employee picked") << Filters::none << Action::pickEmployee << false << Filters::employee
                                         << byColleague;
        QTest::newRow("employee picked with range set")
            << Filters::range << Action::pickEmployee << false << Filters::both << both;
        QTest::newRow("employee chip deleted")
            << Filters::both << Action::clearEmployeeChip << false << Filters::range << inRange;
        QTest::newRow("date chip deleted")
            << Filters::both << Action::clearDateChip << false << Filters::employee << byColleague;
        QTest::newRow("reset filters") << Filters::both << Action::resetFilters << false << Filters::none << all;
        // Client B's only session by the colleague is on 3/6. If the filter were lost on the way,
        // 3/18 would show as well.
        QTest::newRow("all sessions of another client, employee kept")
            << Filters::employee << Action::allSessionsOfOther << true << Filters::employee << QStringList{"3/6/2025"};
        QTest::newRow("all sessions of another client, no filters")
            << Filters::none << Action::allSessionsOfOther << true << Filters::none
            << QStringList{"3/18/2025", "3/6/2025"};
    }

    void occasions()
    {
        QFETCH(Filters, before);
        QFETCH(Action, action);
        QFETCH(bool, otherClient);
        QFETCH(Filters, fetched);
        QFETCH(QStringList, dates);

        // The screen is opened in each case, including "opening", which opens it a second time
        // below.
        QVERIFY(openScreen());
        QVERIFY(m_screen->isEndDrawerOpen());
        m_screen->closeEndDrawer();
        STEP(setFilters(before));
        // Fetches caused by setting up the filters are dropped from the log, so the count below
        // belongs to the action alone.
        m_proxy->forgetRequests();
        switch (action) {
        case Action::open:
            // openScreen clears the log itself and puts up a new screen, so the count of one holds
            // here too.
            QVERIFY(openScreen());
            break;
        case Action::pickRange:
            STEP(pickRange(m_range));
            break;
        case Action::pickEmployee:
            STEP(pickEmployee(m_colleagueName));
            break;
        case Action::clearEmployeeChip:
            STEP(clickChipClear(QStringLiteral("employeeChip")));
            break;
        case Action::clearDateChip:
            STEP(clickChipClear(QStringLiteral("dateRangeChip")));
            break;
        case Action::resetFilters: {
            QDialog* filter = openFilterDialog();
            QVERIFY(filter);
            clickChild(filter, QStringLiteral("resetFiltersButton"));
            break;
        }
        case Action::allSessionsOfOther:
            STEP(clickDrawerItem(m_clientB, QStringLiteral("allSessionsItem")));
            break;
        }

        // Waits for the rows first; the count and the last request are read once the answer is on
        // screen.
        QVERIFY(waitForDates(dates));
        // Exactly one: a second fetch would mean that one step triggers loading along two paths.
        QCOMPARE(m_proxy->countReads(timeEntriesRequest()), 1);
        const QByteArray request = lastSessionsRequest();
        const qint64 client = otherClient ? m_clientB : m_clientA;
        // The id must be followed by & or end the line, so that a longer id starting with the same
        // digits doesn't pass.
        QVERIFY2(request.contains("client=eq." + QByteArray::number(client) + '&')
                     || request.endsWith("client=eq." + QByteArray::number(client)),
                 request);
        const bool byEmployee = fetched == Filters::employee || fetched == Filters::both;
        const bool byRange = fetched == Filters::range || fetched == Filters::both;
        // Compared with the expected flag in both directions, so a filter that should be gone
        // fails the test as well as one that is missing.
        QCOMPARE(request.contains("employee_id=eq." + m_colleague.id.toUtf8()), byEmployee);
        // The range starts at midnight of its first day. The colons may appear percent-encoded as
        // %3A or plain, and either form is accepted.
        QCOMPARE(request.contains("start_ts=gte.2025-03-01T00%3A00%3A00.000")
                     || request.contains("start_ts=gte.2025-03-01T00:00:00.000"),
                 byRange);
        QCOMPARE(request.contains("end_ts=lte."), byRange);
        QCOMPARE(m_screen->selectedClientId(), client);
    }

    void chipsAndModeLabels()
    {
        QVERIFY(openScreen());
        m_screen->closeEndDrawer();
        const QString client = QStringLiteral("Selected Client: ") + m_clientAName;
        QCOMPARE(header(), client + QStringLiteral(" (All Sessions)"));
        QVERIFY(!child<Chip>(QStringLiteral("employeeChip"))->isVisible());
        QVERIFY(!child<Chip>(QStringLiteral("dateRangeChip"))->isVisible());
        {
            QDialog* filter = openFilterDialog();
            QVERIFY(filter);
            // Without a filter the button isn't created at all; findChild would also have found a
            // hidden one.
            QVERIFY(!filter->findChild<QPushButton*>(QStringLiteral("resetFiltersButton")));
            QVERIFY(!filter->findChild<QLabel*>(QStringLiteral("selectDateRangeButtonCheck")));
            clickChild(filter, QStringLiteral("cancelButton"));
            // Waits until the dialog is gone, or the next openFilterDialog could pick up this one
            // by its title.
            QVERIFY(waitUntil([&] { return !openDialogOf<QDialog>(QStringLiteral("Filter / Options")); }));
        }

        STEP(pickRange(m_range));
        QVERIFY(waitForDates({"3/5/2025", "3/3/2025"}));
        QCOMPARE(header(), client + QStringLiteral(" (In Date Range)"));
        auto* dateChip = child<Chip>(QStringLiteral("dateRangeChip"));
        QVERIFY(dateChip->isVisible());
        QCOMPARE(dateChip->text(), QStringLiteral("Date Range: 3/1/2025 to 3/10/2025"));
        QCOMPARE(dateChip->clearButton()->toolTip(), QStringLiteral("Clear Date Range"));

        STEP(pickEmployee(m_colleagueName));
        QVERIFY(waitForDates({"3/5/2025"}));
        // The label follows the date range alone: adding an employee doesn't change it.
        QCOMPARE(header(), client + QStringLiteral(" (In Date Range)"));
        auto* employeeChip = child<Chip>(QStringLiteral("employeeChip"));
        QCOMPARE(employeeChip->text(), QStringLiteral("Employee: ") + m_colleagueName);
        QCOMPARE(employeeChip->clearButton()->toolTip(), QStringLiteral("Clear Employee"));
        {
            QDialog* filter = openFilterDialog();
            QVERIFY(filter);
            // Each button whose filter is set has a check mark beside it, and with a filter set
            // the reset button is there.
            QVERIFY(filter->findChild<QLabel*>(QStringLiteral("selectDateRangeButtonCheck")));
            QVERIFY(filter->findChild<QLabel*>(QStringLiteral("selectEmployeeButtonCheck")));
            QVERIFY(filter->findChild<QPushButton*>(QStringLiteral("resetFiltersButton")));
            clickChild(filter, QStringLiteral("cancelButton"));
            QVERIFY(waitUntil([&] { return !openDialogOf<QDialog>(QStringLiteral("Filter / Options")); }));
        }
        // "Cancel" leaves the filters as they were.
        QCOMPARE(header(), client + QStringLiteral(" (In Date Range)"));

        STEP(clickChipClear(QStringLiteral("dateRangeChip")));
        // Only the range is gone. The colleague's sessions of 3/12 and 3/5 show that the employee
        // filter still applies.
        QVERIFY(waitForDates({"3/12/2025", "3/5/2025"}));
        QCOMPARE(header(), client + QStringLiteral(" (All Sessions)"));

        STEP(clickDrawerItem(m_clientA, QStringLiteral("goalsItem")));
        QCOMPARE(header(), client + QStringLiteral(" (Goals)"));
        // Filters concern sessions, so the button and the chips are hidden in goals mode. The
        // employee filter itself survives, as the return to the sessions shows.
        QVERIFY(!child<QPushButton>(QStringLiteral("filterButton"))->isVisible());
        QVERIFY(!child<Chip>(QStringLiteral("employeeChip"))->isVisible());
        QVERIFY(!m_screen->isEndDrawerOpen());

        // The employee filter carries over into the sessions of the client chosen next.
        STEP(clickDrawerItem(m_clientA, QStringLiteral("allSessionsItem")));
        QVERIFY(waitForDates({"3/12/2025", "3/5/2025"}));
        QVERIFY(child<Chip>(QStringLiteral("employeeChip"))->isVisible());
    }

    void noteSearch()
    {
        QVERIFY(openScreen());
        m_screen->closeEndDrawer();
        auto* field = child<QLineEdit>(QStringLiteral("noteSearchField"));
        auto* box = child<QWidget>(QStringLiteral("noteSearchBox"));
        QCOMPARE(field->placeholderText(), QStringLiteral("Search by note..."));
        QVERIFY(!box->property("activeSearch").toBool());
        QVERIFY(child<QLabel>(QStringLiteral("noteSearchIcon"))->isVisible());
        QVERIFY(!child<QToolButton>(QStringLiteral("clearNoteSearchButton"))->isVisible());

        // Focus is set explicitly, because the check after Return needs the field to have had it.
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("cAlL"));
        // "call" in any case, also inside "RECALL"; the session without a note is hidden.
        QVERIFY(waitForDates({"3/5/2025", "3/3/2025"}));
        QVERIFY(box->property("activeSearch").toBool());
        QVERIFY(child<QToolButton>(QStringLiteral("clearNoteSearchButton"))->isVisible());
        QCOMPARE(m_proxy->countReads(timeEntriesRequest()), 1);  // searching sends nothing

        QTest::keyClick(field, Qt::Key_Return);
        // Return only leaves the field; the search text and the rows it selects stay.
        QVERIFY(!field->hasFocus());
        QCOMPARE(shownDates(), QStringList({"3/5/2025", "3/3/2025"}));

        // A search counts as a filter: "Reset Filters" is offered and empties it.
        QDialog* filter = openFilterDialog();
        QVERIFY(filter);
        clickChild(filter, QStringLiteral("resetFiltersButton"));
        // All four sessions return, including the one without a note, which the search had hidden.
        QVERIFY(waitForDates({"3/14/2025", "3/12/2025", "3/5/2025", "3/3/2025"}));
        QVERIFY(field->text().isEmpty());

        // The reset left the field empty, so this text is the complete search.
        QTest::keyClicks(field, QStringLiteral("nothing matches this"));
        QVERIFY(waitUntil([&] { return !listShown(); }));
        QVERIFY(child<QLabel>(QStringLiteral("noTimeEntriesLabel"))->isVisible());
        // The clear button restores the list as the reset does, and the box loses its active
        // state.
        click(child<QToolButton>(QStringLiteral("clearNoteSearchButton")));
        QVERIFY(waitForDates({"3/14/2025", "3/12/2025", "3/5/2025", "3/3/2025"}));
        QVERIFY(field->text().isEmpty());
        QVERIFY(!box->property("activeSearch").toBool());
    }

    void tableColumnsAndOwnSessionTint()
    {
        QVERIFY(openScreen());
        QVERIFY(waitForDates({"3/14/2025", "3/12/2025", "3/5/2025", "3/3/2025"}));
        RowTableModel* model = table()->rowModel();
        QCOMPARE(model->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Employee"));
        QCOMPARE(model->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Date"));
        QCOMPARE(model->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Service"));
        // In the order of the dates waited for above: 3/14, 3/12, 3/5, 3/3.
        const QStringList employees{"Vera Viewer", m_colleagueName, m_colleagueName, "Vera Viewer"};
        for (int row = 0; row < 4; ++row) {
            QCOMPARE(table()->cellText(row, 0), employees[row]);
            const QVariant tint = model->data(model->index(row, 0), Qt::BackgroundRole);
            const bool own = employees[row] == QStringLiteral("Vera Viewer");
            // Other employees' rows offer no background at all, so they keep the table's normal
            // one.
            QCOMPARE(tint.isValid(), own);
            // 51 of 255 is an opacity of 20 percent.
            if (own) QCOMPARE(tint.value<QColor>().alpha(), 51);
            // Drawn, not only offered by the model: a blank spot of the row shows light blue.
            const QRect cell = table()->visualRect(model->index(row, 2));
            // Four pixels from the right edge of the Service cell, at half its height, where its
            // text is not expected to reach.
            const QColor drawn = table()->viewport()->grab().toImage().pixelColor(cell.right() - 4, cell.center().y());
            // Blue must exceed red by more than 10, so white or grey doesn't count as tinted: for
            // white, 255 is not greater than 265.
            QCOMPARE(drawn.blue() > drawn.red() + 10, own);
        }

        STEP(pickRange(m_range));
        QVERIFY(waitForDates({"3/5/2025", "3/3/2025"}));
        // One picture with the panel closed, to show the filtered table in full, and one with it
        // open.
        m_screen->closeEndDrawer();
        saveScreenshot(QStringLiteral("client_view_filtered"));
        m_screen->openEndDrawer();
        saveScreenshot(QStringLiteral("client_view"));
    }

    void sidePanel()
    {
        QVERIFY(openScreen());
        // Open at the start, with the first client selected, expanded and checked.
        QVERIFY(m_screen->isEndDrawerOpen());
        QCOMPARE(m_screen->endDrawer()->width(), 240);
        // The client without a name is listed by its id, so it can still be told apart and chosen.
        QCOMPARE(drawerTitles(),
                 QStringList({m_clientAName, m_clientBName, QStringLiteral("Client ") + QString::number(m_nameless)}));
        // The check mark exists only in the selected entry, so its presence is tested instead of
        // its visibility.
        QVERIFY(drawerEntry(m_clientA)->findChild<QLabel*>(QStringLiteral("selectedClientCheck")));
        QVERIFY(!drawerEntry(m_clientB)->findChild<QLabel*>(QStringLiteral("selectedClientCheck")));
        QVERIFY(drawerEntry(m_clientA)->findChild<QPushButton*>(QStringLiteral("allSessionsItem"))->isVisible());
        QVERIFY(drawerEntry(m_clientA)
                    ->findChild<QPushButton*>(QStringLiteral("allSessionsItem"))
                    ->property("highlighted")
                    .toBool());
        // The items exist in a folded entry too; they are just not visible.
        QVERIFY(!drawerEntry(m_clientB)->findChild<QPushButton*>(QStringLiteral("allSessionsItem"))->isVisible());

        auto* search = fieldOf(m_screen->endDrawer(), QStringLiteral("clientSearchField"));
        // Turns null if the entry is deleted, which is how the check below notices a rebuilt list.
        const QPointer<QWidget> entryB = drawerEntry(m_clientB);
        // Different capitals from the stored "Ben View", so this also shows that the search
        // ignores case.
        typeInto(search, QStringLiteral("BEN view"));
        QCOMPARE(drawerTitles(), QStringList({m_clientBName}));
        click(m_screen->endDrawer()->findChild<QToolButton*>(QStringLiteral("clearClientSearchButton")));
        QCOMPARE(drawerTitles().size(), 3);
        // Typing only hides and shows entries: they are not built anew for every key.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Pending deletions have just been carried out, so an entry replaced during the search
        // would be gone by now.
        QVERIFY(entryB);
        QCOMPARE(drawerEntry(m_clientB), entryB.data());

        // The three ways to open the panel.
        for (const QString& opener : {QStringLiteral("myClientsButton"), QStringLiteral("drawerButton"),
                                      QStringLiteral("clientsFloatingButton")}) {
            // Closed and waited for before each opener, otherwise the panel left open by the
            // previous round would pass the check.
            m_screen->closeEndDrawer();
            QVERIFY(waitUntil([&] { return !m_screen->isEndDrawerOpen(); }));
            clickChild(m_screen, opener);
            QVERIFY2(waitUntil([&] { return m_screen->isEndDrawerOpen(); }), qPrintable(opener));
        }

        // Choosing the third client scrolls its entry into view.
        STEP(clickDrawerItem(m_nameless, QStringLiteral("goalsItem")));
        // The header uses a general name where the panel entry shows the id.
        QCOMPARE(header(), QStringLiteral("Selected Client: Unknown Client (Goals)"));
        m_screen->openEndDrawer();
        QVERIFY(drawerEntry(m_nameless)->findChild<QLabel*>(QStringLiteral("selectedClientCheck")));
        QVERIFY(drawerEntry(m_nameless)
                    ->findChild<QPushButton*>(QStringLiteral("goalsItem"))
                    ->property("highlighted")
                    .toBool());
    }

    void authorizationProgressOpensOverThePanel()
    {
        QVERIFY(openScreen());
        STEP(clickDrawerItem(m_clientB, QStringLiteral("authorizationProgressItem")));
        auto* progress = waitForTop<AuthorizationProgressScreen>();
        QVERIFY(progress);
        // Opening the progress of a client also selects that client in the view beneath.
        QCOMPARE(m_screen->selectedClientId(), m_clientB);
        // isVisible() would be false here, because the screen above covers this one. isHidden()
        // tells whether the panel itself was closed.
        QVERIFY(!m_screen->endDrawer()->isHidden());  // open beneath the screen above
        navigator().pop();
        QVERIFY(waitForTop<ClientViewScreen>());
        QVERIFY(m_screen->isEndDrawerOpen());
        QVERIFY(header().startsWith(QStringLiteral("Selected Client: ") + m_clientBName));
        QVERIFY(drawerEntry(m_clientB)->findChild<QLabel*>(QStringLiteral("selectedClientCheck")));
    }

    // Whichever way another client becomes the selected one, the table lists that client's
    // sessions, with the filters the chips show, and never the previous client's meanwhile.
    void anotherClientSelectedListsItsSessions_data()
    {
        // `item` is the object name of the panel item to click, `filters` what is set before the
        // click and must still hold after it.
        QTest::addColumn<QString>("item");
        QTest::addColumn<Filters>("filters");
        QTest::addColumn<QStringList>("dates");
        QTest::newRow("all sessions") << "allSessionsItem" << Filters::none << QStringList{"3/18/2025", "3/6/2025"};
        QTest::newRow("authorization progress")
            << "authorizationProgressItem" << Filters::none << QStringList{"3/18/2025", "3/6/2025"};
        // Of client B's two sessions the kept filter leaves the colleague's, on 3/6.
        QTest::newRow("authorization progress, employee kept")
            << "authorizationProgressItem" << Filters::employee << QStringList{"3/6/2025"};
    }

    void anotherClientSelectedListsItsSessions()
    {
        QFETCH(QString, item);
        QFETCH(Filters, filters);
        QFETCH(QStringList, dates);

        QVERIFY(openScreen());
        m_screen->closeEndDrawer();
        STEP(setFilters(filters));
        // Confirms that client A's rows are listed first, so that their absence below proves
        // something.
        QCOMPARE(shownClients(), QSet<QString>{m_clientAName});

        // Set after the filters, whose fetches concern client A, and before the click that
        // requests client B's sessions.
        holdSessionsOf(m_clientB);
        STEP(clickDrawerItem(m_clientB, item));
        // This item opens a screen on top, so the test goes back before it looks at the list.
        if (item == QStringLiteral("authorizationProgressItem")) {
            QVERIFY(waitForTop<AuthorizationProgressScreen>());
            navigator().pop();
            QVERIFY(waitForTop<ClientViewScreen>());
        }
        QVERIFY(waitUntil([&] { return m_proxy->heldCount() == 1; }));
        // The answer is still on its way: the spinner, not the first client's rows.
        QVERIFY(header().startsWith(QStringLiteral("Selected Client: ") + m_clientBName));
        QVERIFY(sessionsSpinnerShown());
        // The model itself is empty, so client A's rows are not merely covered by the spinner.
        QCOMPARE(table()->rowModel()->rowCount(), 0);

        m_proxy->release();
        QVERIFY(waitForDates(dates));
        QCOMPARE(shownClients(), QSet<QString>{m_clientBName});
        // The chip must agree with the request checked below: what the user sees as set is what
        // was asked for.
        QCOMPARE(child<Chip>(QStringLiteral("employeeChip"))->isVisible(), filters == Filters::employee);
        const QByteArray request = lastSessionsRequest();
        QVERIFY2(request.contains("client=eq." + QByteArray::number(m_clientB)), request);
        QCOMPARE(request.contains("employee_id=eq." + m_colleague.id.toUtf8()), filters == Filters::employee);

        // The popup of a listed row names the client of the header.
        m_screen->closeEndDrawer();
        // Clicks the first cell of the first row. The event goes to the viewport, as that is the
        // widget visualRect refers to.
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {},
                          table()->visualRect(table()->model()->index(0, 0)).center());
        auto* popup = waitForDialog<EntryDetailsPopup>();
        QVERIFY(popup);
        QCOMPARE(EntryDetailsPopup::_getClientDisplay(popup->entryData()), m_clientBName);
        // Builds the file name from the data row's tag, with each run of other characters turned
        // into one underscore: "authorization progress, employee kept" ends as
        // authorization_progress_employee_kept.
        const QString shot = QStringLiteral("client_view_after_")
                             + QString::fromUtf8(QTest::currentDataTag())
                                   .replace(QRegularExpression(QStringLiteral("\\W+")), QStringLiteral("_"));
        saveScreenshot(shot + QStringLiteral("_popup"), popup);
        popup->reject();
        QVERIFY(waitUntil([] { return !openDialogOf<EntryDetailsPopup>(); }));
        saveScreenshot(shot);
    }

    // Answers that cross: the client chosen last is the one listed, whichever answer comes last.
    void lateAnswerOfAnEarlierChoiceIsDropped()
    {
        QVERIFY(openScreen());
        m_screen->closeEndDrawer();
        holdSessionsOf(m_clientB);
        STEP(clickDrawerItem(m_clientB, QStringLiteral("allSessionsItem")));
        // Client A is chosen only once client B's request is at the proxy, so the two answers are
        // certain to arrive in reverse order.
        QVERIFY(waitUntil([&] { return m_proxy->heldCount() == 1; }));
        // The rule holds client B's requests only, so this answer comes through at once.
        STEP(clickDrawerItem(m_clientA, QStringLiteral("allSessionsItem")));
        QVERIFY(waitForDates({"3/14/2025", "3/12/2025", "3/5/2025", "3/3/2025"}));
        m_proxy->release();
        QVERIFY(waitUntil([&] { return m_proxy->heldCount() == 0; }));
        QTest::qWait(200);  // the late answer has arrived and been read by now
        QVERIFY(header().startsWith(QStringLiteral("Selected Client: ") + m_clientAName));
        QCOMPARE(shownClients(), QSet<QString>{m_clientAName});
        // The complete list is compared again, since dropping the late answer must not empty or
        // reload the table wrongly.
        QCOMPARE(shownDates(), QStringList({"3/14/2025", "3/12/2025", "3/5/2025", "3/3/2025"}));
    }

    // Level 3 and above: the panel's settings badge button opens the clients maintenance.
    void settingsButtonOpensTheClientsScreen()
    {
        QVERIFY(openScreen());
        TeqBadgeButton* settings = nullptr;
        // Looked up again on each try, because the button may not exist or be visible until the
        // user's level is known.
        QVERIFY(waitUntil([&] {
            settings = m_screen->endDrawer()->findChild<TeqBadgeButton*>(QStringLiteral("clientsSettingsButton"));
            return settings && settings->isVisible();
        }));
        QCOMPARE(settings->badgeLevel(), 3);
        // The click goes to the button inside the badge widget, not to the widget around it.
        click(settings->button());
        QVERIFY(waitForTop<EditClientsScreen>());
        navigator().pop();
        QVERIFY(waitForTop<ClientViewScreen>());
    }

    void deletingInThePopupReloadsWithTheChipFilters()
    {
        // Passes both filters, being client A's, the colleague's and inside the range. On 3/7 it
        // is newer than 3/5, so it becomes row 0, which is the row clicked below. It is added
        // before the screen opens and gone at the end, so other tests don't see it.
        const QString doomed = addSession(m_colleague.id, m_clientA, m_service, QStringLiteral("2025-03-07T09:00:00"),
                                          QStringLiteral("2025-03-07T10:00:00"), "to delete");
        QVERIFY(openScreen());
        m_screen->closeEndDrawer();
        STEP(setFilters(Filters::both));
        QVERIFY(waitForDates({"3/7/2025", "3/5/2025"}));
        // From here on the log holds only what the deletion causes.
        m_proxy->forgetRequests();

        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {},
                          table()->visualRect(table()->model()->index(0, 0)).center());
        auto* popup = waitForDialog<EntryDetailsPopup>();
        QVERIFY(popup);
        auto* remove = popup->findChild<TeqBadgeButton*>(QStringLiteral("deleteButton"));
        QVERIFY(remove);
        click(remove->button());
        auto* confirmation = waitForDialog<ConfirmDialog>(QStringLiteral("Confirm Deletion"));
        QVERIFY(confirmation);
        click(confirmation->confirmButton());

        // deleteEntry reloads the user's own sessions; the screen then reloads with its chips.
        QVERIFY(waitForDates({"3/5/2025"}));
        // Two fetches can follow the deletion, so the last one is examined: it has to be the
        // screen's own, with client, employee and range.
        const QByteArray request = lastSessionsRequest();
        QVERIFY2(request.contains("client=eq." + QByteArray::number(m_clientA)), request);
        QVERIFY2(request.contains("employee_id=eq." + m_colleague.id.toUtf8()), request);
        QVERIFY2(request.contains("end_ts=lte."), request);
        QVERIFY(!needsRebuild);
        QVERIFY(child<Chip>(QStringLiteral("employeeChip"))->isVisible());
        // Confirms that the row is gone from the server and not just from the list.
        QVERIFY(serviceRows(QStringLiteral("time_entries"), QStringLiteral("id=eq.") + doomed).empty());
    }

    void employeeWithoutNameIsListedByUsername()
    {
        const TestUser nameless = createUser(1, QStringLiteral("nick-") + uniqueSuffix());
        const Row profile =
            serviceRows(QStringLiteral("profiles"), QStringLiteral("select=username,full_name&id=eq.") + nameless.id);
        // Precondition: the test says nothing if the new profile has a full name.
        QVERIFY(!hasValue(profile.at(0), "full_name"));
        // Read back from the profile instead of being built here, so the label matches whatever
        // username was stored.
        const QString label = textOf(profile.at(0), "username");
        // Assigned before the screen opens. The employees offered are those assigned to the
        // selected client.
        assignClient(nameless.id, m_clientA);
        QVERIFY(openScreen());
        m_screen->closeEndDrawer();

        QDialog* filter = openFilterDialog();
        QVERIFY(filter);
        clickChild(filter, QStringLiteral("selectEmployeeButton"));
        auto* chooser = waitForDialog<QDialog>(QStringLiteral("Select Employee"));
        QVERIFY(chooser);
        auto* options = chooser->findChild<QListWidget*>(QStringLiteral("employeeOptions"));
        QStringList labels;
        for (int row = 0; row < options->count(); ++row) labels << options->item(row)->text();
        // The assignments are read in no particular order; each employee is listed once, by name.
        QStringList expected{"Vera Viewer", m_colleagueName, label};
        labels.sort();
        expected.sort();
        QCOMPARE(labels, expected);
        QTest::keyClick(chooser, Qt::Key_Escape);  // dismissing chooses nothing
        QVERIFY(waitUntil([] { return !openDialogOf<QDialog>(QStringLiteral("Select Employee")); }));
        // Leaving the employee list returns to the filter dialog, which must still be there.
        QVERIFY(filter->isVisible());
        // And so does its "Cancel".
        clickChild(filter, QStringLiteral("selectEmployeeButton"));
        chooser = waitForDialog<QDialog>(QStringLiteral("Select Employee"));
        QVERIFY(chooser);
        clickChild(chooser, QStringLiteral("cancelButton"));
        QVERIFY(waitUntil([] { return !openDialogOf<QDialog>(QStringLiteral("Select Employee")); }));
        QVERIFY(filter->isVisible());
        clickChild(filter, QStringLiteral("cancelButton"));
        QVERIFY(waitUntil([&] { return !openDialogOf<QDialog>(QStringLiteral("Filter / Options")); }));
        QVERIFY(!child<Chip>(QStringLiteral("employeeChip"))->isVisible());

        STEP(pickEmployee(label));
        QCOMPARE(child<Chip>(QStringLiteral("employeeChip"))->text(), QStringLiteral("Employee: ") + label);
        // This employee has no sessions, so the list gives way to the page without entries.
        QVERIFY(waitUntil([&] { return !listShown(); }));
        // Later tests expect only the original employees for client A.
        removeAssignment(nameless.id, m_clientA);
    }

    void failedEmployeeQueryKeepsTheFilterDialog()
    {
        QVERIFY(openScreen());
        m_screen->closeEndDrawer();
        // Set after the screen has loaded, so only the query behind the employee list fails.
        m_proxy->rule = [](const QByteArray& line) {
            return line.startsWith("GET /rest/v1/employee_clients") ? FaultProxy::Action::Fail
                                                                    : FaultProxy::Action::Pass;
        };
        QDialog* filter = openFilterDialog();
        QVERIFY(filter);
        clickChild(filter, QStringLiteral("selectEmployeeButton"));
        // Waits for the query itself; before it is sent, the absence of a dialog would prove
        // nothing.
        QVERIFY(waitUntil([&] { return m_proxy->count("GET /rest/v1/employee_clients") == 1; }));
        QTest::qWait(100);  // a selection dialog, were one coming, opens within a turn or two
        QVERIFY(!openDialogOf<QDialog>(QStringLiteral("Select Employee")));
        // The failure costs the user only the list: the filter dialog stays open and can still be
        // cancelled.
        QVERIFY(filter->isVisible());
        clickChild(filter, QStringLiteral("cancelButton"));
        QVERIFY(waitUntil([&] { return !openDialogOf<QDialog>(QStringLiteral("Filter / Options")); }));
        QVERIFY(!child<Chip>(QStringLiteral("employeeChip"))->isVisible());
    }

    void userWithoutAssignedClients()
    {
        // init() signs the usual user in again before the next test.
        signIn(m_loner);
        TimeEntryManager& store = myApp().store<TimeEntryManager>();
        // A copy taken before the screen opens, to compare the store's entries with afterwards.
        const Row before = store.entries();
        m_proxy->forgetRequests();
        // openScreen isn't used, as it waits for a read of the sessions that must not happen here.
        m_screen = showScreen(new ClientViewScreen);
        QVERIFY(waitUntil([&] { return !m_screen->isLoading(); }));
        QVERIFY(m_screen->isEndDrawerOpen());
        QCOMPARE(drawerTitles(), QStringList());
        QCOMPARE(header(), QStringLiteral("Selected Client: Unknown Client (All Sessions)"));
        QVERIFY(!child<QPushButton>(QStringLiteral("filterButton"))->isVisible());
        QVERIFY(!child<Chip>(QStringLiteral("employeeChip"))->isVisible());
        QVERIFY(child<QLabel>(QStringLiteral("noTimeEntriesLabel"))->isVisible());
        // Without a client there is nothing to ask for. A request without the client filter could
        // bring in sessions that belong to no selection.
        QCOMPARE(m_proxy->countReads(timeEntriesRequest()), 0);
        QVERIFY(store.entries() == before);
        // The selection is empty, not zero or some default id.
        QVERIFY(!m_screen->selectedClientId());
    }
};

TEQ_TEST_MAIN(TestClientViewScreen)
#include "test_client_view_screen.moc"
