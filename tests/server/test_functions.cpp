// The delete-user server function: only the caller's own account, JSON answers throughout.

#include "server_test_client.h"
#include "test_main.h"

#include <QtTest/QtTest>

using namespace teq::test;

namespace {

// An empty bearer leaves the Authorization header out altogether, while the apikey header is sent
// either way. The user id travels in the body, apart from the token, so a test can name an account
// that is not the caller's.
HttpResult deleteUser(const QString& bearer, const QString& userId)
{
    QList<QPair<QByteArray, QByteArray>> headers = {{"apikey", server().anonKey.toUtf8()}};
    if (!bearer.isEmpty()) headers.append(qMakePair(QByteArray("Authorization"), "Bearer " + bearer.toUtf8()));
    return rawRequest("POST", "/functions/v1/delete-user", jsonBody({{"user_id", userId.toStdString()}}), headers);
}

// A failing macro returns from this helper only. The calling test is marked as failed but carries
// on with its next line.
void verifyJsonError(const HttpResult& result, int status)
{
    QCOMPARE(result.status, status);
    QVERIFY(result.header("Content-Type").startsWith("application/json"));
    QVERIFY2(result.json().is_object(), result.body.constData());
}

}  // namespace

class FunctionsTest : public QObject {
    Q_OBJECT

private slots:
    void deletesOwnAccount()
    {
        const TestUser user = createUser();
        const auto result = deleteUser(user.accessToken, user.id);
        QCOMPARE(result.status, 200);
        QCOMPARE(result.json(), Json({{"success", true}}));
        QVERIFY(result.header("Content-Type").startsWith("application/json"));

        // The account and its sessions must both be gone: the password no longer signs in, and the
        // refresh token issued before the deletion is unknown.
        QCOMPARE(passwordSignIn(user.email, user.password).json()["code"], Json("invalid_credentials"));
        QCOMPARE(refresh(user.refreshToken).json()["code"], Json("refresh_token_not_found"));
        // The profiles table is optional here. Where it exists, an empty array shows that no row
        // with the user's id was left behind.
        if (tableExists(QStringLiteral("profiles")))
            QCOMPARE(serviceRequest("GET", "/rest/v1/profiles?id=eq." + user.id).json(), Json::array());
    }

    void refusesSomeoneElsesAccount()
    {
        const TestUser caller = createUser();
        const TestUser victim = createUser();
        // The token is valid, so the answer is 403 and not the 401 given to callers without a user
        // token.
        verifyJsonError(deleteUser(caller.accessToken, victim.id), 403);
        // Both sign-ins must still work, since a refused call may delete neither the named account
        // nor the caller's own.
        QCOMPARE(passwordSignIn(victim.email, victim.password).status, 200);
        QCOMPARE(passwordSignIn(caller.email, caller.password).status, 200);
    }

    void refusesCallersWithoutUserToken_data()
    {
        QTest::addColumn<QString>("bearer");
        QTest::newRow("no token") << QString();
        // The anon key is accepted as an apikey but stands for no user, so as a bearer it must get
        // 401.
        QTest::newRow("anon key") << server().anonKey;
        QTest::newRow("garbage") << QStringLiteral("not.a.jwt");
    }

    void refusesCallersWithoutUserToken()
    {
        QFETCH(QString, bearer);
        const TestUser victim = createUser();
        verifyJsonError(deleteUser(bearer, victim.id), 401);
        QCOMPARE(passwordSignIn(victim.email, victim.password).status, 200);
    }

    void refusesTheTokenOfAnEndedSession_data()
    {
        QTest::addColumn<QString>("scope");
        QTest::newRow("global sign-out") << QStringLiteral("global");
        QTest::newRow("local sign-out") << QStringLiteral("local");
    }

    void refusesTheTokenOfAnEndedSession()
    {
        QFETCH(QString, scope);
        const TestUser user = createUser();
        QCOMPARE(request("POST", "/auth/v1/logout?scope=" + scope, {}, user.accessToken).status, 204);
        // Confirms that the auth service itself sees the session as ended, so the 401 below can be
        // put down to that.
        QCOMPARE(request("GET", "/auth/v1/user", {}, user.accessToken, {{"X-Supabase-Api-Version", "2024-01-01"}})
                     .json()["code"],
                 Json("session_not_found"));
        verifyJsonError(deleteUser(user.accessToken, user.id), 401);
        // Signing out ends a session, not the account, so the password still opens a new one.
        QCOMPARE(passwordSignIn(user.email, user.password).status, 200);
    }

    void unknownFunctionIsJson404()
    {
        const TestUser user = createUser();
        const auto result = rawRequest("POST", "/functions/v1/no-such-function", jsonBody(Json::object()),
                                       {{"Authorization", "Bearer " + user.accessToken.toUtf8()}});
        verifyJsonError(result, 404);
    }
};

TEQ_TEST_MAIN(FunctionsTest)
#include "test_functions.moc"
