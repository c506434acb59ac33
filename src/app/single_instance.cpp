/*
 * Lets a second launch find the first over a local socket and ask it to show its window. The
 * launching side calls handOffToRunning() first; a SingleInstance is to be built only when that
 * returns false, since its constructor replaces whatever holds the path. The running side turns
 * each request it understands into raiseRequested(), for its owner to connect to
 * raiseApplicationWindow().
 */
#include "app/single_instance.h"

#include "app/my_app.h"

#include <QApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMainWindow>
#include <QStandardPaths>

namespace teq {

namespace {

constexpr char kRaise[] = "raise\n";
// A local socket answers at once or not at all; this only bounds a hung peer.
constexpr int kWaitMs = 1000;

void bringToFront(QWidget* window)
{
    if (window->isMinimized()) window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace

QString instanceSocketPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + QStringLiteral("/teq.socket");
}

bool SingleInstance::handOffToRunning(const QString& path)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(kWaitMs)) return false;
    socket.write(kRaise);
    // The caller has no event loop running yet, so the bytes are pushed out here.
    socket.waitForBytesWritten(kWaitMs);
    socket.disconnectFromServer();
    return true;
}

SingleInstance::SingleInstance(const QString& path, QObject* parent) : QObject(parent), m_server(new QLocalServer(this))
{
    // Must come before listen(): the options apply as the socket is created.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        QLocalServer::removeServer(path);
        m_server->listen(path);
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        // One signal may stand for several waiting launches, so the queue is emptied.
        while (QLocalSocket* peer = m_server->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                // Only the one request is understood; anything else is ignored.
                if (peer->readAll().startsWith(kRaise)) emit raiseRequested();
            });
        }
    });
}

bool SingleInstance::isListening() const
{
    return m_server->isListening();
}

void raiseApplicationWindow()
{
    if (hasMyApp()) {
        bringToFront(&myApp().window());
        return;
    }
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible()) bringToFront(window);
}

}  // namespace teq
