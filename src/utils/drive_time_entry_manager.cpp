/*
 * Holds the fetched drive time entries in memory and sends changes to the backend. A successful
 * write or delete is followed by a fresh fetch for the signed-in user, so the list is replaced by
 * the backend's rows rather than edited in place, and entriesChanged() announces it.
 */
#include "utils/drive_time_entry_manager.h"

#include "supabase/supabase_client.h"
#include "utils/constants.h"
#include "utils/debug_log.h"
#include "utils/entry_writes.h"

#include <QPointer>

namespace teq {

QString signedInUserId()
{
    const auto user = supabase().auth().currentUser();
    return user ? user->id : QString();
}

DriveTimeEntryManager::DriveTimeEntryManager(QObject* parent) : QObject(parent) { }

QCoro::Task<> DriveTimeEntryManager::fetchEntries(QString employeeId)
{
    // The manager may be destroyed while the coroutine is suspended; the pointer is then null and
    // no member may be touched.
    QPointer self(this);
    m_isLoading = true;
    const quint64 ticket = ++m_latestFetch;
    supabase::Row rows = co_await supabase()
                             .from(QStringLiteral("drive_time_entries"))
                             .select(QStringLiteral("*"))
                             .eq(QStringLiteral("employee_id"), employeeId)
                             .order(QStringLiteral("date"), false)
                             .execute();
    // With fetches 1 and 2 running, a late answer to 1 finds m_latestFetch at 2 and is dropped;
    // m_isLoading is left for fetch 2 to clear.
    if (!self || ticket != m_latestFetch) co_return;
    m_entries = std::move(rows);
    m_isLoading = false;
    emit entriesChanged();
}

QCoro::Task<> DriveTimeEntryManager::addOrUpdateEntry(supabase::Row row, std::optional<QString> id)
{
    QPointer self(this);
    debugLog(QStringLiteral("Trying to add or update entry: ") + QString::fromStdString(row.dump()));
    debugLog(QStringLiteral("Entry ID: ") + id.value_or(QStringLiteral("null")));
    co_await writeEntryRow(QStringLiteral("drive_time_entries"), std::move(row), std::move(id));
    if (!self) co_return;
    co_await afterWrite(fetchEntries(signedInUserId()), QStringLiteral("reloading the list"));
}

QCoro::Task<> DriveTimeEntryManager::deleteEntry(QString id)
{
    QPointer self(this);
    co_await deleteEntryRow(QStringLiteral("drive_time_entries"), std::move(id));
    if (!self) co_return;
    co_await fetchEntries(signedInUserId());
}

}  // namespace teq
