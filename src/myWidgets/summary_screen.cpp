/*
 * Lays out a report as two tables with the same columns, lines above totals, and switches between
 * them, a spinner and a message. A subclass drives it through setRange(), showSpinner(),
 * showRows() and showMessage(). A click on the range button runs _pickRange(), which stores the
 * new range and then calls rangePicked(), where the subclass can react. Export and print read the
 * two models at the moment the menu action runs, so they give the rows last passed to showRows().
 */
#include "myWidgets/summary_screen.h"

#include "myWidgets/date_range_picker.h"
#include "myWidgets/row_table_view.h"
#include "myWidgets/spinner.h"
#include "myWidgets/table_export.h"
#include "myWidgets/table_print.h"
#include "myWidgets/table_report_menu.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "utils/constants.h"
#include "utils/formats.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace teq {

namespace {

// These values are the indexes in the stack. The constructor must insert the pages in this order,
// since QStackedWidget appends a widget whose index lies past the end.
enum Page { SpinnerPage, RowsPage, MessagePage };

constexpr int kCompactRowHeight = 28;

}  // namespace

SummaryScreen::SummaryScreen(QString title, QString rangeLabel, QList<RowColumn> columns, QWidget* parent)
    : ScreenScaffold(parent), _title(std::move(title)), _rangeLabel(std::move(rangeLabel))
{
    setTitle(_title);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 16);
    _controls = new QHBoxLayout;
    _rangeButton = newDateRangeButton();
    connect(_rangeButton, &QPushButton::clicked, this,
            [this] { launch(_pickRange(), QStringLiteral("Picking a summary range")); });
    _controls->addWidget(_rangeButton);
    _controls->addStretch(1);
    column->addLayout(_controls);

    _pages = new QStackedWidget;
    _pages->insertWidget(SpinnerPage, Spinner::centered());
    auto* rows = new QWidget;
    auto* rowsColumn = new QVBoxLayout(rows);
    rowsColumn->setContentsMargins(0, 0, 0, 0);
    // Both models are built from the same columns, so a section number means the same column in
    // either table. The width and scroll links below and the joint export rely on that.
    _lineModel = new RowTableModel(columns, this);
    _lines = new RowTableView;
    _lines->setObjectName(QStringLiteral("summaryLines"));
    _lines->setRowModel(_lineModel);
    _lines->verticalHeader()->setDefaultSectionSize(kCompactRowHeight);
    rowsColumn->addWidget(_lines, 1);
    auto* totalsHeading = new QLabel(QStringLiteral("Totals"));
    totalsHeading->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 15px; padding-top: 8px;"));
    rowsColumn->addWidget(totalsHeading);
    _totalModel = new RowTableModel(columns, this);
    _totals = new RowTableView;
    _totals->setObjectName(QStringLiteral("summaryTotals"));
    _totals->setRowModel(_totalModel);
    _totals->verticalHeader()->setDefaultSectionSize(kCompactRowHeight);
    // Without sorting, a click on a totals heading cannot reorder the totals.
    _totals->setSortingEnabled(false);
    // The totals scroll with the lines, column under column.
    _totals->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _totals->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A stretched last section would take its width from the view instead of from the shared
    // column width, and the two tables could drift apart.
    for (RowTableView* table : {_lines, _totals}) table->horizontalHeader()->setStretchLastSection(false);
    rowsColumn->addWidget(_totals);
    // Widths and scroll position pass one way, from the lines to the totals.
    connect(_lines->horizontalHeader(), &QHeaderView::sectionResized, _totals,
            [this](int section, int, int width) { _totals->setColumnWidth(section, width); });
    connect(_lines->horizontalScrollBar(), &QScrollBar::valueChanged, _totals->horizontalScrollBar(),
            &QScrollBar::setValue);
    _pages->insertWidget(RowsPage, rows);
    _message = new QLabel;
    _message->setObjectName(QStringLiteral("summaryMessage"));
    _message->setAlignment(Qt::AlignCenter);
    _message->setWordWrap(true);
    _pages->insertWidget(MessagePage, _message);
    column->addWidget(_pages, 1);
    setBody(body);

    _menuButton = addReportMenu(
        this,
        [this] {
            launch(saveCsvFile(this, csvText(), suggestedCsvName(_title)), QStringLiteral("Exporting a summary"));
        },
        [this] {
            launch(printTable(this, reportHtml(Clock::now()), _title, pageOrientationFor(*_lineModel)),
                   QStringLiteral("Printing a summary"));
        });
}

QString SummaryScreen::csvText() const
{
    return tableCsv(*_lineModel, _totalModel);
}

QString SummaryScreen::reportHtml(const QDateTime& printedAt) const
{
    // The report's own totals text stays empty because the totals go in as a second table.
    return tableReportHtml(*_lineModel, TableReport{_title, scope(), {}}, printedAt, _totalModel);
}

QString SummaryScreen::scope() const
{
    return rangeText();
}

QString SummaryScreen::rangeText() const
{
    return _rangeLabel + QStringLiteral(": ") + formatYMd(_range.start) + QStringLiteral(" - ") + formatYMd(_range.end);
}

// Changes only the stored range and the button's text; it loads nothing and does not call
// rangePicked().
void SummaryScreen::setRange(const DateRange& range)
{
    _range = range;
    _rangeButton->setText(rangeText());
}

void SummaryScreen::showSpinner()
{
    // The models are not cleared here: they hold the previous rows until the next showRows().
    _menuButton->setEnabled(false);
    _pages->setCurrentIndex(SpinnerPage);
}

void SummaryScreen::showMessage(const QString& message)
{
    _menuButton->setEnabled(false);
    _message->setText(message);
    _pages->setCurrentIndex(MessagePage);
}

void SummaryScreen::showRows(std::vector<Row> lines, std::vector<Row> totals)
{
    // The rows go in first, because the height and the widths below are measured from the filled
    // tables.
    _lineModel->setRows(std::move(lines));
    _totalModel->setRows(std::move(totals));
    // The totals have no scroll bars, so the table must be tall enough for all its rows. With a 24
    // px heading, three rows of 28 px and a 1 px frame that is 24 + 84 + 2 = 110 px.
    _totals->setFixedHeight(
        std::max(_totals->horizontalHeader()->sizeHint().height(), _lines->horizontalHeader()->height())
        + _totals->verticalHeader()->length() + 2 * _totals->frameWidth());
    // Each column as wide as its widest cell of either table, in both.
    for (int section = 0; section < _lineModel->columnCount(); ++section) {
        // Lines at 80 and totals at 120 both become 120. The totals are also set directly, because
        // lines that already have the greater width send no sectionResized to pass on.
        const int width = std::max(_lines->columnWidth(section), _totals->columnWidth(section));
        _lines->setColumnWidth(section, width);
        _totals->setColumnWidth(section, width);
    }
    _menuButton->setEnabled(true);
    _pages->setCurrentIndex(RowsPage);
}

QCoro::Task<> SummaryScreen::_pickRange()
{
    // The screen may be destroyed while the picker is open, so `self` is checked before any member
    // is touched after the wait.
    QPointer self(this);
    const auto picked = co_await pickDateRange(this, _range, QDate(2020, 1, 1), Clock::today(),
                                               QStringLiteral("Select Date Range"), QStringLiteral("Apply"));
    if (!self || !picked) co_return;
    // Stored before rangePicked(), so that the subclass reads the new dates from range().
    setRange(*picked);
    rangePicked();
}

}  // namespace teq
