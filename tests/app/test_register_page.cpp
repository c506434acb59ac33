// Registration: every validator at its boundary, the approved-address check and its dialog, and
// the way to the sign-in screen.

#include "screen_fixture.h"
#include "myWidgets/confirm_dialog.h"
#include "pages/login_page.h"
#include "pages/register_page.h"
#include "test_main.h"

using namespace teq;
using namespace teq::test;

// Fills in the registration page while signed out and checks where each attempt stops: at a
// field's validator, at the approved-address check with its dialog, or on the sign-in screen
// pushed over the page. init gives each test function a new page, and the tests go through fillIn
// and pressRegister. The validator test takes its input from a table of rows and looks at one
// field per row, while the address tests use a valid password and username so that the press gets
// past the validators.
class RegisterPageTest : public QObject {
    Q_OBJECT

    RegisterPage* page = nullptr;

    void fillIn(const QString& email, const QString& password, const QString& username)
    {
        typeInto(fieldOf(page, "emailField"), email);
        typeInto(fieldOf(page, "passwordField"), password);
        typeInto(fieldOf(page, "usernameField"), username);
    }

    void pressRegister() { clickChild(page, "registerButton"); }

private slots:
    void init()
    {
        // Two tests assert that no session exists after a refusal, so one left from before has to
        // go first.
        signOutIfSignedIn();
        page = showScreen(new RegisterPage);
    }

    void validatorMessagesAtTheirBoundaries_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("message");  // empty: the field passes

        // Each row leaves another field failing, so that nothing reaches the backend.
        const QString usernameRule = "3-24 long with alphanumeric or underscore";
        QTest::newRow("email empty") << ""
                                     << "secret1"
                                     << "abc"
                                     << "emailField"
                                     << "Required";
        // The email passes here, and the empty password is what holds the form back.
        QTest::newRow("email given") << "a@teq.test"
                                     << ""
                                     << "abc"
                                     << "emailField"
                                     << "";
        QTest::newRow("password empty") << "a@teq.test"
                                        << ""
                                        << "abc"
                                        << "passwordField"
                                        << "Required";
        // Five characters are one short of the minimum, and the next row has exactly six. The
        // empty email stops the form in both.
        QTest::newRow("password of 5") << ""
                                       << "12345"
                                       << "abc"
                                       << "passwordField"
                                       << "6 characters minimum";
        QTest::newRow("password of 6") << ""
                                       << "123456"
                                       << "abc"
                                       << "passwordField"
                                       << "";
        // An empty username gets "Required" and not the length rule, so emptiness is judged first.
        QTest::newRow("username empty") << ""
                                        << "123456"
                                        << ""
                                        << "usernameField"
                                        << "Required";
        // Two characters are just below the lower limit. The next row passes with three, made of a
        // letter, an underscore and a digit.
        QTest::newRow("username of 2") << ""
                                       << "123456"
                                       << "ab"
                                       << "usernameField" << usernameRule;
        QTest::newRow("username of 3") << ""
                                       << "123456"
                                       << "a_1"
                                       << "usernameField"
                                       << "";
        // 12 capitals, one underscore and 11 digits make 12 + 1 + 11 = 24 characters, the longest
        // name allowed, using the kinds of character the rule names.
        QTest::newRow("username of 24") << ""
                                        << "123456" << QString(12, 'A') + "_" + QString(11, '9') << "usernameField"
                                        << "";
        // One character over the limit, with letters alone, so the length is what fails.
        QTest::newRow("username of 25") << ""
                                        << "123456" << QString(25, 'a') << "usernameField" << usernameRule;
        // This name and those of the two rows below are five characters long, well within 3-24, so
        // the refusal comes from the hyphen, the space or the dot.
        QTest::newRow("username with hyphen") << ""
                                              << "123456"
                                              << "ab-cd"
                                              << "usernameField" << usernameRule;
        QTest::newRow("username with space") << ""
                                             << "123456"
                                             << "ab cd"
                                             << "usernameField" << usernameRule;
        QTest::newRow("username with dot") << ""
                                           << "123456"
                                           << "ab.cd"
                                           << "usernameField" << usernameRule;
    }

    void validatorMessagesAtTheirBoundaries()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, username);
        QFETCH(QString, field);
        QFETCH(QString, message);

        fillIn(email, password, username);
        pressRegister();
        TextField* checked = fieldOf(page, field);
        QCOMPARE(checked->errorText(), message);
        // The label is hidden when there is no message, not merely left blank.
        QCOMPARE(checked->errorLabel()->isVisible(), !message.isEmpty());
        // Something that must not happen cannot be waited for, so a dialog or a page change
        // wrongly started by the press gets 200 ms to appear before the checks.
        QTest::qWait(200);
        QVERIFY(!openDialogOf<MessageDialog>());
        QCOMPARE(navigator().top(), page);
    }

    void messagesClearOnceTheFieldIsFixed()
    {
        // The email stays empty through both presses. It keeps the second press from registering,
        // and its message must remain while the password's goes away.
        fillIn("", "123", "x");
        pressRegister();
        QCOMPARE(fieldOf(page, "passwordField")->errorText(), QString("6 characters minimum"));
        typeInto(fieldOf(page, "passwordField"), "123456");
        pressRegister();
        QCOMPARE(fieldOf(page, "passwordField")->errorText(), QString());
        QCOMPARE(fieldOf(page, "emailField")->errorText(), QString("Required"));
    }

    void unapprovedAddressIsRefusedWithADialog()
    {
        // The address is new and is not approved, while "secret1" and "newcomer" pass the
        // validators, so the refusal comes from the address check.
        const QString email = uniqueEmail("unapproved");
        fillIn(email, "secret1", "newcomer");
        pressRegister();
        auto* dialog = waitForDialog<MessageDialog>("Not Approved");
        QVERIFY(dialog);
        QCOMPARE(dialog->textLabel()->text(), QString("Your email is not approved for registration."));
        QCOMPARE(shownText(dialog->button()->text()), QString("OK"));
        click(dialog->button());
        // The dialog has to be gone before the page beneath is checked. The refusal leaves the
        // user on that page with the address still typed and no session.
        QVERIFY(waitUntil([] { return !openDialogOf<MessageDialog>("Not Approved"); }));
        QCOMPARE(navigator().top(), page);
        QVERIFY(!teq::supabase().auth().currentSession());
        QCOMPARE(fieldOf(page, "emailField")->text(), email);
    }

    void addressIsCheckedExactlyAsTyped()
    {
        // The approved address has no space and the typed one ends in a space. The page must not
        // trim it before the check, so it counts as a different, unapproved address.
        const QString email = uniqueEmail("spaced");
        approveEmail(email);
        fillIn(email + " ", "secret1", "spaced");
        pressRegister();
        QVERIFY(waitForDialog<MessageDialog>("Not Approved"));
        click(openDialogOf<MessageDialog>("Not Approved")->button());
        QVERIFY(!teq::supabase().auth().currentSession());
    }

    void alreadyHaveAnAccountOpensSignInOnTop()
    {
        clickChild(page, "signInButton");
        QVERIFY(waitForTop<LoginPage>());
        // Depth 2 means the registration page is still beneath, and the pop must return to that
        // same page object, not to a new one.
        QCOMPARE(navigator().depth(), 2);
        QVERIFY(navigator().pop());
        QCOMPARE(navigator().top(), page);
    }
};

TEQ_TEST_MAIN(RegisterPageTest)
#include "test_register_page.moc"
