/*
 * Draws a small framed chip with an icon, a label and a formatted date and time, and makes it act
 * like a button. A left click or an activating key emits tapped() and then runs the callback given
 * at construction. The chip does not change its own value: its owner calls setDateTime(), which
 * keeps the visible text and the accessible name in step.
 */
#include "myWidgets/date_time_chip.h"

#include "myWidgets/icons.h"
#include "myWidgets/mnemonics.h"
#include "utils/constants.h"
#include "utils/formats.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>

namespace teq {

DateTimeChip::DateTimeChip(const QDateTime& value, const QString& label, std::function<void()> onTap, QWidget* parent)
    : QFrame(parent), m_onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("dateTimeChip"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Qt style sheets write the "::" of a namespaced class as "--", so the selector must follow
    // any rename of the class or namespace.
    setStyleSheet(QStringLiteral("teq--DateTimeChip { background: #EEEEEE; color: black; border: 1px solid #BDBDBD;"
                                 " border-radius: 8px; } teq--DateTimeChip:focus { border: 2px solid %1; }"
                                 " QLabel { font-size: 14px; }")
                      .arg(appTheme().focus.name()));
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 10, 6);
    row->setSpacing(6);
    auto* icon = new QLabel;
    icon->setPixmap(teqIconPixmap(IconName::DateRange, 18, appTheme().primary));
    m_label = new QLabel(label + QLatin1Char(':'));
    m_label->setObjectName(QStringLiteral("chipLabel"));
    m_label->setBuddy(this);  // Alt+letter of the label focuses the chip, Enter then picks
    m_label->setStyleSheet(QStringLiteral("font-weight: bold; color: %1;").arg(appTheme().primary.name()));
    m_value = new QLabel;
    m_value->setObjectName(QStringLiteral("chipValue"));
    row->addWidget(icon);
    row->addWidget(m_label);
    row->addWidget(m_value);
    // Comes last because setDateTime() writes m_value and reads m_label.
    setDateTime(value);
}

void DateTimeChip::setDateTime(const QDateTime& value)
{
    m_value->setText(formatYMdJm(value));
    setAccessibleName(labelText() + QLatin1Char(' ') + m_value->text());
}

// The label may carry a mnemonic marker for its buddy shortcut; it is removed here so that the
// accessible name built from this text does not contain it.
QString DateTimeChip::labelText() const
{
    return withoutMnemonic(m_label->text());
}

QString DateTimeChip::valueText() const
{
    return m_value->text();
}

void DateTimeChip::mouseReleaseEvent(QMouseEvent* event)
{
    QFrame::mouseReleaseEvent(event);
    // Dragging off the chip before releasing the button cancels the tap.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    emit tapped();
    // An empty std::function throws when called, so a chip without a callback only emits the
    // signal.
    if (m_onTap) m_onTap();
}

void DateTimeChip::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        emit tapped();
        if (m_onTap) m_onTap();
        // Returning without the base handler leaves the event accepted, so Enter does not travel
        // on to the parent, where a dialog could press its default button.
        return;
    }
    QFrame::keyPressEvent(event);
}

}  // namespace teq
