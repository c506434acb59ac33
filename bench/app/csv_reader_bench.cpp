// The CSV reader on a large file and on random input.
//
//   csv_reader_bench [--megabytes 50] [--iterations 200000] [--seed N]
//
// 1. Writes an authorization file of the given size, reads it with CsvTable::readFile and reports
//    the time, the rows read and the peak memory of the process.
// 2. Parses random texts made of the characters that matter to the reader (separators, quotes,
//    line ends, CR, byte-order marks, blanks, letters): every parse must end and every cell must
//    be readable. Then builds random tables, writes them as CSV with quoting where needed and
//    checks that reading gives the same table back. Exits 1 at the first difference.

#include "bench_report.h"
#include "bench_support.h"
#include "utils/csv_reader.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>

using teq::CsvTable;

namespace {

// Builds the file in a temporary directory, times only CsvTable::readFile, then checks the row
// count and one cell of the last row. It needs a size of at least 1: with 0 only the header is
// written, and the closing check ends the run with exit code 1.
void readLargeFile(int megabytes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.csv"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) std::exit(1);
    file.write("pa_number,member_id,service_code,approved_hours,auth_start,auth_stop,mod_1,mod_2,billing_rate\n");
    qint64 rows = 0;
    // The size is checked between chunks of 10,000 lines, so the file ends up somewhat larger than
    // asked. `rows` runs on across chunks, which keeps every PA number distinct, while member ids
    // repeat: row 977 is M0 again.
    while (file.size() < qint64(megabytes) * 1024 * 1024) {
        QByteArray chunk;
        for (int line = 0; line < 10000; ++line, ++rows)
            chunk += "PA" + QByteArray::number(rows) + ",M" + QByteArray::number(rows % 977)
                     + ",S5110,40.5,2023-01-01,2023-12-31,\"U1, with comma\",,75.0\r\n";
        file.write(chunk);
    }
    file.close();
    // The peak never falls, so this value already includes building the file; only a higher figure
    // after the read shows memory that reading added.
    const double before = teq::bench::peakMemoryMiB();
    QElapsedTimer timer;
    timer.start();
    const CsvTable table = CsvTable::readFile(path);
    const double seconds = timer.nsecsElapsed() / 1e9;
    // Taken from the file on disk, since the speed must rest on the bytes really read and not on
    // the size asked for.
    const double mb = QFileInfo(path).size() / 1048576.0;
    std::printf("read %.1f MB: %lld rows in %.2f s (%.1f MB/s); peak memory %.0f MiB (%.0f MiB before reading)\n", mb,
                qlonglong(table.rowCount()), seconds, mb / seconds, teq::bench::peakMemoryMiB(), before);
    teq::bench::reportFigure("CSV reader, a " + std::to_string(int(mb)) + " MB file", {mb / seconds, "MB/s"}, "-");
    // Row 0 is the header, so the table has one row more than was written and index `rows` is the
    // last data row. Column 6 is mod_1, the quoted cell whose comma must not split it.
    if (table.rowCount() != rows + 1 || table.text(rows, 6) != QStringLiteral("U1, with comma")) {
        std::fprintf(stderr, "the large file did not read back as written\n");
        std::exit(1);
    }
}

// Characters are picked by index, so changing the order or number of entries changes what a given
// seed produces.
const QList<QChar> kAlphabet = {u',', u'"', u'\n', u'\r', u'\uFEFF', u' ', u'a', u'1', u'\u00E9', u'\t'};

// The bound of bounded() is exclusive, hence the + 1: lengths run from 0 to maxLength, and empty
// texts do occur.
QString randomText(QRandomGenerator& random, int maxLength)
{
    QString text;
    const int length = random.bounded(maxLength + 1);
    for (int index = 0; index < length; ++index) text += kAlphabet[random.bounded(int(kAlphabet.size()))];
    return text;
}

// A carriage return, blank or tab alone brings no quotes, so the round trip also demands that
// these come back from unquoted cells, even a \r right before the line end.
bool needsQuotes(const QString& cell)
{
    return cell.contains(u',') || cell.contains(u'"') || cell.contains(u'\n') || cell.contains(u'\uFEFF');
}

// Inner quotes are doubled: 1"a is written as "1""a". Every row ends in a line feed, the last
// included, so a row of one empty cell becomes a blank line that must read back as one empty cell.
QString written(const QList<QStringList>& rows)
{
    QString text;
    for (const QStringList& row : rows) {
        QStringList cells;
        for (const QString& cell : row)
            cells << (needsQuotes(cell)
                          ? QStringLiteral("\"") + QString(cell).replace(QStringLiteral("\""), QStringLiteral("\"\""))
                                + QStringLiteral("\"")
                          : cell);
        text += cells.join(u',') + QStringLiteral("\n");
    }
    return text;
}

// Uses rawCell, not text, for the comparison with the generated cells.
QList<QStringList> readBack(const CsvTable& table)
{
    QList<QStringList> rows;
    for (qsizetype row = 0; row < table.rowCount(); ++row) {
        QStringList cells;
        for (qsizetype column = 0; column < table.cellCount(row); ++column)
            cells << table.rawCell(row, column).toString();
        rows << cells;
    }
    return rows;
}

// One generator feeds both loops, so the tables depend on how much the first loop drew. Repeating
// a failed round trip takes the same iteration count as well as the printed seed.
void randomInput(int iterations, quint32 seed)
{
    QRandomGenerator random(seed);
    QElapsedTimer timer;
    timer.start();
    qint64 cells = 0;
    for (int iteration = 0; iteration < iterations; ++iteration) {
        const QString text = randomText(random, 64);
        const CsvTable table = CsvTable::parse(text);
        for (qsizetype row = 0; row < table.rowCount(); ++row) {
            if (table.cellCount(row) < 1) {
                std::fprintf(stderr, "a row without cells from %s\n", qPrintable(text));
                std::exit(1);
            }
            // Adding each result to the printed total puts every text() call to use.
            for (qsizetype column = 0; column < table.cellCount(row); ++column)
                cells += !table.text(row, column).isNull();
        }
    }
    std::printf("random texts: %d parsed, %lld cells read, in %.2f s\n", iterations, qlonglong(cells),
                timer.nsecsElapsed() / 1e9);

    timer.restart();
    for (int iteration = 0; iteration < iterations; ++iteration) {
        // One to five rows of one to five cells, each row sized on its own, so tables may be
        // ragged. No row is without cells, as it would be written like a row with one empty cell.
        QList<QStringList> rows(1 + random.bounded(5));
        for (QStringList& row : rows) {
            row.resize(1 + random.bounded(5));
            for (QString& cell : row) cell = randomText(random, 8);
        }
        const QString text = written(rows);
        if (readBack(CsvTable::parse(text)) != rows) {
            std::fprintf(stderr, "round trip failed (seed %u, iteration %d) for:\n%s\n", seed, iteration,
                         qPrintable(text));
            std::exit(1);
        }
    }
    std::printf("random tables: %d written and read back unchanged, in %.2f s\n", iterations,
                timer.nsecsElapsed() / 1e9);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("megabytes"), QStringLiteral("Size of the large file (50)."), QStringLiteral("n"),
                      QStringLiteral("50")});
    parser.addOption({QStringLiteral("iterations"), QStringLiteral("Random inputs of each kind (200000)."),
                      QStringLiteral("n"), QStringLiteral("200000")});
    parser.addOption(
        {QStringLiteral("seed"), QStringLiteral("Seed of the random inputs (random)."), QStringLiteral("n")});
    parser.process(app);
    const quint32 seed = parser.isSet(QStringLiteral("seed")) ? parser.value(QStringLiteral("seed")).toUInt()
                                                              : QRandomGenerator::global()->generate();
    // Printed before the work starts, so a run with a random seed can be repeated with --seed.
    std::printf("seed %u\n", seed);
    readLargeFile(parser.value(QStringLiteral("megabytes")).toInt());
    randomInput(parser.value(QStringLiteral("iterations")).toInt(), seed);
    return 0;
}
