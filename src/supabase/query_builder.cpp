/*
 * Builds PostgREST requests from chained calls and runs them. The chain gathers an operation, a
 * body and query parameters, which request() turns into an HttpRequest for the client to send. A
 * read of all rows goes through runPaged, which takes its page size from the first answer, fetches
 * the remaining pages and leaves them undecoded for rowsOf to join. The coroutines take the
 * builder by value, since the chain's temporary may be gone before they resume, and test m_client
 * before using it, as the client can disappear during a wait.
 */
#include "supabase/query_builder.h"

#include "supabase/exceptions.h"
#include "supabase/log.h"
#include "supabase/supabase_client.h"

#include <QRegularExpression>
#include <QStringList>
#include <exception>
#include <unordered_set>
#include <vector>

namespace supabase {

namespace {

constexpr char kObjectAccept[] = "application/vnd.pgrst.object+json";

// Whitespace outside double quotes means nothing to the select grammar; drop it.
QString compactColumns(const QString& columns)
{
    QString out;
    bool quoted = false;
    for (const QChar c : columns) {
        // The quote flips the state before the space test and is itself kept: `id, "my col"`
        // becomes `id,"my col"`.
        if (c == QLatin1Char('"')) quoted = !quoted;
        if (!quoted && c.isSpace()) continue;
        out += c;
    }
    return out;
}

QString quotedListElement(const QString& value)
{
    // Plain numbers such as 12 or -3.5 go unquoted. Other text is quoted, because a comma or
    // bracket in it would otherwise end the element or the list.
    static const QRegularExpression number(QStringLiteral("^-?\\d+(\\.\\d+)?$"));
    if (number.match(value).hasMatch()) return value;
    QString escaped = value;
    // Backslashes are doubled first; the other way round, those just added before quotes would be
    // doubled as well. The text a"b becomes "a\"b".
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

PostgrestException multipleRows(qsizetype count)
{
    // Carries the code and status that the server uses for the same refusal, so callers handle one
    // kind of error whether the rows were counted there or here.
    return PostgrestException(QStringLiteral("JSON object requested, multiple (or no) rows returned"),
                              QStringLiteral("PGRST116"), QStringLiteral("The result contains %1 rows").arg(count),
                              QString(), 406);
}

bool isNoRowsError(const PostgrestException& error)
{
    // The word boundary keeps "10 rows" from matching, as there is none between the 1 and the 0.
    static const QRegularExpression zeroRows(QStringLiteral("\\b0 rows"));
    return error.status == 406 && error.code == QLatin1String("PGRST116") && zeroRows.match(error.details).hasMatch();
}

// What one page's Content-Range says: `first-last/total`, `*` for none of either.
struct PageExtent {
    qint64 first = 0;
    qint64 rows = 0;
    std::optional<qint64> total;
};

std::optional<PageExtent> extentOf(const HttpReply& reply)
{
    const QByteArray range = reply.header("Content-Range").trimmed();
    const qsizetype slash = range.indexOf('/');
    if (slash < 0) return std::nullopt;
    PageExtent extent;
    const QByteArray rows = range.left(slash);
    const QByteArray total = range.mid(slash + 1);
    bool ok = true;
    if (total != "*") {
        extent.total = total.toLongLong(&ok);
        if (!ok) return std::nullopt;
    }
    if (rows == "*") return extent;
    const qsizetype dash = rows.indexOf('-');
    if (dash < 0) return std::nullopt;
    bool firstOk = false, lastOk = false;
    extent.first = rows.left(dash).toLongLong(&firstOk);
    const qint64 last = rows.mid(dash + 1).toLongLong(&lastOk);
    // Without the order test, a reversed range would produce a row count of zero or less.
    if (!firstOk || !lastOk || last < extent.first) return std::nullopt;
    extent.rows = last - extent.first + 1;
    return extent;
}

// A server that sends no Content-Range is counted by its rows.
PageExtent extentOrCount(const HttpReply& reply, qint64 offset)
{
    if (const auto extent = extentOf(reply)) return *extent;
    // The page is assumed to begin at the offset asked for, so it passes the readers' check of
    // where it starts. A body that is not an array counts as no rows.
    const Row body = decodeBody(reply.body);
    return PageExtent{offset, body.is_array() ? qint64(body.size()) : 0, std::nullopt};
}

// The column an `order` term sorts by: "start_ts.desc.nullslast" → "start_ts".
QString orderedColumn(const QString& term)
{
    return term.section(QLatin1Char('.'), 0, 0);
}

// The row's key columns as one text; none when the read left one out.
std::optional<std::string> keyText(const Row& row, const QStringList& key)
{
    if (key.isEmpty() || !row.is_object()) return std::nullopt;
    std::string text;
    for (const QString& column : key) {
        const auto it = row.find(column.toStdString());
        if (it == row.end()) return std::nullopt;
        // dump() keeps types apart (1 against "1"), and the separator keeps columns apart: without
        // it the keys 1, 23 and 12, 3 would both read 123. JSON text escapes control characters,
        // so the separator cannot occur inside a value.
        text += it->dump();
        text += '\x1f';
    }
    return text;
}

bool isRangeNotSatisfiable(const PostgrestException& error)
{
    return error.status == 416;
}

}  // namespace

// A string is taken without its JSON quotes; other values appear as JSON writes them, such as 5,
// true or null.
FilterValue::FilterValue(const Row& value)
    : m_text(QString::fromStdString(value.is_string() ? value.get<std::string>() : value.dump()))
{
}

QueryBuilder::QueryBuilder(SupabaseClient* client, QString table) : m_client(client), m_table(std::move(table)) { }

bool QueryBuilder::hasParam(const QString& key) const
{
    for (const auto& param : m_params)
        if (param.first == key) return true;
    return false;
}

void QueryBuilder::setParam(const QString& key, QString value)
{
    // Replaces the value in place, for parameters that make sense once, such as select or limit:
    // the last call wins.
    for (auto& param : m_params) {
        if (param.first == key) {
            param.second = std::move(value);
            return;
        }
    }
    m_params.append({key, std::move(value)});
}

QueryBuilder QueryBuilder::withParam(QString key, QString value) &&
{
    // Appends even when the name exists, since two filters on one column must both stand:
    // age=gte.18 and age=lt.65.
    m_params.append({std::move(key), std::move(value)});
    return std::move(*this);
}

QueryBuilder QueryBuilder::withFilter(QString column, QString op, const FilterValue& value) &&
{
    // The operator goes in front of the value: column id with eq and 5 becomes id=eq.5.
    return std::move(*this).withParam(std::move(column), op + QLatin1Char('.') + value.text());
}

QueryBuilder QueryBuilder::select(QString columns) &&
{
    setParam(QStringLiteral("select"), compactColumns(columns));
    // The position in the chain matters: after insert, update, upsert or remove this also asks for
    // the written rows back, while before them it just picks columns.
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
    // With no conflict columns given the parameter is left out, and the server goes by the primary
    // key.
    if (!onConflict.isEmpty()) setParam(QStringLiteral("on_conflict"), compactColumns(onConflict));
    return std::move(*this);
}

QueryBuilder QueryBuilder::remove() &&
{
    // No body goes with a delete; the filters in the chain alone say which rows are meant.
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

QueryBuilder QueryBuilder::inFilter(QString column, QList<FilterValue> values) &&
{
    // The values 1 and "a b" become in.(1,"a b"), and an empty list becomes in.().
    QStringList elements;
    for (const FilterValue& value : values) elements << quotedListElement(value.text());
    return std::move(*this).withParam(std::move(column),
                                      QStringLiteral("in.(") + elements.join(QLatin1Char(',')) + QLatin1Char(')'));
}

QueryBuilder QueryBuilder::filter(QString column, QString op, FilterValue value) &&
{
    return std::move(*this).withFilter(std::move(column), std::move(op), value);
}

QueryBuilder QueryBuilder::orFilter(QString logic) &&
{
    // The logic goes in as it is, without quoting, so the caller has to quote values that contain
    // commas or brackets. Each call adds its own parameter, and the server requires all of them to
    // hold.
    return std::move(*this).withParam(QStringLiteral("or"), QLatin1Char('(') + logic + QLatin1Char(')'));
}

QueryBuilder QueryBuilder::order(QString column, bool ascending, Nulls nulls) &&
{
    QString term = column + (ascending ? QStringLiteral(".asc") : QStringLiteral(".desc"));
    // With neither choice the term says nothing about nulls and the server's default applies.
    if (nulls == Nulls::First) term += QStringLiteral(".nullsfirst");
    if (nulls == Nulls::Last) term += QStringLiteral(".nullslast");
    appendOrderTerm(term);
    return std::move(*this);
}

void QueryBuilder::appendOrderTerm(const QString& term)
{
    for (auto& param : m_params) {
        if (param.first == QLatin1String("order")) {
            // Terms share one parameter because their sequence is their rank: start_ts.desc
            // followed by id.asc gives start_ts.desc,id.asc, where id decides among equal
            // start_ts.
            param.second += QLatin1Char(',') + term;
            return;
        }
    }
    m_params.append({QStringLiteral("order"), term});
}

QueryBuilder QueryBuilder::limit(int count) &&
{
    setParam(QStringLiteral("limit"), QString::number(count));
    return std::move(*this);
}

QByteArray QueryBuilder::preferHeader() const
{
    // Insert and upsert are both a POST with the same body; this preference is what makes the
    // server merge rows that already exist.
    QByteArray prefer = m_operation == Operation::Upsert ? "resolution=merge-duplicates" : "";
    if (m_returnRows) prefer += ",return=representation";
    return prefer;
}

HttpRequest QueryBuilder::request(ResultForm form) const
{
    HttpRequest request;
    switch (m_operation) {
    case Operation::Read:
        request.method = "GET";
        break;
    case Operation::Insert:
    case Operation::Upsert:
        request.method = "POST";
        break;
    case Operation::Update:
        request.method = "PATCH";
        break;
    case Operation::Delete:
        request.method = "DELETE";
        break;
    }
    // Additions for this one request go into a copy, so the builder can be asked again, in another
    // form, with its own parameters intact.
    QueryBuilder effective = *this;
    // Asking a write for its one row is asking for the written rows.
    if (isWrite() && form == ResultForm::Single) effective.m_returnRows = true;
    if (effective.m_returnRows && !effective.hasParam(QStringLiteral("select")))
        effective.m_params.append({QStringLiteral("select"), QStringLiteral("*")});
    // Without a client the address stays relative, which still allows a request to be built and
    // looked at but not sent.
    request.url = m_client ? m_client->transport().serviceUrl(QStringLiteral("rest/v1/") + m_table)
                           : QUrl(QStringLiteral("rest/v1/") + m_table);
    // encodeQuery has done the percent-encoding already, so the URL takes the text strictly
    // instead of trying to repair it.
    if (!effective.m_params.isEmpty())
        request.url.setQuery(SupabaseClient::encodeQuery(effective.m_params), QUrl::StrictMode);
    if (isWrite()) request.headers.append({QByteArray("Prefer"), effective.preferHeader()});
    // A maybeSingle read is left out on purpose: asked for an object, the server would answer zero
    // rows with an error. It gets a list, and runMaybeSingle counts the rows.
    const bool objectWanted =
        form == ResultForm::Single || (form == ResultForm::MaybeSingle && isWrite() && effective.m_returnRows);
    if (objectWanted) request.headers.append({QByteArray("Accept"), QByteArray(kObjectAccept)});
    if (m_operation == Operation::Insert || m_operation == Operation::Update || m_operation == Operation::Upsert) {
        request.hasBody = true;
        request.body = QByteArray::fromStdString(m_body.dump());
    }
    return request;
}

void QueryBuilder::orderByKey(const QStringList& key)
{
    // Offsets need a total order: rows with equal sort values may change places between two
    // requests and so be read twice or missed. With order start_ts.desc and key id the result is
    // start_ts.desc,id.asc; a key column already sorted by is not repeated, and an empty key adds
    // nothing.
    QStringList ordered;
    for (const auto& param : std::as_const(m_params))
        if (param.first == QLatin1String("order"))
            for (const QString& term : param.second.split(QLatin1Char(','))) ordered << orderedColumn(term);
    for (const QString& column : key)
        if (!ordered.contains(column)) appendOrderTerm(column + QStringLiteral(".asc"));
}

HttpRequest QueryBuilder::pageRequest(qint64 offset, qint64 limit) const
{
    // Works on a copy, so pages can be built from one builder in whatever sequence is needed.
    QueryBuilder page = *this;
    page.setParam(QStringLiteral("offset"), QString::number(offset));
    page.setParam(QStringLiteral("limit"), QString::number(limit));
    return page.request(ResultForm::All);
}

QCoro::Task<Row> QueryBuilder::execute() const
{
    // Not a coroutine itself: it copies the builder into the task it returns, which then no longer
    // depends on this object.
    if (!readsAllRows()) return run(*this, ResultForm::All);
    return runAll(*this);
}

QCoro::Task<Row> QueryBuilder::runAll(QueryBuilder builder)
{
    co_return rowsOf(co_await runPaged(std::move(builder)));
}

QCoro::Task<UnreadRows> QueryBuilder::executeUnread() const
{
    return runPaged(*this);
}

Row QueryBuilder::rowsOf(UnreadRows unread)
{
    // One page needs no comparison of keys, so its decoded list is handed over without moving the
    // rows one by one.
    if (unread.pages.size() == 1) {
        Row body = decodeBody(unread.pages.front().body);
        if (!body.is_array()) return Row::array();
        return body;
    }
    Row rows = Row::array();
    auto& list = rows.get_ref<Row::array_t&>();
    list.reserve(std::size_t(unread.rowsRead));
    // A row inserted while pages are read pushes later ones across a page border. With pages of
    // two over 1, 2, 3, 4, a new 0 after the first page makes offset 2 return 2 and 3, and the
    // repeated 2 is skipped. Comparing with the page before is enough for such a shift, and rows
    // without a readable key are kept.
    std::unordered_set<std::string> previousKeys;
    for (HttpReply& page : unread.pages) {
        Row body = decodeBody(page.body);
        // Frees the raw text as soon as it is decoded, so that text and rows are not both held for
        // the whole list.
        page.body = QByteArray();
        if (!body.is_array()) continue;
        std::unordered_set<std::string> keys;
        for (Row& row : body.get_ref<Row::array_t&>()) {
            std::optional<std::string> key = keyText(row, unread.key);
            if (key && previousKeys.contains(*key)) continue;
            if (key) keys.insert(std::move(*key));
            list.push_back(std::move(row));
        }
        previousKeys = std::move(keys);
    }
    // The stores keep long lists for the whole run: no spare room in them.
    if (list.capacity() > list.size()) list.shrink_to_fit();
    return rows;
}

QCoro::Task<HttpReply> QueryBuilder::sendPage(QueryBuilder builder, qint64 offset, qint64 limit)
{
    // Pages are sent after earlier waits, so the client is tested again for each one.
    if (!builder.m_client) throw NetworkException(QStringLiteral("The backend client is gone."));
    co_return co_await builder.m_client->sendRest(builder.pageRequest(offset, limit));
}

QCoro::Task<UnreadRows> QueryBuilder::runPaged(QueryBuilder builder)
{
    if (!builder.m_client) throw NetworkException(QStringLiteral("The backend client is gone."));
    UnreadRows unread;
    // A read that does not ask for all rows is a single request; it leaves key and total unset, as
    // there is nothing to join or to compare with.
    if (!builder.readsAllRows()) {
        unread.pages.append(co_await builder.m_client->sendRest(builder.request(ResultForm::All)));
        unread.rowsRead = extentOrCount(unread.pages.front(), 0).rows;
        co_return unread;
    }
    QueryBuilder keyed = builder;
    unread.key = builder.m_client->tableKey(builder.m_table);
    keyed.orderByKey(unread.key);
    // A read with an order of its own breaks its ties by the key from the first page on. One
    // without keeps the backend's own order when a single page holds it all, and is read again
    // in the key's order when not.
    const bool ordered = builder.hasParam(QStringLiteral("order"));
    HttpRequest first = (ordered ? keyed : builder).request(ResultForm::All);
    // A read carries no Prefer of its own, so this one clashes with nothing; the transport would
    // send just the later of two.
    first.headers.append({QByteArray("Prefer"), QByteArray("count=exact")});
    HttpReply firstReply = co_await builder.m_client->sendRest(std::move(first));
    // The client may have been destroyed while the first page was on its way.
    if (!builder.m_client) throw NetworkException(QStringLiteral("The backend client is gone."));
    const PageExtent firstExtent = extentOrCount(firstReply, 0);
    unread.total = firstExtent.total;
    // The first page is as long as the server lets one be; the others ask for no more.
    const qint64 pageSize = firstExtent.rows;
    // Without a count the server may have more: page on until a page comes back short.
    const bool whole = unread.total ? *unread.total <= pageSize : pageSize == 0;
    // Say the total is 3500 and the first page has 1000 rows. An ordered read keeps that page and
    // goes on from 1000; an unordered one discards it and starts from 0, since its sequence does
    // not fit the key-ordered pages.
    if (ordered || whole) {
        unread.rowsRead = firstExtent.rows;
        unread.pages.append(std::move(firstReply));
    }
    // A server that counts rows but sends none of them leaves nothing to page by.
    const qint64 from = ordered ? pageSize : 0;
    // A page size of zero must not get into the readers: an offset that grows by it would stay
    // where it is.
    if (!whole && pageSize > 0 && unread.total)
        unread = co_await readCountedPages(keyed, from, pageSize, std::move(unread));
    else if (!whole && pageSize > 0)
        unread = co_await readPagesUntilShort(keyed, from, pageSize, std::move(unread));
    // If 3500 rows were counted and one was deleted during the read, 3499 arrive; a new count of
    // 3499 shows that nothing is missing.
    if (unread.isCut()) unread.total = co_await recount(keyed, unread.total);
    if (unread.isCut() && builder.m_client) {
        qCWarning(lcSupabase).noquote() << "The read of" << builder.m_table << "reached" << unread.rowsRead << "of"
                                        << *unread.total << "rows";
        // A short read is reported, not thrown: the caller still receives the rows that came.
        emit builder.m_client->readCut(builder.m_table, unread.rowsRead, *unread.total);
    }
    co_return unread;
}

QCoro::Task<UnreadRows> QueryBuilder::readCountedPages(QueryBuilder keyed, qint64 from, qint64 pageSize,
                                                       UnreadRows unread)
{
    // The total is known: every page can go out at once.
    std::vector<QCoro::Task<HttpReply>> pages;
    // Needs unread.total to be set. From 0 with pages of 1000 and a total of 2500 the offsets are
    // 0, 1000 and 2000. Each task holds its own copy of the builder.
    for (qint64 offset = from; offset < *unread.total; offset += pageSize)
        pages.push_back(sendPage(keyed, offset, pageSize));
    std::exception_ptr failure;
    qint64 offset = from;
    bool reachable = true;  // every page so far began where it was asked to
    // Awaited in the order of their offsets, whichever answer comes first, so the rows stay
    // sorted. The loop goes on after a failure, so no request is left running when the first error
    // is finally thrown.
    for (auto& page : pages) {
        try {
            HttpReply reply = co_await page;
            const PageExtent extent = extentOrCount(reply, offset);
            // Once false it stays false: if a page starts elsewhere or is longer than asked, it
            // and those after it are dropped, as their rows could repeat earlier ones. rowsRead
            // then stays below the total, and runPaged sees it.
            reachable = reachable && extent.first == offset && extent.rows <= pageSize;
            if (reachable && extent.rows > 0) {
                unread.rowsRead += extent.rows;
                unread.pages.append(std::move(reply));
            }
        } catch (const PostgrestException& error) {
            // Rows gone since the count leave nothing at the far end.
            if (!isRangeNotSatisfiable(error) && !failure) failure = std::current_exception();
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
        // Advances after failed pages too, since each task was given a fixed offset.
        offset += pageSize;
    }
    if (failure) std::rethrow_exception(failure);
    co_return unread;
}

QCoro::Task<UnreadRows> QueryBuilder::readPagesUntilShort(QueryBuilder keyed, qint64 from, qint64 pageSize,
                                                          UnreadRows unread)
{
    // One page at a time, because without a total nothing but an answer tells whether another page
    // exists.
    for (qint64 offset = from;;) {
        HttpReply reply = co_await sendPage(keyed, offset, pageSize);
        const PageExtent extent = extentOrCount(reply, offset);
        // A server that ignores the offset would send its first page again and again; the mismatch
        // ends the loop.
        if (extent.first != offset || extent.rows == 0) break;
        unread.rowsRead += extent.rows;
        unread.pages.append(std::move(reply));
        // With pages of 1000, answers of 1000, 1000 and 400 rows end here after the third.
        if (extent.rows < pageSize) break;
        offset += extent.rows;
    }
    co_return unread;
}

QCoro::Task<std::optional<qint64>> QueryBuilder::recount(QueryBuilder keyed, std::optional<qint64> total)
{
    // Fewer rows than counted may only mean that some went while the pages were read.
    if (!keyed.m_client) co_return total;
    // A single row is requested, as only the count in Content-Range is of interest. If the answer
    // has no readable count, the earlier total stands.
    HttpRequest count = keyed.pageRequest(0, 1);
    count.headers.append({QByteArray("Prefer"), QByteArray("count=exact")});
    const HttpReply reply = co_await keyed.m_client->sendRest(std::move(count));
    if (const auto extent = extentOf(reply); extent && extent->total) co_return extent->total;
    co_return total;
}

QCoro::Task<Row> QueryBuilder::single() const
{
    return run(*this, ResultForm::Single);
}

QCoro::Task<std::optional<Row>> QueryBuilder::maybeSingle() const
{
    return runMaybeSingle(*this);
}

QCoro::Task<Row> QueryBuilder::run(QueryBuilder builder, ResultForm form)
{
    if (!builder.m_client) throw NetworkException(QStringLiteral("The backend client is gone."));
    const HttpReply reply = co_await builder.m_client->sendRest(builder.request(form));
    Row body = decodeBody(reply.body);
    // Callers of a list read can rely on an array, even when the reply had none, as after a write
    // that returns no rows.
    if (form == ResultForm::All && !body.is_array()) co_return Row::array();
    co_return body;
}

QCoro::Task<std::optional<Row>> QueryBuilder::runMaybeSingle(QueryBuilder builder)
{
    if (!builder.m_client) throw NetworkException(QStringLiteral("The backend client is gone."));
    if (builder.isWrite() && !builder.m_returnRows) {
        // No rows were asked for, so there is none to hand back; a refused write still throws.
        co_await builder.m_client->sendRest(builder.request(ResultForm::All));
        co_return std::nullopt;
    }
    if (builder.isWrite()) {
        bool noRows = false;
        HttpReply reply;
        try {
            reply = co_await builder.m_client->sendRest(builder.request(ResultForm::MaybeSingle));
        } catch (const PostgrestException& error) {
            // Just the refusal that reports zero rows turns into an empty result; several rows, or
            // another fault, go on to the caller.
            if (!isNoRowsError(error)) throw;
            noRows = true;
        }
        if (noRows) co_return std::nullopt;
        co_return decodeBody(reply.body);
    }
    const HttpReply reply = co_await builder.m_client->sendRest(builder.request(ResultForm::MaybeSingle));
    const Row rows = decodeBody(reply.body);
    if (!rows.is_array() || rows.empty()) co_return std::nullopt;
    // A list was requested, so the server did not object to several rows; the check has to be made
    // here.
    if (rows.size() > 1) throw multipleRows(qsizetype(rows.size()));
    co_return rows.front();
}

}  // namespace supabase
