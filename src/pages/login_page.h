#pragma once

#include "myWidgets/screen_scaffold.h"

#include <qcoro/qcorotask.h>

class QPushButton;

namespace teq {

class TextField;

// "Sign In": e-mail and password; success opens the dashboard as the whole history.
class LoginPage : public ScreenScaffold {
    Q_OBJECT
public:
    explicit LoginPage(QWidget* parent = nullptr);

private:
    QCoro::Task<> _signIn();
    void _setBusy(bool busy);

    TextField* _email = nullptr;
    TextField* _password = nullptr;
    QPushButton* _loginButton = nullptr;
};

}  // namespace teq
