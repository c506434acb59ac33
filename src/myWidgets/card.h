#pragma once
// A white card with rounded corners and a shadow; tappable as a whole when clickable.

#include <QFrame>

class QVBoxLayout;

namespace teq {

class Card : public QFrame {
    Q_OBJECT
public:
    explicit Card(QWidget* parent = nullptr, int radius = 8, int elevation = 4);

    QVBoxLayout* contentLayout() const;
    void setClickable(bool clickable);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QVBoxLayout* m_layout = nullptr;
    bool m_clickable = false;
};

}  // namespace teq
