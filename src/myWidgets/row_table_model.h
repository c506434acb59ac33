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
};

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

private:
    QList<RowColumn> m_columns;
    std::shared_ptr<const nlohmann::ordered_json> m_rows;
    std::vector<std::size_t> m_positions;   // of the shown rows in m_rows
};

}  // namespace teq
