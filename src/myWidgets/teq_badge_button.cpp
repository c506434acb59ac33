/*
 * Puts a push button inside a widget slightly larger than it, so that a badge mark can stick out
 * past the button's top-right corner. Each constructor creates and styles its own kind of button,
 * then hands it to build(), which adopts it, adds the shadow and the mark and wires the click. The
 * size hints add the overhang and resizeEvent() takes it off again, so both must use the same
 * constant.
 */
#include "myWidgets/teq_badge_button.h"

#include "myWidgets/teq_badge_mark.h"
#include "utils/constants.h"

#include <QGraphicsDropShadowEffect>
#include <QPushButton>

namespace teq {

namespace {
constexpr int kButtonMarkIconSize = 20;
constexpr int kButtonMarkTextSize = 9;
constexpr int kButtonMarkOverhang = 2;
}  // namespace

// The 24 px icon plus 8 px of padding on both sides makes 40 px, and the radius of 20 is half of
// that, which gives the circle. The button has no parent until build() runs.
TeqBadgeButton::TeqBadgeButton(int badgeLevel, const QIcon& icon, std::function<void()> onPressed, QWidget* parent)
    : QWidget(parent)
{
    m_button = new QPushButton(icon, QString());
    m_button->setIconSize(QSize(24, 24));
    m_button->setMinimumSize(40, 40);
    m_button->setStyleSheet(QStringLiteral("QPushButton { background: %1; border-radius: 20px; padding: 8px; }")
                                .arg(appTheme().primary.name()));
    build(badgeLevel, std::move(onPressed));
}

TeqBadgeButton::TeqBadgeButton(int badgeLevel, const QString& text, std::function<void()> onPressed, QWidget* parent)
    : QWidget(parent)
{
    m_button = new QPushButton(text);
    m_button->setMinimumSize(80, 40);
    m_button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 8px;"
                                           " padding: 12px 16px; }")
                                .arg(appTheme().primary.name()));
    build(badgeLevel, std::move(onPressed));
}

// Needs m_button to be set already, since both constructors share this second half. The badge
// level is kept in the mark alone, and badgeLevel() reads it back from there.
void TeqBadgeButton::build(int badgeLevel, std::function<void()> onPressed)
{
    setObjectName(QStringLiteral("teqBadgeButton"));
    m_button->setParent(this);
    m_button->setObjectName(QStringLiteral("badgeButton"));
    // What the mark over its corner shows.
    m_button->setAccessibleDescription(QStringLiteral("Open from badge level %1").arg(badgeLevel));
    m_button->setCursor(Qt::PointingHandCursor);
    auto* shadow = new QGraphicsDropShadowEffect(m_button);
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 90));
    m_button->setGraphicsEffect(shadow);
    m_mark = new TeqBadgeMark(badgeLevel, kButtonMarkIconSize, kButtonMarkTextSize, this);
    m_mark->raise();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    // The signal goes out before the callback runs, and an empty callback is allowed.
    connect(m_button, &QPushButton::clicked, this, [this, onPressed = std::move(onPressed)] {
        emit pressed();
        if (onPressed) onPressed();
    });
}

QSize TeqBadgeButton::sizeHint() const
{
    return m_button->sizeHint().expandedTo(m_button->minimumSize()) + QSize(kButtonMarkOverhang, kButtonMarkOverhang);
}

QSize TeqBadgeButton::minimumSizeHint() const
{
    return sizeHint();
}

// The button fills all but the overhang; the mark sits on its top-right corner and sticks out.
void TeqBadgeButton::resizeEvent(QResizeEvent*)
{
    // At 42 by 42 the button gets 40 by 40 at (0, 2) and the 20 px mark starts at x = 22, so it
    // reaches 2 px above the button and 2 px to its right.
    m_button->setGeometry(0, kButtonMarkOverhang, width() - kButtonMarkOverhang, height() - kButtonMarkOverhang);
    m_mark->move(width() - kButtonMarkIconSize, 0);
}

QPushButton* TeqBadgeButton::button() const
{
    return m_button;
}

TeqBadgeMark* TeqBadgeButton::mark() const
{
    return m_mark;
}

int TeqBadgeButton::badgeLevel() const
{
    return m_mark->badgeLevel();
}

}  // namespace teq
