#pragma once

#include <QDialog>
#include <qcoro/qcorotask.h>

namespace teq {

// "Account Management": log out, or delete one's own account through the "delete-user"
// function. Shows nothing without a signed-in user.
class AccountManagementPopup : public QDialog {
    Q_OBJECT
public:
    explicit AccountManagementPopup(QWidget* parent = nullptr);

private:
    QCoro::Task<> _logOut();
    QCoro::Task<> _deleteAccount();
};

}  // namespace teq
