#include "myWidgets/row_table_model.h"

#include <QFont>
#include <numeric>

namespace teq {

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
    array.get_ref<nlohmann::ordered_json::array_t&>() = std::move(rows);
    std::vector<std::size_t> positions(array.size());
    std::iota(positions.begin(), positions.end(), std::size_t(0));
    setRows(std::make_shared<const nlohmann::ordered_json>(std::move(array)), std::move(positions));
}

void RowTableModel::setRows(std::shared_ptr<const nlohmann::ordered_json> rows, std::vector<std::size_t> positions)
{
    beginResetModel();
    m_rows = std::move(rows);
    m_positions = std::move(positions);
    endResetModel();
}

const nlohmann::ordered_json& RowTableModel::rowAt(int row) const
{
    return m_rows->at(m_positions.at(std::size_t(row)));
}

int RowTableModel::size() const
{
    return int(m_positions.size());
}

int RowTableModel::rowCount(const QModelIndex& parent) const
{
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
        return column.cellText((*m_rows)[m_positions[std::size_t(index.row())]]);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(column.alignment);
    default:
        return {};
    }
}

QVariant RowTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size()) return {};
    if (role == Qt::DisplayRole) return m_columns.at(section).title;
    // A header stands over its column's values: right-aligned numbers get a right-aligned title.
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(m_columns.at(section).alignment);
    if (role == Qt::FontRole) {
        QFont bold;
        bold.setBold(true);
        return bold;
    }
    return {};
}

}  // namespace teq
