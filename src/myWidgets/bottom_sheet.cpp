/*
 * Shows a panel at the bottom of a window, sliding up over a dimming layer that covers the rest.
 * The sheet itself is that layer, a child of the anchor's window, and the panel is its child.
 * Content goes in through setContent(), open() starts the animation, and backdrop clicks and
 * Escape both end in dismiss().
 */
#include "myWidgets/bottom_sheet.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace teq {

namespace {
constexpr int kRiseMs = 200;
}

BottomSheet::BottomSheet(QWidget* anchor, int height) : QWidget(anchor->window()), m_height(height)
{
    setObjectName(QStringLiteral("bottomSheet"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#bottomSheet { background: rgba(0, 0, 0, 80); }"));
    setFocusPolicy(Qt::StrongFocus);

    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("sheetPanel"));
    m_panel->setAttribute(Qt::WA_StyledBackground);
    m_panel->setStyleSheet(QStringLiteral("#sheetPanel { background: white; color: black; border-top-left-radius: 16px;"
                                          " border-top-right-radius: 16px; }"));
    auto* layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(16, 16, 16, 16);

    // The sheet is in no layout, so it watches the window's resize events to keep covering it.
    parentWidget()->installEventFilter(this);
    hide();
}

void BottomSheet::setContent(QWidget* content)
{
    m_panel->layout()->addWidget(content);
}

QWidget* BottomSheet::panel() const
{
    return m_panel;
}

void BottomSheet::open()
{
    // The geometry must be set first: the animation below takes the panel's current place as its
    // end.
    fitToWindow();
    show();
    raise();
    // Without the focus, Escape would not reach keyPressEvent().
    setFocus();
    const QRect finalPlace = m_panel->geometry();
    auto* rise = new QPropertyAnimation(m_panel, "geometry", this);
    rise->setDuration(kRiseMs);
    rise->setStartValue(finalPlace.translated(0, finalPlace.height()));
    rise->setEndValue(finalPlace);
    rise->setEasingCurve(QEasingCurve::OutCubic);
    rise->start(QAbstractAnimation::DeleteWhenStopped);
}

void BottomSheet::dismiss()
{
    // Deletion is deferred, so a second call can still arrive; the flag keeps closed() from being
    // emitted twice.
    if (m_closing) return;
    m_closing = true;
    hide();
    emit closed();
    deleteLater();
}

bool BottomSheet::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) fitToWindow();
    return QWidget::eventFilter(watched, event);
}

void BottomSheet::mousePressEvent(QMouseEvent* event)
{
    if (!m_panel->geometry().contains(event->position().toPoint())) dismiss();
}

void BottomSheet::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

void BottomSheet::fitToWindow()
{
    const QRect window = parentWidget()->rect();
    setGeometry(window);
    // The panel never exceeds the window: with a height of 400, a window 300 high gets a panel of
    // 300 starting at its top edge.
    const int panelHeight = qMin(m_height, window.height());
    m_panel->setGeometry(0, window.height() - panelHeight, window.width(), panelHeight);
}

}  // namespace teq
