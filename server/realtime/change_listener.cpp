#include "realtime/change_listener.h"

#include <QDebug>

namespace teq::server {

ChangeListener::ChangeListener(std::string conninfo, QObject* parent)
    : QObject(parent), conninfo_(std::move(conninfo))
{
    retryTimer_.setInterval(2000);
    retryTimer_.setSingleShot(true);
    connect(&retryTimer_, &QTimer::timeout, this, [this] {
        if (listen())
            emit reconnected();
        else
            retryTimer_.start();
    });
}

bool ChangeListener::start()
{
    return listen();
}

bool ChangeListener::listen()
{
    notifier_.reset();
    // Connecting happens at start-up or after a loss; a local socket answers at once.
    connection_ = std::make_unique<PgConnection>(conninfo_);
    if (!connection_->isOpen() || !connection_->exec("listen teq_realtime").ok) return false;
    notifier_ = std::make_unique<QSocketNotifier>(connection_->socketDescriptor(), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &ChangeListener::readNotifications);
    return true;
}

void ChangeListener::readNotifications()
{
    if (!connection_->consumeInput()) {
        connectionLost();
        return;
    }
    for (const auto& payload : connection_->takeNotifications()) {
        bool ok = false;
        const qint64 id = QByteArray::fromStdString(payload).toLongLong(&ok);
        if (ok) emit changed(id);
    }
}

void ChangeListener::connectionLost()
{
    qWarning("realtime: lost the database connection of the change feed; retrying");
    notifier_.reset();
    connection_.reset();
    retryTimer_.start();
}

}  // namespace teq::server
