// The tables of the list screens, on "My Time Entries" against the test server: sorting by a
// clicked header, copying the selected rows, exporting what is shown to CSV and printing it.

#include "screen_fixture.h"
#include "report_fixture.h"
#include "myWidgets/row_table_model.h"
#include "myWidgets/row_table_view.h"
#include "myWidgets/table_export.h"
#include "pages/time_entry_table_screen.h"
#include "utils/clock.h"
#include "utils/csv_reader.h"
#include "utils/formats.h"
#include "test_main.h"

#include <QClipboard>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPrintDialog>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QToolButton>

using namespace teq;
using namespace teq::test;

// One user and six sessions are made once in initTestCase, and the tests only read them, so their
// order does not matter. Each session has a unique note, which lets column 4 identify the rows
// after sorting or searching. A test that needs the screen opens a fresh one, and cleanup destroys
// it.
class TestTableReports : public QObject {
    Q_OBJECT

private:
    // Owned by the test object; it is empty until openScreen and again after cleanup, so the
    // helpers below may be used only in between.
    std::unique_ptr<TimeEntryTableScreen> m_screen;
    QTemporaryDir m_files;

    // Returns once the body shows page 1 and the table has rows. Reading or clicking earlier would
    // meet an empty table, as the entries come from the server.
    void openScreen()
    {
        m_screen = std::make_unique<TimeEntryTableScreen>();
        m_screen->resize(1100, 700);
        m_screen->show();
        QVERIFY(waitUntil([&] {
            return m_screen->findChild<QStackedWidget*>(QStringLiteral("bodyPages"))->currentIndex() == 1
                   && table()->rowModel()->rowCount() > 0;
        }));
    }

    // Looked up on each call instead of being kept, because each test gets a new screen and an old
    // pointer would dangle.
    RowTableView* table() const { return m_screen->findChild<RowTableView*>(QStringLiteral("timeEntryTable")); }

    // The cells of one column from top to bottom as drawn, which is how the tests read the current
    // sort order.
    QStringList column(int index) const
    {
        QStringList cells;
        for (int row = 0; row < table()->rowModel()->rowCount(); ++row) cells << table()->cellText(row, index);
        return cells;
    }

    // What the table shows, header first.
    QList<QStringList> shown() const
    {
        QList<QStringList> lines;
        QStringList header;
        for (int index = 0; index < table()->rowModel()->columnCount(); ++index)
            header << table()->rowModel()->headerData(index, Qt::Horizontal, Qt::DisplayRole).toString();
        lines << header;
        for (int row = 0; row < table()->rowModel()->rowCount(); ++row) {
            QStringList cells;
            for (int index = 0; index < header.size(); ++index) cells << table()->cellText(row, index);
            lines << cells;
        }
        return lines;
    }

    // Clicks where the section is currently drawn, scrolling included. The 10 pixels keep clear of
    // the section's edge, where a press would start resizing the column instead of sorting.
    void clickHeader(int section)
    {
        QHeaderView* header = table()->horizontalHeader();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(section) + 10, header->height() / 2));
    }

    // The text goes in key by key, so the list may pass through partial searches; callers wait for
    // the final row count before they look at the rows.
    void search(const QString& text)
    {
        clickChild<QToolButton>(m_screen.get(), QStringLiteral("searchToggleButton"));
        QTest::keyClicks(m_screen->findChild<QLineEdit*>(QStringLiteral("searchField")), text);
    }

    static QString at(const QString& day, const QString& time) { return day + QStringLiteral("T") + time; }

private slots:
    void initTestCase()
    {
        QVERIFY(m_files.isValid());
        // Pinned once for the whole class, since the printed date is checked in a later test;
        // cleanup therefore leaves the clock alone.
        Clock::pin(QDateTime(QDate(2025, 3, 20), QTime(12, 0)));
        const TestUser user = createUser(1, QStringLiteral("reporter"));
        const QString suffix = uniqueSuffix();
        const qint64 service = makeService(QStringLiteral("R") + suffix, QStringLiteral("Respite ") + suffix);
        QHash<QString, qint64> clients;
        // The capital in "Bert" matters: by plain character codes it would come before "alma",
        // while a sort that ignores case puts it between the other two.
        for (const QString& name : {QStringLiteral("alma"), QStringLiteral("Bert"), QStringLiteral("cara")}) {
            clients[name] = makeClient(name + QStringLiteral(" ") + suffix);
            allowService(clients[name], service);
            assignClient(user.id, clients[name]);
        }
        // Dates whose text order differs from their order in time, hours whose text order differs
        // from their value, names whose letter case differs, notes a spreadsheet would run.
        addSession(user.id, clients["Bert"], service, at("2024-09-05", "09:00:00"), at("2024-09-05", "19:00:00"),
                   "walk =HYPERLINK(\"x\")");
        // The hours of the six sessions are 10, 2.5, 0.75, 1, 0.5 and 0.5. As text "10.00" would
        // come before "2.50", and the last two are equal to test ties.
        addSession(user.id, clients["cara"], service, at("2024-10-02", "13:00:00"), at("2024-10-02", "15:30:00"),
                   "=HYPERLINK(\"http://example.com\",\"walk\")");
        // The comma and the quotes also check that the export quotes a cell so that it reads back
        // unchanged.
        addSession(user.id, clients["alma"], service, at("2025-01-15", "09:00:00"), at("2025-01-15", "09:45:00"),
                   "+walk, \"fast\"");
        // The accented letter checks the encoding of the clipboard, the CSV file and the PDF. The
        // same day as the session before, but later, it makes the date sort look at the time too.
        addSession(user.id, clients["alma"], service, at("2025-01-15", "13:00:00"), at("2025-01-15", "14:00:00"),
                   "@walk café");
        // A note that is simply a negative number, and the only one without "walk", so the search
        // in the copy test drops it.
        addSession(user.id, clients["Bert"], service, at("2025-02-01", "08:00:00"), at("2025-02-01", "08:30:00"),
                   "-2.50");
        addSession(user.id, clients["cara"], service, at("2025-02-02", "08:00:00"), at("2025-02-02", "08:30:00"),
                   "-walk+1");
        signIn(user);
    }

    // Dialogs are closed and the event loop is run before the screen goes, so that no dialog is
    // still open on a screen being destroyed.
    void cleanup()
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) dialog->reject();
        QTest::qWait(50);
        m_screen.reset();
    }

    void cleanupTestCase() { Clock::unpin(); }

    // A click on a header sorts by the column as its cells read; a second click reverses.
    void sortsByTextNumberAndDate_data()
    {
        // The column to click, followed by the notes expected after the first and after the second
        // click.
        QTest::addColumn<int>("section");
        QTest::addColumn<QStringList>("ascending");  // the notes, top to bottom
        QTest::addColumn<QStringList>("descending");

        // The two sessions of January 15, 2025 are ordered by time, 09:00 before 13:00, and change
        // places when the order is reversed.
        QTest::newRow("dates by day and time") << 0
                                               << QStringList{"walk =HYPERLINK(\"x\")",
                                                              "=HYPERLINK(\"http://example.com\",\"walk\")",
                                                              "+walk, \"fast\"",
                                                              "@walk café",
                                                              "-2.50",
                                                              "-walk+1"}
                                               << QStringList{"-walk+1",
                                                              "-2.50",
                                                              "@walk café",
                                                              "+walk, \"fast\"",
                                                              "=HYPERLINK(\"http://example.com\",\"walk\")",
                                                              "walk =HYPERLINK(\"x\")"};
        // Only the groups change places on the second click. Alma's two rows stay newest first
        // both times, so the expected descending list is not the ascending one read backwards.
        QTest::newRow("names without regard to case, ties in the screen's order both ways")
            << 1 << QStringList{"@walk café", "+walk, \"fast\"",
                                "-2.50",      "walk =HYPERLINK(\"x\")",
                                "-walk+1",    "=HYPERLINK(\"http://example.com\",\"walk\")"}
            << QStringList{"-walk+1",    "=HYPERLINK(\"http://example.com\",\"walk\")",
                           "-2.50",      "walk =HYPERLINK(\"x\")",
                           "@walk café", "+walk, \"fast\""};
        // Ascending gives 0.5, 0.5, 0.75, 1, 2.5, 10. The two half hours tie and keep the screen's
        // order, "-walk+1" before "-2.50", in both directions.
        QTest::newRow("hours by value") << 3
                                        << QStringList{"-walk+1",
                                                       "-2.50",
                                                       "+walk, \"fast\"",
                                                       "@walk café",
                                                       "=HYPERLINK(\"http://example.com\",\"walk\")",
                                                       "walk =HYPERLINK(\"x\")"}
                                        << QStringList{"walk =HYPERLINK(\"x\")",
                                                       "=HYPERLINK(\"http://example.com\",\"walk\")",
                                                       "@walk café",
                                                       "+walk, \"fast\"",
                                                       "-walk+1",
                                                       "-2.50"};
    }

    void sortsByTextNumberAndDate()
    {
        QFETCH(int, section);
        QFETCH(QStringList, ascending);
        QFETCH(QStringList, descending);
        STEP(openScreen());
        // First drawn newest first, as the screen lists its sessions.
        const QStringList screenOrder{"-walk+1",
                                      "-2.50",
                                      "@walk café",
                                      "+walk, \"fast\"",
                                      "=HYPERLINK(\"http://example.com\",\"walk\")",
                                      "walk =HYPERLINK(\"x\")"};
        QCOMPARE(column(4), screenOrder);
        // A section of -1 means that no column is marked as sorted: the first order comes from the
        // screen and not from the header.
        QCOMPARE(table()->horizontalHeader()->sortIndicatorSection(), -1);
        clickHeader(section);
        QCOMPARE(column(4), ascending);
        QCOMPARE(table()->horizontalHeader()->sortIndicatorSection(), section);
        QCOMPARE(table()->horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
        clickHeader(section);
        QCOMPARE(column(4), descending);
        // A third click goes back to ascending; there is no unsorted state in the cycle.
        clickHeader(section);
        QCOMPARE(column(4), ascending);
    }

    // A click on a sorted row opens the row drawn there, not the one that stood there before.
    void sortedRowsKeepTheirEntries()
    {
        STEP(openScreen());
        // Sorts by hours, which puts one of the half-hour sessions, "-walk+1", on top.
        clickHeader(3);
        QList<QString> clickedNotes;
        connect(table(), &RowTableView::rowClicked, this,
                [&](int, const Row& entry) { clickedNotes << textOf(entry, "note"); });
        // visualRect gives the cell's place within the viewport, so the click has to be sent to
        // the viewport and not to the table itself.
        const QRect first = table()->visualRect(table()->model()->index(0, 4));
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, first.center());
        // Comparing the whole list also shows that one click reports exactly one row.
        QCOMPARE(clickedNotes, QList<QString>{"-walk+1"});
    }

    // A search narrows the list; the sort holds through it; Ctrl+A, Ctrl+C copy what is left under
    // the header, and the export writes the same, cells a spreadsheet would run kept as text.
    void copyAndExportWhatIsShown()
    {
        STEP(openScreen());
        clickHeader(3);
        search(QStringLiteral("walk"));
        // Five of the six notes contain "walk". The rows below must still run by hours: 0.5, 0.75,
        // 1, 2.5, 10.
        QVERIFY(waitUntil([&] { return table()->rowModel()->rowCount() == 5; }));
        QCOMPARE(column(4), (QStringList{"-walk+1", "+walk, \"fast\"", "@walk café",
                                         "=HYPERLINK(\"http://example.com\",\"walk\")", "walk =HYPERLINK(\"x\")"}));
        // Taken once after sorting and searching, so that the clipboard and the file are held
        // against the same picture of the table.
        const QList<QStringList> lines = shown();
        saveScreenshot(QStringLiteral("time_entries_sorted_and_searched"), m_screen.get());

        table()->setFocus();
        QTest::keyClick(table(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(table(), Qt::Key_C, Qt::ControlModifier);
        QStringList copied;
        // Builds the expected clipboard text: tabs between cells, a newline after each line
        // including the last, and each cell passed through spreadsheetSafe, because a paste can
        // run a formula just as opening a file can.
        for (const QStringList& line : lines) {
            QStringList cells;
            for (const QString& cell : line) cells << spreadsheetSafe(cell);
            copied << cells.join(QLatin1Char('\t'));
        }
        QCOMPARE(QApplication::clipboard()->text(), copied.join(QLatin1Char('\n')) + QLatin1Char('\n'));

        const QString path = m_files.filePath(QStringLiteral("entries.csv"));
        STEP(exportCsvTo(m_screen.get(), path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The mark tells spreadsheet programs that the file is UTF-8; without it the "é" in "café"
        // may be read as two other characters.
        QVERIFY2(file.peek(3) == "\xEF\xBB\xBF", "UTF-8 byte-order mark");
        const CsvTable csv = CsvTable::readFile(path);
        // Six rows: the header and the five entries the search left.
        QCOMPARE(csv.rowCount(), qsizetype(lines.size()));
        for (qsizetype row = 0; row < csv.rowCount(); ++row) {
            QCOMPARE(csv.cellCount(row), qsizetype(lines[row].size()));
            // The first four columns must come out exactly as shown. The notes in column 4 are
            // compared separately, since some of them are changed on the way out.
            for (qsizetype cell = 0; cell < 4; ++cell) QCOMPARE(csv.text(row, cell), lines[row][cell]);
        }
        // Four notes start with a sign a spreadsheet would act on and get an apostrophe in front.
        // The last has its "=" inside the text and stays as it is.
        const QStringList notes{"Note",
                                "'-walk+1",
                                "'+walk, \"fast\"",
                                "'@walk café",
                                "'=HYPERLINK(\"http://example.com\",\"walk\")",
                                "walk =HYPERLINK(\"x\")"};
        for (qsizetype row = 0; row < csv.rowCount(); ++row) QCOMPARE(csv.text(row, 4), notes[row]);
    }

    void spreadsheetSafeCells_data()
    {
        // The rows pin down the rule: a cell that starts with =, +, -, @, a tab or a carriage
        // return gets a leading apostrophe, unless the whole cell is a signed number.
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("written");
        QTest::newRow("formula") << "=1+2"
                                 << "'=1+2";
        QTest::newRow("plus") << "+1+2"
                              << "'+1+2";
        QTest::newRow("minus formula") << "-1+2"
                                       << "'-1+2";
        QTest::newRow("at") << "@SUM(A1)"
                            << "'@SUM(A1)";
        QTest::newRow("tab") << "\tx"
                             << "'\tx";
        QTest::newRow("carriage return") << "\rx"
                                         << "'\rx";
        // Starts with a minus but is a plain number, so it must stay one; with an apostrophe a
        // spreadsheet would treat it as text and leave it out of sums. Compare "-1+2" above, which
        // is a formula.
        QTest::newRow("negative number") << "-2.50"
                                         << "-2.50";
        QTest::newRow("signed number") << "+3"
                                       << "+3";
        QTest::newRow("money") << "$12.00"
                               << "$12.00";
        // Only the start of a cell counts, so an equals sign further in changes nothing.
        QTest::newRow("inside") << "a=b"
                                << "a=b";
        // An empty cell has no first character to look at and must come back empty.
        QTest::newRow("empty") << ""
                               << "";
    }

    void spreadsheetSafeCells()
    {
        QFETCH(QString, cell);
        QFETCH(QString, written);
        QCOMPARE(spreadsheetSafe(cell), written);
    }

    // Printing to a PDF file through the print dialog: title, filters and the rows shown.
    void printsToPdf()
    {
        STEP(openScreen());
        // The plain letters "caf" are enough to find the one note with "café", and they are also
        // what the printed filter line must show.
        search(QStringLiteral("caf"));
        QVERIFY(waitUntil([&] { return table()->rowModel()->rowCount() == 1; }));
        const QString path = m_files.filePath(QStringLiteral("entries.pdf"));
        STEP(printPdfTo(m_screen.get(), path));
        // The page is checked through its extracted text. The "1.00" is the length of the one
        // session left, 13:00 to 14:00.
        const QString text = pdfText(path);
        for (const QString& expected :
             {QStringLiteral("My Time Entries"), QStringLiteral("Search: caf"), QStringLiteral("Printed 3/20/2025"),
              QStringLiteral("@walk café"), QStringLiteral("Hours Worked"), QStringLiteral("1.00")})
            QVERIFY2(text.contains(expected), qPrintable(expected + QStringLiteral(" not in:\n") + text));
        // This note heads the list when nothing is searched for, so it would be on the page if the
        // print ignored the search.
        QVERIFY2(!text.contains(QStringLiteral("-walk+1")), "a row the search left out was printed");
    }

    // The menu is used by keyboard alone: its items take letters, "E" exports, "P" prints.
    void menuItemsByLetter()
    {
        STEP(openScreen());
        clickChild<QToolButton>(m_screen.get(), QStringLiteral("tableMenuButton"));
        auto* menu = m_screen->findChild<QMenu*>(QStringLiteral("tableMenu"));
        // The menu must be open before the key is sent, or the letter has no item to choose.
        QVERIFY(waitUntil([&] { return menu->isVisible(); }));
        QTest::keyClick(menu, Qt::Key_E);
        auto* files = waitForDialog<QFileDialog>(QStringLiteral("Export CSV"));
        QVERIFY(files);
        // Cancelling ends the export before a file is chosen; the test is only about the key
        // reaching the right action.
        files->reject();
        // The file dialog has to be gone before the menu button is clicked again, so that the
        // second round starts from the bare screen.
        QVERIFY(waitUntil([&] { return !files->isVisible(); }));
        clickChild<QToolButton>(m_screen.get(), QStringLiteral("tableMenuButton"));
        QVERIFY(waitUntil([&] { return menu->isVisible(); }));
        // The same menu object is used again, so this also shows that it still takes letters when
        // opened a second time.
        QTest::keyClick(menu, Qt::Key_P);
        auto* printer = waitForDialog<QPrintDialog>(QStringLiteral("Print"));
        QVERIFY(printer);
        printer->reject();
    }
};

TEQ_TEST_MAIN(TestTableReports)
#include "test_table_reports.moc"
