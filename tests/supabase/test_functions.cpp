// Server functions against the test server: delete-user with the session's token, and errors.

#include "supabase/supabase_client.h"
#include "test_server.h"
#include "test_main.h"

#include <QtTest/QTest>

using namespace teq::test;
using supabase::Row;

namespace {

// Inside the body the local variable hides the function of the same name. No session file is set
// here, because these tests need a session only while their client lives.
supabase::ClientOptions options()
{
    supabase::ClientOptions options;
    options.url = server().url;
    options.anonKey = server().anonKey;
    return options;
}

}  // namespace

class FunctionsTest : public QObject {
    Q_OBJECT
private slots:
    void deleteUserRemovesTheCallersAccount();
    void failuresCarryStatusAndBody();
};

void FunctionsTest::deleteUserRemovesTheCallersAccount()
{
    const TestUser user = createUser();
    supabase::SupabaseClient client(options());
    // Has to come first: the function learns who is calling from the session's token, and without
    // one it refuses, as `failuresCarryStatusAndBody()` shows.
    await(client.auth().signInWithPassword(user.email, user.password));

    const supabase::FunctionResponse response =
        await(client.invokeFunction(QStringLiteral("delete-user"), Row{{"user_id", user.id.toStdString()}}));
    QCOMPARE(response.status, 200);
    QVERIFY(!response.body.is_null());

    // The account is gone by now, yet signing out must still complete without an exception.
    awaitVoid(client.auth().signOut());
    try {
        await(client.auth().signInWithPassword(user.email, user.password));
        QFAIL("the deleted account can still sign in");
    } catch (const supabase::AuthException& error) {
        // A deleted account gets the same answer as a wrong password.
        QCOMPARE(error.message, QStringLiteral("Invalid login credentials"));
    }
}

void FunctionsTest::failuresCarryStatusAndBody()
{
    const TestUser user = createUser();
    const TestUser other = createUser();
    supabase::SupabaseClient client(options());

    // Signed out: only the anonymous key goes along, which identifies nobody.
    try {
        await(client.invokeFunction(QStringLiteral("delete-user"), Row{{"user_id", user.id.toStdString()}}));
        QFAIL("delete-user without a session succeeded");
    } catch (const supabase::FunctionsException& error) {
        QVERIFY2(error.status >= 400 && error.status < 500, qPrintable(error.message));
        QVERIFY(!error.body.is_null());
        // The status must also appear in the text, so that a log of the message alone still tells
        // a 401 from a 404.
        QVERIFY(error.message.contains(QString::number(error.status)));
    }

    // Someone else's account is not the caller's to delete.
    await(client.auth().signInWithPassword(user.email, user.password));
    // The same call succeeds with the caller's own id, so the refusal here comes from the id
    // belonging to `other`.
    QVERIFY_THROWS_EXCEPTION(
        supabase::FunctionsException,
        await(client.invokeFunction(QStringLiteral("delete-user"), Row{{"user_id", other.id.toStdString()}})));
    // Asks the server apart from the client under test: an error answer alone would not prove that
    // the other profile is still there.
    const auto stillThere = serviceRequest("GET", QStringLiteral("/rest/v1/profiles?select=id&id=eq.") + other.id);
    QCOMPARE(stillThere.json().size(), size_t(1));

    try {
        await(client.invokeFunction(QStringLiteral("no-such-function"), Row::object()));
        QFAIL("an unknown function answered 2xx");
    } catch (const supabase::FunctionsException& error) {
        // An unknown name raises the same exception type as a refusal, so the status is what tells
        // the two apart.
        QCOMPARE(error.status, 404);
    }
}

TEQ_TEST_MAIN(FunctionsTest)
#include "test_functions.moc"
