/*
 * Keeps one PostgreSQL connection listening for notifications and turns each payload that is a
 * whole number into a changed signal. After a loss, reconnect, continueReconnecting and listenSent
 * follow one another as handlers of a single socket notifier until readNotifications takes over
 * again. A failure on that path ends in reconnectFailed, which discards the connection and arms
 * the retry timer, so each attempt begins with a new connection.
 */
#include "realtime/change_listener.h"

#include <QDebug>

namespace teq::server {

namespace {

constexpr char kListen[] = "listen teq_realtime";
constexpr int kRetryMs = 2000;
constexpr int kReconnectTimeoutMs = 10000;

}  // namespace

ChangeListener::ChangeListener(std::string conninfo, QObject* parent) : QObject(parent), conninfo_(std::move(conninfo))
{
    retryTimer_.setInterval(kRetryMs);
    retryTimer_.setSingleShot(true);
    connect(&retryTimer_, &QTimer::timeout, this, &ChangeListener::reconnect);
    reconnectTimeout_.setInterval(kReconnectTimeoutMs);
    reconnectTimeout_.setSingleShot(true);
    connect(&reconnectTimeout_, &QTimer::timeout, this, &ChangeListener::reconnectFailed);
}

bool ChangeListener::start()
{
    connection_ = std::make_unique<PgConnection>(conninfo_);
    if (!connection_->isOpen() || !connection_->exec(kListen).ok) return false;
    watch(QSocketNotifier::Read, &ChangeListener::readNotifications);
    return true;
}

void ChangeListener::watch(QSocketNotifier::Type type, void (ChangeListener::*handler)())
{
    // libpq may move to another socket between connection steps, so each step watches afresh.
    dropNotifier();
    notifier_ = std::make_unique<QSocketNotifier>(connection_->socketDescriptor(), type);
    connect(notifier_.get(), &QSocketNotifier::activated, this, handler);
}

void ChangeListener::dropNotifier()
{
    // Often called from the notifier's own signal, so it goes once that returned.
    if (!notifier_) return;
    // Disabled first, since the notifier lives on until the event loop deletes it and could fire
    // again before then.
    notifier_->setEnabled(false);
    notifier_.release()->deleteLater();
}

void ChangeListener::readNotifications()
{
    if (!connection_->consumeInput()) {
        connectionLost();
        return;
    }
    for (const auto& payload : connection_->takeNotifications()) {
        bool ok = false;
        // A payload of "42" gives change 42; one that is not a whole number leaves ok false and is
        // skipped.
        const qint64 id = QByteArray::fromStdString(payload).toLongLong(&ok);
        if (ok) emit changed(id);
    }
}

void ChangeListener::connectionLost()
{
    qWarning("realtime: lost the database connection of the change feed; retrying");
    // The notifier goes before the connection, because it watches a socket that the connection
    // owns.
    dropNotifier();
    connection_.reset();
    retryTimer_.start();
}

void ChangeListener::reconnect()
{
    connection_ = PgConnection::startConnecting(conninfo_);
    // One timer covers the whole attempt up to the answer to LISTEN, so a server that stops
    // answering is given up after 10 s and tried again 2 s later.
    reconnectTimeout_.start();
    // A connection just started waits for its socket to be writable first.
    if (connection_->socketDescriptor() < 0) return reconnectFailed();
    watch(QSocketNotifier::Write, &ChangeListener::continueReconnecting);
}

void ChangeListener::continueReconnecting()
{
    switch (connection_->continueConnecting()) {
    case PgConnection::ConnectStep::WaitForRead:
        return watch(QSocketNotifier::Read, &ChangeListener::continueReconnecting);
    case PgConnection::ConnectStep::WaitForWrite:
        return watch(QSocketNotifier::Write, &ChangeListener::continueReconnecting);
    case PgConnection::ConnectStep::Failed:
        return reconnectFailed();
    case PgConnection::ConnectStep::Connected:
        if (!connection_->sendCommand(kListen)) return reconnectFailed();
        return watch(QSocketNotifier::Read, &ChangeListener::listenSent);
    }
}

void ChangeListener::listenSent()
{
    const std::optional<bool> finished = connection_->commandFinished();
    // No value means the answer is still incomplete; the notifier stays in place and calls this
    // again when more data arrives.
    if (!finished) return;
    if (!*finished) return reconnectFailed();
    // Left running, the timeout would tear down the connection that has just been restored.
    reconnectTimeout_.stop();
    watch(QSocketNotifier::Read, &ChangeListener::readNotifications);
    qInfo("realtime: listening to the change feed again");
    emit reconnected();
    // Notifications may have arrived together with the answer to LISTEN.
    readNotifications();
}

void ChangeListener::reconnectFailed()
{
    reconnectTimeout_.stop();
    dropNotifier();
    connection_.reset();
    retryTimer_.start();
}

}  // namespace teq::server
