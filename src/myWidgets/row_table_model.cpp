/*
 * Shows an array of row maps as a table and sorts it by what the cell texts mean. The rows
 * themselves are never moved: m_givenPositions keeps the order handed in, m_positions the order
 * shown, and each cell or row lookup goes through the latter. Every setRows() ends in the overload
 * taking a shared array, which applies the current sort inside a model reset. sort() instead
 * announces a layout change and carries persistent indexes along, so selections survive it.
 */
#include "myWidgets/row_table_model.h"

#include <QCollator>
#include <QDate>
#include <QFont>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <numeric>
#include <optional>

namespace teq {

namespace {

// Minutes since the start of the Julian calendar, for "yMd", "M/dd/yyyy", "yMMMd" and ISO days,
// each optionally followed by a "jm" time; nothing for other text.
std::optional<double> dateKey(const QString& text)
{
    // Anchored at the start only, so text after the date is ignored. U+202F is the narrow no-break
    // space that some time formats put before AM or PM.
    static const QRegularExpression us(
        QStringLiteral(R"(^(\d{1,2})/(\d{1,2})/(\d{4})(?:,?\s+(\d{1,2}):(\d{2})[\s\x{202F}]*([AP]M))?)"));
    static const QRegularExpression named(
        QStringLiteral(R"(^([A-Z][a-z]{2}) (\d{1,2}), (\d{4})(?:,?\s+(\d{1,2}):(\d{2})[\s\x{202F}]*([AP]M))?)"));
    static const QRegularExpression iso(QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2}))?)"));
    QDate day;
    int minutes = 0;
    const auto clockMinutes = [](const QRegularExpressionMatch& match, int hourGroup, bool twelveHour) {
        // A date without a time counts as midnight.
        if (match.captured(hourGroup).isEmpty()) return 0;
        int hour = match.captured(hourGroup).toInt();
        // 12 AM has to become 0 and 12 PM stay 12: 12:30 AM gives 30 minutes, 12:30 PM gives 750,
        // 5:07 PM gives 1027.
        if (twelveHour) hour = hour % 12 + (match.captured(hourGroup + 2) == QLatin1String("PM") ? 12 : 0);
        return hour * 60 + match.captured(hourGroup + 1).toInt();
    };
    if (const auto match = us.match(text); match.hasMatch()) {
        day = QDate(match.captured(3).toInt(), match.captured(1).toInt(), match.captured(2).toInt());
        minutes = clockMinutes(match, 4, true);
    } else if (const auto match = named.match(text); match.hasMatch()) {
        static const QStringList months =
            QStringLiteral("Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec").split(QLatin1Char(' '));
        // An unknown abbreviation gives -1 + 1 = 0, a month that makes the date invalid.
        const int month = int(months.indexOf(match.captured(1))) + 1;
        day = QDate(match.captured(3).toInt(), month, match.captured(2).toInt());
        minutes = clockMinutes(match, 4, true);
    } else if (const auto match = iso.match(text); match.hasMatch()) {
        day = QDate(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
        minutes = clockMinutes(match, 4, false);
    }
    // Also catches text that only looks like a date: 13/45/2024 fits the pattern but has no such
    // day, and ends up sorted as text.
    if (!day.isValid()) return std::nullopt;
    return double(day.toJulianDay()) * 1440 + minutes;
}

// The value of a number as shown: 12, -3.5, 1,234.50, $12.00, -$4.00, 50%.
std::optional<double> numberKey(const QString& text)
{
    // The minus may stand before or after the dollar sign: -$4.00 and $-4.00 both give -4. The
    // percent sign is dropped, so 50% counts as 50.
    static const QRegularExpression number(
        QStringLiteral(R"(^\s*(-?)\s*\$?\s*(-?)([0-9][0-9,]*(?:\.[0-9]*)?|\.[0-9]+)\s*%?\s*$)"));
    const auto match = number.match(text);
    if (!match.hasMatch()) return std::nullopt;
    bool ok = false;
    const double value = match.captured(3).remove(QLatin1Char(',')).toDouble(&ok);
    if (!ok) return std::nullopt;
    return match.captured(1).isEmpty() && match.captured(2).isEmpty() ? value : -value;
}

// What one cell sorts by. The order of the kinds matters: compareKeys() puts a lower kind first,
// so numbers and dates come before text in ascending order.
struct SortKey {
    enum Kind { Value, Text, Blank } kind = Blank;
    double value = 0;
    std::optional<QCollatorSortKey> text;
};

SortKey sortKeyOf(const QString& cell, const QCollator& collator)
{
    const QString trimmed = cell.trimmed();
    // A lone em dash stands for an empty cell.
    if (trimmed.isEmpty() || trimmed == QStringLiteral("\u2014")) return {};
    // Dates and numbers share one scale. A day in 2024 is about 3.5 billion minutes, so in a mixed
    // column it comes after ordinary numbers.
    if (const auto day = dateKey(trimmed)) return {SortKey::Value, *day, std::nullopt};
    if (const auto value = numberKey(trimmed)) return {SortKey::Value, *value, std::nullopt};
    // The collation work is done once per cell here, not again in each comparison.
    return {SortKey::Text, 0, collator.sortKey(trimmed)};
}

// -1, 0 or 1 as `a` comes before, with or after `b` in ascending order; blanks are not compared.
int compareKeys(const SortKey& a, const SortKey& b)
{
    if (a.kind != b.kind) return a.kind < b.kind ? -1 : 1;
    if (a.kind == SortKey::Value) return a.value < b.value ? -1 : (a.value > b.value ? 1 : 0);
    // QCollatorSortKey promises only the sign of its result, hence the clamp.
    if (a.kind == SortKey::Text) return std::clamp(a.text->compare(*b.text), -1, 1);
    return 0;
}

}  // namespace

// Begins with an empty array, not a null pointer, because sorting reads m_rows without a check.
RowTableModel::RowTableModel(QList<RowColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), m_columns(std::move(columns)),
      m_rows(std::make_shared<const nlohmann::ordered_json>(nlohmann::ordered_json::array()))
{
}

void RowTableModel::setRows(const nlohmann::ordered_json& rows)
{
    std::vector<nlohmann::ordered_json> copied;
    if (rows.is_array()) copied.assign(rows.begin(), rows.end());
    setRows(std::move(copied));
}

void RowTableModel::setRows(std::vector<nlohmann::ordered_json> rows)
{
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    // Moves the vector into the array's own storage, so the rows are not copied again.
    array.get_ref<nlohmann::ordered_json::array_t&>() = std::move(rows);
    std::vector<std::size_t> positions(array.size());
    std::iota(positions.begin(), positions.end(), std::size_t(0));
    setRows(std::make_shared<const nlohmann::ordered_json>(std::move(array)), std::move(positions));
}

// Each position must lie within `rows`, as sorting indexes by it unchecked, and should appear
// once, as sort() maps a position to a single new row.
void RowTableModel::setRows(std::shared_ptr<const nlohmann::ordered_json> rows, std::vector<std::size_t> positions)
{
    beginResetModel();
    m_rows = std::move(rows);
    m_givenPositions = std::move(positions);
    m_positions = sortedPositions();
    endResetModel();
}

void RowTableModel::sort(int column, Qt::SortOrder order)
{
    // A column past the end leaves the order alone; a negative one goes on and restores the given
    // order.
    if (column >= int(m_columns.size())) return;
    m_sortColumn = column;
    m_sortOrder = order;
    // Has to come before the persistent indexes are read, since views save their state on this
    // signal.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<std::size_t> sorted = sortedPositions();
    // Selections and cell widgets follow their rows to the new places.
    std::vector<int> newRowOf(m_rows->size(), -1);
    // Turns the new order around: if sorted is {2, 0, 1}, array row 0 is now shown in row 1, so
    // newRowOf[0] is 1.
    for (std::size_t row = 0; row < sorted.size(); ++row) newRowOf[sorted[row]] = int(row);
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& index : before)
        after << index.sibling(newRowOf[m_positions[std::size_t(index.row())]], index.column());
    // Replaced only now, because the mapping above still needs the old order to tell which array
    // row each index meant.
    m_positions = std::move(sorted);
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

std::vector<std::size_t> RowTableModel::sortedPositions() const
{
    // Starts from the given order, not the shown one, so that ties do not depend on earlier sorts.
    std::vector<std::size_t> positions = m_givenPositions;
    if (m_sortColumn < 0) return positions;
    QCollator collator{QLocale(QLocale::English, QLocale::UnitedStates)};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Digits within text compare as numbers: "Unit 9" comes before "Unit 10".
    collator.setNumericMode(true);
    const auto& cellText = m_columns.at(m_sortColumn).cellText;
    // Indexed by position in the whole array; entries of rows not listed stay blank and unused.
    std::vector<SortKey> keys(m_rows->size());
    for (std::size_t position : positions) keys[position] = sortKeyOf(cellText((*m_rows)[position]), collator);
    const bool ascending = m_sortOrder == Qt::AscendingOrder;
    std::stable_sort(positions.begin(), positions.end(), [&](std::size_t a, std::size_t b) {
        const SortKey& left = keys[a];
        const SortKey& right = keys[b];
        // Decided before the direction is looked at, so blanks come last in descending order too.
        if (left.kind == SortKey::Blank || right.kind == SortKey::Blank)
            return left.kind != SortKey::Blank && right.kind == SortKey::Blank;
        const int order = compareKeys(left, right);
        // Descending flips the comparison and not the finished list, which would also reverse the
        // rows that tie.
        return ascending ? order < 0 : order > 0;
    });
    return positions;
}

const nlohmann::ordered_json& RowTableModel::rowAt(int row) const
{
    // Both at() calls throw std::out_of_range for a row that is not shown.
    return m_rows->at(m_positions.at(std::size_t(row)));
}

int RowTableModel::size() const
{
    return int(m_positions.size());
}

int RowTableModel::rowCount(const QModelIndex& parent) const
{
    // Cells have no children; only the invisible root has rows.
    return parent.isValid() ? 0 : size();
}

int RowTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant RowTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= size() || index.column() >= m_columns.size()) return {};
    const RowColumn& column = m_columns.at(index.column());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        // The tooltip repeats the text in full for cells the view cuts short.
        return column.cellText((*m_rows)[m_positions[std::size_t(index.row())]]);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(column.alignment);
    default:
        return {};
    }
}

QList<int> exportedColumns(const QAbstractItemModel& model)
{
    QList<int> columns;
    for (int column = 0; column < model.columnCount(); ++column) {
        const QVariant exported = model.headerData(column, Qt::Horizontal, kExportedColumnRole);
        // A model that does not know the role answers an invalid value, which counts as exported.
        if (!exported.isValid() || exported.toBool()) columns << column;
    }
    return columns;
}

QVariant RowTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size()) return {};
    if (role == Qt::DisplayRole) return m_columns.at(section).title;
    // A header stands over its column's values: right-aligned numbers get a right-aligned title.
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(m_columns.at(section).alignment);
    if (role == Qt::InitialSortOrderRole) return int(Qt::AscendingOrder);
    if (role == kExportedColumnRole) return m_columns.at(section).exported;
    if (role == kWrappedColumnRole) return m_columns.at(section).wraps;
    if (role == Qt::FontRole) {
        QFont bold;
        bold.setBold(true);
        return bold;
    }
    return {};
}

}  // namespace teq
