#pragma once
// One TEQ per user: a second launch hands over to the running one, which brings its window to
// the front, and ends. The two meet at a local socket in the user's runtime folder.

#include <QObject>
#include <QString>

class QLocalServer;

namespace teq {

// <runtime folder>/teq.socket, the user's own.
QString instanceSocketPath();

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // True when a TEQ listens at `path`: it has been asked to bring its window to the front.
    static bool handOffToRunning(const QString& path);

    // Listens at `path` (a socket left by a TEQ that ended without cleaning up is replaced).
    explicit SingleInstance(const QString& path, QObject* parent = nullptr);
    bool isListening() const;

signals:
    void raiseRequested();

private:
    QLocalServer* m_server = nullptr;
};

// Brings the application's window to the front: the main window once there is one, else the
// start-up dialog showing.
void raiseApplicationWindow();

}  // namespace teq
