#pragma once
// Plain request/response records handed between the HTTP front and the services behind it,
// so the services can run on worker threads without touching Qt HTTP Server objects.

#include <QByteArray>
#include <QString>
#include <utility>
#include <vector>

namespace teq::server {

using HeaderList = std::vector<std::pair<QByteArray, QByteArray>>;

struct HttpRequestData {
    QByteArray method;  // "GET", "POST", ...
    QString resource;  // path part after the service prefix, percent-decoded ("time_entries")
    QByteArray rawQuery;  // query string exactly as received, without '?', not decoded
    HeaderList headers;  // names lower-cased, in arrival order
    QByteArray body;
    QString clientAddress;  // the peer's IP address, for per-address limits

    // All values of one header joined with ", " (how repeated Prefer headers combine);
    // empty when absent. `name` is lower-case.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
};

struct HttpReply {
    int status = 200;
    HeaderList headers;
    QByteArray body;
};

// The reply as it goes on the wire, in one piece so that it leaves in one write. `withBody`
// false (HEAD) still announces the length GET would send.
QByteArray serializeReply(const HttpReply& reply, bool withBody = true);

// Who is asking, after the front verified the JWT: the PostgreSQL role to run as
// ("anon", "authenticated", "service_role") and the verified claims as JSON text.
struct AuthContext {
    std::string role;
    std::string claimsJson;
};

}  // namespace teq::server
