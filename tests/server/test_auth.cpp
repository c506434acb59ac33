// The account service (/auth/v1) over real HTTP: sign-up, password and refresh grants,
// logout, the current user, admin delete, and both error shapes.

#include "server_test_client.h"
#include "test_main.h"

#include <QtTest/QtTest>

using namespace teq::test;

namespace {

// Sent where a test reads the error body: with it a refusal carries a string in "code" and its
// text in "message". errorShapeFollowsVersionHeader pins down both shapes.
const QList<QPair<QByteArray, QByteArray>> kCurrentVersion = {{"X-Supabase-Api-Version", "2024-01-01"}};

// Returns the answer unchecked, so the same helper serves the accepted and the refused sign-ups.
// An omitted data argument still sends an empty object under "data", and no access token is
// passed, as the caller has no account yet.
HttpResult signUp(const QString& email, const QString& password, Json data = Json::object())
{
    return request("POST", "/auth/v1/signup",
                   jsonBody({{"email", email.toStdString()}, {"password", password.toStdString()}, {"data", data}}), {},
                   kCurrentVersion);
}

// A missing key or a value that is not a string gives an empty string, so a malformed answer fails
// in a comparison instead of throwing out of the test. The contains check has to come first:
// operator[] on a const Json must not be used with an absent key.
std::string str(const Json& json, const char* key)
{
    return json.contains(key) && json[key].is_string() ? json[key].get<std::string>() : std::string();
}

}  // namespace

// Qt Test runs the private slots in the order they are declared. The class has no fields, and each
// slot arranges the accounts it needs for itself, so a slot can be run alone or moved. A slot
// ending in _data only fills a table; the slot of the same name without the suffix then runs once
// per row and picks the values up with QFETCH.
class AuthTest : public QObject {
    Q_OBJECT

private slots:
    void signUpReturnsSession()
    {
        const QString email = uniqueEmail(QStringLiteral("Signup"));
        // The approval is given to the lower-case form while the sign-up sends the address just as
        // uniqueEmail made it. The user in the answer must then carry the lower-case form.
        approveEmail(email.toLower());
        const auto result = signUp(email, QStringLiteral("secret-1"), {{"username", "ann_1"}});
        QCOMPARE(result.status, 200);
        Json session = result.json();
        QCOMPARE(str(session, "token_type"), std::string("bearer"));
        QCOMPARE(session["expires_in"].get<int>(), 3600);
        QVERIFY(!str(session, "refresh_token").empty());
        Json user = session["user"];
        QCOMPARE(str(user, "email"), email.toLower().toStdString());
        QCOMPARE(user["user_metadata"]["username"], Json("ann_1"));
        // Only the presence of the field is checked: a new account counts as confirmed at once,
        // with no mail step in between.
        QVERIFY(user.contains("email_confirmed_at"));

        // The claims are read out of the access token and compared with the JSON around it, since
        // clients use both and the two must describe the same user and the same expiry.
        Json claims = jwtClaims(QString::fromStdString(str(session, "access_token")));
        QCOMPARE(claims["sub"], user["id"]);
        QCOMPARE(claims["role"], Json("authenticated"));
        QCOMPARE(claims["aud"], Json("authenticated"));
        // The lifetime is a difference of two claims, so it does not depend on the clock of the
        // test: a token issued at 1000 must expire at 4600, which agrees with expires_in above.
        QCOMPARE(claims["exp"].get<long long>() - claims["iat"].get<long long>(), 3600LL);
        QVERIFY(claims["session_id"].is_string());
        QCOMPARE(session["expires_at"], claims["exp"]);
    }

    // Each row breaks a single rule and keeps the other value acceptable, so the expected code can
    // only come from that rule.
    void signUpRefusals_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        // Five characters are weak and give 422, whereas the empty password in the next row is an
        // invalid request and gives 400. The two must not be merged into one length check.
        QTest::newRow("short password") << uniqueEmail() << "12345" << 422 << "weak_password";
        QTest::newRow("empty password") << uniqueEmail() << "" << 400 << "validation_failed";
        // 73 characters are one more than the limit in the row's name, so a comparison that is off
        // by one shows here.
        QTest::newRow("password over 72")
            << uniqueEmail() << QString(73, QLatin1Char('x')) << 400 << "validation_failed";
        QTest::newRow("not an address") << "not-an-address"
                                        << "secret-1" << 400 << "validation_failed";
        QTest::newRow("no address") << ""
                                    << "secret-1" << 400 << "validation_failed";
    }

    void signUpRefusals()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(int, status);
        QFETCH(QString, code);
        // Without the approval a well-formed address could be refused for being unapproved, and
        // the password rows would test the wrong rule. The two malformed addresses have no @ and
        // skip this step.
        if (email.contains(QLatin1Char('@'))) approveEmail(email);
        const auto result = signUp(email, password);
        QCOMPARE(result.status, status);
        QCOMPARE(result.json()["code"], Json(code.toStdString()));
        // The same code must be in the header and in the body, so a client can tell the refusals
        // apart without parsing JSON.
        QCOMPARE(result.header("x-sb-error-code"), code.toUtf8());
        // The list of reasons is checked only for the weak password row. It must hold "length" and
        // nothing else.
        if (code == QLatin1String("weak_password"))
            QCOMPARE(result.json()["weak_password"]["reasons"], Json::array({"length"}));
    }

    void signUpTwiceIsRefused()
    {
        const TestUser user = createUser();
        // Upper case and a different password: the address alone decides that the account exists,
        // and letter case does not make it a new one.
        const auto again = signUp(user.email.toUpper(), QStringLiteral("another-1"));
        QCOMPARE(again.status, 422);
        QCOMPARE(again.json()["code"], Json("user_already_exists"));
        QCOMPARE(again.json()["message"], Json("User already registered"));
    }

    void signUpOfUnapprovedAddressIsRefused()
    {
        // The rule under test rests on this table. Without it there is nothing to refuse the
        // sign-up, so the test is skipped and not failed.
        if (!tableExists(QStringLiteral("approved_emails"))) QSKIP("approved_emails is not in the schema yet");
        const QString email = uniqueEmail(QStringLiteral("stranger"));
        const auto result = signUp(email, QStringLiteral("secret-1"), {{"username", "stranger"}});
        QCOMPARE(result.status, 500);
        QCOMPARE(result.json()["code"], Json("unexpected_failure"));
        QCOMPARE(result.json()["message"], Json("Database error saving new user"));
        // The refused sign-up must leave no account behind: the same address and password cannot
        // sign in afterwards.
        QCOMPARE(passwordSignIn(email, QStringLiteral("secret-1")).status, 400);
    }

    // Whether an address is taken must not show to someone who may not sign up with it.
    void approvalIsCheckedBeforeTheAddressIsTaken()
    {
        if (!tableExists(QStringLiteral("approved_emails"))) QSKIP("approved_emails is not in the schema yet");
        const TestUser user = createUser();
        // The address becomes part of a query string, so characters with a meaning there must be
        // escaped; the @, for example, is sent as %40.
        const QString email = QString::fromUtf8(QUrl::toPercentEncoding(user.email));
        // Takes the approval away while the account stays. A 204 is required here, because with
        // the approval still in place the next sign-up would be answered as in
        // signUpTwiceIsRefused.
        QCOMPARE(serviceRequest("DELETE", "/rest/v1/approved_emails?email=eq." + email).status, 204);
        const auto again = signUp(user.email, QStringLiteral("another-1"));
        // The same status and message as for a stranger's address. A 422 with user_already_exists
        // would reveal that the account is there.
        QCOMPARE(again.status, 500);
        QCOMPARE(again.json()["message"], Json("Database error saving new user"));
    }

    void passwordGrant()
    {
        const TestUser user = createUser();
        // Signs in with the address in upper case, so the lookup must ignore case just as sign-up
        // does.
        const auto result = passwordSignIn(user.email.toUpper(), user.password);
        QCOMPARE(result.status, 200);
        Json session = result.json();
        QCOMPARE(session["user"]["id"], Json(user.id.toStdString()));
        // The key must be present and hold null. Testing for null alone would prove nothing, since
        // operator[] on a Json that is not const adds a missing key with a null value.
        QVERIFY(session.contains("weak_password") && session["weak_password"].is_null());
        QVERIFY(session["user"].contains("last_sign_in_at"));
        // Each sign-in opens a session of its own, so its refresh token must differ from the one
        // createUser brought back.
        QVERIFY(str(session, "refresh_token") != user.refreshToken.toStdString());
    }

    // Both rows lead to one and the same expected answer, which is why the table has no column for
    // it.
    void passwordGrantRefusals_data()
    {
        QTest::addColumn<bool>("knownEmail");
        QTest::addColumn<QString>("password");
        QTest::newRow("wrong password") << true << "wrong-password";
        QTest::newRow("unknown address") << false << "whatever-1";
    }

    void passwordGrantRefusals()
    {
        QFETCH(bool, knownEmail);
        QFETCH(QString, password);
        const QString email = knownEmail ? createUser().email : uniqueEmail(QStringLiteral("nobody"));
        const auto result = passwordSignIn(email, password);
        QCOMPARE(result.status, 400);
        // Compares the whole body, so an extra field fails too. A wrong password and an unknown
        // address must look alike, or the answer would tell whether an account exists.
        QCOMPARE(result.json(), Json({{"code", "invalid_credentials"}, {"message", "Invalid login credentials"}}));
    }

    // Makes the same failing sign-in twice. The last argument decides whether the version header
    // is sent, and the shape of the error must follow it.
    void errorShapeFollowsVersionHeader()
    {
        const auto current = passwordSignIn(uniqueEmail(), QStringLiteral("whatever-1"), true);
        QCOMPARE(current.header("X-Supabase-Api-Version"), QByteArray("2024-01-01"));
        QCOMPARE(current.json()["code"], Json("invalid_credentials"));

        const auto legacy = passwordSignIn(uniqueEmail(), QStringLiteral("whatever-1"), false);
        QCOMPARE(legacy.status, 400);
        QVERIFY(legacy.header("X-Supabase-Api-Version").isEmpty());
        QCOMPARE(legacy.header("x-sb-error-code"), QByteArray("invalid_credentials"));
        Json body = legacy.json();
        // In the older shape "code" is the HTTP status as a number, the string code moves to
        // "error_code" and the text to "msg". The header x-sb-error-code is the same for both.
        QCOMPARE(body["code"], Json(400));
        QCOMPARE(body["error_code"], Json("invalid_credentials"));
        QCOMPARE(body["msg"], Json("Invalid login credentials"));
    }

    void refreshRefusals()
    {
        // Long enough to be accepted as a token and looked up, so the refusal says that it was not
        // found. The three letters below fail validation instead.
        const auto unknown = refresh(QStringLiteral("abcdefghijklmnopqrstuvwxyz"));
        QCOMPARE(unknown.status, 400);
        QCOMPARE(unknown.json()["code"], Json("refresh_token_not_found"));

        const auto tooShort = refresh(QStringLiteral("abc"));
        QCOMPARE(tooShort.json()["code"], Json("validation_failed"));

        // A missing token is answered in the form OAuth 2.0 uses, with "error" and
        // "error_description", and in neither of the two shapes above.
        const auto missing = request("POST", "/auth/v1/token?grant_type=refresh_token", jsonBody(Json::object()));
        QCOMPARE(missing.status, 400);
        QCOMPARE(missing.json(), Json({{"error", "invalid_request"}, {"error_description", "refresh_token required"}}));
    }

    void logoutScopes()
    {
        // createUser brings the first session and the sign-in after it the second, so the local
        // logout has another session that it must leave alone.
        const TestUser user = createUser();
        Json second = passwordSignIn(user.email, user.password).json();
        const QString secondAccess = QString::fromStdString(str(second, "access_token"));
        const QString secondRefresh = QString::fromStdString(str(second, "refresh_token"));

        // local: only the caller's session ends.
        QCOMPARE(request("POST", "/auth/v1/logout?scope=local", {}, user.accessToken).status, 204);
        QCOMPARE(refresh(user.refreshToken).json()["code"], Json("refresh_token_not_found"));
        // The access token is far from its expiry and its signature is still good. The refusal
        // shows that the server also looks up whether the session behind the token exists.
        QCOMPARE(request("GET", "/auth/v1/user", {}, user.accessToken, kCurrentVersion).json()["code"],
                 Json("session_not_found"));
        QCOMPARE(request("GET", "/auth/v1/user", {}, secondAccess).status, 200);

        // global (the default): every session of the user ends.
        Json third = passwordSignIn(user.email, user.password).json();
        QCOMPARE(request("POST", "/auth/v1/logout", {}, secondAccess).status, 204);
        QCOMPARE(refresh(secondRefresh).status, 400);
        QCOMPARE(refresh(QString::fromStdString(str(third, "refresh_token"))).status, 400);

        // An unknown scope is an error and does not fall back to the default. The token used here
        // belongs to a session that has already ended, and the expected answer is still 400.
        QCOMPARE(request("POST", "/auth/v1/logout?scope=sideways", {}, secondAccess).status, 400);
    }

    void currentUser()
    {
        const TestUser user = createUser(1, QStringLiteral("carol"));
        const auto result = request("GET", "/auth/v1/user", {}, user.accessToken);
        QCOMPARE(result.status, 200);
        Json body = result.json();
        QCOMPARE(body["id"], Json(user.id.toStdString()));
        QCOMPARE(body["email"], Json(user.email.toLower().toStdString()));
        QCOMPARE(body["user_metadata"]["username"], Json("carol"));
        QCOMPARE(body["app_metadata"]["provider"], Json("email"));

        // The headers are spelled out so that the api key goes alone, without a bearer token. The
        // key by itself does not stand for a user, hence 401.
        const auto noBearer =
            rawRequest("GET", "/auth/v1/user", {},
                       {{"apikey", server().anonKey.toUtf8()}, {"X-Supabase-Api-Version", "2024-01-01"}});
        QCOMPARE(noBearer.status, 401);
        QCOMPARE(noBearer.json()["code"], Json("no_authorization"));

        QString tampered = user.accessToken;
        // An A becomes B and anything else becomes A, so the character is sure to change. The last
        // character is left alone because in base64url it can hold unused bits, and a change there
        // might decode to the same signature.
        tampered[tampered.size() - 2] =
            tampered[tampered.size() - 2] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
        const auto badJwt = request("GET", "/auth/v1/user", {}, tampered, kCurrentVersion);
        QCOMPARE(badJwt.status, 403);
        QCOMPARE(badJwt.json()["code"], Json("bad_jwt"));
    }

    void adminDeleteNeedsServiceRole()
    {
        const TestUser user = createUser();
        const TestUser other = createUser();
        const QString path = "/auth/v1/admin/users/" + user.id;
        // The refused call comes first. Had it deleted the account all the same, the service call
        // below would get 404 and not 200.
        const auto asUser = request("DELETE", path, {}, other.accessToken, kCurrentVersion);
        QCOMPARE(asUser.status, 403);
        QCOMPARE(asUser.json()["code"], Json("not_admin"));

        const auto asService = serviceRequest("DELETE", path);
        QCOMPARE(asService.status, 200);
        QCOMPARE(asService.json(), Json::object());
        QCOMPARE(passwordSignIn(user.email, user.password).status, 400);
        // Deleting the same user again finds nothing, so the call reports 404 and not a second
        // success.
        QCOMPARE(serviceRequest("DELETE", path).status, 404);
    }
};

TEQ_TEST_MAIN(AuthTest)
#include "test_auth.moc"
