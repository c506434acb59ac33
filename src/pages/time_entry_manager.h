#pragma once
// The shared store of service sessions (`time_entries`), with the audit trail of their edits.

#include "utils/date_range.h"
#include "supabase/query_builder.h"
#include "supabase/types.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace teq {

// Set when a session was added, changed or deleted; the list screens reload on it when a
// dialog that can change sessions has closed, and clear it.
inline bool needsRebuild = false;

class TimeEntryManager : public QObject {
    Q_OBJECT
public:
    explicit TimeEntryManager(QObject* parent = nullptr);

    // Rows of the latest requested fetch that completed (an array), in the backend's order.
    const supabase::Row& entries() const { return *m_entries; }
    // The same rows, for a list that shows them without copying; a later fetch replaces them
    // rather than changing them.
    std::shared_ptr<const supabase::Row> sharedEntries() const { return m_entries; }
    // True from the start of a fetch until its rows are stored; true before the first fetch.
    bool isLoading() const { return m_isLoading; }

    // A date range keeps sessions that start at or after the midnight that begins its first day
    // and end at or before the midnight that ends its last day.
    // Each fetch stores its rows and emits entriesChanged() — unless a later fetch was started
    // meanwhile, whose rows win. A failed fetch leaves everything as it was, still loading.
    QCoro::Task<> fetchEntries(QString employeeId);
    QCoro::Task<> fetchEmployeeEntriesWithDateRange(QString employeeId, DateRange range);
    QCoro::Task<> fetchClientEntries(qint64 clientId);
    QCoro::Task<> fetchClientEntriesWithDateRange(qint64 clientId, DateRange range);
    QCoro::Task<> fetchClientPlusEmployeeEntries(qint64 clientId, QString employeeId);
    QCoro::Task<> fetchClientPlusEmployeeEntriesWithDateRange(qint64 clientId, QString employeeId, DateRange range);

    // The fetch of the employee's sessions that matches the filters.
    QCoro::Task<> fetchEntriesMatching(QString employeeId, std::optional<qint64> clientId,
                                       std::optional<DateRange> range);
    // Start the fetch matching the filters and return at once (the list screens' dispatchers).
    void fetchEntriesNew(QString employeeId, std::optional<qint64> clientId, std::optional<DateRange> range);
    void clientViewFetchNew(qint64 clientId, std::optional<QString> employeeId, std::optional<DateRange> range);

    // Without an id: refuses (in a dialog on `screen`) a duration outside 0 to 24 hours, inserts
    // the session, asks whether to add drive time and saves it. With an id: updates that session
    // (an update of no row, the session being gone, fails) and audits the changed keys; a failed
    // audit row is a WrittenEntryError. Sets needsRebuild after a write; never reloads the list.
    QCoro::Task<> addOrUpdateEntry(QWidget* screen, supabase::Row row, std::optional<QString> id = std::nullopt);
    // Audits, deletes and reloads the signed-in user's own sessions.
    QCoro::Task<> deleteEntry(QString id);

signals:
    // A fetch has stored its rows.
    void entriesChanged();

private:
    QCoro::Task<> fetch(supabase::QueryBuilder query);
    QCoro::Task<> insertEntry(QPointer<QWidget> screen, supabase::Row row);
    QCoro::Task<> updateEntry(supabase::Row row, QString id);

    std::shared_ptr<const supabase::Row> m_entries = std::make_shared<const supabase::Row>(supabase::Row::array());
    bool m_isLoading = true;
    quint64 m_latestFetch = 0;
};

}  // namespace teq
