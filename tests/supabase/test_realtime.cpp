// The live feed of a table against the test server: changes made by another client arrive,
// bursts are told as edits that give the list, and a dropped socket is survived (reconnect,
// rejoin, refetch) without duplicate rows.

#include "supabase/supabase_client.h"
#include "test_server.h"
#include "test_main.h"

#include <QRandomGenerator>
#include <QUrl>
#include <algorithm>
#include <QSet>
#include <QSignalSpy>
#include <QtTest/QTest>
#include <memory>

using namespace teq::test;
using supabase::Row;

namespace {

// Watches the messages table through a live feed held by one signed-in client, while a second
// client and direct service requests change the rows. Each test opens a feed of its own with
// openFeed(), makes a change, then waits until the feed's list shows it, since a finished write
// does not mean the feed has heard of it. initTestCase() signs both clients in first, and the
// tests share them afterwards. Messages are told apart by random content, because rows from other
// tests stay in the table.
supabase::ClientOptions options()
{
    supabase::ClientOptions options;
    options.url = server().url;
    options.anonKey = server().anonKey;
    return options;
}

// The random 64-bit number, in hex, lets a test count its own message in a list that also holds
// others.
QString uniqueContent(const char* prefix)
{
    return QStringLiteral("%1 %2").arg(QLatin1String(prefix)).arg(QRandomGenerator::global()->generate64(), 0, 16);
}

// A row without a content key counts as empty text, so asking for an empty string finds rows that
// lack content.
int countContent(const Row& rows, const QString& content)
{
    int count = 0;
    for (const Row& row : rows) count += row.value("content", "") == content.toStdString();
    return count;
}

// Puts the ids in a set and compares sizes: ids 5, 5, 6 give a set of two for three rows, so
// false. The JSON text is used, which works for numbers and strings alike.
bool idsAreUnique(const Row& rows)
{
    QSet<QString> ids;
    for (const Row& row : rows) ids.insert(QString::fromStdString(row["id"].dump()));
    return ids.size() == qsizetype(rows.size());
}

// Compares timestamps as text, which matches time order while they share one format and offset.
// Equal times pass, and so do lists of none or one.
bool newestFirst(const Row& rows)
{
    for (size_t i = 1; i < rows.size(); ++i)
        if (rows[i - 1]["created_at"].get<std::string>() < rows[i]["created_at"].get<std::string>()) return false;
    return true;
}

}  // namespace

class RealtimeTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void feedAppliesChangesMadeElsewhere();
    void editsTakenInOrderGiveTheList();
    void feedSurvivesADroppedSocket();
    void closingTheLastFeedClosesTheSocket();

private:
    Row send(const QString& content);
    std::unique_ptr<supabase::TableStream> openFeed();

    // The feed belongs to the reader and writes come from the writer, so a row can reach the feed
    // only by way of the server.
    std::unique_ptr<supabase::SupabaseClient> m_reader;
    std::unique_ptr<supabase::SupabaseClient> m_writer;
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

// Asks the written row back, so the caller gets the id and creation time as stored. The feed may
// still be behind when this returns.
Row RealtimeTest::send(const QString& content)
{
    return await(m_writer->from(QStringLiteral("messages"))
                     .insert(Row{{"profile_id", m_writerUser.id.toStdString()}, {"content", content.toStdString()}})
                     .select()
                     .single());
}

// Waits for both the first read and the channel join; with only one of them a test could lose a
// change or compare against an unfilled list. Gives null after 20 seconds, since QVERIFY cannot be
// used in a function that returns a value, so callers check the pointer. The caller owns the feed.
std::unique_ptr<supabase::TableStream> RealtimeTest::openFeed()
{
    auto feed = std::unique_ptr<supabase::TableStream>(m_reader->stream(
        QStringLiteral("messages"), QStringLiteral("id"), QStringLiteral("created_at"), false, nullptr));
    if (!waitUntil([&] { return feed->hasRows() && feed->isLive(); }, 20000)) return nullptr;
    return feed;
}

void RealtimeTest::feedAppliesChangesMadeElsewhere()
{
    // Sent before the feed opens, so it has to come from the first read and not as a live change.
    const Row before = send(uniqueContent("before"));
    auto feed = openFeed();
    QVERIFY(feed);
    QCOMPARE(countContent(feed->rows(), QString::fromStdString(before["content"])), 1);

    // Attached after the feed is ready, so it records only deliveries that follow from here.
    QSignalSpy deliveries(feed.get(), &supabase::TableStream::rowsChanged);
    const QString content = uniqueContent("insert");
    const Row sent = send(content);
    QVERIFY(waitUntil([&] { return countContent(feed->rows(), content) == 1; }));
    QVERIFY(feed->rows()[0]["id"] == sent["id"]);  // newest first
    QVERIFY(newestFirst(feed->rows()));
    QVERIFY(idsAreUnique(feed->rows()));
    QVERIFY(!deliveries.isEmpty());
    // The list carried by the last signal must equal what the feed now holds, so a listener may
    // use either.
    QVERIFY(deliveries.last().at(0).value<Row>() == feed->rows());

    // A refreshed session's token is handed to the joined channel; the feed carries on.
    await(m_reader->auth().refreshSession());
    const QString afterRefresh = uniqueContent("after-refresh");
    send(afterRefresh);
    QVERIFY(waitUntil([&] { return countContent(feed->rows(), afterRefresh) == 1; }));
    QVERIFY(feed->isLive());

    const QString edited = uniqueContent("edited");
    // The id is used as a string here, so it has to be text in the JSON. The same path serves the
    // edit and the later delete.
    const QString path = QStringLiteral("/rest/v1/messages?id=eq.") + QString::fromStdString(sent["id"]);
    QCOMPARE(
        serviceRequest("PATCH", path, QByteArray::fromStdString(Row{{"content", edited.toStdString()}}.dump())).status,
        204);
    // Both halves matter: the new text alone would also be found if the edit had been added as a
    // second row.
    QVERIFY(
        waitUntil([&] { return countContent(feed->rows(), edited) == 1 && countContent(feed->rows(), content) == 0; }));

    // Taken once the edit has settled, so that the delete accounts for the one row of difference.
    const size_t size = feed->rows().size();
    QCOMPARE(serviceRequest("DELETE", path).status, 204);
    QVERIFY(waitUntil([&] { return countContent(feed->rows(), edited) == 0; }));
    QCOMPARE(feed->rows().size(), size - 1);
}

// A view that keeps its own copy and takes only the edits ends with the feed's list after every
// batch: bulk inserts out of time order, edits that move a row or leave it in place, a bulk delete.
void RealtimeTest::editsTakenInOrderGiveTheList()
{
    auto feed = openFeed();
    QVERIFY(feed);
    // Copied before the handlers are connected, with no waiting between, so no edit can slip in
    // between the copy and the first batch.
    Row mirror = feed->rows();
    int batches = 0;
    // Once false it stays false. The handler keeps a flag because a failed QCOMPARE inside a
    // lambda would only leave the lambda.
    bool matched = true;
    // A read after the join may still replace the list.
    connect(feed.get(), &supabase::TableStream::rowsReplaced, this, [&](const Row& rows) { mirror = rows; });
    connect(feed.get(), &supabase::TableStream::rowsEdited, this,
            [&](const Row& rows, const supabase::RowEdits& edits) {
                // Each position refers to the list as the earlier edits left it, so order matters:
                // on A, B, C, removing 0 and then inserting X at 2 gives B, C, X. Anything but a
                // removal is applied as an insertion, so a changed row is told as a removal and an
                // insertion.
                for (const supabase::RowEdit& edit : edits) {
                    if (edit.kind == supabase::RowEdit::Kind::Removed)
                        mirror.erase(mirror.begin() + edit.position);
                    else
                        mirror.insert(mirror.begin() + edit.position, edit.row);
                }
                // Compared after the whole batch, because the copy passes through states in
                // between that the feed does not show.
                matched = matched && mirror == rows;
                ++batches;
            });
    // Reads the stored ids past the feed and holds when their number is as expected and each of
    // them is in the feed's list. Other messages in the feed do not disturb it. The inner lambda
    // runs only once the cheaper conditions hold.
    const auto settled = [&](const QString& query, size_t expected) {
        const Row stored = serviceRequest("GET", QStringLiteral("/rest/v1/messages?select=id&") + query).json();
        return stored.size() == expected && countContent(feed->rows(), QString()) == 0 && [&] {
            for (const Row& row : stored)
                if (std::none_of(feed->rows().begin(), feed->rows().end(),
                                 [&](const Row& held) { return held["id"] == row["id"]; }))
                    return false;
            return true;
        }();
    };

    // Times spread around those already held: some rows land in the middle, some at either end.
    const QString tag = uniqueContent("bulk");
    const QDateTime base = QDateTime::currentDateTimeUtc();
    Row rows = Row::array();
    // 7919 % 240 is 239, so index 0 gives -300 seconds, 1 gives 239 - 300 = -61, 2 gives -62 and
    // 119 gives -179. No two rows share a time, none lies in the future, and insertion order
    // differs from time order.
    for (int index = 0; index < 120; ++index)
        rows.push_back(
            {{"profile_id", m_writerUser.id.toStdString()},
             {"content", QStringLiteral("%1 %2").arg(tag).arg(index).toStdString()},
             {"created_at", base.addSecs((index * 7919) % 240 - 300).toString(Qt::ISODateWithMs).toStdString()}});
    insertRows(QStringLiteral("messages"), rows);
    // The star is PostgREST's wildcard for like, so this matches the rows of this test by their
    // shared prefix. The tag holds a space, hence the encoding.
    const QString ours = QStringLiteral("content=like.") + QString::fromLatin1(QUrl::toPercentEncoding(tag + "*"));
    QVERIFY(waitUntil([&] { return settled(ours, 120); }));
    QVERIFY(matched);
    QVERIFY(newestFirst(feed->rows()));
    QVERIFY(idsAreUnique(feed->rows()));

    // Matches the full content, so "7" does not touch "70", and hands back only the HTTP status.
    const auto patch = [&](const QString& content, const Row& values) {
        return serviceRequest("PATCH",
                              QStringLiteral("/rest/v1/messages?content=eq.")
                                  + QString::fromLatin1(QUrl::toPercentEncoding(content)),
                              QByteArray::fromStdString(values.dump()))
            .status;
    };
    // Moved to the oldest, and edited in place.
    const QString oldest = base.addYears(-5).toString(Qt::ISODateWithMs);
    QCOMPARE(patch(tag + " 7", Row{{"created_at", oldest.toStdString()}}), 204);
    QCOMPARE(patch(tag + " 8", Row{{"content", (tag + " eight").toStdString()}}), 204);
    // Only the four digits of the year are compared, since the server and Qt may write the same
    // instant differently. Five years back puts the row at the end of a newest-first list.
    QVERIFY(waitUntil([&] {
        return feed->rows().back()["created_at"].get<std::string>().substr(0, 4) == oldest.left(4).toStdString()
               && countContent(feed->rows(), tag + " eight") == 1;
    }));
    QVERIFY(matched);
    QVERIFY(newestFirst(feed->rows()));

    // Most of them deleted in one request.
    QCOMPARE(
        serviceRequest("DELETE", QStringLiteral("/rest/v1/messages?") + ours + QStringLiteral("&content=not.like.*0"))
            .status,
        204);
    // Only contents ending in 0 are spared: 0, 10, 20 up to 110, which makes 12 of 120. The two
    // edited rows do not end in 0 and go as well.
    QVERIFY(waitUntil([&] { return settled(ours, 12); }));
    QVERIFY(matched);
    QVERIFY(newestFirst(feed->rows()));
    QVERIFY(idsAreUnique(feed->rows()));
    // Without a single batch the matched flag would still be true and prove nothing.
    QVERIFY(batches > 0);
    QCOMPARE(feed->rows().size(), mirror.size());
}

void RealtimeTest::feedSurvivesADroppedSocket()
{
    auto feed = openFeed();
    QVERIFY(feed);
    // Set up before the drop, so that the loss of the connection is counted as well as its return.
    QSignalSpy connection(&m_reader->realtime(), &supabase::RealtimeClient::connectedChanged);

    m_reader->realtime().dropConnection();
    // Checked without waiting: the feed must stop calling itself live as soon as the connection is
    // dropped.
    QVERIFY(!feed->isLive());
    // Sent while the feed is away: only the refetch after the rejoin can bring it.
    const QString missed = uniqueContent("while-away");
    send(missed);
    // Being live again is not enough, the missed row must be there too. The limit is longer
    // because it covers the reconnect, the rejoin and the read.
    QVERIFY(waitUntil([&] { return feed->isLive() && countContent(feed->rows(), missed) == 1; }, 30000));
    QVERIFY(connection.size() >= 2);  // down, then up again
    QVERIFY(idsAreUnique(feed->rows()));
    QVERIFY(newestFirst(feed->rows()));

    const QString after = uniqueContent("after-rejoin");
    send(after);
    QVERIFY(waitUntil([&] { return countContent(feed->rows(), after) == 1; }));
    QTest::qWait(300);  // a duplicate delivery would show up by now
    QCOMPARE(countContent(feed->rows(), after), 1);
    // The missed message must not have come twice either, once by the refetch and once as a live
    // change.
    QCOMPARE(countContent(feed->rows(), missed), 1);
    QVERIFY(idsAreUnique(feed->rows()));
}

void RealtimeTest::closingTheLastFeedClosesTheSocket()
{
    auto feed = openFeed();
    QVERIFY(feed);
    QVERIFY(m_reader->realtime().isConnected());
    // Destroying the feed is what ends the subscription. It is the reader's only one here, since
    // the other tests' feeds went with their functions. The socket may take a moment to close,
    // hence the wait.
    feed.reset();
    QVERIFY(waitUntil([&] { return !m_reader->realtime().isConnected(); }));
    // And a new feed opens the connection again.
    feed = openFeed();
    QVERIFY(feed);
}

TEQ_TEST_MAIN(RealtimeTest)
#include "test_realtime.moc"
