/*
 * Shows the sign-up form and takes a new user from typed text to the chat. A click on the button,
 * or a field's submitted signal, launches _signUp, which checks the fields, looks the address up
 * in approved_emails and only then creates the account. The static check functions return a
 * message or nothing and touch no widgets; _validate connects them to the fields. Success replaces
 * the whole history with the chat, while a failure leaves the form in place with a message.
 */
#include "pages/register_page.h"

#include "myWidgets/confirm_dialog.h"
#include "myWidgets/navigator.h"
#include "myWidgets/notices.h"
#include "myWidgets/text_field.h"
#include "pages/chat_page.h"
#include "pages/login_page.h"
#include "supabase/supabase_client.h"
#include "utils/async.h"
#include "utils/constants.h"
#include "utils/rows.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace teq {

namespace {

const QString kRequired = QStringLiteral("Required");

// Built outside the coroutine (the GCC 12 rule in CONTRIBUTING.md).
supabase::Row userMetadata(const QString& username)
{
    return supabase::Row{{"username", toStd(username)}};
}

// Shows the field's message under it; true when the field passes.
bool check(TextField* field, const std::optional<QString>& error)
{
    // A passing field is given an empty text, which takes the place of the message from an earlier
    // attempt.
    field->setErrorText(error.value_or(QString()));
    return !error;
}

}  // namespace

RegisterPage::RegisterPage(QWidget* parent) : ScreenScaffold(parent)
{
    setObjectName(QStringLiteral("registerPage"));
    setTitle(QStringLiteral("Register"));

    _email = new TextField(QStringLiteral("Email"));
    _email->setObjectName(QStringLiteral("emailField"));
    _email->lineEdit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    _password = new TextField(QStringLiteral("Password"));
    _password->setObjectName(QStringLiteral("passwordField"));
    _password->setPassword(true);
    _username = new TextField(QStringLiteral("Username"));
    _username->setObjectName(QStringLiteral("usernameField"));

    auto* registerButton = new QPushButton(QStringLiteral("Register"));
    registerButton->setObjectName(QStringLiteral("registerButton"));
    // The submitted signals below are routed through this button's click, so both ways of sending
    // the form share one path.
    connect(registerButton, &QPushButton::clicked, this, [this] { launch(_signUp(), QStringLiteral("Sign-up")); });
    for (TextField* field : {_email, _password, _username})
        connect(field, &TextField::submitted, registerButton, &QPushButton::click);
    auto* signInButton = new QPushButton(QStringLiteral("I already have an account"));
    signInButton->setObjectName(QStringLiteral("signInButton"));
    signInButton->setFlat(true);
    signInButton->setCursor(Qt::PointingHandCursor);
    // Pushed rather than replacing the history, unlike the move to the chat after sign-up.
    connect(signInButton, &QPushButton::clicked, this, [] { navigator().push(new LoginPage); });

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(12);
    column->addWidget(_email);
    column->addWidget(_password);
    column->addWidget(_username);
    column->addWidget(registerButton);
    column->addWidget(signInButton);
    column->addStretch(1);
    setBody(body);
}

// Tests only for emptiness; whether the address may register is decided by the lookup in _signUp.
std::optional<QString> RegisterPage::emailError(const QString& email)
{
    if (email.isEmpty()) return kRequired;
    return std::nullopt;
}

// The empty case comes first so that it reads "Required" and not the length message. "abc12" has 5
// characters and fails, "abc123" has 6 and passes.
std::optional<QString> RegisterPage::passwordError(const QString& password)
{
    if (password.isEmpty()) return kRequired;
    if (password.size() < 6) return QStringLiteral("6 characters minimum");
    return std::nullopt;
}

std::optional<QString> RegisterPage::usernameError(const QString& username)
{
    // Anchored at both ends, so the whole name must fit: "ab" is too short, "jo-ann" fails on the
    // hyphen, "ab_" passes. Being static, the pattern is built once.
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9_]{3,24}$"));
    if (username.isEmpty()) return kRequired;
    if (!allowed.match(username).hasMatch()) return QStringLiteral("3-24 long with alphanumeric or underscore");
    return std::nullopt;
}

bool RegisterPage::_validate()
{
    // Every field shows its message, not only the first that fails.
    const bool emailOk = check(_email, emailError(_email->text()));
    const bool passwordOk = check(_password, passwordError(_password->text()));
    const bool usernameOk = check(_username, usernameError(_username->text()));
    // The results are combined only here; calling the checks inside the && chain would stop at the
    // first failure and leave later fields without their message.
    return emailOk && passwordOk && usernameOk;
}

QCoro::Task<> RegisterPage::_signUp()
{
    if (!_validate()) co_return;
    QPointer<RegisterPage> self(this);
    // The values are copied before the first await, so what was validated is also what is looked
    // up and sent, even if the user goes on typing.
    const QString email = _email->text();
    const QString password = _password->text();
    const QString username = _username->text();

    const supabase::Row approved = co_await supabase()
                                       .from(QString("approved_emails"))
                                       .select(QString("email"))
                                       .eq(QString("email"), email)
                                       .execute();
    if (!self) co_return;
    // No matching entry ends the attempt here, before any call to signUp.
    if (approved.empty()) {
        co_await showMessage(this, QString("Not Approved"), QString("Your email is not approved for registration."));
        co_return;
    }

    // Carries the error text out of the handlers to one place that also tests the screen. The
    // AuthException handler stands first so that its own message is shown; other errors get a
    // general sentence.
    std::optional<QString> failure;
    try {
        co_await supabase().auth().signUp(email, password, userMetadata(username));
        if (self) navigator().replaceAll(new ChatPage);
    } catch (const supabase::AuthException& error) {
        failure = error.message;
    } catch (const std::exception&) {
        failure = QString("Unexpected error occured.");
    }
    // After a successful sign-up the page may already be gone, so self is tested before the notice
    // uses it.
    if (self && failure) showErrorNotice(this, *failure);
}

}  // namespace teq
