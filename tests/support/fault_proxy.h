#pragma once
// A pass-through proxy in front of the test server, for tests of what the app does when a request
// fails or answers late.

#include "test_server.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

namespace teq::test {

// Passes the app's HTTP/1.1 traffic through to the test server, except requests that `rule`
// picks out: those it refuses with a 503 itself, or whose answers it holds back until release().
// Keeps every request line (and body), so tests can read the order and content of the requests.
class FaultProxy : public QObject {
public:
    enum class Action { Pass, Fail, Hold };
    std::function<Action(const QByteArray& requestLine)> rule = [](const QByteArray&) { return Action::Pass; };
    // What the server is sent instead of a request it passes on (its head and body): a backend
    // that ignores part of a request. Recorded as the app sent it.
    std::function<QByteArray(const QByteArray& request)> rewrite;
    QList<QByteArray> requestLines;
    QList<QPair<QByteArray, QByteArray>> requests;  // every request's line and body
    QList<QByteArray> requestHeads;  // every request's line and headers

    FaultProxy()
    {
        m_server.listen(QHostAddress::LocalHost);
        m_port = m_server.serverPort();
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* client = m_server.nextPendingConnection()) link(client);
        });
    }

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port)); }

    // While refusing, the proxy stops listening and cuts its connections, as a stopped server
    // does; afterwards it listens on the same port again.
    void setRefusing(bool refusing)
    {
        if (!refusing) {
            if (!m_server.isListening()) m_server.listen(QHostAddress::LocalHost, m_port);
            return;
        }
        m_server.close();
        for (const auto& link : std::exchange(m_links, {})) {
            link->upstream->abort();
            link->client->abort();
        }
    }
    int heldCount() const
    {
        return int(std::count_if(m_links.begin(), m_links.end(), [](const auto& l) { return l->holding; }));
    }

    // Requests so far whose line starts with `prefix`.
    int count(const QByteArray& prefix) const
    {
        return int(std::count_if(requestLines.begin(), requestLines.end(),
                                 [&](const QByteArray& line) { return line.startsWith(prefix); }));
    }

    // Reads so far whose line starts with `prefix`: the later pages of a read (offset=) belong to
    // the read whose first page asked for them.
    int countReads(const QByteArray& prefix) const
    {
        return int(std::count_if(requestLines.begin(), requestLines.end(), [&](const QByteArray& line) {
            return line.startsWith(prefix) && !line.contains("offset=");
        }));
    }

    void forgetRequests()
    {
        requestLines.clear();
        requests.clear();
        requestHeads.clear();
    }

    // The value of header `name` in the last request whose line starts with `prefix`; nothing when
    // there was no such request or it had no such header.
    std::optional<QByteArray> lastHeader(const QByteArray& prefix, const QByteArray& name) const
    {
        for (auto head = requestHeads.crbegin(); head != requestHeads.crend(); ++head) {
            if (!head->startsWith(prefix)) continue;
            for (const QByteArray& line : head->split('\n')) {
                const qsizetype colon = line.indexOf(':');
                if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
                    return line.mid(colon + 1).trimmed();
            }
            return std::nullopt;
        }
        return std::nullopt;
    }

    // The body of the last request whose line starts with `prefix`; empty when there was none.
    QByteArray lastBody(const QByteArray& prefix) const
    {
        for (auto request = requests.crbegin(); request != requests.crend(); ++request)
            if (request->first.startsWith(prefix)) return request->second;
        return {};
    }

    void release()
    {
        for (auto& link : m_links) {
            if (!link->holding) continue;
            link->holding = false;
            link->client->write(std::exchange(link->held, {}));
        }
    }

private:
    struct Link {
        QTcpSocket* client = nullptr;
        QTcpSocket* upstream = nullptr;
        QByteArray pending;
        QByteArray held;
        bool holding = false;
        bool tunnel = false;  // a websocket after its upgrade: passed on as it comes
    };

    void link(QTcpSocket* client)
    {
        auto link = std::make_shared<Link>();
        link->client = client;
        link->upstream = new QTcpSocket(client);
        m_links.append(link);
        const QUrl target = server().url;
        link->upstream->connectToHost(target.host(), quint16(target.port()));
        link->upstream->waitForConnected(5000);
        connect(client, &QTcpSocket::readyRead, this, [this, link] { forwardRequests(*link); });
        connect(link->upstream, &QTcpSocket::readyRead, this, [link] {
            const QByteArray answer = link->upstream->readAll();
            if (link->holding)
                link->held += answer;
            else
                link->client->write(answer);
        });
        connect(link->upstream, &QTcpSocket::disconnected, client, [link] {
            if (!link->holding) link->client->disconnectFromHost();
        });
    }

    void forwardRequests(Link& link)
    {
        link.pending += link.client->readAll();
        while (true) {
            if (link.tunnel) {
                link.upstream->write(std::exchange(link.pending, {}));
                return;
            }
            const qsizetype headEnd = link.pending.indexOf("\r\n\r\n");
            if (headEnd < 0) return;
            const QByteArray head = link.pending.left(headEnd);
            const qsizetype length = contentLength(head);
            const qsizetype total = headEnd + 4 + length;
            if (link.pending.size() < total) return;
            const QByteArray request = link.pending.left(total);
            link.pending.remove(0, total);
            const QByteArray line = head.left(head.indexOf("\r\n"));
            requestLines.append(line);
            requests.append({line, request.mid(headEnd + 4)});
            requestHeads.append(head);
            link.tunnel = head.toLower().contains("\r\nupgrade: websocket");
            switch (rule(line)) {
            case Action::Fail: {
                const QByteArray body = R"({"code":"XX000","details":null,"hint":null,"message":"injected failure"})";
                link.client->write("HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n"
                                   "Connection: close\r\nContent-Length: "
                                   + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                link.client->disconnectFromHost();
                return;
            }
            case Action::Hold:
                link.holding = true;
                [[fallthrough]];
            case Action::Pass:
                link.upstream->write(rewrite ? rewrite(request) : request);
            }
        }
    }

    static qsizetype contentLength(const QByteArray& head)
    {
        for (const QByteArray& header : head.split('\n')) {
            if (header.trimmed().toLower().startsWith("content-length:"))
                return header.mid(header.indexOf(':') + 1).trimmed().toLongLong();
        }
        return 0;
    }

    QTcpServer m_server;
    quint16 m_port = 0;
    QList<std::shared_ptr<Link>> m_links;
};

}  // namespace teq::test
