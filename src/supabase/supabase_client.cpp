/*
 * Ties accounts, table requests, realtime and server functions to one shared transport and turns
 * error replies into typed exceptions. Table requests go through sendRest(), which first lets the
 * auth client refresh the session, then sends, then throws for an unsuccessful status.
 * invokeFunction() takes the same steps itself because its failures carry a different exception
 * type. Token changes flow from the auth client to the realtime client, and a realtime connection
 * marks the server as reachable.
 */
#include "supabase/supabase_client.h"

#include "supabase/json_body.h"
#include "supabase/server_reachability.h"

#include <QUrl>

namespace supabase {

namespace {

QString stringOrDump(const Row& value)
{
    // Null becomes an empty string, so callers can test isEmpty() to move on to their next
    // fallback. Strings are returned without the quotes that dump() would add.
    if (value.is_null()) return {};
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

QByteArray mediaType(const HttpReply& reply)
{
    // Drops parameters and case: "Application/JSON; charset=utf-8" becomes "application/json".
    return reply.header("Content-Type").split(';').first().trimmed().toLower();
}

// The message of a function's error body when it has one, else the body itself.
QString functionErrorText(const Row& body)
{
    if (body.is_object()) {
        // The first key holding a string wins; {"error": {"x": 1}, "message": "boom"} gives
        // "boom".
        for (const char* key : {"error", "message", "msg"})
            if (body.contains(key) && body[key].is_string()) return stringOrDump(body[key]);
    }
    return stringOrDump(body);
}

}  // namespace

Row decodeBody(const QByteArray& body)
{
    if (body.trimmed().isEmpty()) return Row();
    // Parsed in place: a long list's body is not copied first.
    std::optional<Row> json = parseCompact(body.cbegin(), body.cend());
    if (!json) return Row(body.toStdString());
    // The explicit move is needed: returning *json alone would copy the whole tree out of the
    // optional.
    return std::move(*json);
}

PostgrestException postgrestError(const HttpReply& reply)
{
    const Row body = Row::parse(reply.body.toStdString(), nullptr, false);
    if (body.is_object()) {
        // Absent and null fields both come out empty here, so each falls through to the next
        // choice. A 503 with the body {} gives the message "The database answered with status
        // 503." and the code "503".
        QString message = stringOrDump(body.value("message", Row()));
        if (message.isEmpty()) message = stringOrDump(body.value("error", Row()));
        if (message.isEmpty()) message = QStringLiteral("The database answered with status %1.").arg(reply.status);
        QString code = stringOrDump(body.value("code", Row()));
        if (code.isEmpty()) code = QString::number(reply.status);
        return PostgrestException(message, code, stringOrDump(body.value("details", Row())),
                                  stringOrDump(body.value("hint", Row())), reply.status);
    }
    const QString text = QString::fromUtf8(reply.body).trimmed();
    return PostgrestException(text.isEmpty() ? QStringLiteral("The database answered with status %1.").arg(reply.status)
                                             : text,
                              QString::number(reply.status), QString(), QString(), reply.status);
}

// Members are initialised in the order the class declares them, so the transport exists before the
// auth and realtime clients that use it. All three are children of this object and are deleted
// with it.
SupabaseClient::SupabaseClient(ClientOptions options, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_transport(new HttpTransport(m_options, this)),
      m_auth(new GoTrueClient(m_transport, m_options, this)),
      m_realtime(new RealtimeClient(m_options.url, m_options.anonKey, m_transport->clientInfo(), this))
{
    connect(m_auth, &GoTrueClient::accessTokenChanged, m_realtime, &RealtimeClient::setAccessToken);
    // A realtime socket that gets through is as good an answer as any request's.
    ServerReachability* reachability = &ServerReachability::of(*m_transport);
    // Only a successful connection counts. A lost socket says nothing here, as requests decide
    // when the server is unreachable.
    connect(m_realtime, &RealtimeClient::connectedChanged, reachability, [reachability](bool connected) {
        if (connected) reachability->noteAnswered();
    });
}

SupabaseClient::~SupabaseClient() = default;

QCoro::Task<> SupabaseClient::initialize()
{
    co_await m_auth->restoreSession();
}

QueryBuilder SupabaseClient::from(QString table)
{
    return QueryBuilder(this, std::move(table));
}

void SupabaseClient::setTableKey(QString table, QStringList columns)
{
    m_tableKeys.insert(table, columns);
}

QStringList SupabaseClient::tableKey(const QString& table) const
{
    // The fallback covers tables that were never set; an empty list set on purpose is returned as
    // it is.
    return m_tableKeys.value(table, QStringList{QStringLiteral("id")});
}

QString SupabaseClient::encodeQuery(const QueryList& query)
{
    QByteArray encoded;
    for (const auto& [key, value] : query) {
        if (!encoded.isEmpty()) encoded += '&';
        // The value "eq.a&b" under the key "name" becomes name=eq.a%26b, so the & inside it cannot
        // start a new pair. The result is pure ASCII, which makes the Latin-1 conversion below
        // lossless.
        encoded += QUrl::toPercentEncoding(key, "*") + '=' + QUrl::toPercentEncoding(value, "*");
    }
    return QString::fromLatin1(encoded);
}

// The request is taken by value so that it lives in the coroutine across both awaits.
QCoro::Task<HttpReply> SupabaseClient::sendRest(HttpRequest request)
{
    co_await m_auth->ensureFreshSession();
    HttpReply reply = co_await m_transport->send(std::move(request));
    if (!reply.isSuccess()) throw postgrestError(reply);
    co_return reply;
}

QCoro::Task<RestResponse> SupabaseClient::rawRequest(QByteArray method, QString table, Row body, HeaderList headers,
                                                     QueryList query)
{
    HttpRequest request;
    request.method = method;
    request.url = m_transport->serviceUrl(QStringLiteral("rest/v1/") + table);
    // The text is already percent-encoded, so it is parsed strictly, without repairs.
    if (!query.isEmpty()) request.url.setQuery(encodeQuery(query), QUrl::StrictMode);
    request.headers = std::move(headers);
    // A null body means no body at all, while an empty object is sent as {}.
    if (!body.is_null()) {
        request.hasBody = true;
        request.body = QByteArray::fromStdString(body.dump());
    }
    const HttpReply reply = co_await sendRest(std::move(request));
    co_return RestResponse{reply.status, reply.headers, decodeBody(reply.body)};
}

QCoro::Task<FunctionResponse> SupabaseClient::invokeFunction(QString name, Row body)
{
    co_await m_auth->ensureFreshSession();
    HttpRequest request;
    request.method = "POST";
    request.url = m_transport->serviceUrl(QStringLiteral("functions/v1/") + name);
    request.hasBody = true;
    // Unlike rawRequest(), a null body is sent as {}.
    request.body = QByteArray::fromStdString((body.is_null() ? Row::object() : body).dump());
    const HttpReply reply = co_await m_transport->send(std::move(request));
    // Only a reply declared as JSON is parsed: a text/plain "42" stays a string. Decoding comes
    // before the status check because the exception carries the decoded body too.
    Row decoded = mediaType(reply) == "application/json" ? decodeBody(reply.body) : Row(reply.body.toStdString());
    // An empty JSON reply decodes to null; callers get an empty string instead.
    if (decoded.is_null()) decoded = "";
    if (!reply.isSuccess())
        throw FunctionsException(QStringLiteral("Function %1 answered with status %2: %3")
                                     .arg(name)
                                     .arg(reply.status)
                                     .arg(functionErrorText(decoded)),
                                 reply.status, decoded);
    co_return FunctionResponse{reply.status, decoded};
}

TableStream* SupabaseClient::stream(QString table, QString primaryKey, QString orderColumn, bool ascending,
                                    QObject* parent)
{
    return new TableStream(this, std::move(table), std::move(primaryKey), std::move(orderColumn), ascending, parent);
}

}  // namespace supabase
