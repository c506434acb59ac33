// The office work store against a real teq-server: every fetch with its filters and range
// bounds, directly and through the dispatcher, its log lines, what the writes send, the reload
// after a write, the latest-fetch rule and what a failure leaves behind.
#include "app_fixture.h"
#include "supabase/exceptions.h"
#include "utils/debug_log.h"
#include "utils/formats.h"
#include "utils/officework_entry_manager.h"
#include "fault_proxy.h"
#include "test_main.h"

#include <QSignalSpy>
#include <QtTest/QTest>
#include <memory>

using teq::OfficeworkEntryManager;
using teq::test::await;
using teq::test::awaitVoid;
using teq::test::FaultProxy;
using teq::test::notes;
using teq::test::testApp;
using teq::test::text;
using teq::test::waitUntil;
using Row = nlohmann::ordered_json;

namespace {

// Every timestamp the fixture sends is made here by the app's own formatter. The tests later read
// values such as 2025-02-03T09:00:00, with no zone suffix.
QString iso(const QDateTime& moment)
{
    return teq::toIsoText(moment);
}

// The ids keep the order of the rows, so comparing two such lists checks the sorting as well as
// the membership.
QStringList ids(const Row& rows)
{
    QStringList result;
    for (const Row& row : rows) result << text(row["id"]);
    return result;
}

// The log gathers lines until it is cleared, so callers clear it before the fetch they want to
// judge. The anchor keeps out lines that only quote this text further on.
QStringList fetchedLines()
{
    return teq::debugLogLines().filter(QRegularExpression(QStringLiteral("^Fetched \\d+ officework entries")));
}

// The employee's entries as stored, newest start first, read past row-level security.
Row storedEntriesOf(const QString& employeeId)
{
    // The sort order has to match the store's own, because verifyListIsMyWholeList() compares the
    // two lists position by position.
    return teq::test::serviceRequest("GET", "/rest/v1/officework_entries?select=*&employee_id=eq." + employeeId
                                                + "&order=start_ts.desc")
        .json();
}

// Gives the first row with that note, or null when there is none. The pointer leads into the given
// rows, so it must not be used after they are replaced, for example by a reload of the store.
const Row* withNote(const Row& rows, const QString& note)
{
    for (const Row& row : rows)
        if (row["note"] == note.toStdString()) return &row;
    return nullptr;
}

// Returns an array even for one id: callers take element 0, or check for size 0 after a delete.
Row storedEntry(const QString& id)
{
    return teq::test::serviceRequest("GET", "/rest/v1/officework_entries?select=*&id=eq." + id).json();
}

// Names the store method that fetches() calls directly. The three by... columns of the same data
// row describe that fetch again for the dispatcher, so the two must agree.
enum class Fetch {
    Entries,
    ByClient,
    ByType,
    ByClientAndType,
    ByDateRange,
    ForClientWithDateRange,
    ForTypeWithDateRange,
    ForClientAndTypeWithDateRange,
};

// Add and Edit both go through addOrUpdateEntry(); what tells them apart is whether an id is
// passed along.
enum class Write { Add, Edit, Delete };

}  // namespace

// QTest::addColumn and QFETCH carry values as QVariant, which needs the enums declared as
// metatypes. The macro has to stand outside any namespace and before the first use.
Q_DECLARE_METATYPE(Fetch)
Q_DECLARE_METATYPE(Write)

class TestOfficeworkEntryManager : public QObject {
    Q_OBJECT

private:
    // The app reaches the server through this proxy, so a test can hold or fail chosen requests by
    // setting its rule, and can read back what was sent.
    FaultProxy* m_proxy = nullptr;
    teq::test::TestUser m_me;  // signed in: a supervisor, who may read every employee's entries
    teq::test::TestUser m_employee;  // owns the entries the fetches are tried on
    teq::test::TestUser m_colleague;
    qint64 m_client = 0;
    qint64 m_otherClient = 0;
    qint64 m_type = 0;
    qint64 m_otherType = 0;
    // The end is a whole day: rows may stop as late as 3/6 0:00, while the log lines print the two
    // dates unchanged, as 3/3 and 3/5.
    const teq::DateRange m_range{QDate(2025, 3, 3), QDate(2025, 3, 5)};

    // The app's own store is shared by the tests, so its list and loading flag carry over from one
    // to the next. A test that depends on them fetches first.
    OfficeworkEntryManager& store() { return testApp().store<OfficeworkEntryManager>(); }

    // Row is an ordered JSON type, so the keys keep this order. That matters where a test compares
    // the sent body with dump() as text.
    Row entryRow(const teq::test::TestUser& employee, const QDateTime& start, const std::optional<QDateTime>& stop,
                 std::optional<qint64> client, qint64 type, const QString& note) const
    {
        // A missing client or stop becomes an explicit JSON null, not an absent key. In an update
        // this is what empties a column that held a value.
        return {{"employee_id", employee.id.toStdString()},
                {"officework_type", type},
                {"relevant_client", client ? Row(*client) : Row()},
                {"start_ts", iso(start).toStdString()},
                {"stop_ts", stop ? Row(iso(*stop).toStdString()) : Row()},
                {"note", note.toStdString()}};
    }

    // Inserts a one-hour entry for the signed-in user without telling the store, so the store's
    // list does not hold it until the next fetch.
    QString insertMine(const QDateTime& start, const QString& note)
    {
        const Row stored = teq::test::insertRows("officework_entries",
                                                 entryRow(m_me, start, start.addSecs(3600), m_client, m_type, note));
        return text(stored[0]["id"]);
    }

    // A fetch that lists only the entry of the other type, so a reload shows.
    void fetchFiltered()
    {
        // The writes under test concern entries of m_me, while this lists one of m_employee's. If
        // the list shows m_me's rows afterwards, a reload must have replaced it.
        awaitVoid(store().fetchEntriesByType(m_employee.id, m_otherType));
        QCOMPARE(notes(store().entries()), QStringList{"other type"});
    }

    // Expects the reload after a write to be unfiltered and for the signed-in user, although the
    // fetch before it was for another employee and one type. The stored rows serve as the measure,
    // so entries left by earlier tests do not matter.
    void verifyListIsMyWholeList()
    {
        // A failing check returns from this helper only, so callers use it as their last step.
        QVERIFY(!store().isLoading());
        QCOMPARE(ids(store().entries()), ids(storedEntriesOf(m_me.id)));
    }

private slots:
    void initTestCase()
    {
        m_proxy = new FaultProxy;
        // The signed-in user needs level 3 because the fetches read entries that belong to
        // somebody else.
        m_me = teq::test::createUser(3, "office-store-me");
        m_employee = teq::test::createUser(2, "office-store-employee");
        m_colleague = teq::test::createUser(2, "office-store-colleague");
        const Row clients = teq::test::insertRows(
            "clients", Row::array({{{"full_name", "Office Client"}}, {{"full_name", "Office Other"}}}));
        m_client = clients[0]["id"].get<qint64>();
        m_otherClient = clients[1]["id"].get<qint64>();
        const Row types =
            teq::test::insertRows("officework_types", Row::array({{{"name", "Billing"}}, {{"name", "Training"}}}));
        m_type = types[0]["id"].get<qint64>();
        m_otherType = types[1]["id"].get<qint64>();

        // The range 3/3-3/5/2025 keeps what starts at or after 3/3 00:00 and stops at or before
        // 3/6 00:00.
        const QDate first = m_range.start;
        // The bound is the midnight that ends the last day: 3/5 plus one day gives 3/6 0:00.
        const QDate afterLast = m_range.end.addDays(1);
        // The employee's rows go in oldest first. A fetch that returned them in the order of
        // insertion would therefore fail the expected lists, which run newest first.
        const auto add = [&](const QDateTime& start, const std::optional<QDateTime>& stop, std::optional<qint64> client,
                             qint64 type, const QString& note) {
            teq::test::insertRows("officework_entries", entryRow(m_employee, start, stop, client, type, note));
        };
        // Runs from 3/2 23:00 to 3/3 1:00. It overlaps the range, but its start lies before it, so
        // ranged fetches leave it out.
        add({first.addDays(-1), {23, 0}}, QDateTime(first, {1, 0}), m_client, m_type, "starts before range");
        // Starts exactly on the lower bound, which shows that the bound itself is included.
        add({first, {0, 0}}, QDateTime(first, {1, 0}), m_client, m_type, "starts at range start");
        // Has no stop to compare with the upper bound, so a ranged fetch leaves it out although it
        // starts inside the range.
        add({first.addDays(1), {10, 0}}, std::nullopt, m_client, m_type, "open");
        add({first.addDays(1), {11, 0}}, QDateTime(first.addDays(1), {12, 0}), std::nullopt, m_type, "no client");
        add({first.addDays(1), {12, 0}}, QDateTime(first.addDays(1), {13, 0}), m_otherClient, m_type, "other client");
        add({first.addDays(1), {14, 0}}, QDateTime(first.addDays(1), {15, 0}), m_client, m_otherType, "other type");
        // Stops exactly at 3/6 0:00 and is kept, while the next entry stops one minute later and
        // is not. The pair pins the upper bound as inclusive.
        add({m_range.end, {22, 0}}, QDateTime(afterLast, {0, 0}), m_client, m_type, "ends at range end");
        add({m_range.end, {23, 0}}, QDateTime(afterLast, {0, 1}), m_client, m_type, "ends after range");
        // Lies far outside the range and is the newest, so it heads each list fetched without a
        // range.
        add({QDate(2025, 4, 1), {9, 0}}, QDateTime({2025, 4, 1}, {10, 0}), m_client, m_type, "april");
        // Matches the client, the type and the range alike. Since m_me may read it, it would turn
        // up in a result if a fetch forgot to filter by employee.
        teq::test::insertRows("officework_entries",
                              entryRow(m_colleague, {first.addDays(1), {9, 0}}, QDateTime(first.addDays(1), {10, 0}),
                                       m_client, m_type, "colleague"));

        // This call gives the app the proxy's address. Later calls of testApp() pass none, so it
        // has to come before the first use of store() and before signing in.
        testApp(m_proxy->url());
        teq::test::signIn(m_me);
    }

    void cleanupTestCase() { delete m_proxy; }

    // Runs before each test and each data row, so a rule, request or log line left by the one
    // before cannot influence the next.
    void init()
    {
        m_proxy->rule = [](const QByteArray&) { return FaultProxy::Action::Pass; };
        m_proxy->forgetRequests();
        teq::clearDebugLogLines();
    }

    // Uses a store of its own, since the app's may have fetched already. Loading before the first
    // fetch lets a screen tell "not asked yet" from "nothing found".
    void startsLoadingWithNothing()
    {
        OfficeworkEntryManager fresh;
        QVERIFY(fresh.isLoading());
        QVERIFY(fresh.entries().empty());
    }

    // Each fetch directly, then the same filters through fetchEntriesNew, which must start the
    // same fetch: the same rows, newest start first, and the same log line.
    void fetches_data()
    {
        // The eight rows cover each combination of the three filters once, from none to all.
        QTest::addColumn<Fetch>("fetch");
        QTest::addColumn<bool>("byClient");
        QTest::addColumn<bool>("byType");
        QTest::addColumn<bool>("byRange");
        QTest::addColumn<QStringList>("expected");
        // An empty text means that no "Fetched" line may appear at all; of these fetches only the
        // ones with a range write one.
        QTest::addColumn<QString>("logLine");  // with the ids for {client} and {type}

        // The end is printed as the chosen day, 3/5 0:00, although the rows are kept up to 3/6
        // 0:00.
        const QString range = "date range 2025-03-03 00:00:00.000 to 2025-03-05 00:00:00.000.";
        // All nine entries of the employee are listed, and the colleague's is not.
        QTest::newRow("fetchEntries") << Fetch::Entries << false << false << false
                                      << QStringList{"april",      "ends after range",      "ends at range end",
                                                     "other type", "other client",          "no client",
                                                     "open",       "starts at range start", "starts before range"}
                                      << QString();
        // Seven of the nine: "other client" and "no client" drop out, so a null client does not
        // match a client filter.
        QTest::newRow("fetchEntriesByClient")
            << Fetch::ByClient << true << false << false
            << QStringList{"april", "ends after range",      "ends at range end",  "other type",
                           "open",  "starts at range start", "starts before range"}
            << QString();
        // Eight of the nine: only "other type" drops out.
        QTest::newRow("fetchEntriesByType")
            << Fetch::ByType << false << true << false
            << QStringList{"april", "ends after range",      "ends at range end",  "other client", "no client",
                           "open",  "starts at range start", "starts before range"}
            << QString();
        QTest::newRow("fetchEntriesByClientAndType")
            << Fetch::ByClientAndType << true << true << false
            << QStringList{"april", "ends after range",      "ends at range end",
                           "open",  "starts at range start", "starts before range"}
            << QString();
        // Five of the nine: "starts before range", "open", "ends after range" and "april" drop
        // out. The three rows below narrow these five further.
        QTest::newRow("fetchEntriesByDateRange")
            << Fetch::ByDateRange << false << false << true
            << QStringList{"ends at range end", "other type", "other client", "no client", "starts at range start"}
            << "Fetched 5 officework entries for " + range;
        QTest::newRow("fetchEntriesForClientWithDateRange")
            << Fetch::ForClientWithDateRange << true << false << true
            << QStringList{"ends at range end", "other type", "starts at range start"}
            << "Fetched 3 officework entries for client {client} in " + range;
        QTest::newRow("fetchEntriesForTypeWithDateRange")
            << Fetch::ForTypeWithDateRange << false << true << true
            << QStringList{"ends at range end", "other client", "no client", "starts at range start"}
            << "Fetched 4 officework entries for type {type} in " + range;
        QTest::newRow("fetchEntriesForClientAndTypeWithDateRange")
            << Fetch::ForClientAndTypeWithDateRange << true << true << true
            << QStringList{"ends at range end", "starts at range start"}
            << "Fetched 2 officework entries for client {client} and type {type} in " + range;
    }

    // Runs the same case twice: first through the method itself, then through fetchEntriesNew(),
    // both measured against the same rows and log line.
    void fetches()
    {
        QFETCH(Fetch, fetch);
        QFETCH(bool, byClient);
        QFETCH(bool, byType);
        QFETCH(bool, byRange);
        QFETCH(QStringList, expected);
        QFETCH(QString, logLine);
        const QString employee = m_employee.id;
        // The ids come from the database, so the data rows hold placeholders that are filled in
        // here.
        logLine.replace("{client}", QString::number(m_client)).replace("{type}", QString::number(m_type));
        const QStringList expectedLog = logLine.isEmpty() ? QStringList() : QStringList{logLine};

        OfficeworkEntryManager& s = store();
        // The spy has to be in place before the call, or the signal that marks the start would be
        // missed.
        QSignalSpy changed(&s, &OfficeworkEntryManager::changed);
        switch (fetch) {
        case Fetch::Entries:
            awaitVoid(s.fetchEntries(employee));
            break;
        case Fetch::ByClient:
            awaitVoid(s.fetchEntriesByClient(employee, m_client));
            break;
        case Fetch::ByType:
            awaitVoid(s.fetchEntriesByType(employee, m_type));
            break;
        case Fetch::ByClientAndType:
            awaitVoid(s.fetchEntriesByClientAndType(employee, m_client, m_type));
            break;
        case Fetch::ByDateRange:
            awaitVoid(s.fetchEntriesByDateRange(employee, m_range));
            break;
        case Fetch::ForClientWithDateRange:
            awaitVoid(s.fetchEntriesForClientWithDateRange(employee, m_client, m_range));
            break;
        case Fetch::ForTypeWithDateRange:
            awaitVoid(s.fetchEntriesForTypeWithDateRange(employee, m_type, m_range));
            break;
        case Fetch::ForClientAndTypeWithDateRange:
            awaitVoid(s.fetchEntriesForClientAndTypeWithDateRange(employee, m_client, m_type, m_range));
            break;
        }
        QCOMPARE(changed.count(), 2);  // when it started and when it stored its rows
        QVERIFY(!s.isLoading());
        QCOMPARE(notes(s.entries()), expected);
        QCOMPARE(fetchedLines(), expectedLog);

        // The newest row of each expected list is "april" or "ends at range end". Both have the
        // first client and the first type, so these checks fit each data row.
        const Row& row = s.entries()[0];
        QCOMPARE(text(row["employee_id"]), employee);
        QCOMPARE(row["officework_type"].get<qint64>(), m_type);
        QCOMPARE(row["relevant_client"].get<qint64>(), m_client);
        // The names come from related rows embedded in the answer, under the keys client, employee
        // and officework_types, next to the plain id columns.
        QCOMPARE(text(row["client"]["full_name"]), "Office Client");
        QCOMPARE(text(row["employee"]["username"]), "office-store-employee");
        QCOMPARE(text(row["officework_types"]["name"]), "Billing");

        // The same filters through the dispatcher, starting from an empty list.
        awaitVoid(s.fetchEntriesByClient(employee, m_otherClient + 1000));
        // The emptying fetch has also signalled changes, so the log and the spy are reset to count
        // the dispatcher's effects alone.
        teq::clearDebugLogLines();
        changed.clear();
        s.fetchEntriesNew(employee, byClient ? std::optional(m_client) : std::nullopt,
                          byType ? std::optional(m_type) : std::nullopt,
                          byRange ? std::optional(m_range) : std::nullopt);
        // It returns before the rows arrive, with the list marked loading and observers told.
        QVERIFY(s.isLoading());
        QVERIFY(changed.count() >= 1);
        QVERIFY(s.entries().empty());
        // The dispatcher hands back nothing to await, so the loading flag is what tells that its
        // rows have arrived.
        QVERIFY(waitUntil([&] { return !s.isLoading(); }));
        QCOMPARE(notes(s.entries()), expected);
        QCOMPARE(fetchedLines(), expectedLog);
    }

    void rowWithoutClientEmbedsNone()
    {
        awaitVoid(store().fetchEntriesByDateRange(m_employee.id, m_range));
        const Row& entries = store().entries();
        const Row* noClient = withNote(entries, "no client");
        QVERIFY(noClient);
        QVERIFY(noClient->at("relevant_client").is_null());
        // at() throws on a missing key, so this also requires that the embedded client is present
        // as null and not left out.
        QVERIFY(noClient->at("client").is_null());
    }

    // An id key in a new entry's map, even an empty one, is taken out of the caller's map and
    // never sent: the backend makes the id.
    void addDropsTheIdKey()
    {
        fetchFiltered();
        Row map = {{"id", ""}};
        map.update(
            entryRow(m_me, {{2025, 2, 3}, {9, 0}}, QDateTime({2025, 2, 3}, {10, 30}), m_client, m_type, "added"));
        // Taken before the call, while the id key is still in the map: the log line shows the map
        // as it was handed in.
        const QString logged = "Trying to add or update officework entry: " + QString::fromStdString(map.dump());

        awaitVoid(store().addOrUpdateEntry(map));

        QVERIFY(!map.contains("id"));
        QCOMPARE(teq::debugLogLines().filter("Trying to add or update officework entry: "), QStringList{logged});
        // By now the map has lost its id key, so its dump is exactly the text that should have
        // been sent, key order included.
        QCOMPARE(QString::fromUtf8(m_proxy->lastBody("POST /rest/v1/officework_entries")),
                 QString::fromStdString(map.dump()));
        const Row* added = withNote(store().entries(), "added");
        QVERIFY(added);
        // The wall-clock time comes back as it was given, with no shift to another time zone.
        QCOMPARE(text((*added)["start_ts"]), "2025-02-03T09:00:00");
        QCOMPARE(text((*added)["stop_ts"]), "2025-02-03T10:30:00");
        verifyListIsMyWholeList();
    }

    // The map goes out as it is, with its own id and employee id, to the entry of the given id.
    void updateSendsTheMapAsItIs()
    {
        // The entry starts with a client and a stop, so the nulls sent below have something to
        // clear.
        const QString id = insertMine({{2025, 2, 4}, {9, 0}}, "before update");
        fetchFiltered();
        Row map = {{"id", id.toStdString()}, {"employee_id", m_me.id.toStdString()}};
        map.update(entryRow(m_me, {{2025, 2, 4}, {8, 0}}, std::nullopt, std::nullopt, m_otherType, "after update"));
        // Taken before the call, so a change made to the map on the way would show as a difference
        // from the sent body.
        const QString sentText = QString::fromStdString(map.dump());

        awaitVoid(store().addOrUpdateEntry(map, id));

        QVERIFY(teq::debugLogLines().contains("Trying to add or update officework entry: " + sentText));
        QCOMPARE(QString::fromUtf8(m_proxy->lastBody("PATCH /rest/v1/officework_entries")), sentText);
        // Exactly one PATCH must have gone out. The search below relies on that when it
        // dereferences its result.
        QCOMPARE(m_proxy->count("PATCH "), 1);
        const auto& lines = m_proxy->requestLines;
        const auto patch =
            std::find_if(lines.begin(), lines.end(), [](const QByteArray& line) { return line.startsWith("PATCH "); });
        // The row is chosen by the filter in the address, built from the id argument; the id
        // inside the map is merely part of the body.
        QVERIFY(patch->contains("id=eq." + id.toUtf8()));
        const Row stored = storedEntry(id)[0];
        QCOMPARE(text(stored["note"]), "after update");
        QCOMPARE(text(stored["start_ts"]), "2025-02-04T08:00:00");
        QVERIFY(stored["stop_ts"].is_null());
        QVERIFY(stored["relevant_client"].is_null());
        verifyListIsMyWholeList();
    }

    void deleteRemovesTheEntryAndReloads()
    {
        const QString id = insertMine({{2025, 2, 5}, {9, 0}}, "to delete");
        fetchFiltered();
        // Created after fetchFiltered(), so it counts only what deleteEntry() causes.
        QSignalSpy changed(&store(), &OfficeworkEntryManager::changed);

        awaitVoid(store().deleteEntry(id));

        QCOMPARE(storedEntry(id).size(), 0u);
        // The same two signals as for a plain fetch, one at the start and one with the rows: the
        // delete adds none of its own.
        QCOMPARE(changed.count(), 2);
        QVERIFY(!ids(store().entries()).contains(id));
        verifyListIsMyWholeList();
    }

    // While a fetch waits for its answer, a later one is asked for: the later's rows stay, and
    // the late answer of the earlier one changes nothing.
    void latestRequestedFetchWins()
    {
        const QByteArray held = "officework_type=eq." + QByteArray::number(m_otherType);
        // The text is captured by value because the rule stays in the proxy after this function
        // returns, until init() replaces it.
        m_proxy->rule = [held](const QByteArray& line) {
            return line.contains(held) ? FaultProxy::Action::Hold : FaultProxy::Action::Pass;
        };
        QSignalSpy changed(&store(), &OfficeworkEntryManager::changed);
        auto earlier = store().fetchEntriesByType(m_employee.id, m_otherType);
        // Makes sure the earlier request has reached the proxy and is held there before the later
        // one starts; otherwise nothing would overlap.
        QVERIFY(waitUntil([&] { return m_proxy->heldCount() == 1; }));
        awaitVoid(store().fetchEntriesForClientAndTypeWithDateRange(m_employee.id, m_client, m_type, m_range));
        const int afterLater = int(changed.count());
        m_proxy->release();
        // The earlier fetch is run to its end, so its answer has been handled before the checks
        // below look for traces of it.
        awaitVoid(std::move(earlier));

        QCOMPARE(int(changed.count()), afterLater);
        QVERIFY(!store().isLoading());
        // Had the late answer been stored, the list would hold "other type" instead.
        QCOMPARE(notes(store().entries()), (QStringList{"ends at range end", "starts at range start"}));
    }

    // A failed fetch keeps the old rows and leaves the list loading, so screens keep their
    // spinner; through the dispatcher too, whose failure goes to the log.
    void failedFetchStaysLoading()
    {
        // Puts one known row, "other type", in the list, so that keeping the old rows can be told
        // from emptying the list.
        awaitVoid(store().fetchEntriesByClientAndType(m_employee.id, m_client, m_otherType));
        // A copy, not a reference: a reference would follow the store and make the later
        // comparison meaningless.
        const Row before = store().entries();
        m_proxy->rule = [](const QByteArray& line) {
            return line.startsWith("GET /rest/v1/officework_entries") ? FaultProxy::Action::Fail
                                                                      : FaultProxy::Action::Pass;
        };
        QSignalSpy changed(&store(), &OfficeworkEntryManager::changed);

        QVERIFY_THROWS_EXCEPTION(supabase::Exception,
                                 awaitVoid(store().fetchEntriesByDateRange(m_employee.id, m_range)));
        QVERIFY(store().isLoading());
        QVERIFY(store().entries() == before);
        QCOMPARE(changed.count(), 1);  // only when it started
        QVERIFY(fetchedLines().isEmpty());

        store().fetchEntriesNew(m_employee.id, m_client, std::nullopt, std::nullopt);
        // The dispatcher cannot throw to its caller, so the failure text in the log is the only
        // sign that the attempt is over.
        QVERIFY(waitUntil([] { return !teq::debugLogLines().filter("injected failure").isEmpty(); }));
        QVERIFY(store().isLoading());
        QVERIFY(store().entries() == before);

        // Shows that the next good fetch ends the loading state, and leaves the shared store
        // usable for the tests that follow.
        m_proxy->rule = [](const QByteArray&) { return FaultProxy::Action::Pass; };
        awaitVoid(store().fetchEntries(m_employee.id));
        QVERIFY(!store().isLoading());
    }

    // A write that fails changes nothing in the store and does not reload; a reload that fails
    // after a good write leaves the write in place.
    void failedWrites_data()
    {
        QTest::addColumn<Write>("write");
        QTest::addColumn<QByteArray>("failing");  // start of the request line that fails
        // Tells whether the write itself reached the database. It is true where only the reload
        // after it fails.
        QTest::addColumn<bool>("written");

        QTest::newRow("insert fails") << Write::Add << QByteArray("POST /rest/v1/officework_entries") << false;
        QTest::newRow("update fails") << Write::Edit << QByteArray("PATCH /rest/v1/officework_entries") << false;
        QTest::newRow("delete fails") << Write::Delete << QByteArray("DELETE /rest/v1/officework_entries") << false;
        QTest::newRow("reload after insert fails")
            << Write::Add << QByteArray("GET /rest/v1/officework_entries") << true;
        QTest::newRow("reload after delete fails")
            << Write::Delete << QByteArray("GET /rest/v1/officework_entries") << true;
    }

    void failedWrites()
    {
        QFETCH(Write, write);
        QFETCH(QByteArray, failing);
        QFETCH(bool, written);

        // The data tag makes the note unique to each row, so the lookup at the end finds only this
        // row's entry.
        const QString note = "failing " + QString::fromLatin1(QTest::currentDataTag());
        // An add has nothing stored beforehand and needs no id. For the others the entry goes in
        // before the failing rule is set.
        const QString id = write == Write::Add ? QString() : insertMine({{2025, 2, 6}, {9, 0}}, note);
        fetchFiltered();
        const Row before = store().entries();
        m_proxy->rule = [failing](const QByteArray& line) {
            return line.startsWith(failing) ? FaultProxy::Action::Fail : FaultProxy::Action::Pass;
        };
        // Drops the GET made by fetchFiltered(), so the count below starts with the write.
        m_proxy->forgetRequests();

        Row map = entryRow(m_me, {{2025, 2, 6}, {9, 0}}, std::nullopt, std::nullopt, m_type, note + " edited");
        switch (write) {
        case Write::Add:
            // An add stores the plain note, without " edited", so the final lookup can look for
            // the same text in all cases.
            map["note"] = note.toStdString();
            QVERIFY_THROWS_EXCEPTION(supabase::Exception, awaitVoid(store().addOrUpdateEntry(map)));
            break;
        case Write::Edit:
            QVERIFY_THROWS_EXCEPTION(supabase::Exception, awaitVoid(store().addOrUpdateEntry(map, id)));
            break;
        case Write::Delete:
            QVERIFY_THROWS_EXCEPTION(supabase::Exception, awaitVoid(store().deleteEntry(id)));
            break;
        }

        QVERIFY(store().entries() == before);
        // After a failed write no reload was asked for, so the store is not loading either. When
        // the reload is what failed, these two checks do not apply.
        if (!written) {
            QCOMPARE(m_proxy->count("GET "), 0);
            QVERIFY(!store().isLoading());
        }
        // The star is a wildcard, so both the plain note and "... edited" match. An edit that got
        // through after all would come back with the wrong text.
        const Row stored =
            teq::test::serviceRequest("GET", "/rest/v1/officework_entries?select=note&employee_id=eq." + m_me.id
                                                 + "&note=like." + QUrl::toPercentEncoding(note + "*"))
                .json();
        const bool present = stored.size() == 1 && text(stored[0]["note"]) == note;
        // A written add leaves the entry there, a written delete takes it away. In "reload after
        // delete fails", written is true, so the entry must be absent; in "update fails" it must
        // still be there with its old note.
        QCOMPARE(present, write == Write::Add ? written : !written);
    }
};

TEQ_TEST_MAIN(TestOfficeworkEntryManager)
#include "test_officework_entry_manager.moc"
