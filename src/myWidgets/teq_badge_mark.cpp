/*
 * Paints a shield icon and the level number centred over it, both into the full rectangle of a
 * fixed-size square. The sizes and the level are given once, at construction.
 */
#include "myWidgets/teq_badge_mark.h"

#include "myWidgets/icons.h"

#include <QPainter>

namespace teq {

namespace {
const QColor kAmber(0xFF, 0xC1, 0x07);
}

TeqBadgeMark::TeqBadgeMark(int badgeLevel, int iconSize, int textSize, QWidget* parent)
    : QWidget(parent), m_level(badgeLevel), m_iconSize(iconSize), m_textSize(textSize)
{
    setObjectName(QStringLiteral("badgeMark"));
    // Clicks pass to the widget beneath, so a button stays clickable where the mark covers it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(iconSize, iconSize);
    setToolTip(QStringLiteral("Badge level %1").arg(badgeLevel));
}

QSize TeqBadgeMark::sizeHint() const
{
    return {m_iconSize, m_iconSize};
}

void TeqBadgeMark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    teqIcon(IconName::AdminPanelSettings, kAmber).paint(&painter, rect());
    QFont font = painter.font();
    // In pixels like the icon, so the two keep their proportion at any font resolution.
    font.setPixelSize(m_textSize);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(rect(), Qt::AlignCenter, QString::number(m_level));
}

}  // namespace teq
