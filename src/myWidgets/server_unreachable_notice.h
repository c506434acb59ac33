#pragma once
// The one notice, over the top of the main window, that the backend cannot be reached
// ("serverUnreachableNotice"). It stays while requests fail that way and goes when one gets an
// answer again; while it shows, it asks the backend now and then, so that it goes (and the
// screens reload what failed) once the backend is back, even when nothing else asks. It takes no
// clicks and no focus, so the screen under it goes on working.

#include <QLabel>
#include <qcoro/qcorotask.h>

class QTimer;

namespace supabase {
class HttpTransport;
class ServerReachability;
}  // namespace supabase

namespace teq {

class ServerUnreachableNotice : public QLabel {
    Q_OBJECT
public:
    ServerUnreachableNotice(QWidget* window, supabase::HttpTransport& transport);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showReachable(bool reachable);
    void place();
    QCoro::Task<> probe();

    supabase::HttpTransport& m_transport;
    QTimer* m_probeTimer = nullptr;
    bool m_probing = false;
};

}  // namespace teq
