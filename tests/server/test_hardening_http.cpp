// Hostile input at the HTTP front and on the realtime socket: oversized requests are refused
// before they are buffered, only the realtime path becomes a websocket, deep nesting and big
// messages cannot take the server down, and deleted rows reveal nothing through filters.

#include "server_test_client.h"
#include "test_main.h"

#include <QtTest/QtTest>

using namespace teq::test;

namespace {

// Each line ends in CRLF, so the block can go straight in front of the blank line that closes a
// request head.
const QByteArray kWebSocketHeaders = "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                                     "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";

// Builds a complete request head with the anon key. The headers argument must be empty or consist
// of whole lines, each ending in CRLF: the last CRLF added here is meant to be the blank line, and
// after an unfinished line it would only end that line.
QByteArray head(const QByteArray& requestLine, const QByteArray& headers = {})
{
    return requestLine + "\r\nHost: teq\r\napikey: " + server().anonKey.toUtf8() + "\r\n" + headers + "\r\n";
}

// The server still answers an ordinary request.
bool serverAnswers()
{
    return request("GET", "/rest/v1/messages?limit=1").status == 200;
}

// A client's text frame, masked as clients must, or not.
QByteArray textFrame(const QByteArray& payload, bool masked)
{
    QByteArray frame;
    // 0x81 marks a final frame (0x80) of type text (0x01), so the message is complete in one
    // frame.
    frame.append(char(0x81));
    const char maskBit = masked ? char(0x80) : char(0);
    // A length below 126 fits into the second byte beside the mask bit. From 126 on, that byte
    // holds 126 and two more carry the length, high byte first: 300 becomes 0x01 0x2c. The payload
    // may be at most 65535 bytes, the most two bytes can hold.
    if (payload.size() < 126) {
        frame.append(char(maskBit | char(payload.size())));
    } else {
        frame.append(char(maskBit | 126));
        frame.append(char(payload.size() >> 8));
        frame.append(char(payload.size() & 0xff));
    }
    if (!masked) return frame + payload;
    // The key goes out in front of the payload, and each payload byte is XORed with the key byte
    // at its index modulo 4. An opening brace, 0x7b, at index 0 is sent as 0x7b ^ 0x12 = 0x69.
    const QByteArray key = "\x12\x34\x56\x78";
    frame += key;
    for (qsizetype i = 0; i < payload.size(); ++i) frame.append(char(payload[i] ^ key[i % 4]));
    return frame;
}

// The ref is put between the quotes as it is, without escaping, so it must not contain quotes or
// backslashes. The reply repeats it, which lets a test tell two heartbeats apart.
QByteArray heartbeat(const char* ref)
{
    return QByteArray(R"({"topic":"phoenix","event":"heartbeat","payload":{},"ref":")") + ref + "\"}";
}

// Depth 2 gives [[]]. Depth 0 gives an empty string, which is not valid JSON, so callers need at
// least 1.
std::string nestedArrays(int depth)
{
    return std::string(size_t(depth), '[') + std::string(size_t(depth), ']');
}

}  // namespace

// Where a request has to be malformed, cut short or pipelined, its bytes are written by hand
// through exchangeRaw() or a plain QTcpSocket, because a client library would correct or refuse
// them. Tests about the content of realtime messages use PhoenixClient.
class HardeningHttpTest : public QObject {
    Q_OBJECT

private slots:
    // Each row lists the pieces of one request, kept apart so that a chunked body can follow its
    // head. 431 stands for a head that is too large, 413 for a body.
    void oversizedRequestsAreRefusedBeforeTheyArrive_data()
    {
        QTest::addColumn<QList<QByteArray>>("parts");
        QTest::addColumn<int>("status");
        const QByteArray longPath = "GET /rest/v1/messages?select=" + QByteArray(40000, 'a') + " HTTP/1.1";
        QTest::newRow("request line") << QList<QByteArray>{head(longPath)} << 431;
        QTest::newRow("headers") << QList<QByteArray>{head("GET /rest/v1/messages HTTP/1.1",
                                                           "X-Fill: " + QByteArray(70000, 'x') + "\r\n")}
                                 << 431;
        // No CRLF follows the filler, so the header never becomes complete. The server has to
        // refuse by the amount received and cannot wait for the end of the line.
        QTest::newRow("header that never ends")
            << QList<QByteArray>{"GET /rest/v1/messages HTTP/1.1\r\nX-Fill: " + QByteArray(70000, 'x')} << 431;
        // Only the head is sent: the refusal must not wait for the announced body.
        QTest::newRow("announced body") << QList<QByteArray>{head("POST /rest/v1/messages HTTP/1.1",
                                                                  "Content-Length: 20000000\r\n")}
                                        << 413;
        // a00001 is 10,485,761 in hex, one byte more than 10 MiB. Just 1000 bytes of the chunk
        // follow, so the refusal must rest on the announced size.
        QTest::newRow("chunk over the limit")
            << QList<QByteArray>{head("POST /rest/v1/messages HTTP/1.1", "Transfer-Encoding: chunked\r\n"),
                                 "a00001\r\n" + QByteArray(1000, 'x')}
            << 413;
        // Each chunk announces 6,291,456 bytes, less than the single chunk in the row above, but
        // together they come to 12,582,912. The server therefore has to keep a running total, and
        // must refuse at the second size line, since that chunk is not sent in full.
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
        // The rest of the request is never read, so the server could not tell where a next one
        // begins and has to close the connection.
        QVERIFY(exchange.closedByServer);
        // Four skips the blank line. The last argument of parse turns exceptions off: a broken
        // body gives a discarded value, and contains() is then false, so the test fails with a
        // plain message.
        const qsizetype bodyStart = exchange.received.indexOf("\r\n\r\n") + 4;
        const Json body = Json::parse(exchange.received.mid(bodyStart).toStdString(), nullptr, false);
        QVERIFY(body.contains("message"));
        QVERIFY(serverAnswers());
    }

    void requestsWhoseEndIsUnclearAreRefused_data()
    {
        // Each value could be read in more than one way or in none. With 2 the body is just {} and
        // another request follows; with 40 the start of that request would belong to the body.
        // Even two equal lengths are refused.
        QTest::addColumn<QByteArray>("lengths");
        QTest::newRow("two different lengths") << QByteArray("Content-Length: 2\r\nContent-Length: 40\r\n");
        QTest::newRow("the same length twice") << QByteArray("Content-Length: 2\r\nContent-Length: 2\r\n");
        QTest::newRow("a list of lengths") << QByteArray("Content-Length: 2, 40\r\n");
        QTest::newRow("a negative length") << QByteArray("Content-Length: -2\r\n");
    }

    void requestsWhoseEndIsUnclearAreRefused()
    {
        QFETCH(QByteArray, lengths);
        // A complete request placed right behind the two-byte body. If the front settled on a
        // length of 2 and read on, this would get an answer of its own, which the count of status
        // lines below would show.
        const QByteArray smuggled = head("GET /rest/v1/messages?limit=0 HTTP/1.1");
        const RawExchange exchange = exchangeRaw(
            server().url, {head("POST /rest/v1/messages HTTP/1.1", lengths) + "{}" + smuggled + QByteArray(60, ' ')});
        QCOMPARE(exchange.status(), 400);
        QVERIFY(exchange.closedByServer);
        // Nothing after the refusal was taken for a request of its own.
        QCOMPARE(exchange.received.count("HTTP/1.1 "), 1);
        QVERIFY(serverAnswers());
    }

    void bodiesAreNotReadBeforeTheirHeadPassed_data()
    {
        // The heads are written out in full because the head() helper would add a valid anon key,
        // and the missing or wrong key is what most rows are about.
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("message");
        // The announced 9,000,000 bytes are fewer than any size refused with 413 in the test
        // above, so the answer has to come from the key or token check and not from the size
        // limit.
        const QByteArray body = "Content-Type: application/json\r\nContent-Length: 9000000\r\n";
        QTest::newRow("table write without key") << "POST /rest/v1/messages HTTP/1.1\r\nHost: teq\r\n" + body + "\r\n"
                                                 << 401 << QByteArray("No API key found in request");
        QTest::newRow("sign-up with a wrong key")
            << "POST /auth/v1/signup HTTP/1.1\r\nHost: teq\r\napikey: wrong\r\n" + body + "\r\n"
            << 401 << QByteArray("Invalid API key");
        QTest::newRow("chunked table write without key")
            << QByteArray("POST /rest/v1/messages HTTP/1.1\r\nHost: teq\r\nTransfer-Encoding: chunked\r\n\r\n") << 401
            << QByteArray("No API key found in request");
        // Neither function row sends an apikey, yet the expected messages speak of the
        // authorization header and the JWT: calls to functions are judged by their bearer token.
        QTest::newRow("function call without token")
            << "POST /functions/v1/delete-user HTTP/1.1\r\nHost: teq\r\n" + body + "\r\n"
            << 401 << QByteArray("Missing authorization header");
        QTest::newRow("function call with a forged token")
            << "POST /functions/v1/delete-user HTTP/1.1\r\nHost: teq\r\nAuthorization: Bearer a.b.c\r\n" + body + "\r\n"
            << 401 << QByteArray("Invalid JWT");
    }

    void bodiesAreNotReadBeforeTheirHeadPassed()
    {
        // This local variable hides the head() helper for the rest of the method.
        QFETCH(QByteArray, head);
        QFETCH(int, status);
        QFETCH(QByteArray, message);
        // Only the head goes out: the answer must not wait for the body.
        const RawExchange exchange = exchangeRaw(server().url, {head});
        QCOMPARE(exchange.status(), status);
        QVERIFY(exchange.received.contains(message));
        QVERIFY(exchange.closedByServer);
        QVERIFY(serverAnswers());
    }

    void pipelinedRequestsAreAnsweredInRequestOrder()
    {
        // A sign-in (a password hash to check) sent before two requests answered at once.
        const TestUser user = createUser();
        // Built beforehand because Content-Length must match its size exactly; otherwise the front
        // would look for the second request at the wrong place.
        const QByteArray credentials =
            jsonBody({{"email", user.email.toStdString()}, {"password", user.password.toStdString()}});
        // Only the last request asks for the connection to be closed. Asking earlier would allow
        // the server to leave the requests behind it unanswered, and not asking would leave the
        // exchange without a clear end.
        const QByteArray pipeline =
            head("POST /auth/v1/token?grant_type=password HTTP/1.1",
                 "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(credentials.size()) + "\r\n")
            + credentials + head("GET /nowhere HTTP/1.1") + head("OPTIONS /rest/v1/messages HTTP/1.1")
            + head("GET /rest/v1/messages?limit=0 HTTP/1.1", "Connection: close\r\n");
        const RawExchange exchange = exchangeRaw(server().url, {pipeline});
        QVERIFY(exchange.closedByServer);
        QList<int> statuses;
        // Each status line adds one number: "HTTP/1.1 " is 9 characters long, so the three digits
        // after it are the status. The next search starts one character further on, so it does not
        // find the same line again.
        for (qsizetype at = exchange.received.indexOf("HTTP/1.1 "); at >= 0;
             at = exchange.received.indexOf("HTTP/1.1 ", at + 1))
            statuses << exchange.received.mid(at + 9, 3).toInt();
        QCOMPARE(statuses, QList<int>({200, 404, 200, 200}));
        // Three of the four statuses are 200 and could trade places unseen, so the bodies are
        // compared too: the slow sign-in must still come before the quick 404.
        QVERIFY(exchange.received.indexOf("access_token") < exchange.received.indexOf("no Route matched"));
    }

    void unmaskedClientFramesCloseTheSocket_data()
    {
        QTest::addColumn<bool>("masked");
        // The masked row is the control. It shows that the handmade frames are accepted, so the
        // closing in the other row is due to the missing mask alone.
        QTest::newRow("masked") << true;
        QTest::newRow("unmasked") << false;
    }

    void unmaskedClientFramesCloseTheSocket()
    {
        QFETCH(bool, masked);
        // Declared before the socket: its destructor still signals the handlers below.
        QByteArray received;
        bool closed = false;
        QTcpSocket socket;
        QObject::connect(&socket, &QTcpSocket::readyRead, [&] { received += socket.readAll(); });
        QObject::connect(&socket, &QTcpSocket::disconnected, [&] { closed = true; });
        socket.connectToHost(server().url.host(), quint16(server().url.port()));
        QVERIFY(waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
        // The handshake is done by hand because an ordinary websocket client would mask its frames
        // by itself.
        socket.write(head("GET /realtime/v1/websocket?vsn=1.0.0 HTTP/1.1", kWebSocketHeaders));
        QVERIFY(waitUntil([&] { return received.contains("\r\n\r\n"); }));
        QVERIFY(received.startsWith("HTTP/1.1 101"));
        // Drops the handshake answer, so that the checks below look only at what came after it.
        received.clear();
        // Two frames in one write, so the check cannot lean on frames arriving one by one.
        socket.write(textFrame(heartbeat("1"), true) + textFrame(heartbeat("2"), masked));
        if (masked) {
            QVERIFY(waitUntil([&] { return received.contains(R"("ref":"2")"); }));
            QVERIFY(!closed);
            return;
        }
        // The first frame is masked in this row too, so the server must check the mask on each
        // frame and not just on the first. The second heartbeat must close the socket without
        // being answered.
        QVERIFY(waitUntil([&] { return closed; }));
        QVERIFY(!received.contains(R"("ref":"2")"));
        // A close frame with status 1002 (protocol error).
        const QByteArray reason = "frame not masked";
        // 0x88 is a final close frame. Its length covers the two status bytes and the 16
        // characters of the reason, 18 in all, with no mask bit because a server does not mask.
        // 0x03ea is 1002.
        QVERIFY(
            received.contains(QByteArray("\x88", 1) + char(2 + reason.size()) + QByteArray("\x03\xea", 2) + reason));
    }

    void requestsWithinTheLimitsStillWork()
    {
        // A chunked body and a second request behind it on the same connection: the front must
        // find where each request ends.
        QByteArray received;
        QTcpSocket socket;
        QObject::connect(&socket, &QTcpSocket::readyRead, [&] { received += socket.readAll(); });
        socket.connectToHost(server().url.host(), quint16(server().url.port()));
        QVERIFY(waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
        // One chunk of two bytes, then the zero chunk and the blank line that end the body. Were
        // any of it left unread, it would be taken for the start of the next request.
        socket.write(head("POST /nowhere HTTP/1.1", "Transfer-Encoding: chunked\r\n") + "2\r\n{}\r\n0\r\n\r\n");
        QVERIFY(waitUntil([&] { return received.contains("no Route matched"); }));
        QVERIFY(received.startsWith("HTTP/1.1 404"));
        socket.write(head("GET /rest/v1/messages?limit=0 HTTP/1.1"));
        // The buffer still holds the first answer, but that was a 404, so a 200 can only belong to
        // the second request.
        QVERIFY(waitUntil([&] { return received.contains("HTTP/1.1 200"); }));
    }

    void onlyTheRealtimePathWithAKeyBecomesAWebsocket_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("apikey");
        QTest::addColumn<int>("status");
        const QByteArray anon = server().anonKey.toUtf8();
        QTest::newRow("realtime with key") << QByteArray("/realtime/v1/websocket?vsn=1.0.0") << anon << 101;
        // The key is good and the upgrade headers are complete, so only the path can be the reason
        // for the 404.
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
        // An empty value means no apikey header at all, which is a different case from a wrong
        // key. The head() helper is not used below because it would add the valid one.
        if (!apikey.isEmpty()) headers += "apikey: " + apikey + "\r\n";
        const QByteArray upgrade = "GET " + path + " HTTP/1.1\r\nHost: teq\r\n" + headers + "\r\n";
        // An accepted upgrade stays open, so there is no close by the server to wait for, hence
        // the smaller limit for 101.
        const RawExchange exchange = exchangeRaw(server().url, {upgrade}, status == 101 ? 2000 : 10000);
        QCOMPARE(exchange.status(), status);
        if (status != 101) {
            QVERIFY(!exchange.received.contains("101 Switching Protocols"));
            QVERIFY(exchange.closedByServer);
        }
    }

    void deeplyNestedFramesAreDropped_data()
    {
        // The version decides the outer form of a frame: an object with named fields for 1.0.0, an
        // array of join ref, ref, topic, event and payload for 2.0.0. Both need the depth check.
        QTest::addColumn<QString>("vsn");
        QTest::newRow("objects") << QStringLiteral("1.0.0");
        QTest::newRow("arrays") << QStringLiteral("2.0.0");
    }

    void deeplyNestedFramesAreDropped()
    {
        QFETCH(QString, vsn);
        PhoenixClient client(server().anonKey, vsn);
        QVERIFY(client.connected());
        // This makes 200,000 characters, far below the 2 MiB that close the socket in the next
        // test, so the frame is dropped for its depth and not its size.
        const std::string nested = nestedArrays(100000);
        const std::string frame =
            vsn.startsWith(QLatin1String("2."))
                ? R"([null,"1","phoenix","heartbeat",{"x":)" + nested + "}]"
                : R"({"topic":"phoenix","event":"heartbeat","ref":"1","payload":{"x":)" + nested + "}}";
        client.socket().sendTextMessage(QString::fromStdString(frame));
        client.push("phoenix", "heartbeat", Json::object(), "2");
        // The reply to the second heartbeat shows that the server has got past the nested frame
        // sent before it. A short wait is then enough to establish that ref 1 gets no reply.
        QVERIFY(!client.waitFor("phoenix", "phx_reply", "2").is_null());
        QVERIFY(client.waitFor("phoenix", "phx_reply", "1", 200).is_null());
        QVERIFY(client.connected());
    }

    void oversizedMessagesCloseTheSocket()
    {
        PhoenixClient client;
        QVERIFY(client.connected());
        // The filler alone is 2,097,152 bytes, so the size does not depend on what push() wraps
        // around it.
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
        // The filters run from id 0 to id 100, all different, so the 101 bindings cannot be
        // counted as repeats of one.
        for (int i = 0; i < 101; ++i)
            tooMany.push_back({{"event", "*"},
                               {"schema", "public"},
                               {"table", "messages"},
                               {"filter", "id=eq." + std::to_string(i)}});
        const Json refused = client.join("realtime:crowded", tooMany, user.accessToken, "1");
        QCOMPARE(refused["payload"]["status"], Json("error"));

        // Refs and rooms run from 10 to 109, which makes 100 channels. The joins are sent without
        // waiting in between, and the reply to the last is awaited before one more channel is
        // tried.
        for (int i = 0; i < 100; ++i) {
            const std::string ref = std::to_string(i + 10);
            client.push("realtime:room-" + ref, "phx_join", {{"config", {{"postgres_changes", Json::array()}}}}, ref,
                        ref);
        }
        QVERIFY(!client.waitFor("realtime:room-109", "phx_reply", "109").is_null());
        QCOMPARE(client.join("realtime:one-too-many", Json::array(), {}, "200")["payload"],
                 Json({{"status", "error"}, {"response", {{"reason", "Too many channels"}}}}));
        // Joining a topic again replaces the channel instead of counting twice.
        QCOMPARE(client.join("realtime:room-10", Json::array(), {}, "201")["payload"]["status"], Json("ok"));
    }

    void deleteEventsFilterOnTheKeyOnly()
    {
        const TestUser author = createUser();
        // The Prefer header makes the answer contain the new row, from which the generated id is
        // read for the filter and the delete below.
        const auto created = request("POST", "/rest/v1/messages?select=*",
                                     jsonBody({{"profile_id", author.id.toStdString()}, {"content", "secret"}}),
                                     author.accessToken, {{"Prefer", "return=representation"}});
        QCOMPARE(created.status, 201);
        const std::string id = created.json()[0]["id"].get<std::string>();

        const TestUser watcher = createUser();
        PhoenixClient byContent;
        PhoenixClient byKey;
        // Both bindings would match the row about to be deleted and differ only in the column they
        // filter on. Joining with the content filter is accepted, so the difference has to show in
        // the events.
        const Json contentBinding = Json::array(
            {{{"event", "DELETE"}, {"schema", "public"}, {"table", "messages"}, {"filter", "content=eq.secret"}}});
        const Json keyBinding = Json::array(
            {{{"event", "DELETE"}, {"schema", "public"}, {"table", "messages"}, {"filter", "id=eq." + id}}});
        QCOMPARE(byContent.join("realtime:by-content", contentBinding, watcher.accessToken, "1")["payload"]["status"],
                 Json("ok"));
        QCOMPARE(byKey.join("realtime:by-key", keyBinding, watcher.accessToken, "1")["payload"]["status"], Json("ok"));
        // The join reply alone is not enough: both sockets must have had their system message
        // before the delete, or a missing event might only mean that the subscription was not
        // ready.
        QVERIFY(!byContent.waitFor("realtime:by-content", "system").is_null());
        QVERIFY(!byKey.waitFor("realtime:by-key", "system").is_null());

        QCOMPARE(serviceRequest("DELETE", "/rest/v1/messages?id=eq." + QString::fromStdString(id)).status, 204);
        // Waiting for the event on this socket first shows that the delete has reached the
        // realtime side, which gives the empty result for the other socket its meaning.
        const Json deleted = byKey.waitFor("realtime:by-key", "postgres_changes");
        QVERIFY(!deleted.is_null());
        QCOMPARE(deleted["payload"]["data"]["old_record"]["id"], Json(id));
        // An event for the other socket would have gone out before this answer.
        byContent.push("phoenix", "heartbeat", Json::object(), "2");
        QVERIFY(!byContent.waitFor("phoenix", "phx_reply", "2").is_null());
        // An event here would tell the watcher that the deleted row had this content, so a filter
        // on any column but the key must stay silent.
        QVERIFY(byContent.events("realtime:by-content", "postgres_changes").empty());
    }
};

TEQ_TEST_MAIN(HardeningHttpTest)
#include "test_hardening_http.moc"
