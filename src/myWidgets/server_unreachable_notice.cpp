/*
 * Lays a label over the top of a window and shows or hides it with the reachability signal. The
 * constructor connects the signal and then applies the present state, so a notice built during an
 * outage appears at once. No layout manages it, so it sets its own geometry, when it appears and
 * whenever the window is resized.
 */
#include "myWidgets/server_unreachable_notice.h"

#include "supabase/server_reachability.h"

#include <QEvent>

namespace teq {

namespace {

constexpr int kTopMargin = 8;

}  // namespace

ServerUnreachableNotice::ServerUnreachableNotice(QWidget* window, supabase::ServerReachability& reachability)
    : QLabel(QStringLiteral("Cannot reach the server."), window)
{
    setObjectName(QStringLiteral("serverUnreachableNotice"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setAlignment(Qt::AlignCenter);
    setStyleSheet(QStringLiteral("QLabel { color: white; background: #323232; border-radius: 14px;"
                                 " padding: 6px 16px; font-size: 13px; }"));
    // A child gets no event when its parent is resized, so the window's own events are watched.
    window->installEventFilter(this);
    connect(&reachability, &supabase::ServerReachability::reachableChanged, this,
            &ServerUnreachableNotice::showReachable);
    showReachable(reachability.isReachable());
}

bool ServerUnreachableNotice::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    return QLabel::eventFilter(watched, event);
}

void ServerUnreachableNotice::showReachable(bool reachable)
{
    setVisible(!reachable);
    if (reachable) return;
    place();
    raise();
}

void ServerUnreachableNotice::place()
{
    const QSize size = sizeHint();
    // Window 1000 wide, hint 200 wide: x is 400.
    setGeometry((parentWidget()->width() - size.width()) / 2, kTopMargin, size.width(), size.height());
}

}  // namespace teq
