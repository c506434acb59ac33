/*
 * Turns a table model into separated text and saves CSV text to a file the user picks. tableText()
 * and tableCsv() both go through tableLines(), which takes the exported columns and sends each
 * heading and cell through fieldOf() for escaping. saveCsvFile() is separate: it receives finished
 * text, waits for the dialog, then writes the file and reports the outcome.
 */
#include "myWidgets/table_export.h"

#include "myWidgets/notices.h"
#include "myWidgets/open_dialog.h"
#include "myWidgets/row_table_model.h"
#include "utils/constants.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

namespace teq {

namespace {

QString fieldOf(QString cell, char separator)
{
    // The formula check must see the raw cell: once quoted, it would start with a quote and never
    // match. So =A1,"x" first becomes '=A1,"x" and then "'=A1,""x""".
    cell = spreadsheetSafe(cell);
    if (separator == '\t') {
        static const QRegularExpression breaks(QStringLiteral("[\\t\\r\\n]"));
        return cell.replace(breaks, QStringLiteral(" "));
    }
    // Cells with white space at either end are quoted too, so that a reader does not take it for
    // padding.
    static const QRegularExpression needsQuotes(QStringLiteral("[,\"\\r\\n]|^\\s|\\s$"));
    if (!cell.contains(needsQuotes)) return cell;
    return QLatin1Char('"') + cell.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

}  // namespace

QString spreadsheetSafe(const QString& cell)
{
    static const QRegularExpression formulaStart(QStringLiteral("^[=+\\-@\\t\\r]"));
    // Numbers may start with a sign or a point: "+.5" passes unchanged, while "-1+2" is no plain
    // number and gets the apostrophe.
    static const QRegularExpression plainNumber(QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)$"));
    if (!cell.contains(formulaStart) || cell.contains(plainNumber)) return cell;
    return QLatin1Char('\'') + cell;
}

namespace {

QString tableLines(const QAbstractItemModel& model, const QList<int>& rows, char separator, bool withHeader)
{
    const QList<int> columns = exportedColumns(model);
    const QString lineEnd = separator == ',' ? QStringLiteral("\r\n") : QStringLiteral("\n");
    const QChar between = QLatin1Char(separator);
    QString text;
    // Headings and rows share this path, so headings are escaped as well. The separator goes
    // between cells, not after the last.
    const auto addLine = [&](auto&& cellAt) {
        for (int i = 0; i < columns.size(); ++i) {
            if (i > 0) text += between;
            text += fieldOf(cellAt(columns[i]), separator);
        }
        text += lineEnd;
    };
    if (withHeader)
        addLine([&](int column) { return model.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(); });
    for (int row : rows)
        addLine([&](int column) { return model.data(model.index(row, column), Qt::DisplayRole).toString(); });
    return text;
}

}  // namespace

QString tableText(const QAbstractItemModel& model, const QList<int>& rows, char separator)
{
    return tableLines(model, rows, separator, true);
}

QString tableCsv(const QAbstractItemModel& model, const QAbstractItemModel* totals)
{
    const auto allRows = [](const QAbstractItemModel& of) {
        QList<int> rows;
        for (int row = 0; row < of.rowCount(); ++row) rows << row;
        return rows;
    };
    QString csv = tableText(model, allRows(model), ',');
    // The totals come without a heading line, since they continue the columns above.
    if (totals) csv += tableLines(*totals, allRows(*totals), ',', false);
    return csv;
}

QCoro::Task<> saveCsvFile(QWidget* parent, QString csv, QString suggestedName)
{
    // `parent` and the dialog can both go away during the wait, so each has its own guard. A null
    // `parent` also ends below without writing.
    QPointer<QWidget> self(parent);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    auto* dialog = new QFileDialog(parent, QStringLiteral("Export CSV"), QDir(folder).filePath(suggestedName),
                                   QStringLiteral("CSV files (*.csv)"));
    dialog->setObjectName(QStringLiteral("exportCsvDialog"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDefaultSuffix(QStringLiteral("csv"));
    QPointer<QFileDialog> guard(dialog);
    const int result = co_await openDialog(dialog);
    if (!guard) co_return;
    const QStringList chosen = dialog->selectedFiles();
    dialog->deleteLater();
    if (!self || result != QDialog::Accepted || chosen.isEmpty()) co_return;

    const QString& path = chosen.first();
    // QSaveFile writes to a temporary file and replaces the target only in commit(). A failed open
    // or a short write skips commit(), which leaves an existing file as it was.
    QSaveFile file(path);
    const QByteArray bytes = QByteArray("\xEF\xBB\xBF") + csv.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        showErrorNotice(parent,
                        QStringLiteral("Could not save %1: %2").arg(QFileInfo(path).fileName(), file.errorString()));
        co_return;
    }
    showBottomNotice(parent, QStringLiteral("Saved %1").arg(QFileInfo(path).fileName()), NoticeKind::Plain);
}

}  // namespace teq
