/*
 * Loads one employee's office work entries under optional filters and keeps the newest result for
 * its listeners. Each public fetch puts a query together from the small helpers and hands it to
 * the private fetch(), the one place that stores rows, clears the loading flag and numbers the
 * requests so that a late reply cannot replace a newer one. Adding, updating and deleting go
 * through the shared entry writes and then reload the list. The store may be destroyed while a
 * request is pending, so code after an await checks for that before it touches a member.
 */
#include "utils/officework_entry_manager.h"

#include "supabase/supabase_client.h"
#include "utils/async.h"
#include "utils/constants.h"
#include "utils/debug_log.h"
#include "utils/drive_time_entry_manager.h"
#include "utils/entry_writes.h"
#include "utils/formats.h"
#include "utils/rows.h"

#include <QPointer>

namespace teq {

using supabase::Row;

namespace {

// The base of every query here: it fixes the employee and the row shape, and the helpers below
// narrow it further.
supabase::QueryBuilder entriesOf(const QString& employeeId)
{
    return supabase()
        .from(QStringLiteral("officework_entries"))
        .select(OfficeworkEntryManager::rowShape())
        .eq(QStringLiteral("employee_id"), employeeId);
}

// Takes the query by value and moves it through, so helpers can be nested and their conditions add
// up.
supabase::QueryBuilder ofClient(supabase::QueryBuilder query, qint64 clientId)
{
    return std::move(query).eq(QStringLiteral("relevant_client"), clientId);
}

supabase::QueryBuilder ofType(supabase::QueryBuilder query, qint64 typeId)
{
    return std::move(query).eq(QStringLiteral("officework_type"), typeId);
}

// For March 1 to March 7 this asks for a start from 2025-03-01T00:00:00.000 on and a stop up to
// 2025-03-08T00:00:00.000. The added day takes in the whole of the last one. An entry from March
// 7, 11 PM to March 8, 1 AM does not match, since both ends must lie inside.
supabase::QueryBuilder within(supabase::QueryBuilder query, const DateRange& range)
{
    return std::move(query)
        .gte(QStringLiteral("start_ts"), toIsoText(QDateTime(range.start, QTime(0, 0))))
        .lte(QStringLiteral("stop_ts"), toIsoText(QDateTime(range.end.addDays(1), QTime(0, 0))));
}

// The range's days as the log shows them: "2025-03-01 00:00:00.000 to 2025-03-07 00:00:00.000".
QString rangeText(const DateRange& range)
{
    const QString pattern = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");
    // Prints the last day as it was chosen, not the following midnight that within() compares
    // with.
    return QDateTime(range.start, QTime(0, 0)).toString(pattern) + QStringLiteral(" to ")
           + QDateTime(range.end, QTime(0, 0)).toString(pattern) + QStringLiteral(".");
}

QString fetchedText(qsizetype count)
{
    return QStringLiteral("Fetched %1 officework entries for ").arg(count);
}

}  // namespace

OfficeworkEntryManager::OfficeworkEntryManager(QObject* parent) : QObject(parent) { }

QString OfficeworkEntryManager::rowShape()
{
    // The word before each colon is the key under which the embedded row arrives, so readers of
    // the entries depend on these names.
    return QStringLiteral(
        "*, client:clients(full_name), employee:profiles(username), officework_types:officework_types(name)");
}

QCoro::Task<qsizetype> OfficeworkEntryManager::fetch(supabase::QueryBuilder query)
{
    // Becomes null if the store is destroyed while the reply is awaited.
    QPointer self(this);
    m_isLoading = true;
    // With two fetches under way the first holds ticket 1 while m_latestFetch is 2. Its rows are
    // then dropped whichever reply comes first, and the loading flag is left to the second.
    const quint64 ticket = ++m_latestFetch;
    emit changed();
    // If this throws, nothing below runs, so the old entries stay in place.
    Row rows = co_await std::move(query).order(QStringLiteral("start_ts"), false).execute();
    // Counted before the rows are moved away, and answered even when they are dropped.
    const qsizetype count = qsizetype(rows.size());
    // The pointer is tested first, because m_latestFetch is a member of the store that may be
    // gone.
    if (!self || ticket != m_latestFetch) co_return count;
    m_entries = std::move(rows);
    m_isLoading = false;
    emit changed();
    co_return count;
}

QCoro::Task<> OfficeworkEntryManager::fetchEntries(QString employeeId)
{
    co_await fetch(entriesOf(employeeId));
}

QCoro::Task<> OfficeworkEntryManager::fetchEntriesByClient(QString employeeId, qint64 clientId)
{
    co_await fetch(ofClient(entriesOf(employeeId), clientId));
}

QCoro::Task<> OfficeworkEntryManager::fetchEntriesByType(QString employeeId, qint64 typeId)
{
    co_await fetch(ofType(entriesOf(employeeId), typeId));
}

QCoro::Task<> OfficeworkEntryManager::fetchEntriesByClientAndType(QString employeeId, qint64 clientId, qint64 typeId)
{
    co_await fetch(ofType(ofClient(entriesOf(employeeId), clientId), typeId));
}

QCoro::Task<> OfficeworkEntryManager::fetchEntriesByDateRange(QString employeeId, DateRange range)
{
    // The await may outlast the store, so the log line uses only the count and this coroutine's
    // own parameters. It is written for an overtaken fetch too.
    const qsizetype count = co_await fetch(within(entriesOf(employeeId), range));
    debugLog(fetchedText(count) + QStringLiteral("date range ") + rangeText(range));
}

QCoro::Task<> OfficeworkEntryManager::fetchEntriesForClientWithDateRange(QString employeeId, qint64 clientId,
                                                                         DateRange range)
{
    const qsizetype count = co_await fetch(within(ofClient(entriesOf(employeeId), clientId), range));
    debugLog(fetchedText(count) + QStringLiteral("client %1 in date range ").arg(clientId) + rangeText(range));
}

QCoro::Task<> OfficeworkEntryManager::fetchEntriesForTypeWithDateRange(QString employeeId, qint64 typeId,
                                                                       DateRange range)
{
    const qsizetype count = co_await fetch(within(ofType(entriesOf(employeeId), typeId), range));
    debugLog(fetchedText(count) + QStringLiteral("type %1 in date range ").arg(typeId) + rangeText(range));
}

QCoro::Task<> OfficeworkEntryManager::fetchEntriesForClientAndTypeWithDateRange(QString employeeId, qint64 clientId,
                                                                                qint64 typeId, DateRange range)
{
    const qsizetype count = co_await fetch(within(ofType(ofClient(entriesOf(employeeId), clientId), typeId), range));
    debugLog(fetchedText(count) + QStringLiteral("client %1 and type %2 in date range ").arg(clientId).arg(typeId)
             + rangeText(range));
}

void OfficeworkEntryManager::fetchEntriesNew(QString employeeId, std::optional<qint64> clientId,
                                             std::optional<qint64> typeId, std::optional<DateRange> range)
{
    // Listeners hear changed() here and once more when the chosen fetch begins.
    m_isLoading = true;
    emit changed();
    const QString what = QStringLiteral("Fetching officework entries");
    if (range) {
        // The filters are tested for being given, not for their value, so an id of 0 still
        // filters. The case with both ids has to come before those with one, or the second filter
        // would be lost.
        if (clientId && typeId)
            launch(fetchEntriesForClientAndTypeWithDateRange(employeeId, *clientId, *typeId, *range), what);
        else if (clientId)
            launch(fetchEntriesForClientWithDateRange(employeeId, *clientId, *range), what);
        else if (typeId)
            launch(fetchEntriesForTypeWithDateRange(employeeId, *typeId, *range), what);
        else
            launch(fetchEntriesByDateRange(employeeId, *range), what);
    } else if (clientId && typeId) {
        launch(fetchEntriesByClientAndType(employeeId, *clientId, *typeId), what);
    } else if (clientId) {
        launch(fetchEntriesByClient(employeeId, *clientId), what);
    } else if (typeId) {
        launch(fetchEntriesByType(employeeId, *typeId), what);
    } else {
        launch(fetchEntries(employeeId), what);
    }
}

QCoro::Task<> OfficeworkEntryManager::addOrUpdateEntry(Row& row, std::optional<QString> id)
{
    // Not a coroutine: the caller's map is changed before this returns, and never referred to later.
    debugLog(QStringLiteral("Trying to add or update officework entry: ") + fromStd(row.dump()));
    // Without this, a row copied from an existing entry would be inserted with that entry's id.
    if (!id && row.is_object()) row.erase("id");
    // write() takes its own copy of the row, which lives in the coroutine while the request is
    // pending.
    return write(row, std::move(id));
}

QCoro::Task<> OfficeworkEntryManager::write(Row row, std::optional<QString> id)
{
    QPointer self(this);
    co_await writeEntryRow(QStringLiteral("officework_entries"), std::move(row), std::move(id));
    // The write is done by now; without a store there is no list left to reload.
    if (!self) co_return;
    // The reload starts while the arguments are evaluated. Its failure is held in the task until
    // afterWrite awaits it and turns it into a WrittenEntryError.
    co_await afterWrite(fetchEntries(signedInUserId()), QStringLiteral("reloading the list"));
}

QCoro::Task<> OfficeworkEntryManager::deleteEntry(QString id)
{
    QPointer self(this);
    co_await deleteEntryRow(QStringLiteral("officework_entries"), std::move(id));
    if (!self) co_return;
    // Not wrapped by afterWrite: a failed reload reaches the caller as the exception it was,
    // although the delete request has already completed.
    co_await fetchEntries(signedInUserId());
}

}  // namespace teq
