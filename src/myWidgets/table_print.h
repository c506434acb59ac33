#pragma once
// A table on paper: its title, the range or filters it shows, when it was printed, the table as
// shown and its totals, printed through Qt's print dialog (which also prints to a PDF file).

#include <QDateTime>
#include <QPageLayout>
#include <QString>
#include <qcoro/qcorotask.h>

class QAbstractItemModel;
class QWidget;

namespace teq {

struct TableReport {
    QString title;
    QString scope;  // the range or filters in force; "" for none
    QString totals;  // "" where the screen has none
};

// The page as rich text: the exported columns of `model` in its row order, then those of `totals`
// when given, then the report's totals line.
QString tableReportHtml(const QAbstractItemModel& model, const TableReport& report, const QDateTime& printedAt,
                        const QAbstractItemModel* totals = nullptr);

// Landscape for a table of more columns than a portrait page holds legibly.
QPageLayout::Orientation pageOrientationFor(const QAbstractItemModel& model);

// Opens the print dialog ("printDialog") with the page turned `orientation` and prints `html` (a
// page of tableReportHtml) on the printer chosen there, the table's header repeated on each page.
QCoro::Task<> printTable(QWidget* parent, QString html, QString documentName, QPageLayout::Orientation orientation);

}  // namespace teq
