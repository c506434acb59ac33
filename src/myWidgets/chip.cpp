/*
 * A frame with one row: an icon label, a text label and a clear button that is created on demand.
 * The two labels exist from construction, so the setters work on them directly, while the button
 * stays null until setClearable() appends it. The chip reports a left click on itself with
 * clicked() and passes on the button's click as cleared().
 */
#include "myWidgets/chip.h"

#include "myWidgets/icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>

namespace teq {

Chip::Chip(const QString& text, QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("chip"));
    setStyleSheet(QStringLiteral("teq--Chip { background: #EEEEEE; border: 1px solid #BDBDBD;"
                                 " border-radius: 8px; }"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 4, 6, 4);
    row->setSpacing(6);
    m_icon = new QLabel;
    // Hidden explicitly, the label stays hidden when the chip is shown and takes no room in the
    // row until setIcon() shows it.
    m_icon->hide();
    m_label = new QLabel(text);
    m_label->setObjectName(QStringLiteral("chipLabel"));
    row->addWidget(m_icon);
    row->addWidget(m_label);
    // Maximum makes the size hint the widest the chip gets, so a layout with spare room does not
    // stretch it.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void Chip::setText(const QString& text)
{
    m_label->setText(text);
}

QString Chip::text() const
{
    return m_label->text();
}

void Chip::setIcon(const QIcon& icon)
{
    m_icon->setPixmap(icon.pixmap(18, 18));
    // A null icon hides the label again, which is how an icon is removed.
    m_icon->setVisible(!icon.isNull());
}

QLabel* Chip::label() const
{
    return m_label;
}

QToolButton* Chip::setClearable(const QString& toolTip)
{
    // Later calls reuse the button and change only its tooltip, so cleared() is connected once and
    // fires once per click.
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
    return m_clear;
}

// Null until setClearable() has been called.
QToolButton* Chip::clearButton() const
{
    return m_clear;
}

void Chip::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
    QFrame::mouseReleaseEvent(event);
}

}  // namespace teq
