#pragma once
// The frame of a summary report: a row of controls with the range button ("rangeButton"), the
// lines of the report ("summaryLines") above their totals ("summaryTotals"), or a spinner or a
// message ("summaryMessage") in their place, and the title-bar menu that exports or prints
// lines and totals together.

#include "myWidgets/date_range_picker.h"
#include "myWidgets/row_table_model.h"
#include "myWidgets/screen_scaffold.h"
#include "utils/rows.h"

#include <QDateTime>
#include <qcoro/qcorotask.h>
#include <vector>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace teq {

class RowTableView;

class SummaryScreen : public ScreenScaffold {
    Q_OBJECT
public:
    RowTableView* linesTable() const { return _lines; }
    RowTableView* totalsTable() const { return _totals; }
    DateRange range() const { return _range; }
    // What the export writes and the print shows (the lines in the order shown, then the totals).
    QString csvText() const;
    QString reportHtml(const QDateTime& printedAt) const;

protected:
    SummaryScreen(QString title, QString rangeLabel, QList<RowColumn> columns, QWidget* parent);

    // Controls before the range button.
    QHBoxLayout* controls() const { return _controls; }
    void setRange(const DateRange& range);
    void showSpinner();
    void showMessage(const QString& message);
    void showRows(std::vector<Row> lines, std::vector<Row> totals);
    // "<range label>: <start> - <end>", as the range button shows it.
    QString rangeText() const;
    // The page's words on what it covers, for the printed page; the range by default.
    virtual QString scope() const;
    // Runs after the user has picked another range.
    virtual void rangePicked() = 0;

private:
    QCoro::Task<> _pickRange();

    QString _title;
    QString _rangeLabel;
    DateRange _range;
    QHBoxLayout* _controls = nullptr;
    QPushButton* _rangeButton = nullptr;
    QStackedWidget* _pages = nullptr;
    QLabel* _message = nullptr;
    RowTableModel* _lineModel = nullptr;
    RowTableModel* _totalModel = nullptr;
    RowTableView* _lines = nullptr;
    RowTableView* _totals = nullptr;
    QToolButton* _menuButton = nullptr;
};

}  // namespace teq
