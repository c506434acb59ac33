#pragma once

#include <QWidget>

namespace teq {

// Where a first run lands: creates an account for an approved e-mail address.
class RegisterPage : public QWidget {
    Q_OBJECT
public:
    explicit RegisterPage(QWidget* parent = nullptr);
};

}  // namespace teq
