// Account management from the profile: log-out (Cancel keeps everything) and deleting one's own
// account through "delete-user", with its debug lines and never the access token.

#include "screen_fixture.h"
#include "myWidgets/account_management_popup.h"
#include "myWidgets/confirm_dialog.h"
#include "pages/login_page.h"
#include "pages/profile_screen.h"
#include "pages/register_page.h"
#include "utils/debug_log.h"
#include "test_main.h"

using namespace teq;
using namespace teq::test;

// Drives the account popup of the profile screen by clicks and checks the outcome in the
// interface, the session and the server. init gives each test a new signed-in user and a visible
// screen, and openPopup leads to the popup. From there a confirmation dialog either is cancelled,
// which leaves popup and session in place, or is confirmed, which ends in the state that
// leftTheAccount checks.
class ProfileAccountTest : public QObject {
    Q_OBJECT

    TestUser user;
    // Replaced by init before each test; the tests use it only as a borrowed pointer and don't
    // delete it.
    ProfileScreen* screen = nullptr;

    // The result can be null when the dialog doesn't appear, so each caller verifies it before
    // touching its children.
    AccountManagementPopup* openPopup()
    {
        // Lets pending events run before the click.
        QTest::qWait(0);
        clickChild(screen, "manageAccountButton");
        return waitForDialog<AccountManagementPopup>("Account Management");
    }

    // Leaving the account lands on sign-in as the whole history: no way back to the profile,
    // nor to a splash screen whose redirect would never run again.
    static void leftTheAccount()
    {
        // Session and page are awaited together, so the order in which the two change doesn't
        // matter. The cast gives null while another page is on top.
        QVERIFY(waitUntil([] {
            return !teq::supabase().auth().currentSession() && qobject_cast<LoginPage*>(navigator().top()) != nullptr;
        }));
        QCOMPARE(navigator().depth(), 1);
        auto* signIn = qobject_cast<LoginPage*>(navigator().top());
        // The page can be on top of the navigator before it is shown.
        QVERIFY(waitUntil([&] { return signIn->isVisible(); }));
        // isHidden looks at the button's own state; !isVisible would also hold if merely a parent
        // were not shown.
        QVERIFY(signIn->backButton()->isHidden());
    }

private slots:
    // Qt Test runs this before every test function. A new user each time means that a deleted or
    // logged-out account can't affect the next test.
    void init()
    {
        user = createUser(1, "leaver");
        signIn(user);
        screen = showScreen(new ProfileScreen);
        QVERIFY(waitUntil([&] { return screen->findChild<QLabel*>("usernameText")->isVisible(); }));
    }

    void popupShowsTheAccount()
    {
        AccountManagementPopup* popup = openPopup();
        QVERIFY(popup);
        QCOMPARE(popup->findChild<QLabel*>("accountEmail")->text(), "Email: " + user.email);
        click(popup->findChild<QPushButton*>("closeButton"));
        QVERIFY(waitUntil([] { return !openDialogOf<AccountManagementPopup>(); }));
        QCOMPARE(navigator().top(), screen);
    }

    void cancelledLogOutKeepsEverything()
    {
        AccountManagementPopup* popup = openPopup();
        QVERIFY(popup);
        click(popup->findChild<QPushButton*>("logOutButton"));
        auto* confirmation = waitForDialog<ConfirmDialog>("Confirm Log Out");
        QVERIFY(confirmation);
        QCOMPARE(confirmation->findChild<QLabel*>("dialogText")->text(), QString("Are you sure you want to log out?"));
        QCOMPARE(shownText(confirmation->confirmButton()->text()), QString("Log Out"));
        click(confirmation->cancelButton());
        QVERIFY(waitUntil([] { return !openDialogOf<ConfirmDialog>(); }));
        // Cancel closes just the confirmation; the popup beneath it has to stay open.
        QVERIFY(popup->isVisible());
        QVERIFY(teq::supabase().auth().currentSession());
        QCOMPARE(navigator().top(), screen);
    }

    void logOutLeavesTheAccount()
    {
        AccountManagementPopup* popup = openPopup();
        QVERIFY(popup);
        click(popup->findChild<QPushButton*>("logOutButton"));
        auto* confirmation = waitForDialog<ConfirmDialog>("Confirm Log Out");
        QVERIFY(confirmation);
        click(confirmation->confirmButton());
        // The last step, so a failure inside the helper needs no further check here.
        leftTheAccount();
    }

    void deletingTheAccountRemovesItAndLogsNoToken()
    {
        // Copied up front, because the session is gone once the account is deleted.
        const QString accessToken = teq::supabase().auth().currentSession()->accessToken;
        // Drops lines logged during sign-in or by earlier tests, so the checks below see only what
        // the deletion writes.
        clearDebugLogLines();
        AccountManagementPopup* popup = openPopup();
        QVERIFY(popup);
        click(popup->findChild<QPushButton*>("deleteAccountButton"));
        auto* confirmation = waitForDialog<ConfirmDialog>("Confirm Account Deletion");
        QVERIFY(confirmation);
        QCOMPARE(confirmation->findChild<QLabel*>("dialogText")->text(),
                 QString("Are you sure you want to delete your account? This action cannot be undone."));
        QCOMPARE(shownText(confirmation->confirmButton()->text()), QString("Delete Account"));
        click(confirmation->confirmButton());

        leftTheAccount();
        // A failed QVERIFY in the helper returns only from the helper; without this line the test
        // would carry on from a wrong state.
        if (QTest::currentTestFailed()) return;
        const QStringList lines = debugLogLines();
        QVERIFY2(lines.contains("User ID: " + user.id), qPrintable(lines.join('\n')));
        QVERIFY(lines.contains("User deleted successfully"));
        for (const QString& line : lines) QVERIFY2(!line.contains(accessToken), qPrintable(line));
        QVERIFY(serviceRows("profiles", "select=id&id=eq." + user.id).empty());
        const nlohmann::ordered_json body = {{"email", toStd(user.email)}, {"password", toStd(user.password)}};
        // The old credentials must be refused too, which shows that the login itself is gone and
        // not just the profile row.
        QCOMPARE(request("POST", "/auth/v1/token?grant_type=password", QByteArray::fromStdString(body.dump())).status,
                 400);
    }

    void cancelledDeletionKeepsTheAccount()
    {
        AccountManagementPopup* popup = openPopup();
        QVERIFY(popup);
        click(popup->findChild<QPushButton*>("deleteAccountButton"));
        auto* confirmation = waitForDialog<ConfirmDialog>("Confirm Account Deletion");
        QVERIFY(confirmation);
        click(confirmation->cancelButton());
        QVERIFY(waitUntil([] { return !openDialogOf<ConfirmDialog>(); }));
        QVERIFY(popup->isVisible());
        QVERIFY(teq::supabase().auth().currentSession());
        // The same query has to come back empty after a real deletion, so the two tests back each
        // other up. size_t(1) matches the type of size(), as QCOMPARE wants equal types.
        QCOMPARE(serviceRows("profiles", "select=id&id=eq." + user.id).size(), size_t(1));
    }
};

TEQ_TEST_MAIN(ProfileAccountTest)
#include "test_profile_account.moc"
