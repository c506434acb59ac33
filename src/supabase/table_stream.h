#pragma once
// Live feed of a table: a REST snapshot plus realtime changes applied by primary key, kept in
// order. The whole current list is emitted after every fetch and every change; after each
// (re)join the list is fetched again and replaced, so nothing missed while away stays missing.

#include "supabase/types.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

namespace supabase {

class SupabaseClient;
class RealtimeChannel;

class TableStream : public QObject {
    Q_OBJECT
public:
    TableStream(SupabaseClient* client, QString table, QString primaryKey, QString orderColumn,
                bool ascending, QObject* parent = nullptr);
    ~TableStream() override;   // leaves the channel

    const Row& rows() const { return m_rows; }   // the last list emitted (array)
    bool hasRows() const { return m_hasSnapshot; }
    // Joined to the realtime channel: changes are arriving.
    bool isLive() const;

signals:
    void rowsChanged(const supabase::Row& rows);
    void streamError(const QString& message);

private:
    void refetch();
    static QCoro::Task<> fetch(QPointer<TableStream> self, int generation);
    void replaceRows(Row rows);
    void fetchFailed(const QString& message);
    void applyChange(const Row& change);
    bool applyToRows(const Row& change);
    void sortRows();
    void publish();

    QPointer<SupabaseClient> m_client;
    QString m_table;
    QString m_primaryKey;
    QString m_orderColumn;
    bool m_ascending;
    QPointer<RealtimeChannel> m_channel;
    Row m_rows = Row::array();
    bool m_hasSnapshot = false;
    int m_generation = 0;          // only the latest fetch's answer is used
    bool m_fetching = false;
    QList<Row> m_changesDuringFetch;   // replayed onto the snapshot, which may predate them
};

}  // namespace supabase
