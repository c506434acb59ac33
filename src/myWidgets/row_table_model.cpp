#include "myWidgets/row_table_model.h"

#include <QFont>

namespace teq {

RowTableModel::RowTableModel(QList<RowColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), m_columns(std::move(columns))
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
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

const nlohmann::ordered_json& RowTableModel::rowAt(int row) const
{
    return m_rows.at(size_t(row));
}

int RowTableModel::size() const
{
    return int(m_rows.size());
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
        return column.cellText(m_rows[size_t(index.row())]);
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
    if (role == Qt::FontRole) {
        QFont bold;
        bold.setBold(true);
        return bold;
    }
    return {};
}

}  // namespace teq
