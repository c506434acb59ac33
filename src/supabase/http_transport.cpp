/*
 * Turns an HttpRequest into a network request, sends it and gathers the answer into an HttpReply.
 * send() builds the headers through networkRequest, collects the body piece by piece with
 * takeArrived and then decides by the presence of an HTTP status: with one the caller gets a
 * reply, whatever the number, and without one a NetworkException. Either outcome may be noted in
 * ServerReachability. The access token is shared state, read when a request is built, so a change
 * affects the requests that follow.
 */
#include "supabase/http_transport.h"

#include "supabase/exceptions.h"
#include "supabase/server_reachability.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <algorithm>
#include <memory>
#include <qcoro/qcoronetworkreply.h>

namespace supabase {

namespace {

QByteArray findHeader(const HeaderList& headers, const QByteArray& name)
{
    // The first match wins. An empty result may also mean a header that is present but empty;
    // containsHeader tells the two apart.
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return {};
}

bool containsHeader(const HeaderList& headers, const QByteArray& name)
{
    for (const auto& header : headers)
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

// Where the server is, for messages: scheme, host and port only.
QString serverName(const QUrl& url)
{
    return url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

// Moves what has arrived of `reply`'s body to the end of `body`, which is sized for the whole body
// on the first call when the server announced its length.
void takeArrived(QNetworkReply& reply, QByteArray& body)
{
    // Lengths from 1 GiB up are not reserved in advance, so an absurd announcement costs no
    // memory; the body then grows as data arrives.
    constexpr qint64 kLargestReservation = qint64(1) << 30;
    if (body.isEmpty()) {
        const qint64 announced = reply.header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (announced > 0 && announced < kLargestReservation) body.reserve(qsizetype(announced));
    }
    const qint64 available = reply.bytesAvailable();
    if (available <= 0) return;
    const qsizetype start = body.size();
    // Reading straight into the enlarged tail avoids a temporary buffer. With 100 bytes held, 50
    // available and 30 read, the size goes to 150 and back to 130; a failed read (-1) brings it
    // back to 100.
    body.resize(start + qsizetype(available));
    const qint64 read = reply.read(body.data() + start, available);
    body.resize(start + qsizetype(std::max<qint64>(read, 0)));
}

// Failures in which the backend was never reached or stopped answering. TLS and protocol faults
// are left out: they mean something did answer.
bool meansServerUnreachable(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:  // the transfer timeout aborts the reply
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return true;
    default:
        return false;
    }
}

}  // namespace

QByteArray HttpRequest::header(const QByteArray& name) const
{
    return findHeader(headers, name);
}

bool HttpRequest::hasHeader(const QByteArray& name) const
{
    return containsHeader(headers, name);
}

QByteArray HttpReply::header(const QByteArray& name) const
{
    return findHeader(headers, name);
}

HttpTransport::HttpTransport(ClientOptions options, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_network(new QNetworkAccessManager(this))
{
}

QUrl HttpTransport::serviceUrl(const QString& path) const
{
    QUrl url = m_options.url;
    QString base = url.path();
    // The configured address may have a path of its own, with or without a final slash: "/api" and
    // "/api/" both give "/api/rest/v1/clients".
    if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
    url.setPath(base + path);
    url.setQuery(QString());
    return url;
}

QString HttpTransport::clientInfo() const
{
    return m_options.clientInfo.isEmpty() ? QStringLiteral("teq/" TEQ_VERSION) : m_options.clientInfo;
}

QNetworkRequest HttpTransport::networkRequest(const HttpRequest& request) const
{
    QNetworkRequest out(request.url);
    // Qt counts this from the last bytes transferred, so a long download that keeps moving is not
    // cut off.
    out.setTransferTimeout(m_options.requestTimeoutMs);
    // Redirects are followed except from https to http, which would expose the token.
    out.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // Stays the anonymous key even when a user's token is the Bearer.
    out.setRawHeader("apikey", m_options.anonKey.toUtf8());
    const QString bearer = m_accessToken.isEmpty() ? m_options.anonKey : m_accessToken;
    out.setRawHeader("Authorization", "Bearer " + bearer.toUtf8());
    out.setRawHeader("X-Client-Info", clientInfo().toUtf8());
    if (request.hasBody) out.setRawHeader("Content-Type", "application/json");
    // Must come last: setRawHeader replaces an earlier value of the same name, which is how a
    // request overrides a default. For the same reason, of two request headers with one name the
    // later one is sent.
    for (const auto& [name, value] : request.headers) out.setRawHeader(name, value);
    return out;
}

QCoro::Task<HttpReply> HttpTransport::send(HttpRequest request)
{
    const QNetworkRequest wire = networkRequest(request);
    QNetworkReply* reply = request.hasBody ? m_network->sendCustomRequest(wire, request.method, request.body)
                                           : m_network->sendCustomRequest(wire, request.method);
    // Becomes null if the reply is destroyed during the wait, for instance together with its
    // network manager; touching `reply` itself would then be invalid.
    QPointer<QNetworkReply> guard(reply);
    // The body is taken as it arrives: read at the end, a long list's body would be held twice
    // while it is copied out of the parts it came in.
    auto body = std::make_shared<QByteArray>();
    // The lambda shares ownership of the body, so the buffer outlives this coroutine's frame if
    // need be, and the connection ends with the reply.
    QObject::connect(reply, &QIODevice::readyRead, reply, [reply, body] { takeArrived(*reply, *body); });
    co_await reply;
    if (!guard) throw NetworkException(QStringLiteral("The request to %1 was cancelled.").arg(serverName(request.url)));
    // Deletion waits for the event loop, as this code may be running inside the reply's own
    // finished signal. The reply stays readable below as long as no co_await is put in between.
    reply->deleteLater();

    // error() alone would not do: Qt also sets it for answers such as 404 or 500, which callers
    // want as replies.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        if (meansServerUnreachable(reply->error())) ServerReachability::of(*this).noteUnreachable();
        // Dividing by 1000.0 keeps the fraction, so 2500 ms reads as 2.5 s.
        if (reply->error() == QNetworkReply::OperationCanceledError)
            throw NetworkException(QStringLiteral("The server at %1 did not answer within %2 s.")
                                       .arg(serverName(request.url))
                                       .arg(m_options.requestTimeoutMs / 1000.0));
        throw NetworkException(
            QStringLiteral("Could not reach the server at %1: %2").arg(serverName(request.url), reply->errorString()));
    }
    // A 500 counts as well: the server is there, even if it failed.
    ServerReachability::of(*this).noteAnswered();
    HttpReply result;
    result.status = status.toInt();
    // Picks up bytes that came after the last readyRead; it has to run before the body is moved
    // out.
    takeArrived(*reply, *body);
    result.body = std::move(*body);
    for (const auto& pair : reply->rawHeaderPairs()) result.headers.append(pair);
    co_return result;
}

}  // namespace supabase
