/*
 * Provides the framed white box that other widgets fill through contentLayout(). Once
 * setClickable() has turned it on, a left click or a key press on the focused card emits
 * clicked(). Otherwise input takes the normal QFrame path.
 */
#include "myWidgets/card.h"

#include "utils/constants.h"

#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace teq {

Card::Card(QWidget* parent, int radius, int elevation) : QFrame(parent)
{
    setObjectName(QStringLiteral("card"));
    setAttribute(Qt::WA_StyledBackground);
    // The rules select by class (Qt writes teq::Card as teq--Card), so they still apply after a
    // user of the card changes its object name.
    setStyleSheet(QStringLiteral("teq--Card { background: white; color: black; border-radius: %1px; }"
                                 " teq--Card:focus { border: 2px solid %2; }")
                      .arg(radius)
                      .arg(appTheme().focus.name()));
    if (elevation > 0) {
        auto* shadow = new QGraphicsDropShadowEffect(this);
        shadow->setBlurRadius(elevation * 3);
        shadow->setOffset(0, elevation / 2.0);
        shadow->setColor(QColor(0, 0, 0, 70));
        setGraphicsEffect(shadow);
    }
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(16, 16, 16, 16);
}

QVBoxLayout* Card::contentLayout() const
{
    return m_layout;
}

void Card::setClickable(bool clickable)
{
    m_clickable = clickable;
    setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(clickable ? Qt::StrongFocus : Qt::NoFocus);
}

void Card::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing outside the card cancels the click.
    if (m_clickable && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QFrame::mouseReleaseEvent(event);
}

void Card::keyPressEvent(QKeyEvent* event)
{
    // Key_Enter is the keypad's key, Key_Return the main one.
    if (m_clickable
        && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        emit clicked();
        return;
    }
    QFrame::keyPressEvent(event);
}

}  // namespace teq
