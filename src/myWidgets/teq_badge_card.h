#pragma once
// A white card (radius 8, elevation 4) around the content with the badge mark over its
// top-right corner. Below level 3 it draws nothing at all.

#include <QWidget>

namespace teq {

class Card;
class TeqBadgeMark;

class TeqBadgeCard : public QWidget {
    Q_OBJECT
public:
    TeqBadgeCard(int badgeLevel, QWidget* content, QWidget* parent = nullptr);

    Card* card() const;  // "badgeCard"
    TeqBadgeMark* mark() const;  // "badgeMark"
    bool drawsAnything() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void clicked();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    Card* m_card = nullptr;
    TeqBadgeMark* m_mark = nullptr;
};

}  // namespace teq
