#pragma once

#include <QWidget>
#include <qcoro/qcorotask.h>

namespace teq {

// The first screen: a spinner, then the registration screen or, with a kept session, the
// dashboard, replacing the whole history.
class SplashPage : public QWidget {
    Q_OBJECT
public:
    explicit SplashPage(QWidget* parent = nullptr);

private:
    QCoro::Task<> _redirect();
};

}  // namespace teq
