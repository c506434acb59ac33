#pragma once
// The one notice, over the top of the main window, that the backend cannot be reached
// ("serverUnreachableNotice"). It stays while requests fail that way and goes when one gets an
// answer again; it takes no clicks and no focus, so the screen under it goes on working.

#include <QLabel>

namespace supabase {
class ServerReachability;
}

namespace teq {

class ServerUnreachableNotice : public QLabel {
    Q_OBJECT
public:
    ServerUnreachableNotice(QWidget* window, supabase::ServerReachability& reachability);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showReachable(bool reachable);
    void place();
};

}  // namespace teq
