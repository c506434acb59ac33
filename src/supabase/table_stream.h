#pragma once
// Live feed of a table: a REST snapshot plus realtime changes applied by primary key, kept in
// order. The whole current list is emitted after every fetch and after every batch of changes
// (the changes that arrive together are applied together); after each (re)join the list is
// fetched again and replaced, so nothing missed while away stays missing. Beside the whole list,
// each batch is told as the edits it made, so a view can follow without reading every row again.

#include "supabase/types.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>
#include <string>
#include <unordered_map>

namespace supabase {

// One step of a batch of changes: a row left the list, or `row` came into it, at `position` of
// the list as it stands when this step is taken. An updated row leaves and comes back.
struct RowEdit {
    enum class Kind { Removed, Inserted };
    Kind kind;
    qsizetype position;
    Row row;  // the row that came in; null for a removal
};
using RowEdits = QList<RowEdit>;

class SupabaseClient;
class RealtimeChannel;

class TableStream : public QObject {
    Q_OBJECT
public:
    TableStream(SupabaseClient* client, QString table, QString primaryKey, QString orderColumn, bool ascending,
                QObject* parent = nullptr);
    ~TableStream() override;  // leaves the channel

    const Row& rows() const { return m_rows; }  // the last list emitted (array)
    bool hasRows() const { return m_hasSnapshot; }
    // Joined to the realtime channel: changes are arriving.
    bool isLive() const;

signals:
    // Every time the list changes: the whole list.
    void rowsChanged(const supabase::Row& rows);
    // A snapshot replaced the list.
    void rowsReplaced(const supabase::Row& rows);
    // A batch of changes: `edits`, taken in order on the list as it was, give `rows`.
    void rowsEdited(const supabase::Row& rows, const supabase::RowEdits& edits);
    void streamError(const QString& message);

private:
    void refetch();
    static QCoro::Task<> fetch(QPointer<TableStream> self, int generation);
    void replaceRows(Row rows);
    void fetchFailed(const QString& message);
    void applyChange(const Row& change);
    void applyPending();
    bool applyToRows(const Row& change, RowEdits* edits = nullptr);
    bool removeKey(const std::string& key, RowEdits* edits);
    void insertSorted(const std::string& key, const Row& row, RowEdits* edits);
    void sortRows();
    void indexRows();
    void publish();
    void publishEdits(const RowEdits& edits);

    QPointer<SupabaseClient> m_client;
    QString m_table;
    QString m_primaryKey;
    QString m_orderColumn;
    bool m_ascending;
    QPointer<RealtimeChannel> m_channel;
    Row m_rows = Row::array();
    bool m_hasSnapshot = false;
    int m_generation = 0;  // only the latest fetch's answer is used
    bool m_fetching = false;
    QList<Row> m_changesDuringFetch;  // replayed onto the snapshot, which may predate them
    QList<Row> m_pendingChanges;  // arrived, applied on the next turn of the event loop
    // The order value of each row by its key (as JSON text): a change finds its row by binary
    // search instead of a walk through the list.
    std::unordered_map<std::string, Row> m_orderByKey;
};

}  // namespace supabase

Q_DECLARE_METATYPE(supabase::RowEdits)
