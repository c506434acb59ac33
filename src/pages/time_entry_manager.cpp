/*
 * Reads and writes `time_entries` rows through the query builder and keeps the newest fetched list
 * in memory for the screens. The named fetches differ in the columns and filters they put on a
 * query, then hand it to fetch(), which numbers the requests, stores the rows of the newest one
 * and signals. Saving goes through addOrUpdateEntry(), which inserts or updates by whether an id
 * is given and raises needsRebuild instead of reloading. deleteEntry() reloads by itself. An edit
 * is audited after its write, a deletion before it.
 */
#include "pages/time_entry_manager.h"

#include "myWidgets/confirm_dialog.h"
#include "myWidgets/drive_time_entry_form.h"
#include "myWidgets/open_until_written.h"
#include "pages/entry_audit.h"
#include "supabase/supabase_client.h"
#include "utils/app_stores.h"
#include "utils/async.h"
#include "utils/constants.h"
#include "utils/debug_log.h"
#include "utils/drive_time_entry_manager.h"
#include "utils/entry_writes.h"
#include "utils/formats.h"
#include "utils/rows.h"

namespace teq {

namespace {

// The embedded parts put the related row under the keys `client` and `service`, so a list can show
// names without a request for each row.
const QString kOwnListShape = QStringLiteral("*, client:clients(full_name), service:services(name)");
const QString kSupervisorShape =
    QStringLiteral("*, employee:profiles(full_name, id), client:clients(full_name), service:services(name)");

supabase::QueryBuilder sessions(const QString& shape)
{
    return supabase().from(QStringLiteral("time_entries")).select(shape);
}

// The upper bound is the midnight after the last day, so that the whole last day counts. For 3 to
// 5 March the limits are 3 March 00:00 and 6 March 00:00, local time: a session from 5 March 20:00
// to 23:00 is kept, one that runs until 01:00 on 6 March is not.
supabase::QueryBuilder within(supabase::QueryBuilder query, const DateRange& range)
{
    const QDateTime firstMidnight(range.start, QTime(0, 0));
    const QDateTime lastMidnight(range.end.addDays(1), QTime(0, 0));
    return std::move(query)
        .gte(QStringLiteral("start_ts"), toIsoText(firstMidnight))
        .lte(QStringLiteral("end_ts"), toIsoText(lastMidnight));
}

QString rowText(const Row& row)
{
    return fromStd(row.dump());
}

// Whole minutes from start to end in hours; none when either is missing or unreadable.
std::optional<double> sessionHours(const Row& row)
{
    const auto start = dateTimeOf(row, "start_ts");
    const auto end = dateTimeOf(row, "end_ts");
    if (!start || !end) return std::nullopt;
    return hoursBetween(*start, *end);
}

QCoro::Task<> writeAudit(QString text)
{
    Row audit = Row::object();
    audit["employee_id"] = toStd(signedInUserId());
    audit["alteredData"] = toStd(text);
    co_await supabase().from(QStringLiteral("entry_edits")).insert(std::move(audit)).execute();
}

// Gives none, not an error, when no session has this id; both callers then skip the audit row.
QCoro::Task<std::optional<Row>> storedSession(QString id)
{
    return supabase()
        .from(QStringLiteral("time_entries"))
        .select(QStringLiteral("*"))
        .eq(QStringLiteral("id"), id)
        .maybeSingle();
}

// Offers drive time for the session just added, and saves it; a failed save shows its error and
// opens the drive time form again.
QCoro::Task<> askForDriveTime(QPointer<QWidget> screen, Row session)
{
    const bool wanted = co_await confirm(screen, QStringLiteral("Add Drive Time Entry"),
                                         QStringLiteral("Do you want to add a drive time entry for this time entry?"),
                                         QStringLiteral("Yes"), QStringLiteral("No"));
    if (!wanted) co_return;
    QPointer<DriveTimeEntryForm> form = new DriveTimeEntryForm(std::move(session), screen);
    co_await openUntilWritten(form, screen, QStringLiteral("Error saving drive time: "), [](Row driveTime) {
        return appStores().store<DriveTimeEntryManager>().addOrUpdateEntry(std::move(driveTime));
    });
}

}  // namespace

TimeEntryManager::TimeEntryManager(QObject* parent) : QObject(parent) { }

QCoro::Task<> TimeEntryManager::fetch(supabase::QueryBuilder query)
{
    // The store may be destroyed while the request is under way, so `self` is checked before any
    // member is touched again.
    QPointer self(this);
    m_isLoading = true;
    // If a second fetch starts while the first waits, the counter goes from 1 to 2. The first
    // reply then finds its ticket 1 outdated and returns without storing, and the store stays
    // loading until the second reply, whichever arrives first.
    const quint64 ticket = ++m_latestFetch;
    supabase::UnreadRows pages = co_await std::move(query).order(QStringLiteral("start_ts"), false).executeUnread();
    if (!self || ticket != m_latestFetch) co_return;
    // Nothing can read the store until the new rows are in, so the old list goes first and lends
    // its memory to the new one (unless a screen still shows it).
    m_entries = std::make_shared<const Row>(Row::array());
    m_entries = std::make_shared<const Row>(supabase::QueryBuilder::rowsOf(std::move(pages)));
    // Cleared before the signal, because listeners ask isLoading() while they handle it and would
    // otherwise keep their spinner.
    m_isLoading = false;
    emit entriesChanged();
}

QCoro::Task<> TimeEntryManager::fetchEntries(QString employeeId)
{
    return fetch(sessions(kOwnListShape).eq(QStringLiteral("employee_id"), employeeId));
}

QCoro::Task<> TimeEntryManager::fetchEmployeeEntriesWithDateRange(QString employeeId, DateRange range)
{
    return fetch(within(sessions(kOwnListShape).eq(QStringLiteral("employee_id"), employeeId), range));
}

QCoro::Task<> TimeEntryManager::fetchClientEntries(qint64 clientId)
{
    return fetch(sessions(kSupervisorShape).eq(QStringLiteral("client"), clientId));
}

QCoro::Task<> TimeEntryManager::fetchClientEntriesWithDateRange(qint64 clientId, DateRange range)
{
    return fetch(within(sessions(kSupervisorShape).eq(QStringLiteral("client"), clientId), range));
}

QCoro::Task<> TimeEntryManager::fetchClientPlusEmployeeEntries(qint64 clientId, QString employeeId)
{
    return fetch(sessions(kSupervisorShape)
                     .eq(QStringLiteral("client"), clientId)
                     .eq(QStringLiteral("employee_id"), employeeId));
}

QCoro::Task<> TimeEntryManager::fetchClientPlusEmployeeEntriesWithDateRange(qint64 clientId, QString employeeId,
                                                                            DateRange range)
{
    return fetch(within(
        sessions(kSupervisorShape).eq(QStringLiteral("client"), clientId).eq(QStringLiteral("employee_id"), employeeId),
        range));
}

QCoro::Task<> TimeEntryManager::fetchEntriesMatching(QString employeeId, std::optional<qint64> clientId,
                                                     std::optional<DateRange> range)
{
    // The case with both filters must come first, or one of the single-filter cases would take it
    // and drop the other filter. This is no coroutine: it passes on the task of the chosen fetch,
    // which has already begun and set the loading flag by the time the caller gets it.
    if (clientId && range) return fetchClientPlusEmployeeEntriesWithDateRange(*clientId, employeeId, *range);
    if (clientId) return fetchClientPlusEmployeeEntries(*clientId, employeeId);
    if (range) return fetchEmployeeEntriesWithDateRange(employeeId, *range);
    return fetchEntries(employeeId);
}

void TimeEntryManager::fetchEntriesNew(QString employeeId, std::optional<qint64> clientId,
                                       std::optional<DateRange> range)
{
    launch(fetchEntriesMatching(std::move(employeeId), clientId, range), QStringLiteral("Fetching time entries"));
}

// Here the client is fixed and the employee optional, the reverse of fetchEntriesNew(). With
// neither an employee nor a range, the sessions of all employees for this client are fetched.
void TimeEntryManager::clientViewFetchNew(qint64 clientId, std::optional<QString> employeeId,
                                          std::optional<DateRange> range)
{
    const QString what = QStringLiteral("Fetching client time entries");
    m_isLoading = true;
    if (employeeId && range)
        launch(fetchClientPlusEmployeeEntriesWithDateRange(clientId, *employeeId, *range), what);
    else if (employeeId)
        launch(fetchClientPlusEmployeeEntries(clientId, *employeeId), what);
    else if (range)
        launch(fetchClientEntriesWithDateRange(clientId, *range), what);
    else
        launch(fetchClientEntries(clientId), what);
}

QCoro::Task<> TimeEntryManager::addOrUpdateEntry(QWidget* screen, Row row, std::optional<QString> id)
{
    debugLog(QStringLiteral("Trying to add or update entry: ") + rowText(row));
    // The screen is used for an insert only, whose dialogs need a parent. It is wrapped in a
    // QPointer because it can be closed while the insert waits.
    if (id)
        co_await updateEntry(std::move(row), *id);
    else
        co_await insertEntry(QPointer<QWidget>(screen), std::move(row));
}

QCoro::Task<> TimeEntryManager::insertEntry(QPointer<QWidget> screen, Row row)
{
    const auto hours = sessionHours(row);
    // Both limits are allowed. From 22:00 to 06:00 the next day is 8 hours and passes; with the
    // end left on the same day it is -16 and is refused. A missing or unreadable time is refused
    // too, before anything is sent.
    if (!hours || *hours < 0 || *hours > 24) {
        co_await showMessage(screen, QStringLiteral("Invalid Time Range"),
                             QStringLiteral("The duration between start and end must be between 0 and 24 hours."));
        co_return;
    }
    // The insert consumes its row, while the drive time form needs the same values afterwards,
    // hence the copy. Without its id the row cannot collide with a stored session.
    Row copy = row;
    copy.erase("id");
    debugLog(QStringLiteral("NEW ENTRY (returned from EntryForm): ") + rowText(copy));
    co_await supabase().from(QStringLiteral("time_entries")).insert(std::move(copy)).select().execute();
    // Reached only when the insert did not throw, and set before the drive time question, so the
    // new session counts as a change even if that question is declined or its save fails.
    needsRebuild = true;
    // The form starts from the session, but never from its id: that id is no drive time entry.
    row.erase("id");
    co_await askForDriveTime(screen, std::move(row));
}

QCoro::Task<> TimeEntryManager::updateEntry(Row row, QString id)
{
    // Read before the update, since the old values are gone afterwards and changedKeys() needs
    // both versions.
    const std::optional<Row> stored = co_await storedSession(id);
    debugLog(QStringLiteral("EDIT ENTRY (returned from EntryForm): ") + rowText(row));
    const Row written = co_await supabase()
                            .from(QStringLiteral("time_entries"))
                            .update(row)
                            .eq(QStringLiteral("id"), id)
                            .select()
                            .execute();
    // The session has changed even when its audit row fails below: the lists must reload. So must
    // they when no row was updated: the session they show may be gone.
    needsRebuild = true;
    requireUpdatedRow(written);
    // Without the old row there is nothing to compare, and a save that changed no key leaves no
    // audit row.
    if (!stored) co_return;
    const QStringList keys = changedKeys(row, *stored);
    if (keys.isEmpty()) co_return;
    const QString text = editAuditText(id, keys);
    // The session is already stored here, so a failed audit has to be told apart from a failed
    // save: repeating the save would be pointless. afterWrite() makes that distinction.
    co_await afterWrite(writeAudit(text), QStringLiteral("writing its audit row"));
    debugLog(QStringLiteral("Logged edit: ") + text);
}

QCoro::Task<> TimeEntryManager::deleteEntry(QString id)
{
    QPointer self(this);
    const std::optional<Row> stored = co_await storedSession(id);
    // The audit row goes first: if writing it throws, the session is not deleted, so no deletion
    // happens unrecorded. When the session is already gone, the delete is still sent but not
    // audited.
    if (stored) {
        const QString text = deleteAuditText(*stored);
        co_await writeAudit(text);
        debugLog(QStringLiteral("Logged deletion: ") + text);
    }
    co_await supabase().from(QStringLiteral("time_entries")).remove().eq(QStringLiteral("id"), id).select().execute();
    // fetchEntries() works on the store's members, so it must not be called once the store is
    // gone. The reload applies no client or date filter.
    if (!self) co_return;
    co_await fetchEntries(signedInUserId());
}

}  // namespace teq
