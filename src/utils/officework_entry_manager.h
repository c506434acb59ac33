#pragma once
// The shared store of office work entries (`officework_entries`), one employee's at a time.

#include "utils/date_range.h"
#include "supabase/query_builder.h"
#include "supabase/types.h"

#include <QObject>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace teq {

class OfficeworkEntryManager : public QObject {
    Q_OBJECT
public:
    explicit OfficeworkEntryManager(QObject* parent = nullptr);

    // What every fetch reads of an entry: its columns and the embedded names.
    static QString rowShape();

    // Rows of the latest requested fetch that completed (an array), newest start first, each
    // with the embedded `client` {full_name}, `employee` {username} and `officework_types` {name}.
    const supabase::Row& entries() const { return m_entries; }
    // True from the start of a fetch until its rows are stored; true before the first fetch.
    bool isLoading() const { return m_isLoading; }

    // Each fetch keeps one employee's entries. A date range keeps entries that start at or after
    // the midnight that begins its first day and stop at or before the midnight that ends its
    // last day (an entry without a stop never matches). The rows of a fetch are dropped when a
    // later fetch was started meanwhile; a failed fetch leaves the list as it was, still loading.
    QCoro::Task<> fetchEntries(QString employeeId);
    QCoro::Task<> fetchEntriesByClient(QString employeeId, qint64 clientId);
    QCoro::Task<> fetchEntriesByType(QString employeeId, qint64 typeId);
    QCoro::Task<> fetchEntriesByClientAndType(QString employeeId, qint64 clientId, qint64 typeId);
    QCoro::Task<> fetchEntriesByDateRange(QString employeeId, DateRange range);
    QCoro::Task<> fetchEntriesForClientWithDateRange(QString employeeId, qint64 clientId, DateRange range);
    QCoro::Task<> fetchEntriesForTypeWithDateRange(QString employeeId, qint64 typeId, DateRange range);
    QCoro::Task<> fetchEntriesForClientAndTypeWithDateRange(QString employeeId, qint64 clientId, qint64 typeId,
                                                            DateRange range);

    // Marks the list loading, then starts the fetch matching the filters given and returns at once.
    void fetchEntriesNew(QString employeeId, std::optional<qint64> clientId, std::optional<qint64> typeId,
                         std::optional<DateRange> range);

    // No id: removes `id` from the caller's `row` and inserts it. An id: updates that entry with
    // `row` as it is; an update of no row (the entry is gone) fails. Then reloads the signed-in
    // user's unfiltered list; a failed reload after the write is a WrittenEntryError.
    QCoro::Task<> addOrUpdateEntry(supabase::Row& row, std::optional<QString> id = std::nullopt);
    // Deletes one entry, then reloads the signed-in user's unfiltered list.
    QCoro::Task<> deleteEntry(QString id);

signals:
    // A fetch started (isLoading() is true) or stored its rows.
    void changed();

private:
    // Runs `query`, stores its rows unless a later fetch started, answers how many arrived.
    QCoro::Task<qsizetype> fetch(supabase::QueryBuilder query);
    QCoro::Task<> write(supabase::Row row, std::optional<QString> id);

    supabase::Row m_entries = supabase::Row::array();
    bool m_isLoading = true;
    quint64 m_latestFetch = 0;
};

}  // namespace teq
