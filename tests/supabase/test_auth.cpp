// Accounts against the test server: sign-up, sign-in, sign-out, the kept session file, its
// restoration at start-up, its refresh, and an unreachable backend.

#include "supabase/supabase_client.h"
#include "test_server.h"
#include "test_main.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <memory>

using namespace teq::test;
using supabase::AuthChangeEvent;
using supabase::Row;

// Lets a QVariant hold the enum, which `events()` relies on when it takes each recorded signal
// argument back out with `value<AuthChangeEvent>()`.
Q_DECLARE_METATYPE(supabase::AuthChangeEvent)

namespace {

// Sets only the address, key and session file; all other options keep the library's defaults. The
// default `url` is evaluated anew at each call, so `closedPortUrl()` or a local server can stand
// in for the test server while the key stays the same.
supabase::ClientOptions optionsFor(const QString& sessionFile, QUrl url = server().url)
{
    supabase::ClientOptions options;
    options.url = std::move(url);
    options.anonKey = server().anonKey;
    options.sessionFile = sessionFile;
    return options;
}

// A port nothing listens on.
QUrl closedPortUrl()
{
    QTcpServer probe;
    // With no port given the system picks a free one. It has to be read before `close()`, after
    // which `serverPort()` answers 0.
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
}

// A file that cannot be opened gives a null Row, and text that is not JSON gives a discarded value
// instead of an exception from the parser. Looking up a key in the null Row yields null, so a
// missing file shows up as a failed comparison with the expected string.
Row readJsonFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return Row();
    return Row::parse(file.readAll().toStdString(), nullptr, false);
}

// Replaces the whole file. The QFile is closed when the function returns, so a client built
// afterwards reads the complete text. The directory must exist already, which holds once a client
// has kept a session there.
void writeJsonFile(const QString& path, const Row& json)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray::fromStdString(json.dump()));
}

// Keeps the order of emission, so a test can compare both which events came and their sequence.
// The event has to be the signal's first argument.
QList<AuthChangeEvent> events(const QSignalSpy& spy)
{
    QList<AuthChangeEvent> out;
    for (const auto& args : spy) out << args.at(0).value<AuthChangeEvent>();
    return out;
}

}  // namespace

// Qt Test runs `initTestCase()` once and `init()` before each test. Clients are local to the
// tests, so what carries over from one client to the next within a test is the session file alone.
class AuthTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void signUpKeepsTheSessionInAPrivateFile();
    void signInFailuresCarryTheServiceMessage();
    void signOutForgetsTheSessionAndRevokesIt();
    void sessionSurvivesARestartOfTheClient();
    void expiredSessionIsRefreshedAtStart();
    void sessionIsRefreshedBeforeItExpires();
    void refusedRefreshSignsOutAndRemovesTheFile();
    void offlineStartKeepsTheSession();
    void unreachableBackendRaisesNetworkException();
    void silentServerTimesOut();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    // Nothing here creates the `app` directory inside the temporary one, so the client has to make
    // it when it first keeps a session.
    QString sessionFile() const { return m_dir->filePath(QStringLiteral("app/session.json")); }
};

void AuthTest::initTestCase()
{
    // Has to run before a spy is built on `authStateChanged`, so that the spy can record arguments
    // of this type.
    qRegisterMetaType<AuthChangeEvent>();
}

void AuthTest::init()
{
    // Assigning a new directory deletes the previous test's one together with its session file, so
    // each test starts with no kept session.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void AuthTest::signUpKeepsTheSessionInAPrivateFile()
{
    const QString email = uniqueEmail(QStringLiteral("signup"));
    // The server refuses addresses that were not approved beforehand, as the last part of
    // `signInFailuresCarryTheServiceMessage()` checks.
    approveEmail(email);
    supabase::SupabaseClient client(optionsFor(sessionFile()));
    QSignalSpy changes(&client.auth(), &supabase::GoTrueClient::authStateChanged);

    const auto session =
        await(client.auth().signUp(email, QStringLiteral("secret-pw-1"), Row{{"username", "newcomer"}}));
    QVERIFY(session.has_value());
    QVERIFY(!session->accessToken.isEmpty());
    // The service is expected to hold the address in lower case, whatever case it was given in.
    QCOMPARE(client.auth().currentUser()->email, email.toLower());
    QVERIFY(client.auth().currentUser()->userMetadata.value("username", "") == "newcomer");
    // Compares the whole list: a sign-up must announce itself once, with no other event before or
    // after it.
    QCOMPARE(events(changes), QList<AuthChangeEvent>{AuthChangeEvent::SignedIn});

    const QFileInfo kept(sessionFile());
    QVERIFY(kept.exists());
    const auto anyone = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // The mask leaves just the group's and others' bits, and none may be set. Mode 0600 leaves
    // nothing and passes; 0640 leaves ReadGroup and fails.
    QCOMPARE(kept.permissions() & anyone, QFileDevice::Permissions());
    // Without this, a file with no permissions at all would pass the mask above.
    QVERIFY(kept.permissions() & QFileDevice::ReadOwner);
    QVERIFY(readJsonFile(sessionFile())["user"]["id"] == session->user.id.toStdString());

    // The account now exists: a second sign-up is refused with the service's own words.
    try {
        await(client.auth().signUp(email, QStringLiteral("secret-pw-1")));
        QFAIL("a second sign-up with the same address was accepted");
    } catch (const supabase::AuthException& error) {
        QVERIFY2(error.status >= 400 && error.status < 500, qPrintable(error.message));
        QVERIFY(!error.message.isEmpty());
    }
}

void AuthTest::signInFailuresCarryTheServiceMessage()
{
    const TestUser user = createUser();
    supabase::SupabaseClient client(optionsFor(sessionFile()));
    try {
        // The added letter makes the password differ from the right one whatever `createUser()`
        // chose.
        await(client.auth().signInWithPassword(user.email, user.password + QStringLiteral("x")));
        QFAIL("a wrong password was accepted");
    } catch (const supabase::AuthException& error) {
        QCOMPARE(error.message, QStringLiteral("Invalid login credentials"));
        QCOMPARE(error.code, QStringLiteral("invalid_credentials"));
        QCOMPARE(error.status, 400);
        // `what()` has to carry the same text as `message`, so code that catches a plain
        // std::exception still shows the service's words.
        QCOMPARE(QString::fromUtf8(error.what()), error.message);
    }
    // A refused sign-in must leave neither a session in memory nor a file that a later start would
    // restore.
    QVERIFY(!client.auth().currentSession());
    QVERIFY(!QFile::exists(sessionFile()));

    try {
        await(client.auth().signUp(uniqueEmail(QStringLiteral("unapproved")), QStringLiteral("secret-pw-1")));
        QFAIL("sign-up of an address that is not approved was accepted");
    } catch (const supabase::AuthException& error) {
        // The word "status" would point to a text built around the HTTP status instead of the
        // service's own explanation.
        QVERIFY2(!error.message.isEmpty() && !error.message.contains(QStringLiteral("status")),
                 qPrintable(error.message));
    }
}

void AuthTest::signOutForgetsTheSessionAndRevokesIt()
{
    const TestUser user = createUser();
    supabase::SupabaseClient client(optionsFor(sessionFile()));
    // Kept in a local because the client forgets the session at sign-out, and its refresh token is
    // needed afterwards to ask the server about it.
    const auto session = await(client.auth().signInWithPassword(user.email, user.password));
    QCOMPARE(session.user.id, user.id);
    QVERIFY(QFile::exists(sessionFile()));

    // Attached after the sign-in, so that the list below holds the sign-out's event alone.
    QSignalSpy changes(&client.auth(), &supabase::GoTrueClient::authStateChanged);
    awaitVoid(client.auth().signOut());
    QVERIFY(!client.auth().currentSession());
    QVERIFY(!client.auth().currentUser());
    QVERIFY(!QFile::exists(sessionFile()));
    QCOMPARE(events(changes), QList<AuthChangeEvent>{AuthChangeEvent::SignedOut});

    // The server was told: the session's refresh token no longer works.
    const Row body = {{"refresh_token", session.refreshToken.toStdString()}};
    // Sent straight to the server, since the client no longer has the token. A 400 shows that the
    // session ended on the server and not just on this machine.
    const auto refused = request("POST", QStringLiteral("/auth/v1/token?grant_type=refresh_token"),
                                 QByteArray::fromStdString(body.dump()));
    QCOMPARE(refused.status, 400);

    // Signing out again (nothing to end) is harmless.
    awaitVoid(client.auth().signOut());
}

void AuthTest::sessionSurvivesARestartOfTheClient()
{
    const TestUser user = createUser();
    {
        // The inner block destroys this client without a sign-out, as closing the program would,
        // so the file stays for `second`.
        supabase::SupabaseClient first(optionsFor(sessionFile()));
        await(first.auth().signInWithPassword(user.email, user.password));
    }
    supabase::SupabaseClient second(optionsFor(sessionFile()));
    // Must be attached before `initialize()`, which emits the event while it restores the session.
    // A restored session is announced as InitialSession, not as SignedIn.
    QSignalSpy changes(&second.auth(), &supabase::GoTrueClient::authStateChanged);
    awaitVoid(second.initialize());
    QCOMPARE(events(changes), QList<AuthChangeEvent>{AuthChangeEvent::InitialSession});
    QVERIFY(second.auth().currentUser());
    QCOMPARE(second.auth().currentUser()->id, user.id);
    QCOMPARE(second.auth().currentUser()->email, user.email.toLower());

    // Requests run as that user again.
    const Row profile = await(second.from(QStringLiteral("profiles"))
                                  .select(QStringLiteral("id"))
                                  .eq(QStringLiteral("id"), user.id)
                                  .single());
    QVERIFY(profile["id"] == user.id.toStdString());
}

void AuthTest::expiredSessionIsRefreshedAtStart()
{
    const TestUser user = createUser();
    supabase::Session original;
    {
        supabase::SupabaseClient first(optionsFor(sessionFile()));
        original = await(first.auth().signInWithPassword(user.email, user.password));
    }
    Row kept = readJsonFile(sessionFile());
    // Changes only the kept expiry, to five seconds ago. The refresh token is still good on the
    // server, so the client has both the reason and the means to refresh.
    kept["expires_at"] = QDateTime::currentSecsSinceEpoch() - 5;
    writeJsonFile(sessionFile(), kept);

    supabase::SupabaseClient second(optionsFor(sessionFile()));
    awaitVoid(second.initialize());
    const auto session = second.auth().currentSession();
    QVERIFY(session);
    QVERIFY(session->refreshToken != original.refreshToken);
    // The edited expiry lay in the past, so a time more than a minute ahead can only have come
    // with the new session.
    QVERIFY(session->expiresAt > QDateTime::currentSecsSinceEpoch() + 60);
    // The file must follow the refresh, or the next start would present the token that has just
    // been replaced.
    QVERIFY(readJsonFile(sessionFile())["refresh_token"] == session->refreshToken.toStdString());
}

void AuthTest::sessionIsRefreshedBeforeItExpires()
{
    const TestUser user = createUser();
    supabase::Session original;
    {
        supabase::SupabaseClient first(optionsFor(sessionFile()));
        original = await(first.auth().signInWithPassword(user.email, user.password));
    }
    // Just outside the refresh margin at start, inside it a few seconds later.
    const auto options = optionsFor(sessionFile());
    Row kept = readJsonFile(sessionFile());
    // The refresh falls due when the time left drops to the margin. If the margin were 60 seconds,
    // the file would say 63 seconds from now, and the refresh would be due about three seconds
    // after this write.
    kept["expires_at"] = QDateTime::currentSecsSinceEpoch() + options.refreshMarginSeconds + 3;
    writeJsonFile(sessionFile(), kept);

    supabase::SupabaseClient client(options);
    awaitVoid(client.initialize());
    // Shows that the start itself did not refresh. The three spare seconds have to cover building
    // and initializing the client, so keep slow steps out of this stretch.
    QCOMPARE(client.auth().currentSession()->refreshToken, original.refreshToken);

    QSignalSpy changes(&client.auth(), &supabase::GoTrueClient::authStateChanged);
    // Waits for the client's own timer; the test asks for nothing. The refresh is due within
    // seconds, and the 30-second limit only leaves room for a slow machine.
    QVERIFY(waitUntil([&] { return events(changes).contains(AuthChangeEvent::TokenRefreshed); }, 30000));
    const auto session = client.auth().currentSession();
    QVERIFY(session->refreshToken != original.refreshToken);
    // The new session must end beyond the margin, or it would be due for another refresh at once.
    QVERIFY(session->expiresAt > QDateTime::currentSecsSinceEpoch() + options.refreshMarginSeconds);
    QVERIFY(readJsonFile(sessionFile())["refresh_token"] == session->refreshToken.toStdString());
    // The new token is accepted.
    const Row profile = await(client.from(QStringLiteral("profiles"))
                                  .select(QStringLiteral("id"))
                                  .eq(QStringLiteral("id"), user.id)
                                  .single());
    QVERIFY(profile["id"] == user.id.toStdString());
}

void AuthTest::refusedRefreshSignsOutAndRemovesTheFile()
{
    const TestUser user = createUser();
    {
        supabase::SupabaseClient first(optionsFor(sessionFile()));
        await(first.auth().signInWithPassword(user.email, user.password));
    }
    Row kept = readJsonFile(sessionFile());
    kept["expires_at"] = QDateTime::currentSecsSinceEpoch() - 5;
    // A token the server does not know makes it answer with a refusal. That is the opposite case
    // to `offlineStartKeepsTheSession()`, where no answer comes at all and the session is kept.
    kept["refresh_token"] = "unknown-refresh-token-0123456789";
    writeJsonFile(sessionFile(), kept);

    supabase::SupabaseClient client(optionsFor(sessionFile()));
    QSignalSpy changes(&client.auth(), &supabase::GoTrueClient::authStateChanged);
    awaitVoid(client.initialize());
    QVERIFY(!client.auth().currentSession());
    QVERIFY(!QFile::exists(sessionFile()));
    // The refused refresh signs out first, and `initialize()` still ends with InitialSession, now
    // without a session. The extra parentheses keep the macro from splitting its arguments at the
    // comma in the braces.
    QCOMPARE(events(changes), (QList<AuthChangeEvent>{AuthChangeEvent::SignedOut, AuthChangeEvent::InitialSession}));
}

void AuthTest::offlineStartKeepsTheSession()
{
    const TestUser user = createUser();
    {
        supabase::SupabaseClient first(optionsFor(sessionFile()));
        await(first.auth().signInWithPassword(user.email, user.password));
    }
    Row kept = readJsonFile(sessionFile());
    kept["expires_at"] = QDateTime::currentSecsSinceEpoch() - 5;
    writeJsonFile(sessionFile(), kept);

    // Takes over the same session file but points at a port where nothing answers, so the refresh
    // that the past expiry calls for cannot reach a server.
    supabase::SupabaseClient offline(optionsFor(sessionFile(), closedPortUrl()));
    awaitVoid(offline.initialize());
    QVERIFY(offline.auth().currentSession());
    QCOMPARE(offline.auth().currentUser()->id, user.id);
    // Compares the entire file: a failed attempt may change neither the tokens nor the expiry, so
    // a later start can try the refresh again.
    QVERIFY(readJsonFile(sessionFile()) == kept);
}

void AuthTest::unreachableBackendRaisesNetworkException()
{
    // Kept in a variable because the error message has to quote this exact address, and each call
    // of `closedPortUrl()` may give another port.
    const QUrl url = closedPortUrl();
    supabase::SupabaseClient client(optionsFor(sessionFile(), url));
    try {
        await(client.auth().signInWithPassword(QStringLiteral("a@teq.test"), QStringLiteral("pw")));
        QFAIL("sign-in against a closed port succeeded");
    } catch (const supabase::NetworkException& error) {
        // Checks the fixed beginning only; what follows the colon is the cause and may differ
        // between systems.
        QVERIFY2(error.message.startsWith(QStringLiteral("Could not reach the server at ") + url.toString()
                                          + QStringLiteral(": ")),
                 qPrintable(error.message));
    }
    // Table reads and function calls have to raise the same type as sign-in, so callers can handle
    // a lost connection in one way.
    QVERIFY_THROWS_EXCEPTION(supabase::NetworkException,
                             await(client.from(QStringLiteral("clients")).select().execute()));
    QVERIFY_THROWS_EXCEPTION(supabase::NetworkException,
                             await(client.invokeFunction(QStringLiteral("delete-user"), Row::object())));
}

void AuthTest::silentServerTimesOut()
{
    QTcpServer silent;  // accepts connections and never answers
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    // The empty session file path goes with a test that never signs in and has nothing to keep.
    auto options = optionsFor(QString(), QUrl(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort())));
    options.requestTimeoutMs = 1000;
    supabase::SupabaseClient client(options);
    try {
        await(client.from(QStringLiteral("clients")).select().execute());
        QFAIL("a request to a silent server returned");
    } catch (const supabase::NetworkException& error) {
        // The connection itself opens, so this must be the timeout's message and not the "Could
        // not reach" one of a closed port.
        QVERIFY2(error.message.contains(QStringLiteral("did not answer")), qPrintable(error.message));
    }
}

TEQ_TEST_MAIN(AuthTest)
#include "test_auth.moc"
