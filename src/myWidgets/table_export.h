#pragma once
// What a table shows, as text for a spreadsheet: tab-separated for the clipboard, CSV for a file.
// Cells keep the US English text the table shows; a text a spreadsheet would run as a formula is
// written with a leading apostrophe, as the OWASP guidance on CSV injection advises.

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

class QAbstractItemModel;
class QWidget;

namespace teq {

// `cell` with an apostrophe before a leading =, +, -, @, tab or carriage return; a plain number
// ("-2.50") is no formula and stays as it is.
QString spreadsheetSafe(const QString& cell);

// The header and the rows `rows` of the exported columns of `model`, one line each. With ','
// cells holding a comma, a quote or a line break are quoted as CSV quotes them and lines end in
// CR LF; with '\t' tabs and line breaks in a cell become spaces and lines end in LF.
QString tableText(const QAbstractItemModel& model, const QList<int>& rows, char separator);
// Every row of `model`, in its order, as CSV; then the rows of `totals` (a model of the same
// columns) when given.
QString tableCsv(const QAbstractItemModel& model, const QAbstractItemModel* totals = nullptr);

// Asks where to save with the standard save dialog ("exportCsvDialog"), suggesting
// `suggestedName`, and writes `csv` there as UTF-8 with a byte-order mark (so spreadsheets read
// it as UTF-8). A failed write shows an error notice on `parent`; a saved file a plain notice.
QCoro::Task<> saveCsvFile(QWidget* parent, QString csv, QString suggestedName);

}  // namespace teq
