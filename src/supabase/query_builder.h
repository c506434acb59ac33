#pragma once
// Table requests as a value-type builder:
//   auto row  = co_await client.from("profiles").select("badge").eq("id", uid).single();
//   auto rows = co_await client.from("time_entries").select("*, client:clients(full_name)")
//                   .eq("employee_id", uid).gte("start_ts", iso).order("start_ts", false).execute();
//   co_await client.from("entry_edits").insert(row).execute();                   // Prefer: ""
//   auto written = co_await client.from("time_entries").insert(row).select().single();
//   co_await client.from("time_entries").update(changes).eq("id", id).execute();
//   co_await client.from("client_service_locks").upsert(row).execute();
//   co_await client.from("time_entries").remove().eq("id", id).execute();
// Failures throw PostgrestException (or NetworkException).
//
// A read of all rows (no limit, not single) is read in pages: a hosted backend answers at most its
// "max rows" per request and says so only in Content-Range. The first page asks for the count;
// the pages after it go out together, each at its offset, in the read's own order followed by the
// table's key (SupabaseClient::tableKey) so that rows which tie are neither skipped nor read twice.

#include "supabase/http_transport.h"
#include "supabase/types.h"

#include <QLocale>
#include <QPointer>
#include <concepts>
#include <optional>
#include <qcoro/qcorotask.h>

namespace supabase {

class SupabaseClient;

// The answers to one read, page by page in the read's order, not yet read into rows.
struct UnreadRows {
    QList<HttpReply> pages;
    qint64 rowsRead = 0;  // as the pages' Content-Range gave them
    std::optional<qint64> total;  // as the server counted them, when it did
    QStringList key;  // the table's key, by which a row read twice is known
    bool isCut() const { return total && rowsRead < *total; }
};

// A filter value, sent as text exactly as given (no quoting at the top level).
class FilterValue {
public:
    FilterValue(QString text) : m_text(std::move(text)) { }
    FilterValue(const char* text) : m_text(QString::fromUtf8(text)) { }
    FilterValue(const std::string& text) : m_text(QString::fromStdString(text)) { }
    // A value straight from a row map: text as it is, numbers and booleans as JSON writes them.
    FilterValue(const Row& value);
    FilterValue(bool value) : m_text(value ? QStringLiteral("true") : QStringLiteral("false")) { }
    template <std::integral T>
    requires(!std::same_as<T, bool>) FilterValue(T value) : m_text(QString::number(value)) { }
    template <std::floating_point T>
    FilterValue(T value) : m_text(QString::number(double(value), 'g', QLocale::FloatingPointShortest))
    {
    }

    const QString& text() const { return m_text; }

private:
    QString m_text;
};

class QueryBuilder {
public:
    QueryBuilder(SupabaseClient* client, QString table);

    // On a read: the columns to read. On a write: ask the written rows back.
    QueryBuilder select(QString columns = QStringLiteral("*")) &&;
    QueryBuilder insert(Row values) &&;  // object or array
    QueryBuilder update(Row values) &&;
    QueryBuilder upsert(Row values, QString onConflict = {}) &&;  // merge-duplicates
    QueryBuilder remove() &&;

    QueryBuilder eq(QString column, FilterValue value) &&;
    QueryBuilder neq(QString column, FilterValue value) &&;
    QueryBuilder gt(QString column, FilterValue value) &&;
    QueryBuilder gte(QString column, FilterValue value) &&;
    QueryBuilder lt(QString column, FilterValue value) &&;
    QueryBuilder lte(QString column, FilterValue value) &&;
    // `column=in.(…)`; elements other than plain numbers are double-quoted.
    QueryBuilder inFilter(QString column, QList<FilterValue> values) &&;
    // Any other operator: filter("end_ts", "is", "null"), filter("name", "ilike", "*ann*").
    QueryBuilder filter(QString column, QString op, FilterValue value) &&;
    // PostgREST logic text without the outer parentheses: "a.eq.1,and(b.gte.2,c.lt.3)".
    // Each call adds its own `or` parameter (they are ANDed).
    QueryBuilder orFilter(QString logic) &&;
    enum class Nulls { Default, First, Last };
    QueryBuilder order(QString column, bool ascending = true, Nulls nulls = Nulls::Default) &&;
    QueryBuilder limit(int count) &&;

    // All rows (array, maybe empty), in pages when the server answers fewer than all at once; on
    // a write the written rows when select() asked for them, else an empty array. A read the
    // server still cut (it counted more rows than it let the pages reach) gives the rows it sent
    // and is announced by SupabaseClient::readCut.
    QCoro::Task<Row> execute() const;
    // The answers of execute(), not yet read: rowsOf() reads them. A store replacing a long list
    // can let go of the old one in between, so that the two are never held at once.
    QCoro::Task<UnreadRows> executeUnread() const;
    // One list of the pages' rows; each page's body is let go of once its rows are in the list.
    // A row the previous page held already (rows added meanwhile move the later ones down) is
    // left out when the rows carry the key.
    static Row rowsOf(UnreadRows unread);
    // Exactly one row (object); anything else throws PostgrestException (PGRST116).
    QCoro::Task<Row> single() const;
    // One row or nothing; more than one row throws. A write without select() gives nothing.
    QCoro::Task<std::optional<Row>> maybeSingle() const;

    enum class ResultForm { All, Single, MaybeSingle };
    // The request exactly as it would be sent (common headers aside) — for tests and logs.
    HttpRequest request(ResultForm form = ResultForm::All) const;

private:
    enum class Operation { Read, Insert, Update, Upsert, Delete };

    QueryBuilder withParam(QString key, QString value) &&;
    void setParam(const QString& key, QString value);
    bool hasParam(const QString& key) const;
    QueryBuilder withFilter(QString column, QString op, const FilterValue& value) &&;
    bool isWrite() const { return m_operation != Operation::Read; }
    QString encodedQuery() const;
    QByteArray preferHeader() const;

    bool readsAllRows() const { return !isWrite() && !hasParam(QStringLiteral("limit")); }
    void appendOrderTerm(const QString& term);
    // Adds the columns of `key` the order does not name yet, ascending, after its own terms.
    void orderByKey(const QStringList& key);
    HttpRequest pageRequest(qint64 offset, qint64 limit) const;

    static QCoro::Task<Row> run(QueryBuilder builder, ResultForm form);
    static QCoro::Task<Row> runAll(QueryBuilder builder);
    static QCoro::Task<UnreadRows> runPaged(QueryBuilder builder);
    static QCoro::Task<HttpReply> sendPage(QueryBuilder builder, qint64 offset, qint64 limit);
    // The pages of a counted read from offset `from` on, all sent at once, added in order.
    static QCoro::Task<UnreadRows> readCountedPages(QueryBuilder keyed, qint64 from, qint64 pageSize,
                                                    UnreadRows unread);
    static QCoro::Task<UnreadRows> readPagesUntilShort(QueryBuilder keyed, qint64 from, qint64 pageSize,
                                                       UnreadRows unread);
    // The read's count as the server gives it now.
    static QCoro::Task<std::optional<qint64>> recount(QueryBuilder keyed, std::optional<qint64> total);
    static QCoro::Task<std::optional<Row>> runMaybeSingle(QueryBuilder builder);

    QPointer<SupabaseClient> m_client;
    QString m_table;
    Operation m_operation = Operation::Read;
    Row m_body;
    bool m_returnRows = false;
    QueryList m_params;
};

}  // namespace supabase
