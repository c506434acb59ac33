/*
 * Collects a table request step by step and turns it into an HttpRequest for the REST service. The
 * chained methods work on an rvalue: each changes the builder in place and moves it on, so the
 * parameters gather in one ordered list, m_params. Nothing is sent before a closing call;
 * execute(), single() and maybeSingle() copy the builder into a static coroutine, which has
 * request() build the method, URL, headers and body and passes them to the client's sendRest().
 * The wanted ResultForm decides both the Accept header and how the reply is read.
 */
#include "supabase/query_builder.h"

#include "supabase/exceptions.h"
#include "supabase/supabase_client.h"

#include <QRegularExpression>
#include <QStringList>

namespace supabase {

namespace {

// Asks PostgREST for one bare object instead of an array; it answers with an error when the result
// is not exactly one row.
constexpr char kObjectAccept[] = "application/vnd.pgrst.object+json";

// Whitespace outside double quotes means nothing to the select grammar; drop it.
QString compactColumns(const QString& columns)
{
    QString out;
    bool quoted = false;
    for (const QChar c : columns) {
        if (c == QLatin1Char('"')) quoted = !quoted;
        if (!quoted && c.isSpace()) continue;
        out += c;
    }
    return out;
}

// Quotes keep a comma or parenthesis inside a value from ending the element: a,b becomes "a,b",
// while 12 and -3.5 stay bare. 1e5 does not fit the pattern and is quoted.
QString quotedListElement(const QString& value)
{
    static const QRegularExpression number(QStringLiteral("^-?\\d+(\\.\\d+)?$"));
    if (number.match(value).hasMatch()) return value;
    QString escaped = value;
    // Backslashes go first; the other way round, those added before the quotes would be doubled.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// Raised here when a read finds several rows, with the code and status that isNoRowsError() also
// looks for, so callers can handle both sources alike.
PostgrestException multipleRows(qsizetype count)
{
    return PostgrestException(QStringLiteral("JSON object requested, multiple (or no) rows returned"),
                              QStringLiteral("PGRST116"),
                              QStringLiteral("The result contains %1 rows").arg(count), QString(), 406);
}

// The code alone covers both no rows and too many, so the details text decides. The word boundary
// keeps "10 rows" from matching, as there is none between the 1 and the 0.
bool isNoRowsError(const PostgrestException& error)
{
    static const QRegularExpression zeroRows(QStringLiteral("\\b0 rows"));
    return error.status == 406 && error.code == QLatin1String("PGRST116") &&
           zeroRows.match(error.details).hasMatch();
}

}  // namespace

// dump() would put a string in JSON quotes, so strings are taken out directly; a JSON null becomes
// the text null.
FilterValue::FilterValue(const Row& value)
    : m_text(QString::fromStdString(value.is_string() ? value.get<std::string>() : value.dump()))
{
}

QueryBuilder::QueryBuilder(SupabaseClient* client, QString table)
    : m_client(client), m_table(std::move(table))
{
}

bool QueryBuilder::hasParam(const QString& key) const
{
    for (const auto& param : m_params)
        if (param.first == key) return true;
    return false;
}

// For parameters that may occur once: a second limit() replaces the first and keeps its place in
// the list.
void QueryBuilder::setParam(const QString& key, QString value)
{
    for (auto& param : m_params) {
        if (param.first == key) {
            param.second = std::move(value);
            return;
        }
    }
    m_params.append({key, std::move(value)});
}

// Appends without looking for the key, so gte and lt on the same column both stay and form a
// range.
QueryBuilder QueryBuilder::withParam(QString key, QString value) &&
{
    m_params.append({std::move(key), std::move(value)});
    return std::move(*this);
}

QueryBuilder QueryBuilder::withFilter(QString column, QString op, const FilterValue& value) &&
{
    return std::move(*this).withParam(std::move(column), op + QLatin1Char('.') + value.text());
}

QueryBuilder QueryBuilder::select(QString columns) &&
{
    setParam(QStringLiteral("select"), compactColumns(columns));
    // Looks at the operation set so far, so select() has to follow insert(), update(), upsert() or
    // remove() to get rows back. Called before them, it only sets the columns.
    if (isWrite()) m_returnRows = true;
    return std::move(*this);
}

QueryBuilder QueryBuilder::insert(Row values) &&
{
    m_operation = Operation::Insert;
    m_body = std::move(values);
    return std::move(*this);
}

QueryBuilder QueryBuilder::update(Row values) &&
{
    m_operation = Operation::Update;
    m_body = std::move(values);
    return std::move(*this);
}

QueryBuilder QueryBuilder::upsert(Row values, QString onConflict) &&
{
    m_operation = Operation::Upsert;
    m_body = std::move(values);
    // Without this parameter PostgREST resolves conflicts on the primary key.
    if (!onConflict.isEmpty()) setParam(QStringLiteral("on_conflict"), compactColumns(onConflict));
    return std::move(*this);
}

QueryBuilder QueryBuilder::remove() &&
{
    // Only the filters narrow what is deleted; with none, the request addresses the whole table.
    // The same holds for update().
    m_operation = Operation::Delete;
    return std::move(*this);
}

QueryBuilder QueryBuilder::eq(QString column, FilterValue value) &&
{
    return std::move(*this).withFilter(std::move(column), QStringLiteral("eq"), value);
}

QueryBuilder QueryBuilder::neq(QString column, FilterValue value) &&
{
    return std::move(*this).withFilter(std::move(column), QStringLiteral("neq"), value);
}

QueryBuilder QueryBuilder::gt(QString column, FilterValue value) &&
{
    return std::move(*this).withFilter(std::move(column), QStringLiteral("gt"), value);
}

QueryBuilder QueryBuilder::gte(QString column, FilterValue value) &&
{
    return std::move(*this).withFilter(std::move(column), QStringLiteral("gte"), value);
}

QueryBuilder QueryBuilder::lt(QString column, FilterValue value) &&
{
    return std::move(*this).withFilter(std::move(column), QStringLiteral("lt"), value);
}

QueryBuilder QueryBuilder::lte(QString column, FilterValue value) &&
{
    return std::move(*this).withFilter(std::move(column), QStringLiteral("lte"), value);
}

// The values a,b and 3 give in.("a,b",3); an empty list gives in.().
QueryBuilder QueryBuilder::inFilter(QString column, QList<FilterValue> values) &&
{
    QStringList elements;
    for (const FilterValue& value : values) elements << quotedListElement(value.text());
    return std::move(*this).withParam(std::move(column),
                                      QStringLiteral("in.(") + elements.join(QLatin1Char(',')) +
                                          QLatin1Char(')'));
}

QueryBuilder QueryBuilder::filter(QString column, QString op, FilterValue value) &&
{
    return std::move(*this).withFilter(std::move(column), std::move(op), value);
}

QueryBuilder QueryBuilder::orFilter(QString logic) &&
{
    return std::move(*this).withParam(QStringLiteral("or"), QLatin1Char('(') + logic + QLatin1Char(')'));
}

QueryBuilder QueryBuilder::order(QString column, bool ascending, Nulls nulls) &&
{
    QString term = column + (ascending ? QStringLiteral(".asc") : QStringLiteral(".desc"));
    if (nulls == Nulls::First) term += QStringLiteral(".nullsfirst");
    if (nulls == Nulls::Last) term += QStringLiteral(".nullslast");
    // Later calls extend the existing term, so the first column sorts first: order("a") then
    // order("b", false) gives a.asc,b.desc.
    for (auto& param : m_params) {
        if (param.first == QLatin1String("order")) {
            param.second += QLatin1Char(',') + term;
            return std::move(*this);
        }
    }
    return std::move(*this).withParam(QStringLiteral("order"), term);
}

QueryBuilder QueryBuilder::limit(int count) &&
{
    setParam(QStringLiteral("limit"), QString::number(count));
    return std::move(*this);
}

// An upsert followed by select() gives resolution=merge-duplicates,return=representation; a write
// that wants no rows back and is no upsert gives an empty value.
QByteArray QueryBuilder::preferHeader() const
{
    QByteArray prefer = m_operation == Operation::Upsert ? "resolution=merge-duplicates" : "";
    if (m_returnRows) prefer += ",return=representation";
    return prefer;
}

HttpRequest QueryBuilder::request(ResultForm form) const
{
    HttpRequest request;
    switch (m_operation) {
    case Operation::Read: request.method = "GET"; break;
    case Operation::Insert:
    case Operation::Upsert: request.method = "POST"; break;
    case Operation::Update: request.method = "PATCH"; break;
    case Operation::Delete: request.method = "DELETE"; break;
    }
    // The adjustments below go into a copy, so the builder stays as it was and can be asked for
    // another form.
    QueryBuilder effective = *this;
    // Asking a write for its one row is asking for the written rows.
    if (isWrite() && form == ResultForm::Single) effective.m_returnRows = true;
    if (effective.m_returnRows && !effective.hasParam(QStringLiteral("select")))
        effective.m_params.append({QStringLiteral("select"), QStringLiteral("*")});
    // Without a client the URL is relative, which still lets the request be inspected.
    request.url = m_client ? m_client->transport().serviceUrl(QStringLiteral("rest/v1/") + m_table)
                           : QUrl(QStringLiteral("rest/v1/") + m_table);
    // Strict mode takes the query as already encoded and does not try to repair it.
    if (!effective.m_params.isEmpty())
        request.url.setQuery(SupabaseClient::encodeQuery(effective.m_params), QUrl::StrictMode);
    if (isWrite()) request.headers.append({QByteArray("Prefer"), effective.preferHeader()});
    // A MaybeSingle read still asks for an array, because runMaybeSingle() counts its rows itself.
    const bool objectWanted = form == ResultForm::Single ||
                              (form == ResultForm::MaybeSingle && isWrite() && effective.m_returnRows);
    if (objectWanted) request.headers.append({QByteArray("Accept"), QByteArray(kObjectAccept)});
    if (m_operation == Operation::Insert || m_operation == Operation::Update ||
        m_operation == Operation::Upsert) {
        request.hasBody = true;
        request.body = QByteArray::fromStdString(m_body.dump());
    }
    return request;
}

QCoro::Task<Row> QueryBuilder::execute() const
{
    return run(*this, ResultForm::All);
}

// Not a coroutine itself: the request is built, and a missing client throws, at the call and not
// at the co_await.
QCoro::Task<HttpReply> QueryBuilder::executeUnread() const
{
    if (!m_client) throw NetworkException(QStringLiteral("The backend client is gone."));
    return m_client->sendRest(request(ResultForm::All));
}

Row QueryBuilder::rowsOf(const HttpReply& reply)
{
    Row body = decodeBody(reply.body);
    // Anything but an array becomes an empty one, so callers can iterate without checking.
    if (!body.is_array()) return Row::array();
    return body;
}

QCoro::Task<Row> QueryBuilder::single() const
{
    return run(*this, ResultForm::Single);
}

QCoro::Task<std::optional<Row>> QueryBuilder::maybeSingle() const
{
    return runMaybeSingle(*this);
}

// Static and by value, so the coroutine owns its builder: the one in a call chain is a temporary
// that may be gone before the reply arrives.
QCoro::Task<Row> QueryBuilder::run(QueryBuilder builder, ResultForm form)
{
    if (!builder.m_client) throw NetworkException(QStringLiteral("The backend client is gone."));
    const HttpReply reply = co_await builder.m_client->sendRest(builder.request(form));
    co_return form == ResultForm::All ? rowsOf(reply) : decodeBody(reply.body);
}

QCoro::Task<std::optional<Row>> QueryBuilder::runMaybeSingle(QueryBuilder builder)
{
    if (!builder.m_client) throw NetworkException(QStringLiteral("The backend client is gone."));
    // Sent in the plain form, since no object can come back; it is still awaited, so a failure
    // reaches the caller.
    if (builder.isWrite() && !builder.m_returnRows) {
        co_await builder.m_client->sendRest(builder.request(ResultForm::All));
        co_return std::nullopt;
    }
    if (builder.isWrite()) {
        bool noRows = false;
        HttpReply reply;
        try {
            reply = co_await builder.m_client->sendRest(builder.request(ResultForm::MaybeSingle));
        } catch (const PostgrestException& error) {
            // A write that touched no row is refused because an object was requested; that one
            // case becomes nothing, while several rows or any other failure goes on to the caller.
            if (!isNoRowsError(error)) throw;
            noRows = true;
        }
        if (noRows) co_return std::nullopt;
        co_return decodeBody(reply.body);
    }
    const HttpReply reply = co_await builder.m_client->sendRest(builder.request(ResultForm::MaybeSingle));
    const Row rows = decodeBody(reply.body);
    // No rows give nothing, one row is returned as an object, and two or more throw.
    if (!rows.is_array() || rows.empty()) co_return std::nullopt;
    if (rows.size() > 1) throw multipleRows(qsizetype(rows.size()));
    co_return rows.front();
}

}  // namespace supabase
