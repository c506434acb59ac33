#pragma once
// The data table of the list screens: header in teqTableHeaderColor with bold black text, one
// line per row, rows of one height, scrollable both ways; a click on a row reports it.

#include <QTableView>
#include <nlohmann/json.hpp>

namespace teq {

class RowTableModel;

class RowTableView : public QTableView {
    Q_OBJECT
public:
    explicit RowTableView(QWidget* parent = nullptr);

    void setRowModel(RowTableModel* model);
    RowTableModel* rowModel() const;
    // The text a cell shows (tests read the table this way).
    QString cellText(int row, int column) const;

signals:
    void rowClicked(int row, const nlohmann::ordered_json& rowMap);

private:
    void fitColumns();

    RowTableModel* m_model = nullptr;
};

}  // namespace teq
