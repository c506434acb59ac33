/*
 * Displays a RowTableModel and turns a click, Enter or Space on a row into rowClicked with the
 * row's number and map. Row numbers are those shown, after sorting, and go to the model's rowAt()
 * unchanged. setRowModel() has to come before fitColumns(), which uses the model without a check;
 * the other methods do nothing much until a model is set. Copying gathers the selected rows and
 * leaves the text to tableText().
 */
#include "myWidgets/row_table_view.h"

#include "myWidgets/row_table_model.h"
#include "myWidgets/table_export.h"
#include "utils/constants.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <algorithm>

namespace teq {

namespace {
constexpr int kRowHeight = 44;
// fitColumns() narrows wider columns to this, so that one long text does not push the others out
// of sight.
constexpr int kMaxColumnWidth = 360;
}  // namespace

RowTableView::RowTableView(QWidget* parent) : QTableView(parent)
{
    setObjectName(QStringLiteral("rowTable"));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setShowGrid(false);
    setAlternatingRowColors(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setCursor(Qt::PointingHandCursor);
    verticalHeader()->hide();
    // One fixed height for every row: nothing is measured per row, so large lists draw at once.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setMinimumSectionSize(80);
    // No indicator until a header is clicked: the rows first come in the screen's own order.
    horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    // Turning sorting on sorts at once by the current indicator, so the -1 above must be set
    // first.
    setSortingEnabled(true);
    horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView::section { background: %1; color: black; font-weight: bold; border: none;"
                       " padding: 10px 12px; }")
            .arg(teqTableHeaderColor().name()));
    setStyleSheet(QStringLiteral("QTableView { border: none; } QTableView::item { padding: 0 12px;"
                                 " border-bottom: 1px solid #E0E0E0; }"
                                 " QTableView::item:selected { background: #F3E5F5; color: black; }"
                                 " QTableView::item:focus { border: 2px solid %1; }")
                      .arg(appTheme().focus.name()));
    // Tab moves on to the next control instead of walking through the cells.
    setTabKeyNavigation(false);
    connect(this, &QTableView::clicked, this, [this](const QModelIndex& index) {
        if (m_model && index.isValid()) emit rowClicked(index.row(), m_model->rowAt(index.row()));
    });
}

void RowTableView::setRowModel(RowTableModel* model)
{
    m_model = model;
    setModel(model);
    fitColumns();
    // Each setRows() resets the model and so fits the widths again, replacing any the user
    // dragged; sorting only changes the layout and leaves them.
    connect(model, &QAbstractItemModel::modelReset, this, &RowTableView::fitColumns);
}

// Column widths from the header and the first rows only; the last column takes the rest.
void RowTableView::fitColumns()
{
    horizontalHeader()->setResizeContentsPrecision(50);
    resizeColumnsToContents();
    for (int column = 0; column < m_model->columnCount(); ++column)
        if (columnWidth(column) > kMaxColumnWidth) setColumnWidth(column, kMaxColumnWidth);
}

RowTableModel* RowTableView::rowModel() const
{
    return m_model;
}

QString RowTableView::selectedRowsText() const
{
    // The view has no selection model until a model is set.
    if (!m_model || !selectionModel()) return {};
    QList<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows()) rows << index.row();
    // The selection comes in no promised order; sorted, rows picked as 7 and then 2 are copied as
    // 2, 7, the way they stand on screen.
    std::sort(rows.begin(), rows.end());
    return tableText(*m_model, rows, '\t');
}

void RowTableView::keyPressEvent(QKeyEvent* event)
{
    // Handled before the base class, which would copy only the current cell.
    if (event->matches(QKeySequence::Copy)) {
        QApplication::clipboard()->setText(selectedRowsText());
        return event->accept();
    }
    // Enter and Space open the current row as a click does.
    const bool opens = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space;
    // Enter on the number pad carries the keypad modifier, so that one is allowed. With Ctrl,
    // Shift or Alt the key goes to the base class, which uses such combinations for selecting.
    if (opens && !(event->modifiers() & ~Qt::KeypadModifier)) {
        const QModelIndex current = currentIndex();
        if (m_model && current.isValid()) emit rowClicked(current.row(), m_model->rowAt(current.row()));
        // Accepted even without a current row, so the key does not travel on to the parent and
        // press a dialog's default button.
        return event->accept();
    }
    QTableView::keyPressEvent(event);
}

QString RowTableView::cellText(int row, int column) const
{
    // A row or column out of range makes an invalid index, for which data() gives nothing, so the
    // answer is an empty string.
    return m_model ? m_model->data(m_model->index(row, column), Qt::DisplayRole).toString() : QString();
}

}  // namespace teq
