#pragma once
// A table model over row maps (an array of nlohmann::ordered_json objects): cells are computed
// on demand, so large lists cost nothing until they are drawn.

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

namespace teq {

struct RowColumn {
    QString title;
    std::function<QString(const nlohmann::ordered_json& row)> cellText;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    // False for a column of buttons: copies, exports and prints leave it out.
    bool exported = true;
    // True for a column of long text: a printed page breaks its lines rather than cut them off.
    bool wraps = false;
};

// Header data role: whether a column's cells belong in copies, exports and prints (bool).
inline constexpr int kExportedColumnRole = Qt::UserRole + 1;
// Header data role: whether a column's cells may break over lines on paper (bool).
inline constexpr int kWrappedColumnRole = Qt::UserRole + 2;

// The columns of `model` that copies, exports and prints hold (all of a model without the role).
QList<int> exportedColumns(const QAbstractItemModel& model);

class RowTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit RowTableModel(QList<RowColumn> columns, QObject* parent = nullptr);

    // `rows` is an array of row maps (anything else counts as no rows).
    void setRows(const nlohmann::ordered_json& rows);
    void setRows(std::vector<nlohmann::ordered_json> rows);
    // The rows of the array `rows` at `positions`, in that order, shared rather than copied: a
    // long list held by a store is not held twice.
    void setRows(std::shared_ptr<const nlohmann::ordered_json> rows, std::vector<std::size_t> positions);
    const nlohmann::ordered_json& rowAt(int row) const;
    int size() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Orders the rows by a column's text as a person reads it: numbers by value, dates by day and
    // time, other text without regard to case, blank cells last; rows that tie keep the given
    // order. A column of -1 brings back the given order. The order holds across setRows.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    int sortColumn() const { return m_sortColumn; }

private:
    std::vector<std::size_t> sortedPositions() const;

    QList<RowColumn> m_columns;
    std::shared_ptr<const nlohmann::ordered_json> m_rows;
    std::vector<std::size_t> m_givenPositions;  // of the rows in m_rows, in the order given
    std::vector<std::size_t> m_positions;  // of the shown rows in m_rows, in the order shown
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};

}  // namespace teq
