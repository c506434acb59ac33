#pragma once
// The one connection to the backend: accounts, table requests, live table feeds and server
// functions, speaking the hosted backend's protocols (auth/v1, rest/v1, realtime/v1,
// functions/v1). Every backend call is a coroutine; failures are thrown as
// PostgrestException, AuthException, FunctionsException or NetworkException.

#include "supabase/exceptions.h"
#include "supabase/gotrue_client.h"
#include "supabase/http_transport.h"
#include "supabase/query_builder.h"
#include "supabase/realtime_client.h"
#include "supabase/table_stream.h"
#include "supabase/types.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <qcoro/qcorotask.h>

namespace supabase {

class SupabaseClient : public QObject {
    Q_OBJECT
public:
    explicit SupabaseClient(ClientOptions options, QObject* parent = nullptr);
    ~SupabaseClient() override;

    // Restores the kept session; await it before the first screen.
    QCoro::Task<> initialize();

    GoTrueClient& auth() { return *m_auth; }
    RealtimeClient& realtime() { return *m_realtime; }
    HttpTransport& transport() { return *m_transport; }

    QueryBuilder from(QString table);

    // The columns that tell the rows of `table` apart: the tie-breaker of every paged read.
    // `id` unless set otherwise here.
    void setTableKey(QString table, QStringList columns);
    QStringList tableKey(const QString& table) const;

    // A table request as given (CSV screens): `query` pairs are encoded like the builder's.
    // Throws PostgrestException for a status outside 200-299.
    QCoro::Task<RestResponse> rawRequest(QByteArray method, QString table, Row body, HeaderList headers = {},
                                         QueryList query = {});

    // POST /functions/v1/<name> with the session's token. Status outside 200-299 →
    // FunctionsException carrying status and decoded body.
    QCoro::Task<FunctionResponse> invokeFunction(QString name, Row body);

    // Live feed of `table`, ordered by `orderColumn` (nulls last). Owned by `parent`.
    TableStream* stream(QString table, QString primaryKey, QString orderColumn, bool ascending, QObject* parent);

    // Sends a /rest/v1 request with the session's token (refreshed first when due).
    // Throws PostgrestException for a status outside 200-299. Used by QueryBuilder.
    QCoro::Task<HttpReply> sendRest(HttpRequest request);

    // `key=value&…` with every key and value percent-encoded (only unreserved characters and
    // `*` stay as they are), so commas, quotes, `+`, `&`, `#`, `%` and non-ASCII survive.
    static QString encodeQuery(const QueryList& query);

signals:
    // A read of all rows of `table` ended with fewer rows than the server counted: it would not
    // let the pages reach the rest.
    void readCut(const QString& table, qint64 rowsRead, qint64 total);

private:
    ClientOptions m_options;
    HttpTransport* m_transport;
    GoTrueClient* m_auth;
    RealtimeClient* m_realtime;
    QHash<QString, QStringList> m_tableKeys;
};

// PostgrestException from an error reply (JSON error body or not).
PostgrestException postgrestError(const HttpReply& reply);
// The reply body as JSON: null when empty; text that is not JSON becomes a JSON string.
Row decodeBody(const QByteArray& body);

}  // namespace supabase
