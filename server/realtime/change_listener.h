#pragma once
// Listens for the change feed's notifications without ever blocking the event loop: the
// connection's socket is watched and read only when PostgreSQL has sent something, and a lost
// connection is made again step by step as its socket becomes ready.

#include "db/pg_connection.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <memory>

namespace teq::server {

class ChangeListener : public QObject {
    Q_OBJECT
public:
    explicit ChangeListener(std::string conninfo, QObject* parent = nullptr);

    // Connects and starts listening (start-up, before the event loop runs); false when the
    // database cannot be reached.
    bool start();

signals:
    void changed(qint64 changeId);
    // After a lost connection came back: changes may have been missed meanwhile.
    void reconnected();

private:
    void readNotifications();
    void connectionLost();
    void reconnect();
    void continueReconnecting();
    void listenSent();
    void reconnectFailed();
    void dropNotifier();
    void watch(QSocketNotifier::Type type, void (ChangeListener::*handler)());

    std::string conninfo_;
    std::unique_ptr<PgConnection> connection_;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer retryTimer_;
    QTimer reconnectTimeout_;
};

}  // namespace teq::server
