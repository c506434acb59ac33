#pragma once
// The one HTTP connection of the library: adds the headers every request carries, enforces
// timeouts and turns an unreachable backend into NetworkException.

#include "supabase/types.h"

#include <QNetworkRequest>
#include <QObject>
#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

namespace supabase {

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    HeaderList headers;  // request-specific; an Authorization here wins over the default
    QByteArray body;
    bool hasBody = false;

    QByteArray header(const QByteArray& name) const;  // empty when absent
    bool hasHeader(const QByteArray& name) const;
};

struct HttpReply {
    int status = 0;
    HeaderList headers;
    QByteArray body;

    QByteArray header(const QByteArray& name) const;  // case-insensitive; empty when absent
    bool isSuccess() const { return status >= 200 && status < 300; }
};

class HttpTransport : public QObject {
    Q_OBJECT
public:
    explicit HttpTransport(ClientOptions options, QObject* parent = nullptr);

    // <backend>/<path>, e.g. serviceUrl("rest/v1/clients").
    QUrl serviceUrl(const QString& path) const;
    QString anonKey() const { return m_options.anonKey; }
    QString clientInfo() const;

    // Token used as Bearer when a request sets no Authorization itself; empty → anonymous key.
    void setAccessToken(QString token) { m_accessToken = std::move(token); }

    // The request as it goes on the wire (common headers added). Never logged.
    QNetworkRequest networkRequest(const HttpRequest& request) const;

    // Any HTTP status comes back as a reply; only a failed transfer throws NetworkException.
    QCoro::Task<HttpReply> send(HttpRequest request);

private:
    ClientOptions m_options;
    QString m_accessToken;
    QNetworkAccessManager* m_network;
};

}  // namespace supabase
