// Sign-in: a refusal shows the account service's own message and gives the button back; success
// opens the dashboard as the whole history.

#include "screen_fixture.h"
#include "pages/dashboard_page.h"
#include "pages/login_page.h"
#include "test_main.h"

using namespace teq;
using namespace teq::test;

// Drives a fresh LoginPage through its named child widgets, with real requests to the account
// service. Qt Test runs init() before each test, so page always points at a new screen. Each test
// creates its own user, fills the fields and clicks, then waits for the outcome before checking
// navigation and session.
class LoginPageTest : public QObject {
    Q_OBJECT

    LoginPage* page = nullptr;

    QPushButton* loginButton() const { return page->findChild<QPushButton*>("loginButton"); }

private slots:
    void init()
    {
        // The success test ends signed in, so a leftover session has to go before the next page is
        // built.
        signOutIfSignedIn();
        page = showScreen(new LoginPage);
    }

    void wrongPasswordShowsTheServiceMessageAndEnablesLoginAgain()
    {
        const TestUser user = createUser();
        // What the account service itself answers for these credentials.
        const nlohmann::ordered_json body = {{"email", toStd(user.email)}, {"password", "not-the-password"}};
        const auto refusal =
            request("POST", "/auth/v1/token?grant_type=password", QByteArray::fromStdString(body.dump()));
        QCOMPARE(refusal.status, 400);
        const auto json = refusal.json();
        // "msg" wins over "message"; with neither, the result is empty and the next check stops
        // the test.
        const QString serviceMessage = fromStd(json.value("msg", json.value("message", std::string())));
        QVERIFY(!serviceMessage.isEmpty());

        typeInto(fieldOf(page, "emailField"), user.email);
        typeInto(fieldOf(page, "passwordField"), "not-the-password");
        click(loginButton());
        // Checked without a wait: the button must already be disabled while the request is
        // pending.
        QVERIFY(!loginButton()->isEnabled());

        QVERIFY2(waitForNotice("errorNotice", serviceMessage), qPrintable(noticeText("errorNotice")));
        saveScreenshot(QStringLiteral("sign_in_error_notice"));
        QVERIFY(waitUntil([&] { return loginButton()->isEnabled(); }));
        QCOMPARE(fieldOf(page, "emailField")->text(), user.email);
        QCOMPARE(navigator().top(), page);
        QVERIFY(!teq::supabase().auth().currentSession());
    }

    void rightPasswordOpensTheDashboardAlone()
    {
        const TestUser user = createUser();
        typeInto(fieldOf(page, "emailField"), user.email);
        typeInto(fieldOf(page, "passwordField"), user.password);
        click(loginButton());

        QVERIFY(waitForTop<DashboardPage>());
        // Depth 1 means the dashboard replaced the login page instead of being stacked on it.
        QCOMPARE(navigator().depth(), 1);
        QCOMPARE(teq::supabase().auth().currentUser()->id, user.id);
    }
};

TEQ_TEST_MAIN(LoginPageTest)
#include "test_login_page.moc"
