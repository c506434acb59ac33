#pragma once
// A TCP proxy that holds every byte for a fixed time in each direction before passing it on, as
// a network between the app and a hosted backend would: each request then costs a round trip
// of twice the delay (none with a delay of 0). It keeps the line of every HTTP request it passes,
// so a benchmark can count the app's requests and send them again. It runs on a thread of its
// own, so the app's thread pays nothing for it.

#include <QElapsedTimer>
#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <deque>
#include <functional>
#include <memory>

namespace teq::bench {

namespace detail {

// The request lines of the HTTP/1.1 requests in a stream of bytes, as they pass; nothing more
// once a websocket took the connection over.
class RequestLines {
public:
    explicit RequestLines(std::function<void(QByteArray)> found) : m_found(std::move(found)) { }

    void read(const QByteArray& bytes)
    {
        if (m_tunnel) return;
        m_pending += bytes;
        while (true) {
            const qsizetype headEnd = m_pending.indexOf("\r\n\r\n");
            if (headEnd < 0) return;
            const QByteArray head = m_pending.left(headEnd);
            const qsizetype total = headEnd + 4 + contentLength(head);
            if (m_pending.size() < total) return;
            m_pending.remove(0, total);
            m_found(head.left(head.indexOf("\r\n")));
            if (head.toLower().contains("\r\nupgrade: websocket")) {
                m_tunnel = true;
                return;
            }
        }
    }

private:
    static qsizetype contentLength(const QByteArray& head)
    {
        for (const QByteArray& header : head.split('\n'))
            if (header.trimmed().toLower().startsWith("content-length:"))
                return header.mid(header.indexOf(':') + 1).trimmed().toLongLong();
        return 0;
    }

    std::function<void(QByteArray)> m_found;
    QByteArray m_pending;
    bool m_tunnel = false;
};

// One direction of one connection: what `from` sent, each piece due `delayMs` after it came.
class DelayedPipe : public QObject {
public:
    DelayedPipe(QTcpSocket* from, QTcpSocket* to, int delayMs, std::function<void(const QByteArray&)> seen = {})
        : QObject(from), m_to(to), m_delayMs(delayMs)
    {
        m_clock.start();
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &DelayedPipe::passDue);
        connect(from, &QTcpSocket::readyRead, this, [this, from, seen] {
            QByteArray bytes = from->readAll();
            if (seen) seen(bytes);
            hold(std::move(bytes), false);
        });
        connect(from, &QTcpSocket::disconnected, this, [this] { hold({}, true); });
    }

private:
    struct Piece {
        qint64 due;
        QByteArray bytes;
        bool close;
    };

    void hold(QByteArray bytes, bool close)
    {
        m_pieces.push_back({m_clock.elapsed() + m_delayMs, std::move(bytes), close});
        if (!m_timer.isActive()) passDue();
    }

    void passDue()
    {
        const qint64 now = m_clock.elapsed();
        while (!m_pieces.empty() && m_pieces.front().due <= now) {
            Piece piece = std::move(m_pieces.front());
            m_pieces.pop_front();
            if (piece.close)
                m_to->disconnectFromHost();
            else
                m_to->write(piece.bytes);
        }
        if (!m_pieces.empty()) m_timer.start(int(m_pieces.front().due - now));
    }

    QTcpSocket* m_to;
    int m_delayMs;
    QElapsedTimer m_clock;
    QTimer m_timer;
    std::deque<Piece> m_pieces;
};

class DelayRelay : public QObject {
public:
    DelayRelay(QUrl upstream, int delayMs) : m_upstream(std::move(upstream)), m_delayMs(delayMs) { }

    QList<QByteArray> requestLines() const
    {
        QMutexLocker lock(&m_mutex);
        return m_requestLines;
    }
    void forgetRequests()
    {
        QMutexLocker lock(&m_mutex);
        m_requestLines.clear();
    }

    quint16 listen()
    {
        m_server = new QTcpServer(this);
        m_server->listen(QHostAddress::LocalHost);
        connect(m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* client = m_server->nextPendingConnection()) link(client);
        });
        return m_server->serverPort();
    }

private:
    void link(QTcpSocket* client)
    {
        auto* upstream = new QTcpSocket(client);
        // Written while connecting is sent once connected.
        upstream->connectToHost(m_upstream.host(), quint16(m_upstream.port()));
        auto lines = std::make_shared<RequestLines>([this](QByteArray line) {
            QMutexLocker lock(&m_mutex);
            m_requestLines.append(std::move(line));
        });
        new DelayedPipe(client, upstream, m_delayMs, [lines](const QByteArray& bytes) { lines->read(bytes); });
        new DelayedPipe(upstream, client, m_delayMs);
        connect(client, &QTcpSocket::disconnected, client, [client] {
            QTimer::singleShot(60000, client, &QObject::deleteLater);  // after what is still held
        });
    }

    QUrl m_upstream;
    int m_delayMs;
    QTcpServer* m_server = nullptr;
    mutable QMutex m_mutex;
    QList<QByteArray> m_requestLines;
};

}  // namespace detail

class LatencyProxy {
public:
    LatencyProxy(const QUrl& upstream, int delayMs) : m_relay(new detail::DelayRelay(upstream, delayMs))
    {
        m_thread.start();
        m_relay->moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            m_relay, [this] { m_port = m_relay->listen(); }, Qt::BlockingQueuedConnection);
    }

    ~LatencyProxy()
    {
        QMetaObject::invokeMethod(
            m_relay, [this] { delete m_relay; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    LatencyProxy(const LatencyProxy&) = delete;
    LatencyProxy& operator=(const LatencyProxy&) = delete;

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port)); }

    // Every request line passed so far ("GET /rest/v1/clients?select=... HTTP/1.1").
    QList<QByteArray> requestLines() const { return m_relay->requestLines(); }
    void forgetRequests() { m_relay->forgetRequests(); }
    // Requests so far whose line starts with `prefix`.
    int count(const QByteArray& prefix) const
    {
        const QList<QByteArray> lines = requestLines();
        return int(
            std::count_if(lines.begin(), lines.end(), [&](const QByteArray& line) { return line.startsWith(prefix); }));
    }

private:
    QThread m_thread;
    detail::DelayRelay* m_relay;
    quint16 m_port = 0;
};

}  // namespace teq::bench
