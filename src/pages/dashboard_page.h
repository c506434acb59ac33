#pragma once

#include <QWidget>

namespace teq {

// Home screen of a signed-in user.
class DashboardPage : public QWidget {
    Q_OBJECT
public:
    explicit DashboardPage(QWidget* parent = nullptr);
};

}  // namespace teq
