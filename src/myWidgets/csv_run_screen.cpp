/*
 * Runs a chosen CSV file through the row handling of a subclass and shows the resulting report.
 * The button starts _pickAndProcessFile(), which asks for a path, reads the table on a worker
 * thread and awaits _processRows(). Lines gather in _report during the run and reach the text
 * widget when _setBusy(false) ends it. The free functions build report lines, date values and
 * request parts for the row handling.
 */
#include "myWidgets/csv_run_screen.h"

#include "myWidgets/open_dialog.h"
#include "myWidgets/spinner.h"
#include "utils/async.h"
#include "utils/constants.h"
#include "utils/csv_reader.h"
#include "utils/formats.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace teq {

namespace {

// The values are stack indexes, so the pages must be inserted in this order, ReportPage at 0 and
// BusyPage at 1.
enum StatePage { ReportPage, BusyPage };

QLabel* centredText(const QString& text, const QString& objectName, const QString& style)
{
    auto* label = new QLabel(text);
    label->setObjectName(objectName);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setStyleSheet(style);
    return label;
}

// Reads the file on a thread of its own: a file of many megabytes takes seconds, and the window
// must not freeze meanwhile. Errors of the reading are thrown here.
QCoro::Task<std::shared_ptr<const CsvTable>> readAside(QString path)
{
    // Both results are shared between the worker's lambda and this coroutine, so they stay alive
    // whichever ends first. They need no lock: the worker writes them before it finishes, and they
    // are read here after the wait.
    auto table = std::make_shared<std::optional<CsvTable>>();
    auto error = std::make_shared<std::exception_ptr>();
    QThread* thread = QThread::create([path, table, error] {
        // An exception leaving the thread function would end the program, so it is stored and
        // carried over to the waiting coroutine.
        try {
            table->emplace(CsvTable::readFile(path));
        } catch (...) {
            *error = std::current_exception();
        }
    });
    // Started from the event loop, so that the wait below listens before the thread can finish.
    QTimer::singleShot(0, thread, [thread] { thread->start(); });
    co_await signalOrDestroyed(thread, &QThread::finished);
    thread->deleteLater();
    // The worker fills either the error or the table, so past this line the optional holds a
    // value. Moving it out avoids copying all the rows.
    if (*error) std::rethrow_exception(*error);
    co_return std::make_shared<const CsvTable>(std::move(**table));
}

}  // namespace

QCoro::Task<std::optional<QString>> pickCsvFile(QWidget* parent)
{
    QPointer<QFileDialog> dialog =
        new QFileDialog(parent, QStringLiteral("Select CSV File"), QString(), QStringLiteral("CSV files (*.csv)"));
    dialog->setObjectName(QStringLiteral("csvFileDialog"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    const int result = co_await openDialog(dialog);
    // The dialog is gone if its parent was destroyed during the wait; that counts as cancelled.
    if (!dialog) co_return std::nullopt;
    const QStringList files = dialog->selectedFiles();
    dialog->deleteLater();
    if (result != QDialog::Accepted || files.isEmpty()) co_return std::nullopt;
    co_return files.first();
}

QString skippedLine(qsizetype rowNumber, const QString& reason)
{
    // The text goes in last, here and in the two functions below: a "%1" inside a reason or cell
    // is then printed as it stands and not filled by a later arg().
    return QStringLiteral("Row %1 skipped: %2\n").arg(rowNumber).arg(reason);
}

QString invalidDateLine(qsizetype rowNumber, const QString& cell)
{
    return QStringLiteral("Row %1 error: Invalid date %2\n").arg(rowNumber).arg(cell);
}

QString noRowsUpdatedLine(qsizetype rowNumber, const QString& paNumber)
{
    return QStringLiteral("Row %1 error: No rows updated for pa_number %2\n").arg(rowNumber).arg(paNumber);
}

supabase::QueryList pickByPaNumber(const QString& paNumber)
{
    // The "eq." prefix is the filter operator for equality: for "A1" the pairs are pa_number =
    // eq.A1 and select = *.
    return {{QStringLiteral("pa_number"), QStringLiteral("eq.") + paNumber}, {QStringLiteral("select"), QStringLiteral("*")}};
}

// Empty cells pass, since a missing date is allowed: an empty cell followed by an unreadable "x"
// gives "x", and empty cells alone give nothing.
std::optional<QString> invalidDateCell(const QStringList& cells)
{
    for (const QString& cell : cells)
        if (!cell.isEmpty() && !readIsoDate(cell)) return cell;
    return std::nullopt;
}

// An unreadable date becomes JSON null just like an empty cell, so a caller that must tell them
// apart checks with invalidDateCell() first.
nlohmann::ordered_json isoDateOrNone(const QString& cell)
{
    const std::optional<QDate> date = readIsoDate(cell);
    return date ? nlohmann::ordered_json(formatIsoDate(*date).toStdString()) : nlohmann::ordered_json();
}

supabase::HeaderList preferHeader(const QByteArray& value)
{
    return {{QByteArrayLiteral("Prefer"), value}};
}

CsvRunScreen::CsvRunScreen(const Texts& texts, QWidget* parent) : ScreenScaffold(parent)
{
    setTitle(texts.title);

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);
    // Without a warning no label is added, so the column keeps no gap for it.
    if (!texts.warning.isEmpty())
        column->addWidget(centredText(texts.warning, QStringLiteral("warningText"),
                                      QStringLiteral("color: %1; font-size: 20px; font-weight: bold;")
                                          .arg(appTheme().error.name())));
    column->addWidget(centredText(texts.help, QStringLiteral("helpText"), QString()));

    _selectButton = new QPushButton(QStringLiteral("Select CSV File"));
    _selectButton->setObjectName(QStringLiteral("selectCsvFileButton"));
    connect(_selectButton, &QPushButton::clicked, this,
            [this] { launch(_pickAndProcessFile(), QStringLiteral("Processing a CSV file")); });
    column->addWidget(_selectButton, 0, Qt::AlignHCenter);

    _reportText = new QPlainTextEdit;
    _reportText->setObjectName(QStringLiteral("reportText"));
    _reportText->setReadOnly(true);
    _reportText->setFrameShape(QFrame::NoFrame);

    auto* busy = new QWidget;
    auto* busyRow = new QHBoxLayout(busy);
    busyRow->addStretch(1);
    busyRow->addWidget(new Spinner(busy));
    _progressText = new QLabel;
    _progressText->setObjectName(QStringLiteral("progressText"));
    busyRow->addWidget(_progressText);
    busyRow->addStretch(1);

    _state = new QStackedWidget;
    _state->insertWidget(ReportPage, _reportText);
    _state->insertWidget(BusyPage, busy);
    column->addWidget(_state, 1);
    setBody(body);
}

void CsvRunScreen::_showProgress(qsizetype dataRow, qsizetype dataRows)
{
    _progressText->setText(QStringLiteral("Row %1 of %2").arg(dataRow).arg(dataRows));
}

// Switches button, text and page together. The disabled button prevents a second run from writing
// into the same _report, and clearing the progress keeps the last "Row k of N" of an earlier run
// from showing. The report is copied both ways: empty when a run starts, complete when it ends.
void CsvRunScreen::_setBusy(bool busy)
{
    _busy = busy;
    _selectButton->setEnabled(!busy);
    if (busy) _progressText->clear();
    _reportText->setPlainText(_report);
    _state->setCurrentIndex(busy ? BusyPage : ReportPage);
}

QCoro::Task<> CsvRunScreen::_pickAndProcessFile()
{
    QPointer self(this);
    // Cleared before the file dialog opens, so cancelling it leaves an empty report page, not the
    // previous run's lines.
    _report.clear();
    _reportText->clear();
    const std::optional<QString> path = co_await pickCsvFile(this);
    if (!self || !path) co_return;
    _setBusy(true);
    try {
        const std::shared_ptr<const CsvTable> table = co_await readAside(*path);
        if (!self) co_return;
        // Zero rows means that not even a header was read; a file with just a header goes on to
        // _processRows().
        if (table->rowCount() == 0) {
            _appendReport(QStringLiteral("CSV file is empty.\n"));
        } else {
            co_await _processRows(table);
            // The screen may have been closed while rows were processed, so each wait is followed
            // by this check before members are used.
            if (!self) co_return;
        }
    } catch (const std::exception& error) {
        // A wait can also end by throwing after the screen is gone, hence the check here too.
        // Lines reported before the error stay, and the "Exception: " line follows them.
        if (!self) co_return;
        _appendReport(QStringLiteral("Exception: ") + errorText(error) + QStringLiteral("\n"));
    }
    // Reached after a finished run, an empty file and a caught error alike, so the button is
    // enabled again in each case.
    _setBusy(false);
}

}  // namespace teq
