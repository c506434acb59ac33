#pragma once

#include "myWidgets/screen_scaffold.h"

#include <optional>
#include <qcoro/qcorotask.h>

namespace teq {

class TextField;

// "Register": where a first run lands. Only addresses listed in approved_emails may sign up;
// success opens the chat as the whole history.
class RegisterPage : public ScreenScaffold {
    Q_OBJECT
public:
    explicit RegisterPage(QWidget* parent = nullptr);

    // The message a field shows under it, or nothing when its text passes.
    static std::optional<QString> emailError(const QString& email);
    static std::optional<QString> passwordError(const QString& password);
    static std::optional<QString> usernameError(const QString& username);

private:
    QCoro::Task<> _signUp();
    bool _validate();

    TextField* _email = nullptr;
    TextField* _password = nullptr;
    TextField* _username = nullptr;
};

}  // namespace teq
