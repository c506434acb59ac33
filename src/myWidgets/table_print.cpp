/*
 * Renders table models as an HTML page and prints such a page. tableReportHtml() puts the title,
 * scope and print time above the table and adds the totals, with tableHtml() building each table
 * and escaped() guarding the texts. A caller passes the result to printTable(), usually with the
 * orientation from pageOrientationFor(); printing starts after the user accepts the dialog.
 */
#include "myWidgets/table_print.h"

#include "myWidgets/open_dialog.h"
#include "myWidgets/row_table_model.h"
#include "utils/formats.h"

#include <QAbstractItemModel>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextDocument>
#include <memory>

namespace teq {

namespace {

QString escaped(const QString& text)
{
    // Escaping comes before the line breaks, or the <br> tags would be escaped too: "a<b", a line
    // break and "c" give "a&lt;b<br>c".
    return text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
}

bool isRightAligned(const QAbstractItemModel& model, int row, int column)
{
    const QVariant alignment = model.data(model.index(row, column), Qt::TextAlignmentRole);
    // Tests the one flag, so right-aligned cells that are also centred vertically count; a cell
    // without an alignment prints on the left.
    return alignment.isValid() && (alignment.value<Qt::Alignment>() & Qt::AlignRight);
}

// Cells keep to one line, so that figures stand whole under their columns; a column of long text
// breaks its lines instead of running off the page.
QString cellStyle(const QAbstractItemModel& model, int column)
{
    if (model.headerData(column, Qt::Horizontal, kWrappedColumnRole).toBool()) return {};
    return QStringLiteral(" style=\"white-space: nowrap;\"");
}

QString tableHtml(const QAbstractItemModel& model)
{
    const QList<int> columns = exportedColumns(model);
    // The headings stand in a thead because QTextDocument repeats those rows when the table runs
    // over to another page.
    QString html = QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"3\" border=\"1\""
                                  " style=\"border-collapse: collapse; border-color: #BDBDBD;\"><thead><tr>");
    for (int column : columns)
        html += QStringLiteral("<th align=\"left\" bgcolor=\"#EEEEEE\" style=\"white-space: nowrap;\">%1</th>")
                    .arg(escaped(model.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString()));
    html += QStringLiteral("</tr></thead><tbody>");
    for (int row = 0; row < model.rowCount(); ++row) {
        html += QStringLiteral("<tr>");
        for (int column : columns)
            html += QStringLiteral("<td align=\"%1\"%2>%3</td>")
                        .arg(isRightAligned(model, row, column) ? QStringLiteral("right") : QStringLiteral("left"),
                             cellStyle(model, column),
                             escaped(model.data(model.index(row, column), Qt::DisplayRole).toString()));
        html += QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</tbody></table>");
}

}  // namespace

QString tableReportHtml(const QAbstractItemModel& model, const TableReport& report, const QDateTime& printedAt,
                        const QAbstractItemModel* totals)
{
    QString html = QStringLiteral("<html><body style=\"font-size: 8pt;\"><h2>%1</h2>").arg(escaped(report.title));
    if (!report.scope.isEmpty()) html += QStringLiteral("<p>%1</p>").arg(escaped(report.scope));
    html += QStringLiteral("<p style=\"color: #555555;\">Printed %1</p>").arg(escaped(formatYMdJm(printedAt)));
    html += tableHtml(model);
    // The totals table draws its own headings, unlike the CSV export. It is independent of
    // `report.totals`, a single line of text, and a page can carry both.
    if (totals) html += QStringLiteral("<h3>Totals</h3>") + tableHtml(*totals);
    if (!report.totals.isEmpty()) html += QStringLiteral("<p><b>%1</b></p>").arg(escaped(report.totals));
    return html + QStringLiteral("</body></html>");
}

QPageLayout::Orientation pageOrientationFor(const QAbstractItemModel& model)
{
    constexpr int kPortraitColumns = 6;
    // Counts the exported columns, not all of the model's: six still print upright, seven turn the
    // page.
    return exportedColumns(model).size() > kPortraitColumns ? QPageLayout::Landscape : QPageLayout::Portrait;
}

// The strings are taken by value so that they live in the coroutine's frame. Callers pass
// temporaries and do not wait, so references would dangle once the dialog is open.
QCoro::Task<> printTable(QWidget* parent, QString html, QString documentName, QPageLayout::Orientation orientation)
{
    // Held by this frame, not the dialog: the dialog goes with its parent, the printer after it.
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(documentName);
    printer->setPageOrientation(orientation);
    auto* dialog = new QPrintDialog(printer.get(), parent);
    dialog->setObjectName(QStringLiteral("printDialog"));
    dialog->setWindowTitle(QStringLiteral("Print"));
    QPointer<QPrintDialog> guard(dialog);
    const int result = co_await openDialog(dialog);
    // The dialog is a child of `parent` and may be destroyed with it during the wait; then there
    // is nothing left to delete or print.
    if (!guard) co_return;
    dialog->deleteLater();
    if (result != QDialog::Accepted) co_return;
    // The document gets no page size of its own, so print() lays it out for the paper and
    // orientation the printer has after the dialog.
    QTextDocument document;
    document.setHtml(html);
    document.print(printer.get());
}

}  // namespace teq
