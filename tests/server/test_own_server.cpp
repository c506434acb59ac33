// Behaviour that needs a teq-server of its own on a private cluster: PostgreSQL restarted under
// the running server, and the connection timeouts and cap set low enough to observe.

#include "own_server.h"
#include "server_test_client.h"
#include "test_main.h"

#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <algorithm>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest/QtTest>
#include <unistd.h>

using namespace teq::test;

namespace {

// Each test builds an OwnServer with the limits it needs, drives it over HTTP, raw sockets and
// websockets, and leaves the destructor to end the process. signUp supplies the account that later
// calls act as, postMessage makes a change, and receivedContent looks for that change among the
// events a PhoenixClient has collected. The restart test depends on its order: parallel reads warm
// the workers, the database stops, the outage answers are checked, and the database starts again.
// Attack crowds the server with sockets from a second loopback address while an ordinary client
// goes on working.
const QString kPgCtl = QStringLiteral("/usr/lib/postgresql/15/bin/pg_ctl");

class OwnServer {
public:
    explicit OwnServer(const QStringList& extraArguments) : server_(startServer(dir_.path(), extraArguments))
    {
        url = QUrl(server_.url());
        anonKey = server_.anonKey();
        serviceKey = server_.serviceKey();
    }

    ~OwnServer()
    {
        // terminate() only asks the process to exit, so it gets 30 s to wind down before kill()
        // forces it. This runs before the members are destroyed, so the process is dealt with
        // while its directory still exists.
        server_.process->terminate();
        if (!server_.process->waitForFinished(30000)) server_.process->kill();
    }

    // Tests check this before anything else: an empty address makes an invalid url, and a process
    // that started and then exited fails the second half.
    bool running() const { return url.isValid() && server_.process->state() == QProcess::Running; }

    HttpResult call(const QByteArray& method, const QString& path, const QByteArray& body = {},
                    const QString& bearer = {}, const QList<QPair<QByteArray, QByteArray>>& extra = {})
    {
        // With no bearer the anon key fills both headers, which is how a signed-out client calls.
        QList<QPair<QByteArray, QByteArray>> headers = {
            {"apikey", anonKey.toUtf8()},
            {"Authorization", "Bearer " + (bearer.isEmpty() ? anonKey : bearer).toUtf8()}};
        // The extra headers are appended and replace nothing here: signUp's service apikey stands
        // in the list after the anon one.
        return rawRequestTo(url, method, path, body, headers + extra);
    }

    QString clusterDir() const { return dir_.path() + QStringLiteral("/postgres"); }

    // Runs pg_ctl on the server's private cluster as the user that owns it.
    bool pgCtl(const QStringList& arguments)
    {
        // The owner is read from the directory itself, because pg_ctl refuses to run as root and
        // must act as the user whose cluster it is. When the test is not root, or root owns the
        // directory, the command runs unchanged.
        const QString owner = QFileInfo(clusterDir()).owner();
        QStringList command = QStringList{kPgCtl, "-D", clusterDir()} + arguments;
        if (::geteuid() == 0 && owner != QLatin1String("root"))
            command = QStringList{"runuser", "-u", owner, "--"} + command;
        QProcess tool;
        // The other user may have no right to enter the test's current directory, while "/" is
        // open to everyone.
        tool.setWorkingDirectory(QStringLiteral("/"));
        // takeFirst() removes the program name from the list, and start() takes the list by
        // reference, so it sees only the remaining arguments.
        tool.start(command.takeFirst(), command);
        // A tool that cannot be started, runs beyond 120 s, crashes or exits with a code other
        // than 0 gives false.
        return tool.waitForFinished(120000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    }

    QUrl url;
    QString anonKey;
    QString serviceKey;

private:
    // Must stay above server_: members are built in declaration order, and the initializer of
    // server_ reads dir_.path(). Destruction runs the other way, so the directory goes last.
    QTemporaryDir dir_;
    RunningServer server_;
};

TestUser signUp(OwnServer& server)
{
    TestUser user;
    user.email = uniqueEmail(QStringLiteral("restart"));
    user.password = QStringLiteral("pw-restart-1");
    // The address is entered in approved_emails with the service key before the sign-up is sent;
    // keep the two calls in this order.
    server.call("POST", "/rest/v1/approved_emails", jsonBody({{"email", user.email.toStdString()}}), server.serviceKey,
                {{"apikey", server.serviceKey.toUtf8()}});
    const HttpResult result = server.call("POST", "/auth/v1/signup",
                                          jsonBody({{"email", user.email.toStdString()},
                                                    {"password", user.password.toStdString()},
                                                    {"data", {{"username", "restart"}}}}));
    // A refused sign-up returns a user with empty id and tokens, which is why callers test
    // accessToken before going on.
    if (result.status != 200) return user;
    user.id = QString::fromStdString(result.json()["user"]["id"].get<std::string>());
    user.accessToken = QString::fromStdString(result.json()["access_token"].get<std::string>());
    user.refreshToken = QString::fromStdString(result.json()["refresh_token"].get<std::string>());
    return user;
}

int postMessage(OwnServer& server, const TestUser& author, const std::string& content)
{
    return server
        .call("POST", "/rest/v1/messages", jsonBody({{"profile_id", author.id.toStdString()}, {"content", content}}),
              author.accessToken)
        .status;
}

// Statuses of `count` reads sent at once, so that every database worker takes some.
std::vector<int> concurrentReadStatuses(OwnServer& server, const TestUser& user, int count)
{
    // All requests are started in the first loop and collected in the second. Waiting for each
    // reply inside the first loop would make the reads follow one another, and a single worker
    // could serve them all.
    QNetworkAccessManager manager;
    std::vector<QNetworkReply*> replies;
    for (int i = 0; i < count; ++i)
        replies.push_back(sendRequest(manager, server.url, "GET", "/rest/v1/messages?select=id&limit=1", {},
                                      keyHeaders(server.anonKey, user.accessToken)));
    std::vector<int> statuses;
    // Statuses keep the order of sending, and each request adds one, so a caller can compare the
    // whole vector with count copies of 200.
    for (QNetworkReply* reply : replies) statuses.push_back(resultOf(reply).status);
    return statuses;
}

bool receivedContent(const PhoenixClient& client, const std::string& topic, const std::string& content)
{
    // This is one pass over what has arrived so far, so callers repeat it through waitUntil. A
    // record without content reads as an empty string and does not match; callers give each
    // message a text of its own.
    for (const auto& event : client.events(topic, "postgres_changes"))
        if (event["payload"]["data"]["record"].value("content", "") == content) return true;
    return false;
}

// Connections from a loopback address of their own, as an attacker's would come.
class Attack {
public:
    // Silent connects and sends nothing, SlowBody sends a full head and then one byte at a time,
    // and SilentWebSocket sends its upgrade request and then nothing more.
    enum class Kind { Silent, SlowBody, SilentWebSocket };

    Attack(const OwnServer& server, Kind kind, int sockets) : kind_(kind)
    {
        for (int i = 0; i < sockets; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            if (!socket->bind(QHostAddress(QStringLiteral("127.0.0.2")))) continue;
            socket->connectToHost(server.url.host(), quint16(server.url.port()));
            sockets_.push_back(std::move(socket));
        }
        // Sockets that failed or were dropped count as settled too, so refused connections do not
        // hold up the constructor.
        waitUntil([this] {
            return std::all_of(sockets_.begin(), sockets_.end(),
                               [](const auto& s) { return s->state() != QAbstractSocket::ConnectingState; });
        });
        const QByteArray key = server.anonKey.toUtf8();
        for (const auto& socket : sockets_) {
            // The promised length is out of reach: at two bytes a second, 9000000 bytes would take
            // 4500000 s, about 52 days. The request therefore ends only when the server gives up
            // on it.
            if (kind_ == Kind::SlowBody)
                socket->write("POST /rest/v1/messages HTTP/1.1\r\nHost: teq\r\napikey: " + key
                              + "\r\nContent-Type: application/json\r\nContent-Length: 9000000\r\n\r\n[");
            // The upgrade request is complete, but a plain TCP socket sends no frames afterwards
            // and answers no pings.
            if (kind_ == Kind::SilentWebSocket)
                socket->write("GET /realtime/v1/websocket?vsn=1.0.0&apikey=" + key
                              + " HTTP/1.1\r\nHost: teq\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        }
        // A body byte every half second keeps a body's idle timer from ever running out.
        if (kind_ == Kind::SlowBody) {
            QObject::connect(&drip_, &QTimer::timeout, [this] {
                for (const auto& socket : sockets_)
                    if (socket->state() == QAbstractSocket::ConnectedState) socket->write("1");
            });
            drip_.start(500);
        }
    }

    // Sockets the server has not closed.
    int open() const
    {
        // Qt updates a socket's state when it handles the close event, so the tests poll this
        // count instead of reading it once.
        return int(std::count_if(sockets_.begin(), sockets_.end(), [](const auto& socket) {
            return socket->state() == QAbstractSocket::ConnectedState;
        }));
    }

private:
    Kind kind_;
    std::vector<std::unique_ptr<QTcpSocket>> sockets_;
    // Declared after sockets_ and so destroyed before them, which ends the connected lambda before
    // the sockets it walks are gone.
    QTimer drip_;
};

}  // namespace

// Qt Test runs the private slots as test functions. Each builds its own server, so none relies on
// state left by another.
class OwnServerTest : public QObject {
    Q_OBJECT

private slots:
    void servesAgainAfterPostgresRestarts()
    {
        OwnServer server({});
        QVERIFY(server.running());
        const TestUser author = signUp(server);
        QVERIFY(!author.accessToken.isEmpty());
        const std::string topic = "realtime:restart";
        PhoenixClient subscriber(server.anonKey, QStringLiteral("1.0.0"), server.url);
        QCOMPARE(subscriber.join(topic, messagesBinding(), author.accessToken, "1")["payload"]["status"], Json("ok"));
        QCOMPARE(postMessage(server, author, "before"), 201);
        QVERIFY(waitUntil([&] { return receivedContent(subscriber, topic, "before"); }));
        // Every database worker holds a connection when PostgreSQL goes away.
        QCOMPARE(concurrentReadStatuses(server, author, 12), std::vector<int>(12, 200));

        // Fast mode disconnects clients, where smart mode would wait for the workers to let go of
        // their connections. With -w, pg_ctl returns only after the shutdown is done, so the next
        // request meets a stopped database.
        QVERIFY(server.pgCtl({"stop", "-m", "fast", "-w"}));
        const HttpResult down = server.call("GET", "/rest/v1/messages?select=id", {}, author.accessToken);
        QCOMPARE(down.status, 503);
        QVERIFY(down.json().contains("message"));
        // The accounts service tells an outage as one, never as a missing user or a refusal.
        const QList<QPair<QByteArray, QByteArray>> current = {{"X-Supabase-Api-Version", "2024-01-01"}};
        // An empty bearer falls back to the anon key in call(). The sign-up row uses an address
        // never added to approved_emails, yet it too must report the outage and not a refusal.
        const struct {
            const char* name;
            QByteArray method;
            QString path;
            QByteArray body;
            QString bearer;
        } authCalls[] = {
            {"current user", "GET", "/auth/v1/user", {}, author.accessToken},
            {"sign-in",
             "POST",
             "/auth/v1/token?grant_type=password",
             jsonBody({{"email", author.email.toStdString()}, {"password", author.password.toStdString()}}),
             {}},
            {"sign-up",
             "POST",
             "/auth/v1/signup",
             jsonBody({{"email", uniqueEmail(QStringLiteral("outage")).toStdString()}, {"password", "pw-outage-1"}}),
             {}},
            {"refresh",
             "POST",
             "/auth/v1/token?grant_type=refresh_token",
             jsonBody({{"refresh_token", author.refreshToken.toStdString()}}),
             {}},
            {"sign-out", "POST", "/auth/v1/logout?scope=global", {}, author.accessToken},
        };
        // Each check carries the row's name, since a failure inside a loop would otherwise not
        // tell which call it was.
        for (const auto& authCall : authCalls) {
            const HttpResult answer =
                server.call(authCall.method, authCall.path, authCall.body, authCall.bearer, current);
            QVERIFY2(answer.status == 503, authCall.name);
            QVERIFY2(answer.json()["code"] == Json("unexpected_failure"), authCall.name);
            QVERIFY2(answer.json()["message"].is_string(), authCall.name);
        }
        // The author asks for their own account to be deleted. The request must fail as an outage
        // and change nothing, because the same account posts and reads again below.
        const HttpResult deletion = server.call("POST", "/functions/v1/delete-user",
                                                jsonBody({{"user_id", author.id.toStdString()}}), author.accessToken);
        QCOMPARE(deletion.status, 503);

        // Without -l the database would inherit the output pipes of the QProcess, which close when
        // pgCtl returns. -w delays the return until connections are accepted.
        QVERIFY(server.pgCtl({"start", "-w", "-l", server.clusterDir() + "/server.log"}));
        // No worker may still hold a connection from before the restart.
        QCOMPARE(concurrentReadStatuses(server, author, 12), std::vector<int>(12, 200));
        QCOMPARE(postMessage(server, author, "after"), 201);
        // Nothing the outage answered ended the session.
        QCOMPARE(server.call("GET", "/auth/v1/user", {}, author.accessToken).status, 200);
        // The subscriber has neither reconnected nor joined again, so the event must come through
        // the channel opened before the outage. The longer wait gives the server time to resume
        // its change feed.
        QVERIFY(waitUntil([&] { return receivedContent(subscriber, topic, "after"); }, 20000));
        QVERIFY(subscriber.connected());
    }

    void slowAndIdleConnectionsAreClosed()
    {
        OwnServer server({"--limit", "header-timeout-ms=500", "--limit", "idle-timeout-ms=2000"});
        QVERIFY(server.running());
        // The head lacks its closing blank line, so it stays unfinished and the 500 ms header
        // limit applies.
        const RawExchange slowHead = exchangeRaw(server.url, {"GET /rest/v1/messages HTTP/1.1\r\nHost: teq\r\n"});
        QCOMPARE(slowHead.status(), 408);
        QVERIFY(slowHead.closedByServer);

        // A connection that sent nothing is closed without a response, unlike the half-sent head
        // above, which gets a 408.
        const RawExchange idle = exchangeRaw(server.url, {});
        QVERIFY(idle.closedByServer);
        QVERIFY(idle.received.isEmpty());

        // A connection that keeps talking stays open past the idle time.
        QCOMPARE(server.call("GET", "/rest/v1/messages?limit=0").status, 200);

        // A body that trickles in is refused once it had a few seconds, though no pause between
        // its bytes comes near the idle time and its deadline is far off.
        QTcpSocket dripping;
        QByteArray received;
        QObject::connect(&dripping, &QTcpSocket::readyRead, [&] { received += dripping.readAll(); });
        dripping.connectToHost(server.url.host(), quint16(server.url.port()));
        QVERIFY(dripping.waitForConnected(5000));
        dripping.write("POST /rest/v1/messages HTTP/1.1\r\nHost: teq\r\napikey: " + server.anonKey.toUtf8()
                       + "\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n[");
        // A byte every 400 ms is well inside the 2000 ms idle limit, and 100000 bytes at that pace
        // would need 40000 s, so neither silence nor completion can end the request.
        QTimer drip;
        QObject::connect(&drip, &QTimer::timeout, [&] { dripping.write(" "); });
        drip.start(400);
        QVERIFY(waitUntil([&] { return received.startsWith("HTTP/1.1 408"); }, 15000));
        // The slow head above is answered with 408 as well; this text tells the two causes apart.
        QVERIFY(received.contains("Request body arrives too slowly"));
    }

    void attacksLeaveRoomForRealClients()
    {
        // Room for 40 connections, 10 of them from any one address; bodies and silent websockets
        // are given 3 s.
        OwnServer server({"--limit", "connections=40", "--limit", "connections-per-address=10", "--limit",
                          "body-timeout-ms=3000", "--limit", "websocket-idle-ms=3000"});
        QVERIFY(server.running());
        const TestUser author = signUp(server);
        QVERIFY(!author.accessToken.isEmpty());
        const struct {
            const char* name;
            Attack::Kind kind;
        } attacks[] = {{"silent sockets", Attack::Kind::Silent},
                       {"a body dripping in", Attack::Kind::SlowBody},
                       {"silent websockets", Attack::Kind::SilentWebSocket}};
        for (const auto& attack : attacks) {
            // 60 sockets exceed both the 40 in total and the 10 per address. With at most 10 kept,
            // 30 places remain for others. The object lives for one round, so its sockets close
            // before the next kind starts.
            Attack attacker(server, attack.kind, 60);
            // Fewer than 10 is accepted because the 3 s limits may already have dropped some.
            QVERIFY2(waitUntil([&] { return attacker.open() <= 10; }), attack.name);

            // A real client, meanwhile, reads, writes and is told of the change live.
            const std::string topic = std::string("realtime:") + attack.name;
            PhoenixClient subscriber(server.anonKey, QStringLiteral("1.0.0"), server.url);
            QVERIFY2(subscriber.connected(), attack.name);
            QVERIFY2(subscriber.join(topic, messagesBinding(), author.accessToken, "1")["payload"]["status"]
                         == Json("ok"),
                     attack.name);
            QVERIFY2(server.call("GET", "/rest/v1/messages?limit=1", {}, author.accessToken).status == 200,
                     attack.name);
            // Topic and content carry the round's name, so a message from an earlier round cannot
            // satisfy this one.
            const std::string content = std::string("during ") + attack.name;
            QVERIFY2(postMessage(server, author, content) == 201, attack.name);
            QVERIFY2(waitUntil([&] { return receivedContent(subscriber, topic, content); }), attack.name);

            // Silent sockets are left out because the limits set above cover bodies and websockets
            // only.
            if (attack.kind != Attack::Kind::Silent) {
                // Past their time, dripping bodies and silent websockets are dropped, while the
                // subscriber's heartbeats keep it.
                int beats = 0;
                QTimer heartbeat;
                QObject::connect(&heartbeat, &QTimer::timeout, [&] {
                    subscriber.push("phoenix", "heartbeat", Json::object(), "beat-" + std::to_string(++beats));
                });
                // One beat a second stays inside the 3 s websocket limit, and the 8 s wait leaves
                // room for that limit to pass.
                heartbeat.start(1000);
                QVERIFY2(waitUntil([&] { return attacker.open() == 0; }, 8000), attack.name);
                // Stopping the timer first fixes the number of beats, so the reply awaited next is
                // the one to the last beat sent.
                heartbeat.stop();
                QVERIFY2(beats > 0
                             && !subscriber.waitFor("phoenix", "phx_reply", "beat-" + std::to_string(beats)).is_null(),
                         attack.name);
                QVERIFY2(subscriber.connected(), attack.name);
            }
        }
    }

    void connectionsAreCapped()
    {
        OwnServer server({"--limit", "connections=3"});
        QVERIFY(server.running());
        std::vector<std::unique_ptr<QTcpSocket>> held;
        for (int i = 0; i < 3; ++i) {
            held.push_back(std::make_unique<QTcpSocket>());
            held.back()->connectToHost(server.url.host(), quint16(server.url.port()));
            // Each socket is connected before the next is opened, so all three places are taken
            // when the fourth connection comes.
            QVERIFY(waitUntil([&] { return held.back()->state() == QAbstractSocket::ConnectedState; }));
        }
        // The request is complete, so only the cap can explain the close. Status 0 means that no
        // response line came back.
        const RawExchange refused = exchangeRaw(server.url, {"GET /rest/v1/messages HTTP/1.1\r\nHost: teq\r\n\r\n"});
        QVERIFY(refused.closedByServer);
        QCOMPARE(refused.status(), 0);

        held.clear();
        // The server learns of the closed sockets a little later, so the call is repeated until a
        // place is free.
        QVERIFY(waitUntil([&] { return server.call("GET", "/rest/v1/messages?limit=0").status == 200; }));
    }
};

TEQ_TEST_MAIN(OwnServerTest)
#include "test_own_server.moc"
