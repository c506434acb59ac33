// What teq-server refuses or caps so one caller cannot crash or starve it: nesting depth, NUL
// characters, tokens without expiry, statement time, response size, sign-in and sign-up
// floods, and refresh-token replays; and that table requests log in without superuser. Runs its own server with small
// limits over a schema of its own (a table and a view that sleeps on demand).

#include "own_server.h"
#include "server_test_client.h"
#include "test_main.h"

#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QtTest/QtTest>

using namespace teq::test;

namespace {

// The policy lets both API roles read and write every note, so a refusal in these tests comes from
// a limit and not from row security. `whoami` reads session_user because that stays the login role
// after a role switch. In `sleepers`, `is null` only turns pg_sleep's void result into a column
// that can be returned; the rows run from 0 to 60, so a read without a seconds filter would ask
// for 0 + 1 + ... + 60 = 1830 seconds of sleep.
const char* kTestSchema = R"(
create table public.notes (id bigint generated always as identity primary key, body text);
alter table public.notes enable row level security;
create policy notes_open on public.notes for all to anon, authenticated using (true) with check (true);
-- Who a table request runs as, underneath the API role it switched to.
create view public.whoami as
  select session_user::text as login, (select rolsuper from pg_roles where rolname = session_user) as superuser;
-- Reading ?seconds=eq.N takes N seconds.
create view public.sleepers as select s as seconds, pg_sleep(s) is null as slept from generate_series(0, 60) s;
)";

// Must stay above kSleepWithinTimeout (3 s against 4 s here), or the slow reads that are meant to
// succeed would be cancelled, and well below the 60 s sleep that must be cancelled.
constexpr int kStatementTimeoutMs = 4000;
constexpr int kSleepWithinTimeout = 3;
constexpr int kMaxRows = 5;
// Has to leave room for kMaxRows short rows, yet a note whose body alone has this many characters
// must go over it.
constexpr int kMaxResponseBytes = 2000;
// Must be smaller than the limit per address: the sign-in test first blocks one account with 3
// failures while its address still has 3 left.
constexpr int kFailedSignInsPerAccount = 3;
constexpr int kFailedSignInsPerAddress = 6;
// Every sign-up of this run comes from one address and draws on this number, so it must exceed
// what the tests before the flood use up. A new test that signs up accounts takes from the same
// allowance.
constexpr int kSignUpsPerAddress = 12;
// Long enough for two refreshes sent back to back to fall inside the window, short enough that
// waiting for it to pass costs little time.
constexpr int kRefreshReuseSeconds = 2;

// Supabase clients send this header to get auth errors with a textual `code` beside `message`,
// which is the shape the comparisons below expect.
const QList<QPair<QByteArray, QByteArray>> kCurrentErrors = {{"X-Supabase-Api-Version", "2024-01-01"}};

// Builds an object with balanced brackets: nested("x", 2) gives {"x":[[]]}. The JSON is well
// formed at any depth, so a server that refuses it does so for the depth and not for broken
// syntax.
QByteArray nested(const QByteArray& key, int depth)
{
    return "{\"" + key + "\":" + QByteArray(depth, '[') + QByteArray(depth, ']') + "}";
}

QByteArray body(const Json& json)
{
    return QByteArray::fromStdString(json.dump());
}

}  // namespace

// One server and its counters are shared by the whole class, and Qt Test runs the slots in the
// order they are declared. The two flood tests come last because they use up the sign-in and
// sign-up allowance of the address the other tests use; a test that signs in or signs up must
// stand before them.
class ServerLimitsTest : public QObject {
    Q_OBJECT

    QTemporaryDir temporary_;
    // Declared after `temporary_`, so it is destroyed first and the process object is gone before
    // its folder is deleted.
    RunningServer server_;
    QNetworkAccessManager network_;
    QString email_;
    QString password_ = QStringLiteral("member-pw-1");

    // Returns the reply without waiting, so a test can keep several requests in flight. The caller
    // picks the manager because requests through one manager share its limited set of connections.
    QNetworkReply* send(QNetworkAccessManager& network, const QByteArray& method, const QString& path,
                        const QByteArray& payload = {}, const QString& bearer = {},
                        const QList<QPair<QByteArray, QByteArray>>& headers = {})
    {
        return sendRequest(network, QUrl(server_.url()), method, path, payload,
                           keyHeaders(server_.anonKey(), bearer) + headers);
    }

    // Waits for the answer. Headers given here replace kCurrentErrors and are not added to it, so
    // a call that passes its own `Prefer` goes out without the version header.
    HttpResult call(const QByteArray& method, const QString& path, const QByteArray& payload = {},
                    const QString& bearer = {}, const QList<QPair<QByteArray, QByteArray>>& headers = kCurrentErrors)
    {
        return resultOf(send(network_, method, path, payload, bearer, headers));
    }

    // The service key goes in as bearer on top of the anonymous API key. `Prefer:
    // return=representation` makes the answer to a write carry the stored row, which tests need to
    // read its id or body.
    HttpResult asService(const QByteArray& method, const QString& path, const Json& payload)
    {
        return call(method, path, body(payload), server_.serviceKey(), {{"Prefer", "return=representation"}});
    }

    // When `raw` is not empty it is sent unchanged, and the email and password are ignored.
    HttpResult signUp(const QString& email, const QString& password, const QByteArray& raw = {})
    {
        return call("POST", "/auth/v1/signup",
                    raw.isEmpty() ? body({{"email", email.toStdString()}, {"password", password.toStdString()}}) : raw);
    }

    HttpResult signIn(const QString& email, const QString& password)
    {
        return call("POST", "/auth/v1/token?grant_type=password",
                    body({{"email", email.toStdString()}, {"password", password.toStdString()}}));
    }

    HttpResult refresh(const QString& token)
    {
        return call("POST", "/auth/v1/token?grant_type=refresh_token", body({{"refresh_token", token.toStdString()}}));
    }

    QString newEmail(const char* prefix) { return uniqueEmail(QLatin1String(prefix)).toLower(); }

    // A token the server itself could have signed, with exactly these claims.
    QString signedToken(const Json& claims)
    {
        // The secret is read from the server's data folder, so this works only once initTestCase
        // has started the server.
        QFile secrets(temporary_.path() + QStringLiteral("/data/secrets.json"));
        if (!secrets.open(QIODevice::ReadOnly)) return {};
        const auto secret = nlohmann::json::parse(secrets.readAll().toStdString())["jwt_secret"].get<std::string>();
        // JWTs use the URL-safe base64 alphabet without padding; with the ordinary encoding the
        // token would not parse.
        constexpr auto encoding = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
        // The signature covers this encoded text, dot included, and not the JSON behind it. The
        // same bytes must therefore go into the hash and into the token.
        const QByteArray input = QByteArray(R"({"alg":"HS256","typ":"JWT"})").toBase64(encoding) + '.'
                                 + QByteArray::fromStdString(claims.dump()).toBase64(encoding);
        // HMAC with SHA-256 is what HS256 in the header announces; the two have to change
        // together.
        const QByteArray signature =
            QMessageAuthenticationCode::hash(input, QByteArray::fromStdString(secret), QCryptographicHash::Sha256);
        return QString::fromLatin1(input + '.' + signature.toBase64(encoding));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(temporary_.isValid());
        const auto number = [](int value) { return QString::number(value); };
        // The limits are passed from the same constants the tests count with, so changing a
        // constant moves both the server and the expectations.
        server_ = startServerOverSchema(
            temporary_.path(), kTestSchema,
            {QStringLiteral("--statement-timeout"), number(kStatementTimeoutMs), QStringLiteral("--max-rows"),
             number(kMaxRows), QStringLiteral("--max-response-bytes"), number(kMaxResponseBytes),
             QStringLiteral("--failed-sign-ins-per-account"), number(kFailedSignInsPerAccount),
             QStringLiteral("--failed-sign-ins-per-address"), number(kFailedSignInsPerAddress),
             QStringLiteral("--sign-ups-per-address"), number(kSignUpsPerAddress),
             QStringLiteral("--refresh-reuse-seconds"), number(kRefreshReuseSeconds)});
        // When the start fails, the server's own output becomes the failure message.
        QVERIFY2(server_.config.is_object(), server_.process->readAll().constData());

        // This account is the one later tests sign in with. Creating it already counts as one
        // sign-up from this address.
        email_ = newEmail("member");
        QCOMPARE(signUp(email_, password_).status, 200);
    }

    void cleanupTestCase()
    {
        // Qt Test calls this even when initTestCase failed, and then there may be no process to
        // stop.
        if (!server_.process) return;
        server_.process->terminate();
        // Waiting lets the server finish with its files before the temporary folder is removed.
        server_.process->waitForFinished(30000);
    }

    void deepNestingIsRefused_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QByteArray>("code");
        QTest::newRow("table body") << "/rest/v1/notes" << nested("body", 100000) << QByteArray("PGRST102");
        // The deep value sits in `data`, next to a usable email and password, so nothing but the
        // nesting gives a reason to refuse the request.
        QTest::newRow("sign-up data") << "/auth/v1/signup"
                                      << QByteArray(R"({"email":"deep@teq.test","password":"secret-1","data":)")
                                             + nested("x", 100000) + "}"
                                      << QByteArray("bad_json");
        QTest::newRow("password grant") << "/auth/v1/token?grant_type=password" << nested("email", 100000)
                                        << QByteArray("bad_json");
    }

    void deepNestingIsRefused()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, payload);
        QFETCH(QByteArray, code);
        // A parser that recursed 100000 levels could exhaust its stack and take the process down,
        // so the valid insert that follows is as much a part of the check as the 400.
        const auto refused = call("POST", path, payload);
        QCOMPARE(refused.status, 400);
        QCOMPARE(refused.json()["code"], Json(code.toStdString()));
        // Still serving, and nesting within the limit is ordinary data.
        const auto fine = asService("POST", "/rest/v1/notes", {{"body", Json::array({Json::array({1})})}});
        QCOMPARE(fine.status, 201);
        // `body` is a text column, so the nested array comes back as the string "[[1]]" and not as
        // JSON.
        QCOMPARE(fine.json()[0]["body"], Json("[[1]]"));
    }

    void nulCharactersInAuthInputsAreRefused_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("payload");
        const QByteArray nulPassword = R"("password":"\u0000\u0000\u0000\u0000\u0000\u0000")";
        QTest::newRow("sign-up password") << "/auth/v1/signup"
                                          << R"({"email":"nul@teq.test",)" + nulPassword + "}";
        QTest::newRow("sign-up data") << "/auth/v1/signup"
                                      << QByteArray(
                                             R"({"email":"nul2@teq.test","password":"secret-1","data":{"a\u0000":1}})");
        QTest::newRow("sign-in password") << "/auth/v1/token?grant_type=password"
                                          << R"({"email":"nul@teq.test",)" + nulPassword + "}";
        QTest::newRow("sign-in email") << "/auth/v1/token?grant_type=password"
                                       << QByteArray(R"({"email":"nul@teq.test\u0000x","password":"secret-1"})");
        QTest::newRow("refresh token") << "/auth/v1/token?grant_type=refresh_token"
                                       << QByteArray(R"({"refresh_token":"abcdefghijklmn\u0000opq"})");
    }

    void nulCharactersInAuthInputsAreRefused()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, payload);
        const auto refused = call("POST", path, payload);
        QCOMPARE(refused.status, 400);
        // The code differs from the `bad_json` of the nesting test because these bodies parse; it
        // is a decoded value that is refused.
        QCOMPARE(refused.json()["code"], Json("validation_failed"));
    }

    void tableRequestsNeverRunAsSuperuser()
    {
        // The empty bearer makes an anonymous request, the second one runs with the service key.
        // Both must show the same login, whatever role is switched to on top of it.
        for (const QString& bearer : {QString(), server_.serviceKey()}) {
            const auto seen = call("GET", "/rest/v1/whoami", {}, bearer);
            QCOMPARE(seen.status, 200);
            QCOMPARE(seen.json(), Json::array({{{"login", "authenticator"}, {"superuser", false}}}));
        }
    }

    void tokenWithoutExpiryIsRefusedForTables()
    {
        // Role and subject are filled in so that the missing `exp` is the only thing wrong with
        // the token.
        const Json claims = {{"role", "authenticated"}, {"sub", "00000000-0000-4000-8000-000000000001"}};
        const auto refused = call("GET", "/rest/v1/notes?select=id", {}, signedToken(claims));
        QCOMPARE(refused.status, 401);
        QCOMPARE(refused.json()["code"], Json("PGRST301"));

        // The same claims with an expiry ten minutes ahead are accepted. That shows the signature
        // made here is good, and that the 401 above was about the expiry.
        Json expiring = claims;
        expiring["exp"] = QDateTime::currentSecsSinceEpoch() + 600;
        QCOMPARE(call("GET", "/rest/v1/notes?select=id", {}, signedToken(expiring)).status, 200);
    }

    void longStatementIsCancelled()
    {
        const auto cancelled = call("GET", "/rest/v1/sleepers?seconds=eq.60");
        QCOMPARE(cancelled.status, 500);
        const Json error = cancelled.json();
        // 57014 is PostgreSQL's query_canceled. Seeing it proves the database stopped the
        // statement at about 4 s, rather than the connection simply being dropped.
        QCOMPARE(error["code"], Json("57014"));
        QVERIFY(error.contains("message") && error.contains("details") && error.contains("hint"));
    }

    void readsAreCappedInRows()
    {
        // Inserts 5 + 3 = 8 rows, enough to exceed the cap whatever the other tests have left in
        // the table.
        for (int i = 0; i < kMaxRows + 3; ++i)
            QCOMPARE(asService("POST", "/rest/v1/notes", {{"body", "row"}}).status, 201);
        const auto capped = call("GET", "/rest/v1/notes?select=id", {}, {}, {{"Prefer", "count=exact"}});
        QCOMPARE(capped.status, 206);
        QCOMPARE(capped.json().size(), size_t(kMaxRows));
        // With a cap of 5 the header starts with "0-4/". The total after the slash is not compared
        // because other tests add notes too.
        QVERIFY(capped.header("Content-Range").startsWith("0-" + QByteArray::number(kMaxRows - 1) + "/"));
        // A limit below the cap still applies as asked.
        QCOMPARE(call("GET", "/rest/v1/notes?select=id&limit=2").json().size(), size_t(2));
    }

    void readsAreCappedInBytes()
    {
        // The body alone is 2000 characters, so the id, the key names and the quotes push the
        // row's JSON past the cap. The answer to this insert holds the same row and must still be
        // 201: it is the read below that has to be refused.
        const auto stored = asService("POST", "/rest/v1/notes", {{"body", std::string(kMaxResponseBytes, 'x')}});
        QCOMPARE(stored.status, 201);
        const QString id = QString::number(stored.json()[0]["id"].get<long long>());
        const auto refused = call("GET", "/rest/v1/notes?id=eq." + id);
        QCOMPARE(refused.status, 413);
        QCOMPARE(refused.json()["code"], Json("54000"));
        // The same row is readable without its long column, so the cap depends on the size of the
        // answer and not on the row.
        QCOMPARE(call("GET", "/rest/v1/notes?select=id&id=eq." + id).status, 200);
    }

    void signInAnswersWhileTableRequestsFillTheWorkers()
    {
        std::vector<QNetworkReply*> slow;
        // Six matches the number of parallel connections QNetworkAccessManager opens to one host,
        // so the sleeping reads really run side by side.
        for (int i = 0; i < 6; ++i)
            slow.push_back(
                send(network_, "GET", "/rest/v1/sleepers?seconds=eq." + QString::number(kSleepWithinTimeout)));
        QNetworkAccessManager other;  // its own connections, not queued behind the slow ones
        const HttpResult signedIn =
            resultOf(send(other, "POST", "/auth/v1/token?grant_type=password",
                          body({{"email", email_.toStdString()}, {"password", password_.toStdString()}})));
        QCOMPARE(signedIn.status, 200);
        // Noted before the loop below waits for the slow replies, since afterwards each of them is
        // finished. The verdict comes last, so the replies are collected even when it fails.
        const bool noneFinished =
            std::none_of(slow.begin(), slow.end(), [](QNetworkReply* r) { return r->isFinished(); });
        for (QNetworkReply* reply : slow) QCOMPARE(resultOf(reply).status, 200);
        QVERIFY2(noneFinished, "sign-in waited for the table requests");
    }

    void refreshReplayGetsTheSessionsCurrentToken()
    {
        const auto session = signUp(newEmail("refresh"), QStringLiteral("secret-1")).json();
        const QString first = QString::fromStdString(session["refresh_token"].get<std::string>());
        const auto rotated = refresh(first);
        QCOMPARE(rotated.status, 200);
        // Kept as the reference for the rest of the test: a refresh has to hand out a new token,
        // and a replay inside the window has to return exactly this one.
        const Json current = rotated.json()["refresh_token"];
        QVERIFY(current != Json(first.toStdString()));

        // A client racing its own refresh gets the same current token, not a second one.
        const auto raced = refresh(first);
        QCOMPARE(raced.status, 200);
        QCOMPARE(raced.json()["refresh_token"], current);

        // Once the window has passed, a replay means the token leaked: the session ends.
        HttpResult replay;
        // Replays the old token until it is refused, instead of sleeping for exactly the 2 s
        // window; `replay` keeps the last answer for the checks below.
        QVERIFY(waitUntil([&] { return (replay = refresh(first)).status != 200; }, 30000));
        QCOMPARE(replay.status, 400);
        QCOMPARE(replay.json()["code"], Json("refresh_token_already_used"));
        // The current token was never replayed, yet it must fail as well: the late replay ends the
        // whole session and not just the old token.
        QCOMPARE(refresh(QString::fromStdString(current.get<std::string>())).status, 400);
    }

    void failedSignInsAreLimitedPerAccountAndAddressThenPerAddress()
    {
        const QString target = newEmail("target");
        QCOMPARE(signUp(target, QStringLiteral("right-pw-1")).status, 200);
        for (int i = 0; i < kFailedSignInsPerAccount; ++i)
            QCOMPARE(signIn(target, QStringLiteral("wrong-pw-1")).status, 400);
        // The password is right this time. After three failures the limit has to answer before the
        // password matters, or a guesser could go on trying until one fits.
        const auto limited = signIn(target, QStringLiteral("right-pw-1"));
        QCOMPARE(limited.status, 429);
        QCOMPARE(limited.json(),
                 Json({{"code", "over_request_rate_limit"}, {"message", "Request rate limit reached"}}));

        // The owner, signing in from elsewhere, is not locked out by someone else's guesses.
        const QByteArray payload = body({{"email", target.toStdString()}, {"password", "right-pw-1"}});
        // Written as a raw exchange so the connection can be bound to another loopback address,
        // which makes the server see a second client. `Connection: close` ends the answer without
        // a keep-alive wait.
        const RawExchange elsewhere = exchangeRaw(
            QUrl(server_.url()),
            {"POST /auth/v1/token?grant_type=password HTTP/1.1\r\nHost: teq\r\napikey: " + server_.anonKey().toUtf8()
             + "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
             + QByteArray::number(payload.size()) + "\r\n\r\n" + payload},
            10000, QHostAddress(QStringLiteral("127.0.0.2")));
        QCOMPARE(elsewhere.status(), 200);
        QVERIFY(elsewhere.received.contains("\"access_token\""));

        // Other accounts are unaffected until the address itself has failed too often.
        QCOMPARE(signIn(email_, password_).status, 200);
        // Runs for i = 3, 4 and 5. Each failure uses a fresh email, so no account reaches its own
        // limit and the address goes from 3 failures to 6. The sum works out only if neither the
        // refused attempt nor the successful sign-ins above change that count.
        for (int i = kFailedSignInsPerAccount; i < kFailedSignInsPerAddress; ++i)
            QCOMPARE(signIn(newEmail("unknown"), QStringLiteral("any-pw-1")).status, 400);
        QCOMPARE(signIn(email_, password_).status, 429);
    }

    void signUpsAreLimitedPerAddress()
    {
        int accepted = 0;
        HttpResult answer;
        // The bound ends the loop after 13 accepted sign-ups if no limit steps in. `answer` then
        // still holds a 200 and the checks below fail, instead of the test running on.
        while (accepted <= kSignUpsPerAddress
               && (answer = signUp(newEmail("flood"), QStringLiteral("secret-1"))).status == 200)
            ++accepted;
        // Each attempt uses a new email, so only the shared address can trigger the refusal.
        // initTestCase has always used one sign-up, so this holds even when the test is run by
        // itself.
        QVERIFY(accepted < kSignUpsPerAddress);  // the earlier tests' sign-ups count too
        QCOMPARE(answer.status, 429);
        QCOMPARE(answer.json()["code"], Json("over_request_rate_limit"));
    }
};

TEQ_TEST_MAIN(ServerLimitsTest)
#include "test_server_limits.moc"
