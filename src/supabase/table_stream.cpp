/*
 * Keeps a sorted copy of a table by reading it whole and then applying realtime changes to it.
 * Each read gets a generation number, and an answer from an older generation is dropped. Changes
 * are queued and applied together on the next event loop turn; those arriving during a read are
 * also replayed onto its snapshot. The binary searches rely on m_rows being sorted by
 * OrderedBefore and on m_orderByKey holding the order value under which each keyed row was placed,
 * so both must change together.
 */
#include "supabase/table_stream.h"

#include "supabase/detached_task.h"
#include "supabase/log.h"
#include "supabase/realtime_channel.h"
#include "supabase/supabase_client.h"

#include <QTimer>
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
    // Text is compared byte by byte, which can differ from the order the server sorts by.
    if (a.is_string() && b.is_string()) return a.get_ref<const std::string&>().compare(b.get_ref<const std::string&>());
    return 0;
}

const Row& fieldOf(const Row& row, const std::string& key)
{
    // The shared null lets a missing column be returned by reference and sort like a null one.
    // Otherwise the reference points into the row and lives only as long as it does.
    static const Row none;
    if (!row.is_object()) return none;
    const auto it = row.find(key);
    return it == row.end() ? none : *it;
}

// The list's order: by the order value, nulls last either way.
struct OrderedBefore {
    bool ascending;
    bool operator()(const Row& x, const Row& y) const
    {
        // Decided before the direction is looked at: descending gives 5, 3, null. Two nulls count
        // as equal.
        if (x.is_null() != y.is_null()) return y.is_null();
        const int order = compareValues(x, y);
        return ascending ? order < 0 : order > 0;
    }
};

}  // namespace

TableStream::TableStream(SupabaseClient* client, QString table, QString primaryKey, QString orderColumn, bool ascending,
                         QObject* parent)
    : QObject(parent), m_client(client), m_table(std::move(table)), m_primaryKey(std::move(primaryKey)),
      m_orderColumn(std::move(orderColumn)), m_ascending(ascending)
{
    m_channel = client->realtime().channel(m_table);
    connect(m_channel, &RealtimeChannel::postgresChange, this, &TableStream::applyChange);
    // Every (re)join may follow a gap in which changes were missed: read the table again.
    connect(m_channel, &RealtimeChannel::subscribed, this, &TableStream::refetch);
    connect(m_channel, &RealtimeChannel::channelError, this, &TableStream::streamError);
    // Subscribed only after the signals are connected, so no early one is missed. The read below
    // does not wait for the join; once the join succeeds, its own read takes over.
    m_channel->subscribe();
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
    ++m_generation;
    m_fetching = true;
    // Changes collected for an older read can go: the new read starts after they arrived, and they
    // are still queued for the current list.
    m_changesDuringFetch.clear();
    detail::runDetached(fetch(QPointer<TableStream>(this), m_generation),
                        QStringLiteral("Reading the live feed of ") + m_table);
}

// Static, with a QPointer, because the stream may be deleted while the query is awaited. After the
// await, nothing of it may be touched before the check on self.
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
    // If read 1 is still running when a rejoin starts read 2, the answer to read 1 finds
    // m_generation at 2 and is dropped, whether it succeeded or failed.
    if (!self || generation != self->m_generation) co_return;  // gone, or a newer read runs
    if (failure.isEmpty())
        self->replaceRows(std::move(rows));
    else
        self->fetchFailed(failure);
}

void TableStream::replaceRows(Row rows)
{
    m_fetching = false;
    m_rows = rows.is_array() ? std::move(rows) : Row::array();
    // Sorted again even though the query asked for an order, since the searches need exactly the
    // order of OrderedBefore. Sorting and indexing must come before the replay, which uses both.
    sortRows();
    indexRows();
    // No edits are recorded, as the whole list is published below. A change the snapshot already
    // holds only replaces its row.
    for (const Row& change : std::as_const(m_changesDuringFetch)) applyToRows(change);
    m_changesDuringFetch.clear();
    m_hasSnapshot = true;
    publish();
}

void TableStream::fetchFailed(const QString& message)
{
    m_fetching = false;
    // Nothing is lost here: the same changes were queued in m_pendingChanges for the old list,
    // which stays.
    m_changesDuringFetch.clear();
    qCWarning(lcSupabase).noquote() << "Reading" << m_table << "for its live feed failed:" << message;
    emit streamError(message);
}

void TableStream::applyChange(const Row& change)
{
    if (m_fetching) m_changesDuringFetch.append(change);
    // A burst (a bulk insert, an account's messages deleted) arrives as many changes at once:
    // they are applied and published together.
    if (m_pendingChanges.isEmpty()) QTimer::singleShot(0, this, &TableStream::applyPending);
    // Appended after the test above, so only the first change of a batch finds the queue empty and
    // starts the timer.
    m_pendingChanges.append(change);
}

void TableStream::applyPending()
{
    // Emptied before any signal goes out, so a change arriving from a slot starts a new batch.
    const QList<Row> changes = std::exchange(m_pendingChanges, {});
    RowEdits edits;
    for (const Row& change : changes) applyToRows(change, &edits);
    // Before the first snapshot, changes are applied but not announced.
    if (!edits.isEmpty() && m_hasSnapshot) publishEdits(edits);
}

bool TableStream::applyToRows(const Row& change, RowEdits* edits)
{
    const std::string keyColumn = m_primaryKey.toStdString();
    const QString type = textOf(change, "type");
    const bool removal = type == QLatin1String("DELETE");
    const Row& row = fieldOf(change, removal ? "old_record" : "record");
    if (!row.is_object() || !row.contains(keyColumn)) return false;
    // Unknown types are turned away before anything is removed.
    if (!removal && type != QLatin1String("INSERT") && type != QLatin1String("UPDATE")) return false;
    // As JSON text, the number 7 and the string "7" remain different keys.
    const std::string key = row[keyColumn].dump();
    // An update is a removal and an insertion. With order values 1, 2, 3, changing the 3 to 0
    // records Removed at 2, then Inserted at 0.
    const bool removed = removeKey(key, edits);
    if (removal) return removed;
    insertSorted(key, row, edits);  // also an INSERT already in the snapshot: no duplicate
    return true;
}

bool TableStream::removeKey(const std::string& key, RowEdits* edits)
{
    // The search needs the old order value, which the change may not carry or may have altered;
    // the index remembers it.
    const auto indexed = m_orderByKey.find(key);
    if (indexed == m_orderByKey.end()) return false;
    const std::string column = m_orderColumn.toStdString();
    const std::string keyColumn = m_primaryKey.toStdString();
    const OrderedBefore before{m_ascending};
    const auto keyIs = [&](const Row& existing) { return fieldOf(existing, keyColumn).dump() == key; };
    // Rows of the same order value sit together; the key picks the row among them.
    const auto first = std::partition_point(m_rows.begin(), m_rows.end(), [&](const Row& existing) {
        return before(fieldOf(existing, column), indexed->second);
    });
    // With ascending values 1, 3, 3, 5 and an old value of 3, first is index 1 and last is index
    // 3.
    const auto last = std::partition_point(
        first, m_rows.end(), [&](const Row& existing) { return !before(indexed->second, fieldOf(existing, column)); });
    auto match = std::find_if(first, last, keyIs);
    // When the range does not hold the key, the whole list is walked.
    if (match == last) match = std::find_if(m_rows.begin(), m_rows.end(), keyIs);
    m_orderByKey.erase(indexed);
    if (match == m_rows.end()) return false;
    // The position is taken before erase() makes the iterator invalid.
    if (edits) edits->append({RowEdit::Kind::Removed, qsizetype(match - m_rows.begin()), Row()});
    m_rows.erase(match);
    return true;
}

void TableStream::insertSorted(const std::string& key, const Row& row, RowEdits* edits)
{
    const std::string column = m_orderColumn.toStdString();
    const Row& order = fieldOf(row, column);
    const OrderedBefore before{m_ascending};
    // After the rows of the same order value, as a stable sort of the list would place it.
    const auto position = std::partition_point(
        m_rows.begin(), m_rows.end(), [&](const Row& existing) { return !before(order, fieldOf(existing, column)); });
    // Ascending 1, 3, 3, 5 with a new 3 gives index 3. It is computed before insert(), which
    // invalidates the iterator.
    const qsizetype index = position - m_rows.begin();
    m_rows.insert(position, row);
    m_orderByKey[key] = order;
    if (edits) edits->append({RowEdit::Kind::Inserted, index, row});
}

void TableStream::sortRows()
{
    // Without an order column the server's order is kept, and later insertions go to the end
    // because every order value counts as null.
    if (m_orderColumn.isEmpty()) return;
    const std::string column = m_orderColumn.toStdString();
    const OrderedBefore before{m_ascending};
    std::stable_sort(m_rows.begin(), m_rows.end(),
                     [&](const Row& a, const Row& b) { return before(fieldOf(a, column), fieldOf(b, column)); });
}

void TableStream::indexRows()
{
    const std::string keyColumn = m_primaryKey.toStdString();
    const std::string column = m_orderColumn.toStdString();
    m_orderByKey.clear();
    m_orderByKey.reserve(m_rows.size());
    // A row without the key column stays in the list but cannot be found by a change.
    for (const Row& row : m_rows)
        if (row.is_object() && row.contains(keyColumn)) m_orderByKey[row[keyColumn].dump()] = fieldOf(row, column);
}

void TableStream::publish()
{
    // Each update is told twice, in detail and as the whole list, so a listener needs only one of
    // the two forms.
    emit rowsReplaced(m_rows);
    emit rowsChanged(m_rows);
}

void TableStream::publishEdits(const RowEdits& edits)
{
    emit rowsEdited(m_rows, edits);
    emit rowsChanged(m_rows);
}

}  // namespace supabase
