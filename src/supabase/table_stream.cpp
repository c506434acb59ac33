/*
 * Keeps a sorted copy of one table by merging a full read with the realtime changes that arrive
 * around it. The constructor subscribes to the channel and starts the first read, and refetch()
 * starts the later ones. A change goes into m_rows at once through applyToRows; one that comes
 * during a read is also kept and replayed on the answer by replaceRows. Each read takes a new
 * m_generation, so an answer overtaken by a newer read is dropped. Listeners get the whole list
 * from publish(), and nothing before a first read has succeeded.
 */
#include "supabase/table_stream.h"

#include "supabase/detached_task.h"
#include "supabase/log.h"
#include "supabase/realtime_channel.h"
#include "supabase/supabase_client.h"

#include <algorithm>

namespace supabase {

namespace {

// Numbers with numbers, text with text; any other pair counts as equal.
int compareValues(const Row& a, const Row& b)
{
    if (a.is_number() && b.is_number()) {
        const double x = a.get<double>();
        const double y = b.get<double>();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (a.is_string() && b.is_string()) return a.get_ref<const std::string&>().compare(b.get_ref<const std::string&>());
    return 0;
}

// Returns a reference, so a missing key or a row that is no object yields one shared null that
// outlives the call; sorting then treats an absent column like a null one.
const Row& fieldOf(const Row& row, const std::string& key)
{
    static const Row none;
    if (!row.is_object()) return none;
    const auto it = row.find(key);
    return it == row.end() ? none : *it;
}

}  // namespace

TableStream::TableStream(SupabaseClient* client, QString table, QString primaryKey, QString orderColumn,
                         bool ascending, QObject* parent)
    : QObject(parent), m_client(client), m_table(std::move(table)), m_primaryKey(std::move(primaryKey)),
      m_orderColumn(std::move(orderColumn)), m_ascending(ascending)
{
    m_channel = client->realtime().channel(m_table);
    connect(m_channel, &RealtimeChannel::postgresChange, this, &TableStream::applyChange);
    // Every (re)join may follow a gap in which changes were missed: read the table again.
    connect(m_channel, &RealtimeChannel::subscribed, this, &TableStream::refetch);
    connect(m_channel, &RealtimeChannel::channelError, this, &TableStream::streamError);
    m_channel->subscribe();
    // The first read does not wait for the join, so rows can be shown before the channel is live.
    refetch();
}

TableStream::~TableStream()
{
    if (m_channel) m_channel->unsubscribe();
}

bool TableStream::isLive() const
{
    return m_channel && m_channel->state() == RealtimeChannel::State::Joined;
}

void TableStream::refetch()
{
    // The new number makes a read still under way stale, and the changes kept for that read go
    // with it.
    ++m_generation;
    m_fetching = true;
    m_changesDuringFetch.clear();
    detail::runDetached(fetch(QPointer<TableStream>(this), m_generation),
                        QStringLiteral("Reading the live feed of ") + m_table);
}

// Static with a guarded pointer, because the stream can be deleted while the request is pending. A
// failure is carried out of the catch as text, so both outcomes pass the same check before
// touching the stream.
QCoro::Task<> TableStream::fetch(QPointer<TableStream> self, int generation)
{
    if (!self->m_client) co_return;
    const QueryBuilder query = self->m_client->from(self->m_table)
                                   .select(QStringLiteral("*"))
                                   .order(self->m_orderColumn, self->m_ascending, QueryBuilder::Nulls::Last);
    Row rows;
    QString failure;
    try {
        rows = co_await query.execute();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self || generation != self->m_generation) co_return;   // gone, or a newer read runs
    if (failure.isEmpty())
        self->replaceRows(std::move(rows));
    else
        self->fetchFailed(failure);
}

void TableStream::replaceRows(Row rows)
{
    m_fetching = false;
    m_rows = rows.is_array() ? std::move(rows) : Row::array();
    // Replay matches by primary key: an INSERT of id 7 overwrites a row 7 that the snapshot
    // already has, and a DELETE of a row it lacks does nothing.
    for (const Row& change : std::as_const(m_changesDuringFetch)) applyToRows(change);
    m_changesDuringFetch.clear();
    sortRows();
    m_hasSnapshot = true;
    publish();
}

void TableStream::fetchFailed(const QString& message)
{
    m_fetching = false;
    // These changes were already applied to m_rows as they came, so a failed read leaves the
    // current list in place.
    m_changesDuringFetch.clear();
    qCWarning(lcSupabase).noquote() << "Reading" << m_table << "for its live feed failed:" << message;
    emit streamError(message);
}

void TableStream::applyChange(const Row& change)
{
    if (m_fetching) m_changesDuringFetch.append(change);
    // Before the first snapshot m_rows holds just the changed rows, which must not be shown as the
    // whole table.
    if (!applyToRows(change) || !m_hasSnapshot) return;
    sortRows();
    publish();
}

bool TableStream::applyToRows(const Row& change)
{
    const std::string key = m_primaryKey.toStdString();
    const QString type = textOf(change, "type");
    const bool removal = type == QLatin1String("DELETE");
    const Row& row = fieldOf(change, removal ? "old_record" : "record");
    if (!row.is_object() || !row.contains(key)) return false;
    const auto match = std::find_if(m_rows.begin(), m_rows.end(), [&](const Row& existing) {
        return existing.is_object() && existing.contains(key) && existing[key] == row[key];
    });
    if (removal) {
        if (match == m_rows.end()) return false;
        m_rows.erase(match);
        return true;
    }
    if (type != QLatin1String("INSERT") && type != QLatin1String("UPDATE")) return false;
    if (match != m_rows.end())
        *match = row;      // also an INSERT already in the snapshot: no duplicate
    else
        m_rows.push_back(row);
    return true;
}

void TableStream::sortRows()
{
    if (m_orderColumn.isEmpty()) return;
    const std::string column = m_orderColumn.toStdString();
    const bool ascending = m_ascending;
    std::stable_sort(m_rows.begin(), m_rows.end(), [&](const Row& a, const Row& b) {
        const Row& x = fieldOf(a, column);
        const Row& y = fieldOf(b, column);
        // With exactly one null, the row that has a value goes first, whatever the direction: 3,
        // null, 5 becomes 5, 3, null when descending.
        if (x.is_null() != y.is_null()) return y.is_null();   // nulls last either way
        const int order = compareValues(x, y);
        return ascending ? order < 0 : order > 0;
    });
}

void TableStream::publish()
{
    emit rowsChanged(m_rows);
}

}  // namespace supabase
