/*
 * Shows an icon, a text and a clear button in one frame that acts as a button itself. A left click
 * or the Return, Enter or Space key emits clicked, while the clear button has its own signal,
 * cleared. The icon stays hidden until a non-null one is set, and the clear button does not exist
 * before setClearable.
 */
#include "myWidgets/chip.h"

#include "myWidgets/icons.h"

#include "utils/constants.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>

namespace teq {

Chip::Chip(const QString& text, QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("chip"));
    // In a Qt style sheet "--" stands for the "::" of teq::Chip. The selector keeps the border off
    // the labels inside.
    setStyleSheet(QStringLiteral("teq--Chip { background: #EEEEEE; color: black; border: 1px solid #BDBDBD;"
                                 " border-radius: 8px; } teq--Chip:focus { border: 2px solid %1; }")
                      .arg(appTheme().focus.name()));
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(text);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 4, 6, 4);
    row->setSpacing(6);
    m_icon = new QLabel;
    m_icon->hide();
    m_label = new QLabel(text);
    m_label->setObjectName(QStringLiteral("chipLabel"));
    row->addWidget(m_icon);
    row->addWidget(m_label);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void Chip::setText(const QString& text)
{
    m_label->setText(text);
    // Kept equal to the label, so a screen reader does not read the old text.
    setAccessibleName(text);
}

QString Chip::text() const
{
    return m_label->text();
}

void Chip::setIcon(const QIcon& icon)
{
    m_icon->setPixmap(icon.pixmap(18, 18));
    m_icon->setVisible(!icon.isNull());
}

QLabel* Chip::label() const
{
    return m_label;
}

QToolButton* Chip::setClearable(const QString& toolTip)
{
    // Made and connected once; a later call only changes the tooltip and returns the same button,
    // so cleared is not emitted twice.
    if (!m_clear) {
        m_clear = new QToolButton;
        m_clear->setObjectName(QStringLiteral("clearButton"));
        m_clear->setIcon(teqIcon(IconName::Cancel, QColor(0x61, 0x61, 0x61)));
        m_clear->setIconSize(QSize(18, 18));
        m_clear->setAutoRaise(true);
        m_clear->setCursor(Qt::PointingHandCursor);
        connect(m_clear, &QToolButton::clicked, this, &Chip::cleared);
        layout()->addWidget(m_clear);
    }
    m_clear->setToolTip(toolTip);
    m_clear->setAccessibleName(toolTip);
    return m_clear;
}

QToolButton* Chip::clearButton() const
{
    return m_clear;
}

void Chip::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing outside the chip does not count as a click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
    QFrame::mouseReleaseEvent(event);
}

void Chip::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        emit clicked();
        // The key is used up here and does not go on to the parent.
        return;
    }
    QFrame::keyPressEvent(event);
}

}  // namespace teq
