#pragma once

#include <QDialog>
#include <qcoro/qcorotask.h>

namespace teq {

// "Account Management": log out, or delete one's own account through the "delete-user"
// function. Shows nothing without a signed-in user. It closes accepted once the user is signed
// out, and rejected on "Close"; where to go then is its opener's choice.
class AccountManagementPopup : public QDialog {
    Q_OBJECT
public:
    explicit AccountManagementPopup(QWidget* parent = nullptr);

private:
    QCoro::Task<> _logOut();
    QCoro::Task<> _deleteAccount();
};

}  // namespace teq
