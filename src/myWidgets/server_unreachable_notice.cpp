/*
 * Shows or hides a label over the window as the transport's reachability changes. While the label
 * shows, a timer sends a small health request every 3 seconds; the answer comes back through the
 * reachability signal, which hides the label and stops the timer.
 */
#include "myWidgets/server_unreachable_notice.h"

#include "supabase/http_transport.h"
#include "supabase/server_reachability.h"
#include "utils/async.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>

namespace teq {

namespace {

constexpr int kTopMargin = 8;
constexpr int kProbeIntervalMs = 3000;

}  // namespace

ServerUnreachableNotice::ServerUnreachableNotice(QWidget* window, supabase::HttpTransport& transport)
    : QLabel(QStringLiteral("Cannot reach the server."), window), m_transport(transport)
{
    setObjectName(QStringLiteral("serverUnreachableNotice"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setAlignment(Qt::AlignCenter);
    setStyleSheet(QStringLiteral("QLabel { color: white; background: #323232; border-radius: 14px;"
                                 " padding: 6px 16px; font-size: 13px; }"));
    // The label is outside any layout, so place() must centre it again whenever the window changes
    // size.
    window->installEventFilter(this);
    m_probeTimer = new QTimer(this);
    m_probeTimer->setInterval(kProbeIntervalMs);
    connect(m_probeTimer, &QTimer::timeout, this,
            [this] { launch(probe(), QStringLiteral("Asking whether the server is back")); });
    auto& reachability = supabase::ServerReachability::of(transport);
    connect(&reachability, &supabase::ServerReachability::reachableChanged, this,
            &ServerUnreachableNotice::showReachable);
    // The signal reports changes, so a server already unreachable at this point has to be read
    // directly.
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
    if (reachable) {
        m_probeTimer->stop();
        return;
    }
    m_probeTimer->start();
    place();
    raise();
}

void ServerUnreachableNotice::place()
{
    ensurePolished();  // the size includes the style sheet's padding and font only once polished
    const QSize size = sizeHint();
    setGeometry((parentWidget()->width() - size.width()) / 2, kTopMargin, size.width(), size.height());
}

// Any answer, whatever its status, tells the transport the server is back; no answer keeps the
// notice, and the next tick asks again.
QCoro::Task<> ServerUnreachableNotice::probe()
{
    // A request can outlast the 3 second interval; the flag makes later ticks skip instead of
    // piling up requests.
    if (m_probing) co_return;
    QPointer<ServerUnreachableNotice> self(this);
    m_probing = true;
    supabase::HttpRequest request;
    request.url = m_transport.serviceUrl(QStringLiteral("auth/v1/health"));
    // An exception leaving here would skip the reset of m_probing below, and no later tick would
    // ask again.
    try {
        co_await m_transport.send(std::move(request));
    } catch (...) {
    }
    if (self) m_probing = false;
}

}  // namespace teq
