// Reads of all rows from a server that answers a few rows a request (its "max rows",
// $TEQ_TEST_MAX_ROWS; 1000 when unset): every row once, in order, ties included; limited reads in
// one request; pages sent together; a failed page fails the read; a cut the pages cannot get past
// is announced.

#include "fault_proxy.h"
#include "supabase/supabase_client.h"
#include "test_main.h"
#include "test_server.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QtTest/QTest>
#include <memory>

using namespace teq::test;
using supabase::Row;

namespace {

// An unset variable, or one that is not a number, reads as 0 and so falls back to 1000, as does a
// negative one. The value has to match the server's real limit, since the tests derive their row
// and request counts from it.
int maxRows()
{
    const int configured = qEnvironmentVariableIntValue("TEQ_TEST_MAX_ROWS");
    return configured > 0 ? configured : 1000;
}

// Takes the query by value so that it lives in the coroutine while the read is under way. The
// shared pointer lets the caller watch for the result and keeps its place alive even if the test
// returns first.
QCoro::Task<> readInto(supabase::QueryBuilder query, std::shared_ptr<std::optional<Row>> rows)
{
    *rows = co_await query.execute();
}

// Gives strings without their quotes and other values as written, so an id can be used the same
// way whether it is a number or a string: 7 and "7" both give 7.
std::string text(const Row& value)
{
    return value.is_string() ? value.get<std::string>() : value.dump();
}

}  // namespace

// The proxy and the client are made once and shared by the tests. `init()` resets the proxy, and
// each test signs in as a user of its own, so its reads are not mixed with the sessions of
// another.
class PagedReadsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void everyRowOnceInOrder_data();
    void everyRowOnceInOrder();
    void limitedReadsAreOneRequest();
    void laterPagesGoOutTogether();
    void aFailedPageFailsTheRead();
    void aCutThePagesCannotPassIsAnnounced();
    void aLiveFeedStartsWithEveryRow();

private:
    // A new employee with `count` sessions; `distinctStarts` of them start at different times,
    // the rest tie with the first. Answers the employee.
    TestUser employeeWithSessions(int count, int distinctStarts);
    // Leaves the order open for each test to add. The id is selected because the order check
    // compares it where start times are equal.
    supabase::QueryBuilder sessionsOf(const TestUser& user)
    {
        return m_client->from(QStringLiteral("time_entries"))
            .select(QStringLiteral("id, start_ts, note"))
            .eq(QStringLiteral("employee_id"), user.id);
    }
    void signIn(const TestUser& user) { await(m_client->auth().signInWithPassword(user.email, user.password)); }

    // Declared before the client so that it is destroyed after it, and the client never outlives
    // the address it talks to.
    std::unique_ptr<FaultProxy> m_proxy;
    std::unique_ptr<supabase::SupabaseClient> m_client;
    qint64 m_clientId = 0;
    qint64 m_serviceId = 0;
};

void PagedReadsTest::initTestCase()
{
    m_proxy = std::make_unique<FaultProxy>();
    supabase::ClientOptions options;
    // The client sees the proxy as its server, which is how the tests count, hold, fail or rewrite
    // its requests.
    options.url = m_proxy->url();
    options.anonKey = server().anonKey;
    m_client = std::make_unique<supabase::SupabaseClient>(options);
    m_clientId = insertRows(QStringLiteral("clients"), Row{{"full_name", "Paged Client"}}).at(0).at("id").get<qint64>();
    // The time in milliseconds keeps the code from clashing with a row left by an earlier run on
    // the same database.
    const std::string code = "PAGED-" + std::to_string(QDateTime::currentMSecsSinceEpoch());
    m_serviceId = insertRows(QStringLiteral("services"), Row{{"service_code", code}, {"name", "Paged"}})
                      .at(0)
                      .at("id")
                      .get<qint64>();
}

void PagedReadsTest::init()
{
    // Without this, a rule or rewrite set by one test would go on to disturb the next one's
    // requests.
    m_proxy->rule = [](const QByteArray&) { return FaultProxy::Action::Pass; };
    m_proxy->rewrite = nullptr;
    m_proxy->forgetRequests();
}

TestUser PagedReadsTest::employeeWithSessions(int count, int distinctStarts)
{
    const TestUser user = createUser(1, QStringLiteral("paged"));
    // Counted in UTC: local time would give two sessions one wall-clock time where summer time ends.
    const QDateTime first(QDate(2025, 1, 1), QTime(9, 0), Qt::UTC);
    Row sessions = Row::array();
    for (int index = 0; index < count; ++index) {
        // Starts run backwards by an hour each until `distinctStarts` are used up, then stay at
        // the earliest. With 5 sessions and 2 starts the hours back are 0, 1, 1, 1, 1: one at
        // 09:00 and four at 08:00. The inner max keeps a count of 0 from giving a negative index.
        const QDateTime start = first.addSecs(-3600LL * std::min(index, std::max(distinctStarts - 1, 0)));
        sessions.push_back({{"employee_id", user.id.toStdString()},
                            {"client", m_clientId},
                            {"service", m_serviceId},
                            {"start_ts", start.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString()},
                            {"note", std::to_string(index)}});
    }
    if (count > 0) insertRows(QStringLiteral("time_entries"), sessions);
    // Also switches the shared client to the new employee, so a read that follows runs as that
    // user.
    signIn(user);
    return user;
}

void PagedReadsTest::everyRowOnceInOrder_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("distinctStarts");
    // Sizes follow the server's limit so that they meet the page ends exactly. With a limit of 3,
    // "three pages and a bit" is 11 rows, read as 3, 3, 3 and 2.
    const int cap = maxRows();
    QTest::newRow("none") << 0 << 0;
    QTest::newRow("one") << 1 << 1;
    QTest::newRow("exactly a page") << cap << cap;
    QTest::newRow("a page and one") << cap + 1 << cap + 1;
    QTest::newRow("three pages and a bit") << 3 * cap + 2 << 3 * cap + 2;
    QTest::newRow("all tied") << 3 * cap + 2 << 1;
    // One session has the latest start and all the others share the one before it, so each page
    // end falls among equal times, where the start time alone cannot fix the order.
    QTest::newRow("ties across page ends") << 3 * cap + 2 << 2;
}

void PagedReadsTest::everyRowOnceInOrder()
{
    QFETCH(int, count);
    QFETCH(int, distinctStarts);
    const TestUser user = employeeWithSessions(count, distinctStarts);

    // A read without an order must still give each row once; only its sequence is left unchecked.
    for (const bool ordered : {true, false}) {
        const Row rows = await(ordered ? sessionsOf(user).order(QStringLiteral("start_ts"), false).execute()
                                       : sessionsOf(user).execute());
        QCOMPARE(int(rows.size()), count);
        QSet<QString> notes;
        for (const Row& row : rows) notes.insert(QString::fromStdString(text(row["note"])));
        QCOMPARE(notes.size(), count);  // none twice, so none missing
        if (!ordered) continue;
        for (std::size_t index = 1; index < rows.size(); ++index) {
            const std::string before = text(rows[index - 1]["start_ts"]);
            const std::string after = text(rows[index]["start_ts"]);
            // Times in this format sort as text. The query names only `start_ts`, so the rising id
            // among equal times has to be added by the library, which needs it to keep rows from
            // moving between pages.
            QVERIFY2(before > after || (before == after && text(rows[index - 1]["id"]) < text(rows[index]["id"])),
                     (before + " / " + after).c_str());
        }
    }
}

void PagedReadsTest::limitedReadsAreOneRequest()
{
    const int cap = maxRows();
    const TestUser user = employeeWithSessions(cap + 2, cap + 2);
    // Drops whatever was counted during set-up, so that the total below covers the three reads
    // alone.
    m_proxy->forgetRequests();

    // The limit is one more than the server gives at once, yet an explicit limit must not start
    // paging: the answer stays one row short.
    QCOMPARE(int(await(sessionsOf(user).limit(cap + 1).execute()).size()), cap);  // as the server cut it
    QVERIFY(await(sessionsOf(user).eq(QStringLiteral("note"), "0").maybeSingle()));
    QCOMPARE(text(await(sessionsOf(user).eq(QStringLiteral("note"), "1").single())["note"]), std::string("1"));
    // One request for each of the limited read, `maybeSingle()` and `single()`.
    QCOMPARE(m_proxy->count("GET /rest/v1/time_entries"), 3);
}

void PagedReadsTest::laterPagesGoOutTogether()
{
    const int cap = maxRows();
    const TestUser user = employeeWithSessions(3 * cap + 1, 3 * cap + 1);
    m_proxy->forgetRequests();
    // The first page's request has no offset and passes, which gives the client the total. The
    // later pages are held at the proxy, so they can be counted before one is answered.
    m_proxy->rule = [](const QByteArray& line) {
        return line.contains("offset=") ? FaultProxy::Action::Hold : FaultProxy::Action::Pass;
    };
    const auto rows = std::make_shared<std::optional<Row>>();
    auto task = readInto(sessionsOf(user).order(QStringLiteral("start_ts")), rows);
    // All three later pages are asked for while none has been answered.
    QVERIFY(waitUntil([&] { return m_proxy->heldCount() == 3; }));
    QCOMPARE(m_proxy->count("GET /rest/v1/time_entries"), 4);
    // The first page has arrived by now, but a read hands over its rows only when it is whole.
    QVERIFY(!*rows);
    m_proxy->release();
    QVERIFY(waitUntil([&] { return rows->has_value(); }));
    const Row& read = **rows;
    QCOMPARE(int(read.size()), 3 * cap + 1);
    // Notes number the sessions from the latest start backwards, so an ascending read gives them
    // in falling order: with a limit of 3, from 9 down to 0. This also proves that the pages are
    // joined by position, not by arrival.
    for (int index = 0; index < int(read.size()); ++index)  // the earliest session is the last added
        QCOMPARE(text(read[index]["note"]), std::to_string(3 * cap - index));
}

void PagedReadsTest::aFailedPageFailsTheRead()
{
    const int cap = maxRows();
    const TestUser user = employeeWithSessions(2 * cap + 1, 2 * cap + 1);
    // Lets the first page through and fails those after it, so the client already holds good rows
    // when the error comes.
    m_proxy->rule = [](const QByteArray& line) {
        return line.contains("offset=") && !line.contains("offset=0") ? FaultProxy::Action::Fail
                                                                      : FaultProxy::Action::Pass;
    };
    QSignalSpy cut(m_client.get(), &supabase::SupabaseClient::readCut);
    try {
        await(sessionsOf(user).order(QStringLiteral("start_ts")).execute());
        QFAIL("a read with a failed page gave rows");
    } catch (const supabase::PostgrestException& error) {
        QCOMPARE(error.status, 503);
    }
    // A failure is reported by the exception alone; `readCut` is for reads that do return rows.
    QCOMPARE(cut.count(), 0);
}

void PagedReadsTest::aCutThePagesCannotPassIsAnnounced()
{
    const int cap = maxRows();
    const TestUser user = employeeWithSessions(2 * cap + 1, 2 * cap + 1);
    // A backend that ignores the offset answers the first page again and again.
    m_proxy->rewrite = [](const QByteArray& request) {
        static const QRegularExpression offset(QStringLiteral("&offset=\\d+"));
        QString text = QString::fromLatin1(request);
        return text.replace(offset, QString()).toLatin1();
    };
    QSignalSpy cut(m_client.get(), &supabase::SupabaseClient::readCut);
    const Row rows = await(sessionsOf(user).order(QStringLiteral("start_ts")).execute());
    // With a limit of 3 and 7 rows, the three requests all bring the same 3 rows, and the repeats
    // must be dropped.
    QCOMPARE(int(rows.size()), cap);  // the rows it did send, none twice
    QCOMPARE(cut.count(), 1);
    // The signal names the table, the rows received and the rows the server said there were, so a
    // listener can tell how much is lacking.
    QCOMPARE(cut.at(0).at(0).toString(), QStringLiteral("time_entries"));
    QCOMPARE(cut.at(0).at(1).toLongLong(), qint64(cap));
    QCOMPARE(cut.at(0).at(2).toLongLong(), qint64(2 * cap + 1));
}

// The first list of a live feed is a read of all rows like any other: each row once, newest first.
void PagedReadsTest::aLiveFeedStartsWithEveryRow()
{
    const int cap = maxRows();
    const TestUser writer = createUser(1, QStringLiteral("paged-feed"));
    const QString tag = QStringLiteral("paged feed %1 ").arg(QDateTime::currentMSecsSinceEpoch());
    const QDateTime base = QDateTime::currentDateTimeUtc().addYears(-1);
    Row messages = Row::array();
    // With a limit of 1000 there are 2001 messages, the last alone at the newest time and the
    // others in pairs. Newest first, rows 1000 and 1001 are then a pair split by the page end,
    // provided the table holds no others.
    for (int index = 0; index < 2 * cap + 1; ++index)  // two at each time: ties across page ends
        messages.push_back({{"profile_id", writer.id.toStdString()},
                            {"content", (tag + QString::number(index)).toStdString()},
                            {"created_at", base.addSecs(index / 2).toString(Qt::ISODateWithMs).toStdString()}});
    insertRows(QStringLiteral("messages"), messages);
    signIn(writer);

    // `stream()` gives a plain pointer, which the test takes over so that it can end the feed
    // itself.
    auto feed = std::unique_ptr<supabase::TableStream>(m_client->stream(
        QStringLiteral("messages"), QStringLiteral("id"), QStringLiteral("created_at"), false, nullptr));
    QVERIFY(waitUntil([&] { return feed->hasRows(); }));
    QSet<QString> ours;
    QSet<std::string> ids;
    for (const Row& row : feed->rows()) {
        // Checked for each row in the table, also those of other writers, while the tag below
        // picks out the messages this test added.
        QVERIFY(!ids.contains(text(row["id"])));
        ids.insert(text(row["id"]));
        const QString content = QString::fromStdString(text(row["content"]));
        if (content.startsWith(tag)) ours.insert(content);
    }
    // Worked out before the feed is destroyed but checked only after the clean-up, because a
    // failed QVERIFY leaves the function at once and the messages would stay behind. Equal times
    // are allowed; only a later time after an earlier one fails.
    const bool newestFirst = [&] {
        for (std::size_t index = 1; index < feed->rows().size(); ++index)
            if (text(feed->rows()[index - 1]["created_at"]) < text(feed->rows()[index]["created_at"])) return false;
        return true;
    }();
    // Ended first, so that the feed does not follow the deletion of its own rows.
    feed.reset();
    // The chat's tests read this table too.
    QCOMPARE(serviceRequest("DELETE", QStringLiteral("/rest/v1/messages?profile_id=eq.") + writer.id).status, 204);
    QCOMPARE(ours.size(), 2 * cap + 1);
    QVERIFY(newestFirst);
}

TEQ_TEST_MAIN(PagedReadsTest)
#include "test_paged_reads.moc"
