// The session store against a real teq-server: every fetch with its filters and range bounds,
// the latest-fetch rule, the 0-to-24-hour refusal, the drive-time question, the edit and delete
// audit rows and the order of the delete's requests.
#include "app_fixture.h"
#include "myWidgets/drive_time_entry_form.h"
#include "pages/time_entry_manager.h"
#include "utils/clock.h"
#include "utils/debug_log.h"
#include "utils/drive_time_entry_manager.h"
#include "utils/entry_writes.h"
#include "utils/formats.h"
#include "fault_proxy.h"
#include "test_main.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest/QTest>
#include <memory>

using teq::TimeEntryManager;
using teq::test::await;
using teq::test::awaitVoid;
using teq::test::FaultProxy;
using teq::test::notes;
using teq::test::testApp;
using teq::test::text;
using teq::test::waitUntil;
using Row = nlohmann::ordered_json;

namespace {

QString isoText(const QDateTime& moment)
{
    return teq::toIsoText(moment);
}

// An empty title accepts any title. The cast to Dialog drops windows of other types, so a caller
// can ask for a form class and get a typed pointer. Hidden dialogs are skipped, and null means
// that none is showing yet, which is why callers poll this inside waitUntil.
template <class Dialog = QDialog> Dialog* visibleDialog(const QString& objectName, const QString& title)
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<Dialog*>(window);
        if (dialog && dialog->isVisible() && dialog->objectName() == objectName
            && (title.isEmpty() || dialog->windowTitle() == title))
            return dialog;
    }
    return nullptr;
}

// Waits for the dialog a person would see, and presses one of its buttons.
void answerDialog(const QString& objectName, const QString& title, const QString& button)
{
    QDialog* dialog = nullptr;
    // The lambda stores what it finds in dialog, so the pointer is set once the wait succeeds.
    // QVERIFY2 returns from this helper alone: after a failure here the calling test still runs
    // on.
    QVERIFY2(waitUntil([&] { return (dialog = visibleDialog(objectName, title)) != nullptr; }),
             qPrintable("no dialog " + title));
    auto* pressed = dialog->findChild<QPushButton*>(button);
    QVERIFY(pressed);
    QTest::mouseClick(pressed, Qt::LeftButton);
}

// Rows of `table` for which `filter` holds, read past row-level security.
Row storedRows(const QString& table, const QString& filter)
{
    // The filter goes into the URL as it is, in the form column=operator.value, so a caller must
    // percent-encode values that hold spaces.
    const auto result = teq::test::serviceRequest("GET", "/rest/v1/" + table + "?select=*&" + filter);
    return result.json();
}

// Each value stands for one call in the switch of fetches(). The values from NewPlain on go
// through the dispatchers, which give the test nothing to await.
enum class Fetch {
    Entries,
    EmployeeRange,
    Client,
    ClientRange,
    ClientEmployee,
    ClientEmployeeRange,
    NewPlain,
    NewClient,
    NewRange,
    NewClientRange,
    ClientView,
    ClientViewEmployee,
    ClientViewRange,
    ClientViewEmployeeRange,
};

}  // namespace

// QtTest keeps the cells of a data table by meta type, so the types used with addColumn and QFETCH
// are declared here. The macro has to stand at global scope, hence after the unnamed namespace has
// closed.
Q_DECLARE_METATYPE(Fetch)
Q_DECLARE_METATYPE(Row)

class TestTimeEntryManager : public QObject {
    Q_OBJECT

private:
    // Stands between the app and the server, since the app is started with its URL. Its rule
    // decides for each request line whether the request passes, fails or is held, and requestLines
    // records what was asked. Created in initTestCase and deleted in cleanupTestCase.
    FaultProxy* m_proxy = nullptr;
    teq::test::TestUser m_me;
    teq::test::TestUser m_colleague;
    qint64 m_client = 0;
    qint64 m_otherClient = 0;
    qint64 m_service = 0;
    // Both days belong to the range: an end of 3/5 reaches up to 3/6 00:00. fetches() derives most
    // of its sessions from these dates, while the expected lists are written out by hand, so
    // changing the range means checking both.
    const teq::DateRange m_range{QDate(2025, 3, 3), QDate(2025, 3, 5)};

    TimeEntryManager& store() { return testApp().store<TimeEntryManager>(); }

    // Builds a session without an id, so the same map serves for a new row and, once a caller adds
    // the id, for an edit. Row keeps its keys in insertion order, and the edit audit and the
    // logged dump are compared as text, so the order here matters.
    Row sessionRow(const QDateTime& start, const std::optional<QDateTime>& end, const QString& note,
                   const teq::test::TestUser& employee, qint64 client) const
    {
        return {{"employee_id", employee.id.toStdString()},
                {"client", client},
                {"service", m_service},
                {"start_ts", isoText(start).toStdString()},
                {"end_ts", end ? Row(isoText(*end).toStdString()) : Row()},
                {"note", note.toStdString()},
                {"miles_w_client", 0.0},
                {"money_spent", 0.0}};
    }

    // Writes the session through the fixture and not through the store, so no dialog opens. The
    // session belongs to m_me. A client of 0 means m_client, because a default argument cannot
    // name a member.
    QString insertSession(const QDateTime& start, const std::optional<QDateTime>& end, const QString& note,
                          qint64 client = 0)
    {
        const Row stored =
            teq::test::insertRows("time_entries", sessionRow(start, end, note, m_me, client ? client : m_client));
        return text(stored[0]["id"]);
    }

    // Runs addOrUpdateEntry for a new session and answers its dialogs with `button`.
    void addSession(Row row, const QString& dialogTitle, const QString& button)
    {
        QWidget screen;
        screen.show();
        // The call is started but not awaited yet: it waits for a dialog that this same function
        // has to answer, so awaiting it before the click could not finish. It is awaited at the
        // end, while screen, the parent it was given, still exists.
        auto adding = store().addOrUpdateEntry(&screen, std::move(row));
        // The refusal is a message dialog and the drive-time question is a confirm dialog, so the
        // title tells which object name to look for.
        const QString dialogName = dialogTitle == "Invalid Time Range" ? "messageDialog" : "confirmDialog";
        answerDialog(dialogName, dialogTitle, button);
        awaitVoid(std::move(adding));
    }

private slots:
    // Runs once before the tests. The users, clients and service are stored first, then the app is
    // started on the proxy's URL, and last m_me signs in. Tests reach the store through testApp(),
    // so the proxy has to be in place before the first of them runs.
    void initTestCase()
    {
        m_proxy = new FaultProxy;
        m_me = teq::test::createUser(1, "store-me");
        m_colleague = teq::test::createUser(1, "store-colleague");
        const Row clients = teq::test::insertRows(
            "clients", Row::array({{{"full_name", "Store Client"}}, {{"full_name", "Store Other"}}}));
        m_client = clients[0]["id"].get<qint64>();
        m_otherClient = clients[1]["id"].get<qint64>();
        // m_me is linked to both clients and the colleague to the first one, so filtering by
        // client and filtering by employee give different lists.
        teq::test::insertRows("employee_clients",
                              Row::array({{{"employee_id", m_me.id.toStdString()}, {"client_id", m_client}},
                                          {{"employee_id", m_me.id.toStdString()}, {"client_id", m_otherClient}},
                                          {{"employee_id", m_colleague.id.toStdString()}, {"client_id", m_client}}}));
        // The random number makes the service code differ from run to run. The name "Care" is what
        // fetches() expects to find in the joined service.
        m_service =
            teq::test::insertRows(
                "services", Row({{"service_code", "T1019-" + std::to_string(QRandomGenerator::global()->generate64())},
                                 {"name", "Care"}}))[0]["id"]
                .get<qint64>();

        testApp(m_proxy->url());
        teq::test::signIn(m_me);
    }

    void cleanupTestCase() { delete m_proxy; }

    // QtTest calls this before each test function and before each row of a data table. It undoes
    // what a test may leave behind: a rule that fails or holds requests, recorded request lines
    // that would spoil the counts, and the global rebuild flag.
    void init()
    {
        m_proxy->rule = [](const QByteArray&) { return FaultProxy::Action::Pass; };
        m_proxy->requestLines.clear();
        teq::needsRebuild = false;
    }

    // expected holds the notes of the sessions in the order the store must list them.
    // supervisorShape says whether a row also carries the joined employee, which goes with a fetch
    // that names a client.
    void fetches_data()
    {
        QTest::addColumn<Fetch>("fetch");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("supervisorShape");

        // Newest start first. The range 3/3-3/5/2025 keeps what starts at or after 3/3 00:00 and
        // ends at or before 3/6 00:00.
        const QStringList mine{"april", "ends after range",      "ends at range end",  "other client",
                               "open",  "starts at range start", "starts before range"};
        // For example, "ends at range end" runs from 3/5 22:00 to 3/6 00:00 and stays, while "ends
        // after range" ends at 00:01 and drops out. "open" has no end to compare and drops out
        // too, although it starts on 3/4.
        const QStringList mineInRange{"ends at range end", "other client", "starts at range start"};
        // The client's list gains "colleague", which starts on 3/4 at 09:00 and so comes right
        // after "open" at 10:00, and it loses "other client". The lists for one employee of this
        // client lack both.
        const QStringList client{"april",     "ends after range",      "ends at range end",  "open",
                                 "colleague", "starts at range start", "starts before range"};
        const QStringList clientInRange{"ends at range end", "colleague", "starts at range start"};
        const QStringList mineOfClient{"april", "ends after range",      "ends at range end",
                                       "open",  "starts at range start", "starts before range"};
        const QStringList mineOfClientInRange{"ends at range end", "starts at range start"};

        QTest::newRow("fetchEntries") << Fetch::Entries << mine << false;
        QTest::newRow("fetchEmployeeEntriesWithDateRange") << Fetch::EmployeeRange << mineInRange << false;
        QTest::newRow("fetchClientEntries") << Fetch::Client << client << true;
        QTest::newRow("fetchClientEntriesWithDateRange") << Fetch::ClientRange << clientInRange << true;
        QTest::newRow("fetchClientPlusEmployeeEntries") << Fetch::ClientEmployee << mineOfClient << true;
        QTest::newRow("fetchClientPlusEmployeeEntriesWithDateRange")
            << Fetch::ClientEmployeeRange << mineOfClientInRange << true;
        // The dispatcher's shape follows its arguments: without a client the rows come without the
        // employee, with a client they carry it, and a range changes nothing about that.
        QTest::newRow("fetchEntriesNew without filters") << Fetch::NewPlain << mine << false;
        QTest::newRow("fetchEntriesNew with client") << Fetch::NewClient << mineOfClient << true;
        QTest::newRow("fetchEntriesNew with range") << Fetch::NewRange << mineInRange << false;
        QTest::newRow("fetchEntriesNew with both") << Fetch::NewClientRange << mineOfClientInRange << true;
        QTest::newRow("clientViewFetchNew without filters") << Fetch::ClientView << client << true;
        QTest::newRow("clientViewFetchNew with employee") << Fetch::ClientViewEmployee << mineOfClient << true;
        QTest::newRow("clientViewFetchNew with range") << Fetch::ClientViewRange << clientInRange << true;
        QTest::newRow("clientViewFetchNew with both") << Fetch::ClientViewEmployeeRange << mineOfClientInRange << true;
    }

    void fetches()
    {
        QFETCH(Fetch, fetch);
        QFETCH(QStringList, expected);
        QFETCH(bool, supervisorShape);

        // The function runs once per data row, so the sessions are stored on the first run and
        // kept. Storing them again would double the notes. The lists without a range compare
        // everything m_me has, so this test must stay ahead of the tests that store further
        // sessions, as QtTest runs slots in the order of their declaration.
        static bool arranged = false;
        if (!arranged) {
            arranged = true;
            const QDate first = m_range.start;
            // Midnight after the last day, here 3/6 00:00, is the upper bound. The two sessions
            // that use it end exactly on it and one minute past it.
            const QDate afterLast = m_range.end.addDays(1);
            insertSession({first.addDays(-1), {23, 0}}, QDateTime(first, {1, 0}), "starts before range");
            insertSession({first, {0, 0}}, QDateTime(first, {1, 0}), "starts at range start");
            insertSession({first.addDays(1), {10, 0}}, std::nullopt, "open");
            insertSession({first.addDays(1), {12, 0}}, QDateTime(first.addDays(1), {13, 0}), "other client",
                          m_otherClient);
            insertSession({m_range.end, {22, 0}}, QDateTime(afterLast, {0, 0}), "ends at range end");
            insertSession({m_range.end, {23, 0}}, QDateTime(afterLast, {0, 1}), "ends after range");
            insertSession({QDate(2025, 4, 1), {9, 0}}, QDateTime({2025, 4, 1}, {10, 0}), "april");
            // insertSession writes for m_me, so the colleague's session is built and stored
            // directly.
            teq::test::insertRows("time_entries",
                                  sessionRow({first.addDays(1), {9, 0}}, QDateTime(first.addDays(1), {10, 0}),
                                             "colleague", m_colleague, m_client));
        }

        // The spy has to exist before the fetch starts, because an awaited fetch has already sent
        // its signal by the time awaitVoid returns.
        QSignalSpy changed(&store(), &TimeEntryManager::entriesChanged);
        TimeEntryManager& s = store();
        switch (fetch) {
        case Fetch::Entries:
            awaitVoid(s.fetchEntries(m_me.id));
            break;
        case Fetch::EmployeeRange:
            awaitVoid(s.fetchEmployeeEntriesWithDateRange(m_me.id, m_range));
            break;
        case Fetch::Client:
            awaitVoid(s.fetchClientEntries(m_client));
            break;
        case Fetch::ClientRange:
            awaitVoid(s.fetchClientEntriesWithDateRange(m_client, m_range));
            break;
        case Fetch::ClientEmployee:
            awaitVoid(s.fetchClientPlusEmployeeEntries(m_client, m_me.id));
            break;
        case Fetch::ClientEmployeeRange:
            awaitVoid(s.fetchClientPlusEmployeeEntriesWithDateRange(m_client, m_me.id, m_range));
            break;
        // From here on the calls return at once, and the signal awaited after the switch is what
        // tells that the list has arrived.
        case Fetch::NewPlain:
            s.fetchEntriesNew(m_me.id, std::nullopt, std::nullopt);
            break;
        case Fetch::NewClient:
            s.fetchEntriesNew(m_me.id, m_client, std::nullopt);
            break;
        case Fetch::NewRange:
            s.fetchEntriesNew(m_me.id, std::nullopt, m_range);
            break;
        case Fetch::NewClientRange:
            s.fetchEntriesNew(m_me.id, m_client, m_range);
            break;
        case Fetch::ClientView:
            s.clientViewFetchNew(m_client, std::nullopt, std::nullopt);
            break;
        case Fetch::ClientViewEmployee:
            s.clientViewFetchNew(m_client, m_me.id, std::nullopt);
            break;
        case Fetch::ClientViewRange:
            s.clientViewFetchNew(m_client, std::nullopt, m_range);
            break;
        case Fetch::ClientViewEmployeeRange:
            s.clientViewFetchNew(m_client, m_me.id, m_range);
            break;
        }
        // Serves both kinds of call: after an awaited fetch the count is already 1, after a
        // dispatcher the wait lets the answer come in.
        QVERIFY(waitUntil([&] { return changed.count() == 1; }));
        QVERIFY(!s.isLoading());
        QCOMPARE(notes(s.entries()), expected);

        const Row& row = s.entries()[0];
        // The session was stored with the client's number. The fetched row holds an object in its
        // place, with the name to show, and the same goes for the service.
        QVERIFY(row["client"].is_object());
        QVERIFY(row["client"].contains("full_name"));
        QVERIFY(row["service"].is_object());
        QCOMPARE(text(row["service"]["name"]), "Care");
        QCOMPARE(row.contains("employee"), supervisorShape);
        // The first row is m_me's own in each of these cases, either "april" or "ends at range
        // end", so its employee can be checked against m_me even where the colleague's session is
        // listed too.
        if (supervisorShape) QCOMPARE(text(row["employee"]["id"]), m_me.id);
    }

    void dispatchersReturnAtOnceWhileLoading()
    {
        QSignalSpy changed(&store(), &TimeEntryManager::entriesChanged);
        store().fetchEntriesNew(m_me.id, std::nullopt, std::nullopt);
        // Checked before events are processed again, so this is the state the dispatcher itself
        // leaves: loading is set and no list has been announced.
        QVERIFY(store().isLoading());
        QCOMPARE(changed.count(), 0);
        // Waiting for the answer also keeps this fetch from finishing in the middle of the next
        // test.
        QVERIFY(waitUntil([&] { return changed.count() == 1; }));
    }

    void latestRequestedFetchWins()
    {
        const QString held = "client=eq." + QString::number(m_otherClient);
        // held is captured by value, since the proxy keeps this rule after the function has
        // returned, until init() replaces it.
        m_proxy->rule = [held](const QByteArray& line) {
            return line.contains(held.toUtf8()) ? FaultProxy::Action::Hold : FaultProxy::Action::Pass;
        };
        QSignalSpy changed(&store(), &TimeEntryManager::entriesChanged);
        auto earlier = store().fetchClientEntries(m_otherClient);
        // The earlier request must have reached the proxy before the later one is made, or the two
        // would not overlap in the intended order.
        QVERIFY(waitUntil([&] { return m_proxy->heldCount() == 1; }));
        awaitVoid(store().fetchClientPlusEmployeeEntriesWithDateRange(m_client, m_me.id, m_range));
        // By now the later fetch has filled the list. The release lets the older answer arrive
        // last, and it must be dropped without an error and without a signal.
        m_proxy->release();
        awaitVoid(std::move(earlier));

        QCOMPARE(changed.count(), 1);
        QVERIFY(!store().isLoading());
        // Had the older fetch won, the list would hold the session of m_otherClient instead.
        QCOMPARE(notes(store().entries()), (QStringList{"ends at range end", "starts at range start"}));
    }

    void failedFetchKeepsListAndLoading()
    {
        awaitVoid(store().fetchEntries(m_me.id));
        // A copy and not a reference, so that the comparison below is with the list as it was
        // before the failure.
        const Row before = store().entries();
        m_proxy->rule = [](const QByteArray&) { return FaultProxy::Action::Fail; };
        // Created after the successful fetch, so a count of 0 speaks for the failed fetch alone.
        QSignalSpy changed(&store(), &TimeEntryManager::entriesChanged);
        QVERIFY_THROWS_EXCEPTION(supabase::Exception, awaitVoid(store().fetchClientEntries(m_client)));
        QVERIFY(store().isLoading());
        QVERIFY(store().entries() == before);
        QCOMPARE(changed.count(), 0);
    }

    void newSessionDuration_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<bool>("accepted");

        // The rows fit a length in whole minutes, cut toward zero, that must lie between 0 and
        // 1440. So 24:00:59 counts as 1440 and passes, while 24:01 counts as 1441 and is refused;
        // -59 seconds count as 0 and pass, while -60 count as -1 and are refused.
        QTest::newRow("0") << qint64(0) << true;
        QTest::newRow("23:59") << qint64(23 * 3600 + 59 * 60) << true;
        QTest::newRow("24:00") << qint64(24 * 3600) << true;
        QTest::newRow("24:00:59") << qint64(24 * 3600 + 59) << true;
        QTest::newRow("24:01") << qint64(24 * 3600 + 60) << false;
        QTest::newRow("end 59 s before start") << qint64(-59) << true;
        QTest::newRow("end 1 minute before start") << qint64(-60) << false;
    }

    void newSessionDuration()
    {
        QFETCH(qint64, seconds);
        QFETCH(bool, accepted);

        // The seconds make the note different in each data row, so the query below finds just the
        // session of this one.
        const QString note = "duration " + QString::number(seconds);
        const QDateTime start({2025, 2, 10}, {9, 0});
        Row row = sessionRow(start, start.addSecs(seconds), note, m_me, m_client);
        row["id"] = nullptr;
        // Which dialog appears shows the outcome: an accepted session leads to the question about
        // drive time, a refused one to the message. Answering "No" ends the call with the session
        // stored and no drive time added.
        if (accepted)
            addSession(row, "Add Drive Time Entry", "cancelButton");  // "No"
        else
            addSession(row, "Invalid Time Range", "okButton");

        const Row stored =
            storedRows("time_entries", "employee_id=eq." + m_me.id + "&note=eq." + QUrl::toPercentEncoding(note));
        QCOMPARE(stored.size(), accepted ? 1u : 0u);
        QCOMPARE(teq::needsRebuild, accepted);
        if (accepted) {
            QCOMPARE(text(stored[0]["start_ts"]), "2025-02-10T09:00:00");
            // The log line holds the row without its id, and the dump is compared as text, key
            // order included. addSession took its own copy, so row is still unchanged here.
            Row copy = row;
            copy.erase("id");
            QVERIFY(teq::debugLogLines().contains("NEW ENTRY (returned from EntryForm): "
                                                  + QString::fromStdString(copy.dump())));
        }
    }

    void driveTimeQuestionAddsDriveTime()
    {
        const QDateTime start({2025, 2, 11}, {9, 0});
        QWidget screen;
        screen.show();
        // The call stays pending through two dialogs, first the question and then the form, and is
        // awaited after both have been answered.
        auto adding =
            store().addOrUpdateEntry(&screen, sessionRow(start, start.addSecs(3600), "with drive", m_me, m_client));
        answerDialog("confirmDialog", "Add Drive Time Entry", "confirmButton");  // "Yes"

        teq::DriveTimeEntryForm* form = nullptr;
        QVERIFY(waitUntil([&] { return (form = visibleDialog<teq::DriveTimeEntryForm>("driveTimeEntryForm", {})); }));
        // The form takes hours and minutes, and the store keeps one number of hours: 2 and 15
        // become 2 + 15/60 = 2.25.
        form->findChild<QComboBox*>("hoursBox")->setCurrentText("2");
        form->findChild<QComboBox*>("minutesBox")->setCurrentText("15");
        QTest::mouseClick(form->findChild<QPushButton*>("saveButton"), Qt::LeftButton);
        awaitVoid(std::move(adding));

        auto& driveTime = testApp().store<teq::DriveTimeEntryManager>();
        // The list must hold exactly one entry, which relies on earlier tests having answered the
        // drive-time question with "No".
        QVERIFY(waitUntil([&] { return !driveTime.isLoading() && driveTime.entries().size() == 1; }));
        const Row& entry = driveTime.entries()[0];
        QCOMPARE(entry["time"].get<double>(), 2.25);
        QCOMPARE(text(entry["note"]), "with drive");  // the form starts from the session's note
        // The date comes from the app's clock and not from the session, which lies on 2025-02-11.
        QCOMPARE(text(entry["date"]), teq::formatIsoDate(teq::Clock::today()));
    }

    void editAudit_data()
    {
        QTest::addColumn<Row>("changes");
        QTest::addColumn<bool>("vanished");
        QTest::addColumn<QString>("audit");  // after "time_entries[<id>]"; empty: no audit row

        // The map still differs from the stored row in its spelling, such as milliseconds written
        // out, and this must not count as a change.
        QTest::newRow("nothing changed") << Row::object() << false << QString();
        QTest::newRow("note then end, in the map's order")
            << Row({{"note", "edited"}, {"end_ts", "2025-01-20T10:30:00.000"}}) << false << "(EDIT:note, end_ts)";
        QTest::newRow("other client") << Row({{"client", "OTHER"}}) << false << "(EDIT:client)";
        QTest::newRow("miles 12.5") << Row({{"miles_w_client", 12.5}}) << false << "(EDIT:miles_w_client)";
        // The new start is 250 microseconds later, less than one millisecond, so the comparison
        // must not round the times to milliseconds.
        QTest::newRow("only the start's microseconds")
            << Row({{"start_ts", "2025-01-20T09:00:00.000250"}}) << false << "(EDIT:start_ts)";
        QTest::newRow("stored row vanished") << Row({{"note", "edited"}}) << true << QString();
    }

    void editAudit()
    {
        QFETCH(Row, changes);
        QFETCH(bool, vanished);
        QFETCH(QString, audit);

        const QDateTime start({2025, 1, 20}, {9, 0});
        const QString id = insertSession(start, start.addSecs(3600), "before edit");
        if (vanished) teq::test::serviceRequest("DELETE", "/rest/v1/time_entries?id=eq." + id);

        // As the form returns it (milliseconds written out, 0.0 for the stored 0), with the
        // changed keys first so that the audit's order is the map's.
        Row map = {{"id", id.toStdString()}};
        // The changed keys follow the id, ahead of the others. For "note then end" the map runs
        // id, note, end_ts, employee_id and so on, which gives "note, end_ts", although sessionRow
        // lists end_ts before note. "OTHER" is replaced by the number of m_otherClient.
        for (const auto& [key, value] : changes.items()) map[key] = value == "OTHER" ? Row(m_otherClient) : value;
        const Row formMap = sessionRow(start, start.addSecs(3600), "before edit", m_me, m_client);
        // Fills in the remaining fields without overwriting a changed one.
        for (const auto& [key, value] : formMap.items())
            if (!map.contains(key)) map[key] = value;

        // An update of no row saved nothing and says so; the lists reload all the same, since
        // the session they show is gone.
        if (vanished)
            QVERIFY_THROWS_EXCEPTION(supabase::Exception, awaitVoid(store().addOrUpdateEntry(nullptr, map, id)));
        else
            awaitVoid(store().addOrUpdateEntry(nullptr, map, id));

        QVERIFY(teq::needsRebuild);
        // One update is sent in each case, even when nothing changed; the difference lies in the
        // audit row alone.
        QCOMPARE(m_proxy->count("PATCH /rest/v1/time_entries?"), 1);
        // The asterisks are wildcards. The audit text contains the session's id, so this finds the
        // rows about this session and no others.
        const Row audits = storedRows("entry_edits", "alteredData=like.*" + id + "*");
        if (audit.isEmpty()) {
            QCOMPARE(audits.size(), 0u);
        } else {
            QCOMPARE(audits.size(), 1u);
            QCOMPARE(text(audits[0]["alteredData"]), "time_entries[" + id + "]" + audit);
            QCOMPARE(text(audits[0]["employee_id"]), m_me.id);
            QVERIFY(teq::debugLogLines().contains("Logged edit: time_entries[" + id + "]" + audit));
        }
        if (!vanished && changes.contains("note"))
            QCOMPARE(text(storedRows("time_entries", "id=eq." + id)[0]["note"]), "edited");
    }

    // The update is stored but its audit row is refused: the error says the session was saved, so
    // that nobody saves it a second time.
    void failedEditAuditIsToldAsSaved()
    {
        const QDateTime start({2025, 1, 24}, {9, 0});
        const QString id = insertSession(start, start.addSecs(3600), "audited");
        // The update itself passes and just the audit row is refused, so the failure comes after
        // the session has been changed.
        m_proxy->rule = [](const QByteArray& line) {
            return line.startsWith("POST /rest/v1/entry_edits") ? FaultProxy::Action::Fail : FaultProxy::Action::Pass;
        };
        Row map = sessionRow(start, start.addSecs(3600), "audit refused", m_me, m_client);
        map["id"] = id.toStdString();
        // The error type is what tells this case from a failed update, after which saving again
        // would be right.
        QVERIFY_THROWS_EXCEPTION(teq::WrittenEntryError, awaitVoid(store().addOrUpdateEntry(nullptr, map, id)));
        QCOMPARE(text(storedRows("time_entries", "id=eq." + id)[0]["note"]), "audit refused");
        QVERIFY(teq::needsRebuild);
    }

    // The drive time of the question cannot be stored: the error notice says so and the form opens
    // again holding what was typed; once the write goes through, one entry is stored.
    void failedDriveTimeOfTheQuestionOpensTheFormAgain()
    {
        m_proxy->rule = [](const QByteArray& line) {
            return line.startsWith("POST /rest/v1/drive_time_entries") ? FaultProxy::Action::Fail
                                                                       : FaultProxy::Action::Pass;
        };
        const QDateTime start({2025, 2, 12}, {9, 0});
        QWidget screen;
        screen.show();
        auto adding =
            store().addOrUpdateEntry(&screen, sessionRow(start, start.addSecs(3600), "drive refused", m_me, m_client));
        answerDialog("confirmDialog", "Add Drive Time Entry", "confirmButton");  // "Yes"
        teq::DriveTimeEntryForm* form = nullptr;
        QVERIFY(waitUntil([&] { return (form = visibleDialog<teq::DriveTimeEntryForm>("driveTimeEntryForm", {})); }));
        form->findChild<QComboBox*>("hoursBox")->setCurrentText("1");
        form->findChild<QComboBox*>("minutesBox")->setCurrentText("45");
        QTest::mouseClick(form->findChild<QPushButton*>("saveButton"), Qt::LeftButton);

        QLabel* notice = nullptr;
        // The notice belongs to the main window and shows that the refused write has come back, so
        // the search for the reopened form starts after the failure.
        QVERIFY(waitUntil([&] { return (notice = testApp().window().findChild<QLabel*>("errorNotice")) != nullptr; }));
        QVERIFY(notice->text().startsWith("Error saving drive time: "));
        teq::DriveTimeEntryForm* again = nullptr;
        QVERIFY(waitUntil([&] { return (again = visibleDialog<teq::DriveTimeEntryForm>("driveTimeEntryForm", {})); }));
        QCOMPARE(again->hours(), 1);
        QCOMPARE(again->minutes(), 45);
        auto* writeError = again->findChild<QLabel*>("writeErrorLine");
        QVERIFY(writeError->isVisible());
        QCOMPARE(writeError->text(), notice->text());
        QCOMPARE(storedRows("drive_time_entries", "employee_id=eq." + m_me.id + "&note=eq.drive%20refused").size(), 0u);

        // The rule changes while the same call is still pending. The second click then saves from
        // the reopened form, and the call can finish.
        m_proxy->rule = [](const QByteArray&) { return FaultProxy::Action::Pass; };
        QTest::mouseClick(again->findChild<QPushButton*>("saveButton"), Qt::LeftButton);
        awaitVoid(std::move(adding));
        const Row stored = storedRows("drive_time_entries", "employee_id=eq." + m_me.id + "&note=eq.drive%20refused");
        QCOMPARE(stored.size(), 1u);
        QCOMPARE(stored[0]["time"].get<double>(), 1.75);
        // The refused attempt and the repeated one both count, while one entry of 1 + 45/60 = 1.75
        // hours is stored.
        QCOMPARE(m_proxy->count("POST /rest/v1/drive_time_entries"), 2);
    }

    void deleteAuditsThenDeletesThenReloads()
    {
        const QDateTime start({2025, 1, 21}, {9, 0});
        // The values are picked to show how the audit text writes each kind: a missing end and a
        // missing note as null, a fraction as 12.5 and a zero as 0.
        Row row = sessionRow(start, std::nullopt, "to delete", m_me, m_client);
        row["miles_w_client"] = 12.5;
        row["money_spent"] = 0;
        row["note"] = nullptr;
        const QString id = text(teq::test::insertRows("time_entries", row)[0]["id"]);
        QSignalSpy changed(&store(), &TimeEntryManager::entriesChanged);
        awaitVoid(store().fetchClientEntries(m_otherClient));  // the list held another filter

        awaitVoid(store().deleteEntry(id));

        // The brackets stay empty for a deletion, and the id comes first in the list of fields
        // instead. The text is the last record of the session, so it holds its values and not just
        // the field names.
        const QString expected =
            "time_entries[](DELETE: id:" + id + ", client:" + QString::number(m_client)
            + ", service:" + QString::number(m_service) + ", employee_id:" + m_me.id
            + ", start_ts:2025-01-21T09:00:00, end_ts:null, miles_w_client:12.5, money_spent:0, note:null)";
        const Row audits = storedRows("entry_edits", "alteredData=like.*" + id + "*");
        QCOMPARE(audits.size(), 1u);
        QCOMPARE(text(audits[0]["alteredData"]), expected);
        QVERIFY(teq::debugLogLines().contains("Logged deletion: " + expected));
        QCOMPARE(storedRows("time_entries", "id=eq." + id).size(), 0u);

        // Sorts the recorded requests into the three steps. The audit has to come before the
        // delete, since a failure between them must not lose the record. Lines with an offset are
        // passed over, so a reload read in several pages counts once.
        QStringList order;
        for (const QByteArray& line : m_proxy->requestLines) {
            if (line.startsWith("POST /rest/v1/entry_edits"))
                order << "audit";
            else if (line.startsWith("DELETE /rest/v1/time_entries"))
                order << "delete";
            else if (line.startsWith("GET /rest/v1/time_entries") && line.contains("employee_id=eq.")
                     && !line.contains("offset="))
                order << "reload";
        }
        QCOMPARE(order, (QStringList{"audit", "delete", "reload"}));
        // One signal comes from the fetch for the other client and one from the reload after the
        // delete.
        QCOMPARE(changed.count(), 2);
        QVERIFY(!store().isLoading());
        // The reload lists the signed-in user's sessions and does not repeat the client filter
        // used before.
        for (const auto& session : store().entries())
            QCOMPARE(session["employee_id"].get<std::string>(), m_me.id.toStdString());
        QVERIFY(!teq::needsRebuild);  // the popup sets it after a confirmed delete
    }

    void failedAuditDeletesNothing()
    {
        const QDateTime start({2025, 1, 22}, {9, 0});
        const QString id = insertSession(start, start.addSecs(3600), "audit fails");
        // Refusing the audit row must stop the deletion before its request is sent, so the session
        // stays and the proxy sees no DELETE at all.
        m_proxy->rule = [](const QByteArray& line) {
            return line.startsWith("POST /rest/v1/entry_edits") ? FaultProxy::Action::Fail : FaultProxy::Action::Pass;
        };
        QVERIFY_THROWS_EXCEPTION(supabase::Exception, awaitVoid(store().deleteEntry(id)));
        QCOMPARE(storedRows("time_entries", "id=eq." + id).size(), 1u);
        QCOMPARE(m_proxy->count("DELETE "), 0);
    }

    void deletingAVanishedSessionStillReloads()
    {
        const QString id = insertSession(QDateTime({2025, 1, 23}, {9, 0}), std::nullopt, "gone");
        // Removes the row behind the store's back, as if someone else had deleted it first.
        teq::test::serviceRequest("DELETE", "/rest/v1/time_entries?id=eq." + id);
        QSignalSpy changed(&store(), &TimeEntryManager::entriesChanged);

        awaitVoid(store().deleteEntry(id));

        // With no stored row there are no values to record, so no audit is written, yet the list
        // is read again so that the vanished session leaves it.
        QCOMPARE(m_proxy->count("POST /rest/v1/entry_edits"), 0);
        QCOMPARE(changed.count(), 1);
        QVERIFY(!notes(store().entries()).contains("gone"));
    }
};

// Supplies the program's main function for this class. The class is declared in a .cpp file, so
// its moc code is included right after.
TEQ_TEST_MAIN(TestTimeEntryManager)
#include "test_time_entry_manager.moc"
