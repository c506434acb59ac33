// The live feed of a table against the test server: changes made by another client arrive,
// and a dropped socket is survived (reconnect, rejoin, refetch) without duplicate rows.

#include "supabase/supabase_client.h"
#include "test_server.h"
#include "test_main.h"

#include <QRandomGenerator>
#include <QSet>
#include <QSignalSpy>
#include <QtTest/QTest>
#include <memory>

using namespace teq::test;
using supabase::Row;

namespace {

supabase::ClientOptions options()
{
    supabase::ClientOptions options;
    options.url = server().url;
    options.anonKey = server().anonKey;
    return options;
}

// Adds 64 random bits in hex, so a count over the shared table finds only the message of this very
// call.
QString uniqueContent(const char* prefix)
{
    return QStringLiteral("%1 %2").arg(QLatin1String(prefix)).arg(QRandomGenerator::global()->generate64(), 0, 16);
}

// Callers compare the count with exactly 1: 0 means the change has not arrived, 2 means it was
// applied twice.
int countContent(const Row& rows, const QString& content)
{
    int count = 0;
    for (const Row& row : rows) count += row.value("content", "") == content.toStdString();
    return count;
}

// Ids are compared by their JSON text, whatever their type. The set swallows repeats, so it ends
// up smaller than the list if one occurs.
bool idsAreUnique(const Row& rows)
{
    QSet<QString> ids;
    for (const Row& row : rows) ids.insert(QString::fromStdString(row["id"].dump()));
    return ids.size() == qsizetype(rows.size());
}

// Compares the timestamps as text, which orders them correctly only while they share one format
// and offset. Equal neighbours pass.
bool newestFirst(const Row& rows)
{
    for (size_t i = 1; i < rows.size(); ++i)
        if (rows[i - 1]["created_at"].get<std::string>() < rows[i]["created_at"].get<std::string>()) return false;
    return true;
}

}  // namespace

// Two signed-in clients play the two sides: the reader holds the feed, the writer sends messages.
// Both are made once in initTestCase() and shared by the tests, while each test opens a feed of
// its own that closes when its pointer goes out of scope.
class RealtimeTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void feedAppliesChangesMadeElsewhere();
    void feedSurvivesADroppedSocket();
    void closingTheLastFeedClosesTheSocket();

private:
    Row send(const QString& content);
    std::unique_ptr<supabase::TableStream> openFeed();

    std::unique_ptr<supabase::SupabaseClient> m_reader;
    std::unique_ptr<supabase::SupabaseClient> m_writer;
    // Kept beyond the sign-in because send() needs the id for profile_id.
    TestUser m_writerUser;
};

void RealtimeTest::initTestCase()
{
    const TestUser reader = createUser(1, QStringLiteral("rt-reader"));
    m_writerUser = createUser(1, QStringLiteral("rt-writer"));
    m_reader = std::make_unique<supabase::SupabaseClient>(options());
    m_writer = std::make_unique<supabase::SupabaseClient>(options());
    await(m_reader->auth().signInWithPassword(reader.email, reader.password));
    await(m_writer->auth().signInWithPassword(m_writerUser.email, m_writerUser.password));
}

// select() and single() make the insert answer with the stored row, whose id the caller uses to
// find the message again.
Row RealtimeTest::send(const QString& content)
{
    return await(m_writer->from(QStringLiteral("messages"))
                     .insert(Row{{"profile_id", m_writerUser.id.toStdString()}, {"content", content.toStdString()}})
                     .select()
                     .single());
}

// Returns a feed that has loaded its rows and is live, or null after 20 seconds. QVERIFY cannot be
// used in a function that returns a value, so each caller has to check the pointer itself.
std::unique_ptr<supabase::TableStream> RealtimeTest::openFeed()
{
    auto feed = std::unique_ptr<supabase::TableStream>(
        m_reader->stream(QStringLiteral("messages"), QStringLiteral("id"), QStringLiteral("created_at"), false, nullptr));
    if (!waitUntil([&] { return feed->hasRows() && feed->isLive(); }, 20000)) return nullptr;
    return feed;
}

void RealtimeTest::feedAppliesChangesMadeElsewhere()
{
    const Row before = send(uniqueContent("before"));
    auto feed = openFeed();
    QVERIFY(feed);
    QCOMPARE(countContent(feed->rows(), QString::fromStdString(before["content"])), 1);

    // Attached only after the feed is up, so the initial load is not counted as a delivery.
    QSignalSpy deliveries(feed.get(), &supabase::TableStream::rowsChanged);
    const QString content = uniqueContent("insert");
    const Row sent = send(content);
    // The insert's answer and the feed's change travel separately, so the row may still be missing
    // when send() returns.
    QVERIFY(waitUntil([&] { return countContent(feed->rows(), content) == 1; }));
    QVERIFY(feed->rows()[0]["id"] == sent["id"]);   // newest first
    QVERIFY(newestFirst(feed->rows()));
    QVERIFY(idsAreUnique(feed->rows()));
    QVERIFY(!deliveries.isEmpty());
    // The signal carries the complete row list, not just the change.
    QVERIFY(deliveries.last().at(0).value<Row>() == feed->rows());

    // A refreshed session's token is handed to the joined channel; the feed carries on.
    await(m_reader->auth().refreshSession());
    const QString afterRefresh = uniqueContent("after-refresh");
    send(afterRefresh);
    QVERIFY(waitUntil([&] { return countContent(feed->rows(), afterRefresh) == 1; }));
    QVERIFY(feed->isLive());

    const QString edited = uniqueContent("edited");
    const QString path = QStringLiteral("/rest/v1/messages?id=eq.") + QString::fromStdString(sent["id"]);
    // Edits through a service request, so neither client has a hand in the change.
    QCOMPARE(serviceRequest("PATCH", path, QByteArray::fromStdString(Row{{"content", edited.toStdString()}}.dump())).status, 204);
    // Both halves are needed: the new text must appear and the old one must go, which shows the
    // row was replaced and not added a second time.
    QVERIFY(waitUntil([&] { return countContent(feed->rows(), edited) == 1 && countContent(feed->rows(), content) == 0; }));

    const size_t size = feed->rows().size();
    QCOMPARE(serviceRequest("DELETE", path).status, 204);
    QVERIFY(waitUntil([&] { return countContent(feed->rows(), edited) == 0; }));
    // Exactly one row fewer: the delete took out its own row and no other.
    QCOMPARE(feed->rows().size(), size - 1);
}

void RealtimeTest::feedSurvivesADroppedSocket()
{
    auto feed = openFeed();
    QVERIFY(feed);
    // Must be in place before the drop, or the signal for going down would be missed.
    QSignalSpy connection(&m_reader->realtime(), &supabase::RealtimeClient::connectedChanged);

    m_reader->realtime().dropConnection();
    // Checked without waiting: the feed has to stop being live as soon as the drop call returns.
    QVERIFY(!feed->isLive());
    // Sent while the feed is away: only the refetch after the rejoin can bring it.
    const QString missed = uniqueContent("while-away");
    send(missed);
    // Allows 30 seconds because reconnecting, rejoining and refetching all have to finish within
    // it.
    QVERIFY(waitUntil([&] { return feed->isLive() && countContent(feed->rows(), missed) == 1; }, 30000));
    QVERIFY(connection.size() >= 2);   // down, then up again
    QVERIFY(idsAreUnique(feed->rows()));
    QVERIFY(newestFirst(feed->rows()));

    const QString after = uniqueContent("after-rejoin");
    send(after);
    QVERIFY(waitUntil([&] { return countContent(feed->rows(), after) == 1; }));
    // waitUntil() returns at the first match, so a second copy arriving a moment later would go
    // unseen without this pause.
    QTest::qWait(300);   // a duplicate delivery would show up by now
    QCOMPARE(countContent(feed->rows(), after), 1);
    QCOMPARE(countContent(feed->rows(), missed), 1);
    QVERIFY(idsAreUnique(feed->rows()));
}

void RealtimeTest::closingTheLastFeedClosesTheSocket()
{
    auto feed = openFeed();
    QVERIFY(feed);
    QVERIFY(m_reader->realtime().isConnected());
    feed.reset();
    // The socket may close some time after the feed is destroyed, so this is polled and not
    // checked at once.
    QVERIFY(waitUntil([&] { return !m_reader->realtime().isConnected(); }));
    // And a new feed opens the connection again.
    feed = openFeed();
    QVERIFY(feed);
}

TEQ_TEST_MAIN(RealtimeTest)
#include "test_realtime.moc"
