/*
 * Builds the sign-in form and runs the sign-in as a coroutine. The button's click starts it, and
 * Enter is routed through that same click, so the button's enabled state alone decides whether
 * another attempt can begin. Success replaces the navigator's pages with the dashboard; failure
 * leaves the form in place, shows a notice and enables the button again.
 */
#include "pages/login_page.h"

#include "myWidgets/navigator.h"
#include "myWidgets/notices.h"
#include "myWidgets/text_field.h"
#include "pages/dashboard_page.h"
#include "supabase/supabase_client.h"
#include "utils/async.h"
#include "utils/constants.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <optional>

namespace teq {

LoginPage::LoginPage(QWidget* parent) : ScreenScaffold(parent)
{
    setObjectName(QStringLiteral("loginPage"));
    setTitle(QStringLiteral("Sign In"));

    _email = new TextField(QStringLiteral("Email"));
    _email->setObjectName(QStringLiteral("emailField"));
    _email->lineEdit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    _password = new TextField(QStringLiteral("Password"));
    _password->setObjectName(QStringLiteral("passwordField"));
    _password->setPassword(true);
    _loginButton = new QPushButton(QStringLiteral("Login"));
    _loginButton->setObjectName(QStringLiteral("loginButton"));
    connect(_loginButton, &QPushButton::clicked, this, [this] { launch(_signIn(), QStringLiteral("Sign-in")); });
    // Enter in either field signs in, unless a sign-in is already under way (the button is off).
    for (TextField* field : {_email, _password})
        connect(field, &TextField::submitted, _loginButton, &QPushButton::click);

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(12);
    column->addWidget(_email);
    column->addWidget(_password);
    column->addWidget(_loginButton);
    column->addStretch(1);
    setBody(body);
}

QCoro::Task<> LoginPage::_signIn()
{
    // The page can be destroyed while the request is pending, so members are touched after the
    // await only once this pointer has been checked.
    QPointer<LoginPage> self(this);
    const QString email = _email->text();
    const QString password = _password->text();
    _setBusy(true);

    // Holds the error text until the page is known to exist, since the notice needs it as parent.
    std::optional<QString> failure;
    try {
        co_await supabase().auth().signInWithPassword(email, password);
        if (self) navigator().replaceAll(new DashboardPage);
    } catch (const supabase::AuthException& error) {
        // An authentication error shows its own message; other standard exceptions get the fixed
        // text below.
        failure = error.message;
    } catch (const std::exception&) {
        failure = QString("Unexpected error occured.");
    }
    if (!self) co_return;
    if (failure) showErrorNotice(this, *failure);
    _setBusy(false);
}

void LoginPage::_setBusy(bool busy)
{
    // QPushButton::click does nothing on a disabled button, which blocks Enter as well.
    _loginButton->setEnabled(!busy);
}

}  // namespace teq
