#pragma once
// A table on paper: its title, the range or filters it shows, when it was printed, the table as
// shown and its totals, printed through Qt's print dialog (which also prints to a PDF file).

#include <QDateTime>
#include <QString>
#include <qcoro/qcorotask.h>

class QAbstractItemModel;
class QWidget;

namespace teq {

struct TableReport {
    QString title;
    QString scope;    // the range or filters in force; "" for none
    QString totals;   // "" where the screen has none
};

// The page as rich text: the exported columns of `model` in its row order, then those of `totals`
// when given, then the report's totals line.
QString tableReportHtml(const QAbstractItemModel& model, const TableReport& report, const QDateTime& printedAt,
                        const QAbstractItemModel* totals = nullptr);

// Opens the print dialog ("printDialog") and prints `html` (a page of tableReportHtml) on the
// printer chosen there, the table's header repeated on each page.
QCoro::Task<> printTable(QWidget* parent, QString html, QString documentName);

}  // namespace teq
