#pragma once
// The mark of an action reserved for a badge level: an amber shield with the level over it.

#include <QWidget>

namespace teq {

class TeqBadgeMark : public QWidget {
    Q_OBJECT
public:
    TeqBadgeMark(int badgeLevel, int iconSize, int textSize, QWidget* parent = nullptr);

    int badgeLevel() const { return m_level; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_level;
    int m_iconSize;
    int m_textSize;
};

}  // namespace teq
