// The report a CSV run leaves, as a table an administrator sorts, copies, exports and prints: a run
// of a real file against the test server, then the table's header, keys and title-bar menu.

#include "csv_screen_fixture.h"
#include "report_fixture.h"
#include "pages/auth_csv_update_screen.h"
#include "pages/csv_update_billing_rate_screen.h"
#include "pages/csv_update_screen.h"
#include "myWidgets/table_export.h"
#include "utils/csv_reader.h"
#include "test_main.h"

#include <QClipboard>
#include <QHeaderView>
#include <QTemporaryDir>

using namespace teq;
using namespace teq::test;

namespace {

// A file row of a case that stands for the mixed import.
const QString kMixed = QStringLiteral("<mixed import>");

const QString kImportHeader =
    QStringLiteral("pa_number,member_id,service_code,approved_hours,auth_start,auth_stop,mod_1,mod_2,billing_rate\n");

// The shown lines of a table, header first, each its cells.
QList<QStringList> shownLines(RowTableView* table)
{
    QList<QStringList> lines;
    const RowTableModel* model = table->rowModel();
    QStringList header;
    for (int column = 0; column < model->columnCount(); ++column)
        header << model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    lines << header;
    for (int row = 0; row < model->rowCount(); ++row)
        lines << QStringList{table->cellText(row, 0), table->cellText(row, 1)};
    return lines;
}

QStringList rowColumn(RowTableView* table)
{
    QStringList cells;
    for (int row = 0; row < table->rowModel()->rowCount(); ++row) cells << table->cellText(row, 0);
    return cells;
}

void clickHeader(RowTableView* table, int section)
{
    QHeaderView* header = table->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(section) + 10, header->height() / 2));
}

// Keys reach shortcuts only in the active window, as on a desktop.
void activateMainWindow()
{
    QMainWindow& window = testApp().window();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

void clickRow(RowTableView* table, int row, Qt::KeyboardModifiers modifiers = {})
{
    QTest::mouseClick(table->viewport(), Qt::LeftButton, modifiers,
                      table->visualRect(table->model()->index(row, 1)).center());
}

}  // namespace

class CsvReportTableTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_files;
    QString m_prefix;
    QString m_member;
    QString m_service;

    QString place(QString text) const
    {
        return text.replace(QStringLiteral("{P}"), m_prefix)
            .replace(QStringLiteral("{M}"), m_member)
            .replace(QStringLiteral("{S}"), m_service);
    }

    QString writeFile(const QString& content, const QString& name)
    {
        const QString path = m_files.filePath(uniqueSuffix() + name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
        file.write(place(content).toUtf8());
        return path;
    }

    // An import whose rows are written, skipped and refused; a refused row's note and the second
    // line of a date cell read like formulas. Reports:
    //   Row 3 skipped: approved_hours is not a number
    //   Row 10 error: No client found with member_id =SUM(A1)
    //   Row 12 error: Invalid date 2023-13-01
    //   =SUM(A1)
    //   Processed 11 rows: 8 inserted, 2 failed.
    QString mixedImport()
    {
        QString content = kImportHeader;
        for (int row = 2; row <= 12; ++row) {
            QString cells = QStringLiteral("{P}%1,{M},{S},1,,,,,").arg(row);
            if (row == 3) cells = QStringLiteral("{P}3,{M},{S},forty,,,,,");
            if (row == 10) cells = QStringLiteral("{P}10,=SUM(A1),{S},1,,,,,");
            if (row == 12) cells = QStringLiteral("{P}12,{M},{S},1,\"2023-13-01\n=SUM(A1)\",,,,");
            content += cells + QLatin1Char('\n');
        }
        return writeFile(content, QStringLiteral("accounts.csv"));
    }

    AuthCSVUpdateScreen* runMixedImport()
    {
        auto* screen = showScreen(new AuthCSVUpdateScreen);
        runFile(screen, mixedImport());
        return screen;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_files.isValid());
        testApp().window().resize(1100, 760);
        signIn(createUser(4, QStringLiteral("csv-reporter")));
    }

    void init()
    {
        m_prefix = QStringLiteral("CSVR-%1-").arg(uniqueSuffix());
        m_member = QStringLiteral("M%1").arg(uniqueSuffix());
        m_service = QStringLiteral("S%1").arg(uniqueSuffix());
        insertRows(QStringLiteral("clients"), Row{{"full_name", toStd(QStringLiteral("Report client ") + m_member)},
                                                  {"member_id", toStd(m_member)}});
        makeService(m_service, QStringLiteral("Report service ") + m_service);
    }

    void cleanup()
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) dialog->reject();
        QTest::qWait(50);
    }

    // Each line of the report under the row it tells of, in file order; lines of the whole run
    // stand where the run wrote them, with no row.
    void linesStandUnderTheirRows_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("apply");
        QTest::addColumn<QList<QStringList>>("lines");

        QTest::newRow("written, skipped and refused rows")
            << kMixed << true
            << QList<QStringList>{{"3", "Row 3 skipped: approved_hours is not a number"},
                                  {"10", "Row 10 error: No client found with member_id =SUM(A1)"},
                                  {"12", "Row 12 error: Invalid date 2023-13-01"},
                                  {"12", "=SUM(A1)"},
                                  {"", "Processed 11 rows: 8 inserted, 2 failed."}};
        QTest::newRow("cancelled at the preview")
            << kImportHeader + "{P}1,{M},{S},1,,,,,\n{P}2,{M},{S},x,,,,,\n"
            << false
            << QList<QStringList>{{"", "Cancelled."},
                                  {"", "Processed 0 of 2 rows: 0 inserted, 0 failed; 2 not tried."}};
        QTest::newRow("headers missing") << "pa_number\n{P}1\n"
                                         << true << QList<QStringList>{{"", "CSV file missing required headers."}};
        QTest::newRow("empty file") << "" << true << QList<QStringList>{{"", "CSV file is empty."}};
    }

    void linesStandUnderTheirRows()
    {
        QFETCH(QString, file);
        QFETCH(bool, apply);
        QFETCH(QList<QStringList>, lines);
        auto* screen = showScreen(new AuthCSVUpdateScreen);
        const QString path = file == kMixed ? mixedImport() : writeFile(file, QStringLiteral("lines.csv"));
        STEP(openFile(screen, path));
        if (previewShown(screen)) STEP(answerPreview(screen, apply));
        STEP(waitForReport(screen));

        RowTableView* table = reportTableOf(screen);
        QVERIFY(table->isVisible());
        QCOMPARE(shownLines(table).mid(1), lines);
        QCOMPARE(shownLines(table).first(), (QStringList{"Row", "Report"}));
        QCOMPARE(table->horizontalHeader()->sortIndicatorSection(), -1);
        // The text the screen gives for the report is the one drawn.
        QCOMPARE(screen->report(), reportOf(screen));
        const QModelIndex rowCell = table->model()->index(0, 0);
        QVERIFY(table->model()->data(rowCell, Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight);
        // A line longer than the window shows whole in its tooltip.
        const QModelIndex lineCell = table->model()->index(0, 1);
        QCOMPARE(table->model()->data(lineCell, Qt::ToolTipRole).toString(), lines.first().at(1));
        if (QTest::currentDataTag() == QLatin1String("written, skipped and refused rows"))
            saveScreenshot(QStringLiteral("csv_report_table"));
    }

    // Row sorts by value (10 after 3), the other way on a second click; the lines of the whole run
    // stay last either way. The next run is drawn in file order again.
    void sortsByRowAndBack()
    {
        auto* screen = runMixedImport();
        RowTableView* table = reportTableOf(screen);
        clickHeader(table, 0);
        QCOMPARE(rowColumn(table), (QStringList{"3", "10", "12", "12", ""}));
        QCOMPARE(table->cellText(2, 1), QStringLiteral("Row 12 error: Invalid date 2023-13-01"));
        clickHeader(table, 0);
        QCOMPARE(rowColumn(table), (QStringList{"12", "12", "10", "3", ""}));
        // The two lines of one row keep their order.
        QCOMPARE(table->cellText(0, 1), QStringLiteral("Row 12 error: Invalid date 2023-13-01"));
        QCOMPARE(table->cellText(1, 1), QStringLiteral("=SUM(A1)"));
        QCOMPARE(table->cellText(4, 1), QStringLiteral("Processed 11 rows: 8 inserted, 2 failed."));
        clickHeader(table, 0);
        QCOMPARE(rowColumn(table), (QStringList{"3", "10", "12", "12", ""}));

        clickHeader(table, 1);
        QCOMPARE(table->horizontalHeader()->sortIndicatorSection(), 1);
        STEP(runFile(
            screen, writeFile(kImportHeader + "{P}1,{M},{S},x,,,,,\n{P}2,,{S},1,,,,,\n", QStringLiteral("again.csv"))));
        QCOMPARE(table->horizontalHeader()->sortIndicatorSection(), -1);
        QCOMPARE(reportOf(screen), QStringLiteral("Row 2 skipped: approved_hours is not a number\n"
                                                  "Row 3 skipped: empty member_id\n"
                                                  "Processed 2 rows: 0 inserted, 0 failed.\n"));
    }

    // Ctrl+C copies the selected lines in the order shown, under the header, tab-separated; a
    // line a spreadsheet would run as a formula is kept as text.
    void copiesTheSelectedLines()
    {
        auto* screen = runMixedImport();
        RowTableView* table = reportTableOf(screen);
        clickHeader(table, 0);
        clickHeader(table, 0);  // 12, 12, 10, 3, then the closing line
        clickRow(table, 1);
        clickRow(table, 3, Qt::ControlModifier);
        clickRow(table, 4, Qt::ControlModifier);
        QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(),
                 QStringLiteral("Row\tReport\n12\t'=SUM(A1)\n3\tRow 3 skipped: approved_hours is not a number\n"
                                "\tProcessed 11 rows: 8 inserted, 2 failed.\n"));
    }

    // "Export CSV…" writes the lines as shown, sorted as shown, and a spreadsheet reads every cell
    // as text; while a file is being run there is no report to export or print.
    void exportsWhatIsShown()
    {
        auto* screen = runMixedImport();
        RowTableView* table = reportTableOf(screen);
        clickHeader(table, 0);
        clickHeader(table, 0);
        const QList<QStringList> lines = shownLines(table);
        const QString path = m_files.filePath(QStringLiteral("report.csv"));
        STEP(exportCsvTo(screen, path));

        const CsvTable csv = CsvTable::readFile(path);
        QCOMPARE(csv.rowCount(), qsizetype(lines.size()));
        for (qsizetype row = 0; row < csv.rowCount(); ++row) {
            QCOMPARE(csv.cellCount(row), qsizetype(2));
            QCOMPARE(csv.text(row, 0), lines[row][0]);
            QCOMPARE(csv.text(row, 1), spreadsheetSafe(lines[row][1]));
        }
        QCOMPARE(csv.text(2, 1), QStringLiteral("'=SUM(A1)"));
        QCOMPARE(csv.text(3, 1), QStringLiteral("Row 10 error: No client found with member_id =SUM(A1)"));

        STEP(activateMainWindow());
        table->setFocus();
        QTest::keyClick(table, Qt::Key_P, Qt::ControlModifier);
        auto* print = waitForDialog<QPrintDialog>(QStringLiteral("Print"));
        QVERIFY(print);
        print->reject();
        QVERIFY(waitUntil([] { return !openDialogOf<QPrintDialog>(); }));

        STEP(openFile(screen, writeFile(kImportHeader + "{P}1,{M},{S},x,,,,,\n", QStringLiteral("busy.csv"))));
        QVERIFY(previewShown(screen));
        QVERIFY(!screen->findChild<QToolButton*>(QStringLiteral("tableMenuButton"))->isEnabled());
        auto* apply = screen->findChild<QPushButton*>(QStringLiteral("applyPreviewButton"));
        STEP(activateMainWindow());
        apply->setFocus();
        QTest::keyClick(apply, Qt::Key_P, Qt::ControlModifier);
        QTest::qWait(200);
        QVERIFY(!openDialogOf<QPrintDialog>());
        STEP(answerPreview(screen, false));
        STEP(waitForReport(screen));
        QVERIFY(screen->findChild<QToolButton*>(QStringLiteral("tableMenuButton"))->isEnabled());
    }

    // "Print…" on each CSV screen: its title, the file the run read, the lines and the closing line.
    void printsTheReport_data()
    {
        QTest::addColumn<int>("screenKind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("closing");

        QTest::newRow("import") << 0 << "CSV Authorization Update" << kMixed
                                << "Row 10 error: No client found with member_id =SUM(A1)"
                                << "Processed 11 rows: 8 inserted, 2 failed.";
        QTest::newRow("update") << 1 << "CSV Update"
                                << "pa_number,approved_hours,auth_start,auth_stop\n{P}1,abc,,\n"
                                << "Row 2 skipped: approved_hours is not a number"
                                << "Processed 1 rows: 0 updated, 0 failed.";
        QTest::newRow("billing rate") << 2 << "CSV Billing Rate Update"
                                      << "pa_number,billing_rate\n,75\n"
                                      << "Row 2 skipped: empty pa_number"
                                      << "Processed 1 rows: 0 updated, 0 failed.";
    }

    void printsTheReport()
    {
        QFETCH(int, screenKind);
        QFETCH(QString, title);
        QFETCH(QString, file);
        QFETCH(QString, line);
        QFETCH(QString, closing);
        CsvRunScreen* screen = screenKind == 0   ? static_cast<CsvRunScreen*>(new AuthCSVUpdateScreen)
                               : screenKind == 1 ? static_cast<CsvRunScreen*>(new CSVUpdateScreen)
                                                 : new CSVUpdateBillingRateScreen;
        showScreen(screen);
        const QString path = file == kMixed ? mixedImport() : writeFile(file, QStringLiteral("rates.csv"));
        STEP(runFile(screen, path));
        const QString pdf = m_files.filePath(QStringLiteral("csv_report_%1.pdf").arg(screenKind));
        STEP(printPdfTo(screen, pdf));
        const QString text = pdfText(pdf);
        for (const QString& expected : {title, QStringLiteral("File: ") + QFileInfo(path).fileName(),
                                        QStringLiteral("Printed "), QStringLiteral("Report"), line, closing})
            QVERIFY2(text.contains(expected), qPrintable(expected + QStringLiteral(" not in:\n") + text));
    }

    // A line wider than the page breaks over lines on paper rather than running off its edge.
    void printsALongLineWhole()
    {
        auto* screen = showScreen(new CSVUpdateScreen);
        QString date;
        for (int word = 0; word < 12; ++word) date += QStringLiteral("spreadsheet note ");
        STEP(runFile(screen, writeFile("pa_number,approved_hours,auth_start,auth_stop\n{P}1,1," + date + "zebraend,\n",
                                       QStringLiteral("long.csv"))));
        QCOMPARE(reportOf(screen), QStringLiteral("Row 2 error: Invalid date %1zebraend\n"
                                                  "Processed 1 rows: 0 updated, 1 failed.\n")
                                       .arg(date));
        saveScreenshot(QStringLiteral("csv_report_long_line"));
        const QString pdf = m_files.filePath(QStringLiteral("csv_report_long.pdf"));
        STEP(printPdfTo(screen, pdf));
        // Each printed line is a text run of its own: the report's line is all there, over several.
        const QStringList printed = pdfText(pdf).split(QLatin1Char('\n'));
        const QString line = QStringLiteral("Row 2 error: Invalid date ") + date + QStringLiteral("zebraend");
        QVERIFY2(printed.join(QLatin1Char(' ')).simplified().contains(line.simplified()),
                 qPrintable(printed.join('\n')));
        const QString last = printed.filter(QStringLiteral("zebraend")).value(0);
        QVERIFY2(!last.contains(QStringLiteral("Row 2 error")), qPrintable(last));
    }
};

TEQ_TEST_MAIN(CsvReportTableTest)
#include "test_csv_report_table.moc"
