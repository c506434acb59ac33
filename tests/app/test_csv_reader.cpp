// Reading the authorization CSV files: awkward inputs, numbers, dates and whole files.

#include "utils/csv_reader.h"
#include "test_main.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using teq::CsvError;
using teq::CsvTable;

using Rows = QList<QStringList>;

namespace {

// Every cell as read, quotes taken off but blanks kept.
Rows rawRows(const CsvTable& table)
{
    Rows rows;
    // Each row is asked for its own cell count, because rows may be shorter or longer than the
    // header.
    for (qsizetype row = 0; row < table.rowCount(); ++row) {
        QStringList cells;
        for (qsizetype column = 0; column < table.cellCount(row); ++column)
            cells << table.rawCell(row, column).toString();
        rows << cells;
    }
    return rows;
}

}  // namespace

// Works up from splitting text into raw cells, through stripped cells and header lookup, to
// numbers, dates and files on disk. Qt Test runs a slot once per row of the `_data` slot with the
// same name, so a new case usually needs just a new row there.
class CsvReaderTest : public QObject {
    Q_OBJECT

private slots:
    void splitsRowsAndCells_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Rows>("rows");

        // Empty text gives no rows, while a lone line end further down gives one row with one
        // empty cell.
        QTest::newRow("empty text has no rows") << "" << Rows{};
        QTest::newRow("plain cells") << "a,b,c\n1,2,3\n" << Rows{{"a", "b", "c"}, {"1", "2", "3"}};
        QTest::newRow("no final line end") << "a,b\n1,2" << Rows{{"a", "b"}, {"1", "2"}};
        QTest::newRow("a final line end makes no extra row") << "a\n" << Rows{{"a"}};
        QTest::newRow("blank line in the middle is one empty cell") << "a,b\n\n1,2\n"
                                                                    << Rows{{"a", "b"}, {""}, {"1", "2"}};
        // A line end closes a row instead of opening the next: the first closes "a", the second
        // closes an empty row, and nothing follows.
        QTest::newRow("blank line before the final line end") << "a\n\n" << Rows{{"a"}, {""}};
        QTest::newRow("only a line end") << "\n" << Rows{{""}};
        QTest::newRow("quoted comma") << "\"a,b\",c\n" << Rows{{"a,b", "c"}};
        QTest::newRow("doubled quote inside quotes") << "\"say \"\"hi\"\"\",x" << Rows{{"say \"hi\"", "x"}};
        QTest::newRow("line break inside quotes stays in the cell")
            << "\"one\ntwo\",3\n4,5" << Rows{{"one\ntwo", "3"}, {"4", "5"}};
        // Rows are split at LF alone, so the CR stays in the raw cell. Stripping it is left to
        // `text`, as a later test shows.
        QTest::newRow("CR LF leaves CR at the end of each last cell") << "a,b\r\n1,2\r\n"
                                                                      << Rows{{"a", "b\r"}, {"1", "2\r"}};
        // The CR comes after the closing quote and is appended to the cell like other text there,
        // giving "b" plus CR.
        QTest::newRow("quoted last cell followed by CR") << "a,\"b\"\r\n" << Rows{{"a", "b\r"}};
        QTest::newRow("byte-order mark at the start is dropped") << QString(QChar(0xFEFF)) + "pa_number,x\n"
                                                                 << Rows{{"pa_number", "x"}};
        QTest::newRow("byte-order mark elsewhere is kept")
            << "a," + QString(QChar(0xFEFF)) + "b" << Rows{{"a", QString(QChar(0xFEFF)) + "b"}};
        // Inside the open quote neither the comma nor the line break splits, so the rest of the
        // text becomes one cell of one row.
        QTest::newRow("unterminated quote runs to the end") << "a,\"b,c\nd" << Rows{{"a", "b,c\nd"}};
        // Once the first quotes close, later ones are literal: ab, then c"d" joined on, and the
        // comma splits again.
        QTest::newRow("text after a closing quote is kept") << "\"ab\"c\"d\",e" << Rows{{"abc\"d\"", "e"}};
        QTest::newRow("quote inside an unquoted cell is literal") << "a\"b,c" << Rows{{"a\"b", "c"}};
        // A quote opens a quoted cell only as its very first character. After the blank it is
        // plain text, so the comma splits the text in two.
        QTest::newRow("a blank before a quote leaves it literal") << " \"a,b\"" << Rows{{" \"a", "b\""}};
        QTest::newRow("ragged rows keep their own lengths") << "a,b,c\n1\n1,2,3,4\n"
                                                            << Rows{{"a", "b", "c"}, {"1"}, {"1", "2", "3", "4"}};
        // The second row has no line end, yet its closing comma still yields an empty last cell.
        QTest::newRow("separator last makes an empty cell") << "a,\nb," << Rows{{"a", ""}, {"b", ""}};
        QTest::newRow("empty quoted cells") << "\"\",\"\"" << Rows{{"", ""}};
        QTest::newRow("lone quote") << "\"" << Rows{{""}};
        QTest::newRow("only separators") << ",,\n" << Rows{{"", "", ""}};
    }

    void splitsRowsAndCells()
    {
        QFETCH(QString, text);
        QFETCH(Rows, rows);
        QCOMPARE(rawRows(CsvTable::parse(text)), rows);
    }

    void textIsStrippedAndHeadersMatchExactly()
    {
        // The two member headers differ only in case, so finding column 2 for the lower-case name
        // shows that case counts. The quoted cell shows that blanks inside quotes are stripped
        // too, and the last column that the CR goes with them.
        const CsvTable table = CsvTable::parse(" pa_number ,Member_ID,member_id\r\n 123 ,\"  x \",\t42\r\n");
        QCOMPARE(table.text(1, 0), QStringLiteral("123"));
        QCOMPARE(table.text(1, 1), QStringLiteral("x"));
        QCOMPARE(table.text(1, 2), QStringLiteral("42"));
        QCOMPARE(table.headerColumn(u"pa_number"), 0);
        QCOMPARE(table.headerColumn(u"member_id"), 2);
        QCOMPARE(table.headerColumn(u"MEMBER_ID"), -1);
        // A table without even a header row answers -1 like any unknown header, rather than
        // throwing.
        QCOMPARE(CsvTable::parse("").headerColumn(u"pa_number"), -1);
    }

    void missingCellNamesRowAndHeader()
    {
        // The second line is blank, so row 1 exists but holds a single empty cell and has nothing
        // in column 1.
        const CsvTable table = CsvTable::parse("pa_number,approved_hours\n\n");
        try {
            table.text(1, 1);
            QFAIL("a missing cell was read");
        } catch (const CsvError& error) {
            // The message counts rows from 1, as a spreadsheet does, so index 1 is reported as row
            // 2. The column is named by its header.
            QCOMPARE(QString::fromUtf8(error.what()),
                     QStringLiteral("Row 2 has 1 cell(s), none under approved_hours."));
        }
        // These two reads have less to report: row 5 does not exist, and column 7 has no header to
        // name. Both must still end in a `CsvError`.
        QVERIFY_THROWS_EXCEPTION(CsvError, table.text(5, 0));
        QVERIFY_THROWS_EXCEPTION(CsvError, table.text(0, 7));
    }

    // Spreadsheets end files with empty lines, or rows of separators only: no rows of data.
    void blankRowsAtTheEndAreNotFilled_data()
    {
        QTest::addColumn<QString>("text");
        // The count includes the header row, so a header and one row of data make 2.
        QTest::addColumn<int>("filled");
        QTest::newRow("final line end") << "h\n1\n" << 2;
        QTest::newRow("two line ends") << "h\n1\n\n" << 2;
        // The last two rows hold just a CR and a blank with a CR, which are empty once stripped.
        QTest::newRow("CR LF blank lines") << "h\r\n1\r\n\r\n \r\n" << 2;
        QTest::newRow("separators only") << "h,i\n1,2\n,\n , \n" << 2;
        // Only the run of blank rows at the end is left out; the blank row between h and 1 counts,
        // giving 3.
        QTest::newRow("a blank line inside stays") << "h\n\n1\n\n" << 3;
        QTest::newRow("quoted blank is blank") << "h\n1\n\"  \"\n" << 2;
        QTest::newRow("nothing but blanks") << "\n\n" << 0;
        QTest::newRow("empty") << "" << 0;
    }

    void blankRowsAtTheEndAreNotFilled()
    {
        QFETCH(QString, text);
        QFETCH(int, filled);
        const CsvTable table = CsvTable::parse(text);
        QCOMPARE(table.filledRowCount(), qsizetype(filled));
        // Together these checks fix the boundary from both sides: nothing but blank rows from
        // `filled` on, and a row with content just before it. With a count of 0 there is no row
        // before it to ask about.
        for (qsizetype row = filled; row < table.rowCount(); ++row) QVERIFY(table.isBlank(row));
        if (filled > 0) QVERIFY(!table.isBlank(filled - 1));
    }

    void decimals_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isNumber");
        // Rows that are not numbers carry 0.0 as a filler, which is never compared.
        QTest::addColumn<double>("value");

        QTest::newRow("whole") << "40" << true << 40.0;
        QTest::newRow("fraction") << "40.5" << true << 40.5;
        QTest::newRow("exponent") << "4e1" << true << 40.0;
        QTest::newRow("leading zeros") << "00123" << true << 123.0;
        QTest::newRow("plus sign") << "+7" << true << 7.0;
        QTest::newRow("negative") << "-2.25" << true << -2.25;
        QTest::newRow("leading point") << ".5" << true << 0.5;
        QTest::newRow("blanks around") << " 75.0 " << true << 75.0;
        QTest::newRow("empty") << "" << false << 0.0;
        QTest::newRow("word") << "forty" << false << 0.0;
        QTest::newRow("trailing letters") << "40h" << false << 0.0;
        // A reader that drops a leading plus and parses the rest would take this for -4, so the
        // second sign has to be refused.
        QTest::newRow("two signs") << "+-4" << false << 0.0;
        QTest::newRow("double plus") << "++4" << false << 0.0;
        QTest::newRow("comma decimal") << "40,5" << false << 0.0;
        QTest::newRow("hexadecimal") << "0x10" << false << 0.0;
        // Many number parsers accept these words, but a value that is not finite would upset later
        // arithmetic and comparisons.
        QTest::newRow("not a number") << "NaN" << false << 0.0;
        QTest::newRow("infinity") << "Infinity" << false << 0.0;
        QTest::newRow("inf") << "-inf" << false << 0.0;
        // The largest double is about 1.8e308, so this must be refused instead of turning into
        // infinity.
        QTest::newRow("overflow") << "1e400" << false << 0.0;
        QTest::newRow("non-Latin digits") << QString::fromUtf8("\xd9\xa4\xd9\xa0") << false << 0.0;
    }

    void decimals()
    {
        QFETCH(QString, text);
        QFETCH(bool, isNumber);
        QFETCH(double, value);
        const std::optional<double> read = teq::readDecimal(text);
        QCOMPARE(read.has_value(), isNumber);
        if (isNumber) QCOMPARE(*read, value);
    }

    void dates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("date");

        QTest::newRow("date") << "2023-01-01" << QDate(2023, 1, 1);
        // The day is taken as written: half past eleven at night stays on 31 December.
        QTest::newRow("with a time") << "2023-12-31T23:30:00" << QDate(2023, 12, 31);
        QTest::newRow("with a time and zone") << "2023-06-30 08:00:00Z" << QDate(2023, 6, 30);
        QTest::newRow("leap day") << "2024-02-29" << QDate(2024, 2, 29);
        QTest::newRow("US order") << "1/1/2023" << QDate();
        // The shape is right but the calendar has no such day, so checking the pattern alone is
        // not enough.
        QTest::newRow("no such day") << "2023-02-30" << QDate();
        QTest::newRow("month 13") << "2023-13-01" << QDate();
        QTest::newRow("word") << "soon" << QDate();
        QTest::newRow("empty") << "" << QDate();
    }

    void dates()
    {
        QFETCH(QString, text);
        QFETCH(QDate, date);
        const std::optional<QDate> read = teq::readIsoDate(text);
        // An invalid `QDate` in the table stands for text that must be refused.
        QCOMPARE(read.has_value(), date.isValid());
        if (read) QCOMPARE(*read, date);
    }

    void readsFilesAsUtf8()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("a.csv");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The text begins with a UTF-8 byte-order mark. Left in place, it would stick to the first
        // header and the lookup of pa_number would give -1.
        file.write("\xEF\xBB\xBFpa_number,mod_1\nP1,Jos\xC3\xA9\n");
        file.close();
        const CsvTable table = CsvTable::readFile(path);
        QCOMPARE(table.headerColumn(u"pa_number"), 0);
        QCOMPARE(table.text(1, 1), QString::fromUtf8("Jos\xC3\xA9"));

        // Opening for writing only empties the file, so nothing of the first content is left.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("pa_number,mod_1\nP1,Jos\xE9\n");  // Latin-1
        file.close();
        // Bytes that are not valid UTF-8 make the whole read fail, rather than letting replacement
        // characters into a cell. A file that cannot be found gives the same exception type, so
        // callers need just one handler.
        QVERIFY_THROWS_EXCEPTION(CsvError, CsvTable::readFile(path));
        QVERIFY_THROWS_EXCEPTION(CsvError, CsvTable::readFile(dir.filePath("missing.csv")));
    }
};

TEQ_TEST_MAIN(CsvReaderTest)
#include "test_csv_reader.moc"
