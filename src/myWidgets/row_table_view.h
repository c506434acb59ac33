#pragma once
// The data table of the list screens: header in teqTableHeaderColor with bold black text, one
// line per row, rows of one height, scrollable both ways; a click on a row, or Enter or Space on the
// current one, reports it, and Tab leaves the table for the next control rather than walking its
// cells. A click on a header sorts by that column (again: the other way round); Ctrl+C copies the
// selected rows.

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
    // The selected rows, in the order shown, under the header: tab-separated, as a spreadsheet
    // pastes them.
    QString selectedRowsText() const;

protected:
    // Ctrl+C copies the selected rows; Enter and Space open the current row as a click does.
    void keyPressEvent(QKeyEvent* event) override;

signals:
    void rowClicked(int row, const nlohmann::ordered_json& rowMap);

private:
    void fitColumns();

    RowTableModel* m_model = nullptr;
};

}  // namespace teq
