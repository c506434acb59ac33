#pragma once
// A raised purple button with the badge mark over its top-right corner, for actions open to
// the user only because of the badge level.

#include <QIcon>
#include <QString>
#include <QWidget>
#include <functional>

class QPushButton;

namespace teq {

class TeqBadgeMark;

class TeqBadgeButton : public QWidget {
    Q_OBJECT
public:
    // Icon content: a circle; text content: a rounded rectangle.
    TeqBadgeButton(int badgeLevel, const QIcon& icon, std::function<void()> onPressed, QWidget* parent = nullptr);
    TeqBadgeButton(int badgeLevel, const QString& text, std::function<void()> onPressed, QWidget* parent = nullptr);

    QPushButton* button() const;  // "badgeButton"
    TeqBadgeMark* mark() const;  // "badgeMark"
    int badgeLevel() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void pressed();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void build(int badgeLevel, std::function<void()> onPressed);

    QPushButton* m_button = nullptr;
    TeqBadgeMark* m_mark = nullptr;
};

}  // namespace teq
