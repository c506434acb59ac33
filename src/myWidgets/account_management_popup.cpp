/*
 * Shows the signed-in user's email with buttons to log out or delete the account, each running a
 * coroutine that asks for confirmation first. The constructor builds the controls only when there
 * is a user. The popup can disappear while a coroutine waits, so both hold a QPointer to it and
 * check that before accept(); the sign-out itself goes through supabase() and needs no popup. Both
 * reach accept() only at their end, after the sign-out step.
 */
#include "myWidgets/open_dialog.h"
#include "myWidgets/account_management_popup.h"

#include "myWidgets/confirm_dialog.h"
#include "myWidgets/dialog_buttons.h"
#include "supabase/supabase_client.h"
#include "utils/async.h"
#include "utils/constants.h"
#include "utils/debug_log.h"
#include "utils/rows.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <optional>

namespace teq {

namespace {

// Built outside the coroutine (the GCC 12 rule in CONTRIBUTING.md).
supabase::Row deleteUserBody(const QString& userId)
{
    return supabase::Row{{"user_id", toStd(userId)}};
}

}  // namespace

AccountManagementPopup::AccountManagementPopup(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("accountManagementPopup"));
    setWindowTitle(QStringLiteral("Account Management"));
    setMinimumWidth(340);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(16);

    const auto user = supabase().auth().currentUser();
    // user->email is read below; without a user the popup keeps just its empty layout.
    if (!user) return;

    auto* title = new QLabel(QStringLiteral("Account Management"));
    title->setStyleSheet(QStringLiteral("font-size: 20px;"));
    column->addWidget(title);
    auto* email = new QLabel(QStringLiteral("Email: ") + user->email);
    email->setObjectName(QStringLiteral("accountEmail"));
    column->addWidget(email);

    auto* logOut = new QPushButton(QStringLiteral("Log Out"));
    logOut->setObjectName(QStringLiteral("logOutButton"));
    connect(logOut, &QPushButton::clicked, this, [this] { launch(_logOut(), QStringLiteral("Logging out")); });
    column->addWidget(logOut);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: #E0E0E0;"));
    column->addWidget(divider);

    auto* remove = new QPushButton(QStringLiteral("Delete my Account"));
    remove->setObjectName(QStringLiteral("deleteAccountButton"));
    remove->setFlat(true);
    remove->setCursor(Qt::PointingHandCursor);
    remove->setStyleSheet(
        QStringLiteral("QPushButton { color: #D32F2F; font-style: italic; text-decoration: underline; }"));
    connect(remove, &QPushButton::clicked, this,
            [this] { launch(_deleteAccount(), QStringLiteral("Deleting the account")); });
    column->addWidget(remove, 0, Qt::AlignLeft);

    QPushButton* close = dialogTextButton(QStringLiteral("Close"), QStringLiteral("closeButton"));
    // Close is both the default and the focused button, so pressing Enter as the popup opens
    // neither logs out nor starts a deletion.
    close->setDefault(true);
    focusWhenShown(close);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    column->addLayout(dialogButtonRow({close}));
}

QCoro::Task<> AccountManagementPopup::_logOut()
{
    QPointer<AccountManagementPopup> self(this);
    if (!co_await confirm(this, QString("Confirm Log Out"), QString("Are you sure you want to log out?"),
                          QString("Log Out")))
        co_return;
    // Runs even if the popup went away after the confirmation. An exception thrown here leaves the
    // coroutine, so accept() is not reached.
    co_await supabase().auth().signOut();
    if (self) accept();
}

QCoro::Task<> AccountManagementPopup::_deleteAccount()
{
    QPointer<AccountManagementPopup> self(this);
    if (!co_await confirm(this, QString("Confirm Account Deletion"),
                          QString("Are you sure you want to delete your account? This action cannot be undone."),
                          QString("Delete Account")))
        co_return;
    // Read after the question, because the session may have ended while it was open; the id sent
    // has to be that of the user signed in now.
    const auto user = supabase().auth().currentUser();
    if (!self || !user) co_return;

    debugLog(QString("User ID: ") + user->id);
    // Empty means success. Three outcomes fill it: a status other than 200 (even 204), an error of
    // the function with its JSON body, and another supabase error with its message.
    std::optional<QString> failure;
    try {
        const supabase::FunctionResponse response =
            co_await supabase().invokeFunction(QString("delete-user"), deleteUserBody(user->id));
        if (response.status != 200) failure = fromStd(response.body.dump());
    } catch (const supabase::FunctionsException& error) {
        failure = fromStd(error.body.dump());
    } catch (const supabase::Exception& error) {
        failure = error.message;
    }
    if (failure) {
        debugLog(QString("Error deleting user: ") + *failure);
        // The session and the popup stay as they are; the sign-out below is only for an account
        // reported as deleted.
        co_return;
    }

    debugLog(QString("User deleted successfully"));
    try {
        co_await supabase().auth().signOut();
    } catch (const supabase::Exception& error) {
        // The account is gone already; the session here is forgotten either way.
        debugLog(QString("Sign-out after deleting the account: ") + error.message);
    }
    if (self) accept();
}

}  // namespace teq
