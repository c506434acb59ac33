#pragma once
// The shared store of the signed-in employee's drive time entries (`drive_time_entries`).

#include "supabase/types.h"

#include <QObject>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace teq {

// Id of the signed-in user; empty when nobody is signed in.
QString signedInUserId();

class DriveTimeEntryManager : public QObject {
    Q_OBJECT
public:
    explicit DriveTimeEntryManager(QObject* parent = nullptr);

    // Rows of the latest requested fetch that completed (an array), newest day first.
    const supabase::Row& entries() const { return m_entries; }
    // True from the start of a fetch until its rows are stored; true before the first fetch.
    bool isLoading() const { return m_isLoading; }

    // Stores the employee's entries and emits entriesChanged(), unless a later fetch was
    // started meanwhile. A failed fetch leaves everything as it was, still loading.
    QCoro::Task<> fetchEntries(QString employeeId);
    // No id inserts `row`; an id updates that entry with it (an update of no row, the entry being
    // gone, fails). Then reloads the signed-in user's entries; a failed reload after the write is a
    // WrittenEntryError.
    QCoro::Task<> addOrUpdateEntry(supabase::Row row, std::optional<QString> id = std::nullopt);
    // Deletes one entry, then reloads the signed-in user's entries.
    QCoro::Task<> deleteEntry(QString id);

signals:
    // A fetch has stored its rows.
    void entriesChanged();

private:
    supabase::Row m_entries = supabase::Row::array();
    bool m_isLoading = true;
    quint64 m_latestFetch = 0;
};

}  // namespace teq
