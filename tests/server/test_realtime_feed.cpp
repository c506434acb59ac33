// Realtime over a published table readable only by its owner, on a server of the test's own:
// every kind of change reaches exactly those who may read the row, a DELETE carries only the key,
// and a subscriber that stops reading is told on its channel instead of the server holding an
// ever longer queue for it.

#include "own_server.h"
#include "server_test_client.h"
#include "test_main.h"

#include <QTemporaryDir>
#include <QtTest/QtTest>

using namespace teq::test;

namespace {

// The policy lets a signed-in user read a row only while owner equals their own id, so changing
// owner moves the row from one reader to another. The grant gives signed-in users select alone,
// which is why the tests write with the service key. Adding the table to the publication is what
// puts its changes on the feed.
const char* kTestSchema = R"(
create table public.notes (
  id bigint generated always as identity primary key,
  owner uuid not null,
  body text
);
alter table public.notes enable row level security;
create policy "owners read their notes" on public.notes for select to authenticated using (owner = auth.uid());
grant select on public.notes to authenticated;
alter publication supabase_realtime add table public.notes;
)";

// Clients join under this topic and their events are looked up by it, so both uses must keep the
// same text.
const std::string kTopic = "realtime:public:notes:0";
// Far past what a subscriber's socket and the kernel hold for it at these row sizes.
constexpr int kUnsentLimit = 256 * 1024;

// Builds an array holding one object: a single binding for every event type on the table.
// PhoenixClient::join and the hand-written join message of the stalled subscriber both use it.
Json notesBinding()
{
    return Json::array({{{"event", "*"}, {"schema", "public"}, {"table", "notes"}}});
}

}  // namespace

// The server, its address and the two users are set up once in initTestCase and shared by the
// tests, so notes from one test stay in the table for the next. Assertions therefore pick out
// their own notes by id or by a unique text.
class RealtimeFeedTest : public QObject {
    Q_OBJECT

    QTemporaryDir temporary_;
    // Declared after temporary_, so it is destroyed before the directory that the server was
    // started in is removed.
    RunningServer server_;
    QUrl url_;
    // Two ordinary signed-in users. A note belongs to one of them at a time, so the other one
    // shows that an event was withheld.
    TestUser owner_, other_;

    // Sends a table request with the service key, which the row policy for signed-in users does
    // not hold back. That lets a test create notes for either user and hand them from one to the
    // other.
    HttpResult asService(const QByteArray& method, const QString& path, const Json& body = Json())
    {
        const QByteArray key = server_.serviceKey().toUtf8();
        // A null Json becomes an empty body; dumping it would send the text "null" instead. The
        // Prefer header asks for the written rows back, and insertNote reads the new id from them.
        return rawRequestTo(url_, method, path, body.is_null() ? QByteArray() : jsonBody(body),
                            {{"apikey", key}, {"Authorization", "Bearer " + key}, {"Prefer", "return=representation"}});
    }

    // Returns a user with an empty accessToken when signup fails, since a QVERIFY cannot leave a
    // function that returns a value. initTestCase checks the tokens afterwards.
    TestUser signUp(const char* name)
    {
        TestUser user;
        user.email = uniqueEmail(QLatin1String(name));
        const HttpResult result = rawRequestTo(
            url_, "POST", "/auth/v1/signup", jsonBody({{"email", user.email.toStdString()}, {"password", "feed-pw-1"}}),
            {{"apikey", server_.anonKey().toUtf8()}});
        if (result.status != 200) return user;
        user.id = QString::fromStdString(result.json()["user"]["id"].get<std::string>());
        user.accessToken = QString::fromStdString(result.json()["access_token"].get<std::string>());
        return user;
    }

    // Returns the id the database generated, or -1 when the insert was not answered with 201.
    // Callers test for an id above zero.
    long long insertNote(const TestUser& owner, const std::string& body)
    {
        const HttpResult result =
            asService("POST", "/rest/v1/notes", {{"owner", owner.id.toStdString()}, {"body", body}});
        // The representation is an array even for one inserted row, hence the index 0.
        return result.status == 201 ? result.json()[0]["id"].get<long long>() : -1;
    }

    // Every earlier change has reached `client` once the event of a note only it may read has.
    bool caughtUp(PhoenixClient& client, const TestUser& reader)
    {
        // A fresh marker for each call, so the fence of an earlier step, still among the client's
        // events, cannot end this wait too early.
        const std::string marker = "fence " + uniqueEmail().toStdString();
        // The result is not looked at: if the insert fails, the marker does not arrive, the wait
        // runs out and the function returns false.
        insertNote(reader, marker);
        return waitUntil([&] {
            // The value() defaults matter because a DELETE event has no record; plain indexing
            // into a missing key would not do here.
            for (const auto& event : client.events(kTopic, "postgres_changes"))
                if (event["payload"]["data"].value("record", Json::object()).value("body", "") == marker) return true;
            return false;
        });
    }

    // The events of `client` about note `id`, in arrival order.
    static std::vector<Json> eventsAbout(const PhoenixClient& client, long long id)
    {
        // Copies of the events' data, so the result stays valid when more events reach the client.
        std::vector<Json> found;
        for (const auto& event : client.events(kTopic, "postgres_changes")) {
            const Json& data = event["payload"]["data"];
            const Json record = data.value("record", Json::object());
            const Json old = data.value("old_record", Json::object());
            // Both places are checked because a DELETE names its row only in old_record. A missing
            // id falls back to null, which equals no number, so events without one are passed
            // over.
            if (record.value("id", Json()) == Json(id) || old.value("id", Json()) == Json(id)) found.push_back(data);
        }
        return found;
    }

private slots:
    // The order counts: the server must be running before url_ is known, and signUp needs url_.
    void initTestCase()
    {
        QVERIFY(temporary_.isValid());
        // The limit on unsent bytes is lowered to 262144 so that the stalled subscriber can exceed
        // it with a few megabytes of notes.
        server_ = startServerOverSchema(temporary_.path(), kTestSchema,
                                        {"--limit", "websocket-unsent-bytes=" + QString::number(kUnsentLimit)});
        QVERIFY2(server_.config.is_object(), server_.process->readAll().constData());
        url_ = QUrl(server_.url());
        owner_ = signUp("feed-owner");
        other_ = signUp("feed-other");
        // signUp reports failure only through an empty token, so this is where a failed signup
        // stops the run.
        QVERIFY(!owner_.accessToken.isEmpty() && !other_.accessToken.isEmpty());
    }

    void cleanupTestCase()
    {
        // There is no process to stop if the server was not started.
        if (!server_.process) return;
        server_.process->terminate();
        // Waits up to 30 seconds for the server to exit, so that it is not still using its
        // directory when temporary_ removes it.
        server_.process->waitForFinished(30000);
    }

    // Applies one change after another to a single note and, after each, compares the full list of
    // event types seen so far by both users. The fence from caughtUp makes a missing event
    // provable without a fixed sleep.
    void eachChangeReachesOnlyThoseWhoMayReadTheRow()
    {
        // The two clients are given different version strings, so the same changes are checked
        // over both. Both join before the first insert, as the expected lists start with that
        // insert.
        PhoenixClient owner(server_.anonKey(), QStringLiteral("1.0.0"), url_);
        PhoenixClient other(server_.anonKey(), QStringLiteral("2.0.0"), url_);
        QCOMPARE(owner.join(kTopic, notesBinding(), owner_.accessToken, "1")["payload"]["status"], Json("ok"));
        QCOMPARE(other.join(kTopic, notesBinding(), other_.accessToken, "1")["payload"]["status"], Json("ok"));

        const long long id = insertNote(owner_, "first");
        QVERIFY(id > 0);
        const QString note = "/rest/v1/notes?id=eq." + QString::number(id);
        // The lists are cumulative, because eventsAbout returns everything since the join. The
        // first step changes nothing: the insert has already been made, as the other steps need
        // its id in their path.
        const struct {
            const char* name;
            std::function<void()> change;
            std::vector<std::string> ownerSees;  // event types, in order, after the step
            std::vector<std::string> otherSees;
        } steps[] = {
            {"insert", [] {}, {"INSERT"}, {}},
            {"update within the owner's sight",
             [&] {
                 asService("PATCH", note, {{"body", "second"}});
             },
             {"INSERT", "UPDATE"},
             {}},
            {"update moving the row to the other user",
             [&] {
                 // Who may read is judged by the row as it is after the change. The owner's list
                 // therefore stays at INSERT, UPDATE, while the other user gets an UPDATE for a
                 // row it was never sent an INSERT for.
                 asService("PATCH", note, {{"owner", other_.id.toStdString()}});
             },
             {"INSERT", "UPDATE"},
             {"UPDATE"}},
            {"update of a row only the other user reads",
             [&] {
                 asService("PATCH", note, {{"body", "third"}});
             },
             {"INSERT", "UPDATE"},
             {"UPDATE", "UPDATE"}},
            {"delete",
             [&] { asService("DELETE", note); },
             {"INSERT", "UPDATE", "DELETE"},
             {"UPDATE", "UPDATE", "DELETE"}},
        };
        for (const auto& step : steps) {
            step.change();
            // Both clients must be past the fence before the lists are compared; otherwise an
            // event wrongly sent to one of them could still be on its way.
            QVERIFY2(caughtUp(owner, owner_) && caughtUp(other, other_), step.name);
            const auto typesOf = [](const std::vector<Json>& events) {
                std::vector<std::string> types;
                for (const auto& data : events) types.push_back(data["type"].get<std::string>());
                return types;
            };
            QVERIFY2(typesOf(eventsAbout(owner, id)) == step.ownerSees, step.name);
            QVERIFY2(typesOf(eventsAbout(other, id)) == step.otherSees, step.name);
        }

        // What each event carried: the row as it became, the old row by its key alone.
        const auto owners = eventsAbout(owner, id);
        // Index 1 is the owner's only UPDATE: the list is INSERT, UPDATE, DELETE.
        QCOMPARE(owners[1]["record"]["body"], Json("second"));
        QCOMPARE(owners[1]["old_record"], Json({{"id", id}}));
        const auto others = eventsAbout(other, id);
        // The other user's list is UPDATE, UPDATE, DELETE, so index 0 is the change of owner and
        // index 1 the later change of body.
        QCOMPARE(others[0]["record"]["owner"], Json(other_.id.toStdString()));
        QCOMPARE(others[1]["record"]["body"], Json("third"));
        // Both lists have the DELETE at index 2. The first owner receives it although the row was
        // no longer theirs, which is why it may carry nothing beyond the key.
        for (const auto& deleted : {owners[2], others[2]}) {
            QCOMPARE(deleted["old_record"], Json({{"id", id}}));
            QVERIFY(!deleted.contains("record"));
        }
    }

    void changesCommittedTogetherArriveInCommitOrder()
    {
        PhoenixClient subscriber(server_.anonKey(), QStringLiteral("1.0.0"), url_);
        QCOMPARE(subscriber.join(kTopic, notesBinding(), owner_.accessToken, "1")["payload"]["status"], Json("ok"));
        // One statement, many rows: their changes reach the workers in batches of every size at once.
        Json rows = Json::array();
        constexpr int kRows = 400;
        // Keeps these rows apart from notes of other tests and from fences, which reach the same
        // subscriber.
        const std::string tag = "bulk " + uniqueEmail().toStdString() + " ";
        for (int i = 0; i < kRows; ++i)
            rows.push_back({{"owner", owner_.id.toStdString()}, {"body", tag + std::to_string(i)}});
        const HttpResult inserted = asService("POST", "/rest/v1/notes", rows);
        QCOMPARE(inserted.status, 201);
        std::vector<long long> arrived;
        QVERIFY(waitUntil(
            [&] {
                // The wait runs this repeatedly over a growing list of events, so the ids are
                // collected anew each time.
                arrived.clear();
                for (const auto& event : subscriber.events(kTopic, "postgres_changes")) {
                    const Json record = event["payload"]["data"].value("record", Json::object());
                    // rfind with position 0 can match only at the start, so this is a prefix test.
                    if (record.value("body", "").rfind(tag, 0) == 0) arrived.push_back(record["id"].get<long long>());
                }
                // Equality also guards against surplus events: a count that has gone past 400 does
                // not come back, and the wait fails.
                return arrived.size() == size_t(kRows);
            },
            30000));
        // The identity column numbers the rows as they are inserted, so ascending ids mean the
        // events kept that order.
        QVERIFY(std::is_sorted(arrived.begin(), arrived.end()));
    }

    void aSubscriberThatStopsReadingIsToldItFellBehind()
    {
        // A second subscriber that reads normally, to show that the stalled one does not hold up
        // the others.
        PhoenixClient keepingUp(server_.anonKey(), QStringLiteral("1.0.0"), url_);
        QCOMPARE(keepingUp.join(kTopic, notesBinding(), owner_.accessToken, "1")["payload"]["status"], Json("ok"));

        // A subscriber that joins, then reads nothing: its socket takes in a few kilobytes only.
        QTcpSocket stalled;
        // Binding first gives the socket a native descriptor, which the buffer option needs, and
        // the option has to be in place before connecting to keep the receive window small.
        QVERIFY(stalled.bind(QHostAddress::LocalHost));
        stalled.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
        // Limits Qt's own buffer as well. Unlimited, it would go on emptying the kernel's buffer
        // whenever the event loop runs, and the server would not see a stalled reader.
        stalled.setReadBufferSize(4096);
        stalled.connectToHost(url_.host(), quint16(url_.port()));
        QVERIFY(stalled.waitForConnected(5000));
        // The WebSocket upgrade is written by hand because the test must control when bytes are
        // read from the socket.
        stalled.write("GET /realtime/v1/websocket?vsn=1.0.0&apikey=" + server_.anonKey().toUtf8()
                      + " HTTP/1.1\r\nHost: teq\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        QByteArray received;
        QVERIFY(waitUntil([&] { return (received += stalled.readAll()).contains("\r\n\r\n"); }));
        QVERIFY(received.startsWith("HTTP/1.1 101"));
        const QByteArray join = QByteArray::fromStdString(Json({{"topic", kTopic},
                                                                {"event", "phx_join"},
                                                                {"ref", "1"},
                                                                {"join_ref", "1"},
                                                                {"payload",
                                                                 {{"config", {{"postgres_changes", notesBinding()}}},
                                                                  {"access_token", owner_.accessToken.toStdString()}}}})
                                                              .dump());
        // A client frame: 0x81 is a final text frame, 0x80 marks the payload as masked, and 126
        // says a 16-bit length follows, high byte first. A join of 700 bytes gives 2 and 188, as 2
        // * 256 + 188 = 700. This form covers payloads of 126 to 65535 bytes.
        QByteArray frame;
        frame.append(char(0x81));
        frame.append(char(0x80 | 126));
        frame.append(char(join.size() >> 8));
        frame.append(char(join.size() & 0xff));
        frame.append(QByteArray(4, '\0'));  // a zero mask leaves the payload as it is
        stalled.write(frame + join);
        QVERIFY(stalled.waitForBytesWritten(5000));
        // The join's reply is not checked here, so the server gets half a second to take the
        // subscription before the first insert.
        QTest::qWait(500);

        // 160 notes of 48 KiB come to 7.5 MiB, thirty times the 256 KiB the server may hold unsent
        // for one connection.
        const std::string body(48 * 1024, 'x');
        constexpr int kNotes = 160;
        long long last = 0;
        for (int i = 0; i < kNotes; ++i) last = insertNote(owner_, body + std::to_string(i));
        QVERIFY(last > 0);
        // The subscriber that keeps reading gets every one.
        QVERIFY(waitUntil([&] { return !eventsAbout(keepingUp, last).empty(); }, 30000));

        // Connected before the limit is lifted, so that later data is collected. The direct
        // readAll below takes what is already buffered, for which no new signal need come.
        QObject::connect(&stalled, &QTcpSocket::readyRead, [&] { received += stalled.readAll(); });
        // Zero means no limit: from here on the subscriber reads again and can receive the message
        // about its channel.
        stalled.setReadBufferSize(0);
        received += stalled.readAll();
        QVERIFY(waitUntil([&] { return received.contains(R"("event":"phx_error")"); }, 30000));
        QVERIFY(received.contains("Too many changes to keep up with"));
        // Told, it did not get all the rest: the server stopped queueing for it.
        QVERIFY(received.count("\"type\":\"INSERT\"") < kNotes);
        // Only the channel ended with an error; the WebSocket connection itself stays open.
        QVERIFY(stalled.state() == QAbstractSocket::ConnectedState);
    }
};

// The class is declared in a .cpp file, so the moc output has to be included after it for Q_OBJECT
// to link.
TEQ_TEST_MAIN(RealtimeFeedTest)
#include "test_realtime_feed.moc"
