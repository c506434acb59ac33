// What the gateway in front of the services does: API keys, bearer tokens for tables, CORS,
// oversized and malformed requests.

#include "server_test_client.h"
#include "test_main.h"

#include <QtTest/QtTest>

using namespace teq::test;

namespace {

// Changes the third character from the end, so the token must have at least three: with ten
// characters it is index 7. The last one is left alone because in unpadded base64url it can hold
// bits that decoding drops, and the signature might then stay the same.
QString tamper(QString token)
{
    const int at = token.size() - 3;
    // An 'A' becomes 'B' and anything else becomes 'A', so the result differs from the input
    // whatever stood there.
    token[at] = token[at] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    return token;
}

}  // namespace

class GatewayTest : public QObject {
    Q_OBJECT

private slots:
    // One route or more for each service behind the gateway, so that a service left out of the key
    // check shows up. The realtime row is a plain GET without upgrade headers.
    void apiKeyIsRequired_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("method");
        QTest::newRow("auth") << "/auth/v1/user" << QByteArray("GET");
        QTest::newRow("signup") << "/auth/v1/signup" << QByteArray("POST");
        QTest::newRow("rest") << "/rest/v1/approved_emails?select=*" << QByteArray("GET");
        QTest::newRow("realtime") << "/realtime/v1/websocket?vsn=1.0.0" << QByteArray("GET");
    }

    void apiKeyIsRequired()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, method);
        const auto missing = rawRequest(method, path, {}, {});
        QCOMPARE(missing.status, 401);
        // The whole object is compared, so an extra field in the answer fails the test as well as
        // a changed text.
        QCOMPARE(missing.json(), Json({{"message", "No API key found in request"},
                                       {"hint", "No `apikey` request header or url param was found."}}));

        // The wrong key is the real one with a single character changed, so it keeps the shape of
        // a key and only a real check can refuse it.
        const auto wrong = rawRequest(method, path, {}, {{"apikey", tamper(server().anonKey).toUtf8()}});
        QCOMPARE(wrong.status, 401);
        QCOMPARE(wrong.json()["message"], Json("Invalid API key"));
        QCOMPARE(wrong.json()["hint"], Json("Double check your Supabase `anon` or `service_role` API key."));
    }

    void apiKeyAsQueryParameter()
    {
        // No headers are sent, so the key in the URL is all the gateway has to go by.
        const QString path = "/auth/v1/settings?apikey=" + server().anonKey;
        const auto result = rawRequest("GET", path, {}, {});
        QCOMPARE(result.status, 200);
        QCOMPARE(result.json()["mailer_autoconfirm"], Json(true));
    }

    void badBearerOnTablesIsPostgrestRefusal()
    {
        // The apikey is good and only the bearer is damaged. The request therefore passes the key
        // check, and the refusal must have the PostgREST form with a code, not the gateway's pair
        // of message and hint.
        const auto result = rawRequest(
            "GET", "/rest/v1/approved_emails?select=*", {},
            {{"apikey", server().anonKey.toUtf8()}, {"Authorization", "Bearer " + tamper(server().anonKey).toUtf8()}});
        QCOMPARE(result.status, 401);
        Json body = result.json();
        QCOMPARE(body["code"], Json("PGRST301"));
        // Only the presence of details and hint is checked, so they may be null, but message has
        // to be a string.
        QVERIFY(body.contains("details") && body.contains("hint") && body["message"].is_string());
        QVERIFY(result.header("WWW-Authenticate").startsWith("Bearer error=\"invalid_token\""));
    }

    void corsPreflight()
    {
        // Browsers send a preflight without the custom headers it asks about, so it has to succeed
        // with no apikey.
        const auto result =
            rawRequest("OPTIONS", "/rest/v1/messages", {},
                       {{"Origin", "http://localhost:3000"}, {"Access-Control-Request-Method", "POST"}});
        QCOMPARE(result.status, 200);
        QCOMPARE(result.header("Access-Control-Allow-Origin"), QByteArray("*"));
        QVERIFY(result.header("Access-Control-Allow-Headers").contains("apikey"));
        QVERIFY(result.header("Access-Control-Allow-Methods").contains("PATCH"));
    }

    void oversizedBodyIsRefused()
    {
        // Valid JSON with an email of 11,534,336 characters, so size is the reason for refusal and
        // not syntax.
        const QByteArray body = "{\"email\":\"" + QByteArray(11 * 1024 * 1024, 'a') + "\"}";
        const auto result = request("POST", "/auth/v1/signup", body);
        QCOMPARE(result.status, 413);
        QCOMPARE(result.json()["message"], Json("Request size limit exceeded"));
        // The server is still there.
        QCOMPARE(request("GET", "/auth/v1/settings").status, 200);
    }

    void malformedInputGetsJsonErrors_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("signup not json") << QByteArray("POST") << "/auth/v1/signup" << QByteArray("{\"email\":") << 400;
        QTest::newRow("signup array") << QByteArray("POST") << "/auth/v1/signup" << QByteArray("[1,2]") << 400;
        // This parses as an object, so it gets past the syntax check and tests how fields of the
        // wrong type are handled.
        QTest::newRow("signup wrong types")
            << QByteArray("POST") << "/auth/v1/signup" << QByteArray("{\"email\":5,\"password\":{}}") << 400;
        QTest::newRow("token bad grant") << QByteArray("POST") << "/auth/v1/token?grant_type=magic" << QByteArray("{}")
                                         << 400;
        // The bytes ff and fe never occur in UTF-8, and c3 opens a two-byte sequence that the
        // closing quote cuts short.
        QTest::newRow("token invalid utf8") << QByteArray("POST") << "/auth/v1/token?grant_type=password"
                                            << QByteArray("{\"email\":\"\xff\xfe@x.y\",\"password\":\"\xc3\"}") << 400;
        QTest::newRow("unknown auth path") << QByteArray("GET") << "/auth/v1/nothing-here" << QByteArray() << 404;
        QTest::newRow("no service") << QByteArray("GET") << "/elsewhere" << QByteArray() << 404;
        // The id decodes to ';-- and the expected answer is 403, a refusal of the caller, not a
        // complaint about the id.
        QTest::newRow("admin bad id") << QByteArray("DELETE") << "/auth/v1/admin/users/%27%3B--" << QByteArray() << 403;
    }

    void malformedInputGetsJsonErrors()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        const auto result = request(method, path, body);
        QCOMPARE(result.status, status);
        // The body is given as the failure message, so an answer that is not JSON can be read in
        // the test log.
        QVERIFY2(result.json().is_object(), result.body.constData());
        QVERIFY(result.header("Content-Type").startsWith("application/json"));
    }
};

TEQ_TEST_MAIN(GatewayTest)
#include "test_gateway.moc"
