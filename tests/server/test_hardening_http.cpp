// Hostile input at the HTTP front and on the realtime socket: oversized requests are refused
// before they are buffered, only the realtime path becomes a websocket, deep nesting and big
// messages cannot take the server down, and deleted rows reveal nothing through filters.

#include "server_test_client.h"
#include "test_main.h"

#include <QtTest/QtTest>

using namespace teq::test;

namespace {

// Works on two levels. Hand-written bytes go through exchangeRaw() or a plain QTcpSocket where the
// test needs requests that are unfinished, chunked or too long; PhoenixClient speaks the channel
// protocol for the realtime tests. head() supplies a complete request head with the key, and this
// block holds the headers of a websocket upgrade. Each test opens its own sockets, so one closed
// by the server does not affect the next, and serverAnswers() checks over a separate request that
// the server survived.
const QByteArray kWebSocketHeaders = "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                                     "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";

// Ends with the blank line that closes a head, so it does not suit tests of unfinished heads. Each
// extra header must bring its own line break, or it would run into that blank line.
QByteArray head(const QByteArray& requestLine, const QByteArray& headers = {})
{
    return requestLine + "\r\nHost: teq\r\napikey: " + server().anonKey.toUtf8() + "\r\n" + headers + "\r\n";
}

// The server still answers an ordinary request.
bool serverAnswers()
{
    return request("GET", "/rest/v1/messages?limit=1").status == 200;
}

// A depth of 2 gives [[]]. The brackets balance, so the text is valid JSON and only its depth is
// unusual.
std::string nestedArrays(int depth)
{
    return std::string(size_t(depth), '[') + std::string(size_t(depth), ']');
}

}  // namespace

class HardeningHttpTest : public QObject {
    Q_OBJECT

private slots:
    void oversizedRequestsAreRefusedBeforeTheyArrive_data()
    {
        QTest::addColumn<QList<QByteArray>>("parts");
        QTest::addColumn<int>("status");
        // The request line alone is over 40000 bytes, with ordinary headers behind it.
        const QByteArray longPath = "GET /rest/v1/messages?select=" + QByteArray(40000, 'a') + " HTTP/1.1";
        QTest::newRow("request line") << QList<QByteArray>{head(longPath)} << 431;
        QTest::newRow("headers") << QList<QByteArray>{head("GET /rest/v1/messages HTTP/1.1",
                                                           "X-Fill: " + QByteArray(70000, 'x') + "\r\n")}
                                 << 431;
        // No line break follows the filler, so the head cannot be parsed as complete. The server
        // has to count bytes as they arrive.
        QTest::newRow("header that never ends")
            << QList<QByteArray>{"GET /rest/v1/messages HTTP/1.1\r\nX-Fill: " + QByteArray(70000, 'x')} << 431;
        // Only the head is sent: the refusal must not wait for the announced body.
        QTest::newRow("announced body") << QList<QByteArray>{head("POST /rest/v1/messages HTTP/1.1",
                                                                  "Content-Length: 20000000\r\n")}
                                        << 413;
        // Chunk sizes are hexadecimal: a00001 is 10485761, one more than 10 MiB. Only 1000 bytes
        // of it are sent, so the refusal must come from the announced size.
        QTest::newRow("chunk over the limit")
            << QList<QByteArray>{head("POST /rest/v1/messages HTTP/1.1", "Transfer-Encoding: chunked\r\n"),
                                 "a00001\r\n" + QByteArray(1000, 'x')}
            << 413;
        // 600000 in hexadecimal is 6291456 bytes. The first chunk is sent in full and fits; the
        // second brings the total to 12582912, so sizes must be summed over the request and not
        // judged chunk by chunk.
        QTest::newRow("chunks adding up over the limit")
            << QList<QByteArray>{head("POST /rest/v1/messages HTTP/1.1", "Transfer-Encoding: chunked\r\n"),
                                 "600000\r\n" + QByteArray(0x600000, 'x') + "\r\n",
                                 "600000\r\n" + QByteArray(1000, 'x')}
            << 413;
    }

    void oversizedRequestsAreRefusedBeforeTheyArrive()
    {
        QFETCH(QList<QByteArray>, parts);
        QFETCH(int, status);
        const RawExchange exchange = exchangeRaw(server().url, parts);
        QCOMPARE(exchange.status(), status);
        QVERIFY(exchange.closedByServer);
        const qsizetype bodyStart = exchange.received.indexOf("\r\n\r\n") + 4;
        // With exceptions turned off, a body that is not JSON gives a discarded value, for which
        // contains() is false: the test fails at the next check instead of throwing.
        const Json body = Json::parse(exchange.received.mid(bodyStart).toStdString(), nullptr, false);
        QVERIFY(body.contains("message"));
        QVERIFY(serverAnswers());
    }

    void requestsWithinTheLimitsStillWork()
    {
        // A chunked body and a second request behind it on the same connection: the front must
        // find where each request ends.
        QTcpSocket socket;
        QByteArray received;
        // Both answers collect in one buffer that is not cleared between the requests.
        QObject::connect(&socket, &QTcpSocket::readyRead, [&] { received += socket.readAll(); });
        socket.connectToHost(server().url.host(), quint16(server().url.port()));
        QVERIFY(waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
        // One chunk of two bytes, {}, then the zero chunk and the blank line that end the body. If
        // the front misjudged that end, leftover bytes would stand before the next request line.
        socket.write(head("POST /nowhere HTTP/1.1", "Transfer-Encoding: chunked\r\n") + "2\r\n{}\r\n0\r\n\r\n");
        QVERIFY(waitUntil([&] { return received.contains("no Route matched"); }));
        QVERIFY(received.startsWith("HTTP/1.1 404"));
        socket.write(head("GET /rest/v1/messages?limit=0 HTTP/1.1"));
        // The first answer was a 404, so a 200 status line in the buffer can only belong to the
        // second request.
        QVERIFY(waitUntil([&] { return received.contains("HTTP/1.1 200"); }));
    }

    void onlyTheRealtimePathWithAKeyBecomesAWebsocket_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("apikey");
        QTest::addColumn<int>("status");
        const QByteArray anon = server().anonKey.toUtf8();
        QTest::newRow("realtime with key") << QByteArray("/realtime/v1/websocket?vsn=1.0.0") << anon << 101;
        // The path and key would do for an ordinary GET; it is the upgrade that gets the 404.
        QTest::newRow("table path") << QByteArray("/rest/v1/messages") << anon << 404;
        QTest::newRow("unknown path") << QByteArray("/anything") << anon << 404;
        QTest::newRow("realtime without key") << QByteArray("/realtime/v1/websocket") << QByteArray() << 401;
        QTest::newRow("realtime with wrong key") << QByteArray("/realtime/v1/websocket") << QByteArray("nope") << 401;
    }

    void onlyTheRealtimePathWithAKeyBecomesAWebsocket()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, apikey);
        QFETCH(int, status);
        QByteArray headers = kWebSocketHeaders;
        if (!apikey.isEmpty()) headers += "apikey: " + apikey + "\r\n";
        const QByteArray upgrade = "GET " + path + " HTTP/1.1\r\nHost: teq\r\n" + headers + "\r\n";
        // An accepted websocket stays open, so waiting for it to close would use up the whole
        // time; that case gets the shorter wait. Refusals get the longer one because the server is
        // expected to close.
        const RawExchange exchange = exchangeRaw(server().url, {upgrade}, status == 101 ? 2000 : 10000);
        QCOMPARE(exchange.status(), status);
        if (status != 101) {
            // After a refusal the upgrade must not go through further along the same connection.
            QVERIFY(!exchange.received.contains("101 Switching Protocols"));
            QVERIFY(exchange.closedByServer);
        }
    }

    void deeplyNestedFramesAreDropped_data()
    {
        // The version decides the frame's form: 1.0.0 sends an object with named fields, 2.0.0 an
        // array of join ref, ref, topic, event and payload.
        QTest::addColumn<QString>("vsn");
        QTest::newRow("objects") << QStringLiteral("1.0.0");
        QTest::newRow("arrays") << QStringLiteral("2.0.0");
    }

    void deeplyNestedFramesAreDropped()
    {
        QFETCH(QString, vsn);
        PhoenixClient client(server().anonKey, vsn);
        QVERIFY(client.connected());
        // Code that recurses once per level could run out of stack at this depth.
        const std::string nested = nestedArrays(100000);
        // Apart from the nesting this is a proper heartbeat with ref 1, so a server that accepted
        // it would reply to that ref.
        const std::string frame = vsn.startsWith(QLatin1String("2."))
                                      ? R"([null,"1","phoenix","heartbeat",{"x":)" + nested + "}]"
                                      : R"({"topic":"phoenix","event":"heartbeat","ref":"1","payload":{"x":)" +
                                            nested + "}}";
        client.socket().sendTextMessage(QString::fromStdString(frame));
        // An ordinary heartbeat follows on the same socket. Its reply shows the server has got
        // past the nested frame, which is why a short wait for ref 1 is enough afterwards.
        client.push("phoenix", "heartbeat", Json::object(), "2");
        QVERIFY(!client.waitFor("phoenix", "phx_reply", "2").is_null());
        QVERIFY(client.waitFor("phoenix", "phx_reply", "1", 200).is_null());
        QVERIFY(client.connected());
    }

    void oversizedMessagesCloseTheSocket()
    {
        PhoenixClient client;
        QVERIFY(client.connected());
        // The filler of 2097152 characters sits in a flat, valid heartbeat, so size is the only
        // reason to close.
        const std::string big(2 * 1024 * 1024, 'x');
        client.push("phoenix", "heartbeat", {{"filler", big}}, "1");
        QVERIFY(waitUntil([&] { return !client.connected(); }));
        QCOMPARE(client.socket().closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);
        QVERIFY(serverAnswers());
    }

    void channelsAndBindingsPerSocketAreCapped()
    {
        const TestUser user = createUser();
        PhoenixClient client;
        Json tooMany = Json::array();
        // Counts from 0 to 100, which makes 101 bindings in a single join.
        for (int i = 0; i < 101; ++i)
            tooMany.push_back({{"event", "*"}, {"schema", "public"}, {"table", "messages"},
                               {"filter", "id=eq." + std::to_string(i)}});
        const Json refused = client.join("realtime:crowded", tooMany, user.accessToken, "1");
        QCOMPARE(refused["payload"]["status"], Json("error"));

        for (int i = 0; i < 100; ++i) {
            // Refs and topics run from 10 to 109, clear of ref 1 above and of 200 and 201 below.
            const std::string ref = std::to_string(i + 10);
            client.push("realtime:room-" + ref, "phx_join", {{"config", {{"postgres_changes", Json::array()}}}}, ref,
                        ref);
        }
        // The joins were pushed without waiting. The reply to the last one shows the server has
        // worked through them before the next join is tried.
        QVERIFY(!client.waitFor("realtime:room-109", "phx_reply", "109").is_null());
        QCOMPARE(client.join("realtime:one-too-many", Json::array(), {}, "200")["payload"],
                 Json({{"status", "error"}, {"response", {{"reason", "Too many channels"}}}}));
        // Joining a topic again replaces the channel instead of counting twice.
        QCOMPARE(client.join("realtime:room-10", Json::array(), {}, "201")["payload"]["status"], Json("ok"));
    }

    void deleteEventsFilterOnTheKeyOnly()
    {
        const TestUser author = createUser();
        // The Prefer header asks for the stored row in the answer, which is where the generated id
        // comes from.
        const auto created = request("POST", "/rest/v1/messages?select=*",
                                     jsonBody({{"profile_id", author.id.toStdString()}, {"content", "secret"}}),
                                     author.accessToken, {{"Prefer", "return=representation"}});
        QCOMPARE(created.status, 201);
        const std::string id = created.json()[0]["id"].get<std::string>();

        const TestUser watcher = createUser();
        PhoenixClient byContent;
        PhoenixClient byKey;
        const Json contentBinding = Json::array(
            {{{"event", "DELETE"}, {"schema", "public"}, {"table", "messages"}, {"filter", "content=eq.secret"}}});
        const Json keyBinding = Json::array({{{"event", "DELETE"}, {"schema", "public"}, {"table", "messages"},
                                             {"filter", "id=eq." + id}}});
        // Filtering deletes on a column other than the key is accepted at join time; the
        // difference shows only in the events that arrive.
        QCOMPARE(byContent.join("realtime:by-content", contentBinding, watcher.accessToken, "1")["payload"]["status"],
                 Json("ok"));
        QCOMPARE(byKey.join("realtime:by-key", keyBinding, watcher.accessToken, "1")["payload"]["status"],
                 Json("ok"));
        // The system message tells that the subscription is in place. Deleting before both sockets
        // have it could miss the event and make the silence of byContent meaningless.
        QVERIFY(!byContent.waitFor("realtime:by-content", "system").is_null());
        QVERIFY(!byKey.waitFor("realtime:by-key", "system").is_null());

        QCOMPARE(serviceRequest("DELETE", "/rest/v1/messages?id=eq." + QString::fromStdString(id)).status, 204);
        // The event on byKey proves that the delete was published, so an empty list on the other
        // socket is down to its filter.
        const Json deleted = byKey.waitFor("realtime:by-key", "postgres_changes");
        QCOMPARE(deleted["payload"]["data"]["old_record"]["id"], Json(id));
        // An event for the other socket would have gone out before this answer.
        byContent.push("phoenix", "heartbeat", Json::object(), "2");
        QVERIFY(!byContent.waitFor("phoenix", "phx_reply", "2").is_null());
        QVERIFY(byContent.events("realtime:by-content", "postgres_changes").empty());
    }
};

TEQ_TEST_MAIN(HardeningHttpTest)
#include "test_hardening_http.moc"
