// The authorization CSV reader. The first byte picks the check:
//   even - the rest is a file's text: every cell of every row can be read, a missing cell is a
//          CsvError, and the number and date readers take any cell;
//   odd  - the rest is a table (cells split at '\x1f', rows at '\x1e'): written out with every
//          cell quoted, it must read back cell for cell.

#include "utils/csv_reader.h"

#include <QStringList>
#include <cstdint>
#include <cstdlib>

namespace {

void readEverything(const QString& text)
{
    const teq::CsvTable table = teq::CsvTable::parse(text);
    for (qsizetype row = 0; row < table.rowCount(); ++row) {
        const qsizetype cells = table.cellCount(row);
        if (cells < 1) std::abort();
        for (qsizetype column = 0; column < cells; ++column) {
            const QString cell = table.text(row, column);
            teq::readDecimal(cell);
            teq::readIsoDate(cell);
        }
        try {
            table.text(row, cells);
            std::abort();
        } catch (const teq::CsvError&) {
        }
    }
    if (table.rowCount() > 0) table.headerColumn(table.rawCell(0, 0));
}

QString quoted(QString cell)
{
    return u'"' + cell.replace(u'"', QStringLiteral("\"\"")) + u'"';
}

void roundTrip(const QString& text)
{
    QList<QStringList> rows;
    QStringList lines;
    for (const QString& row : text.split(QChar(0x1e))) {
        rows.append(row.split(QChar(0x1f)));
        QStringList cells;
        for (const QString& cell : rows.last()) cells.append(quoted(cell));
        lines.append(cells.join(u','));
    }
    const teq::CsvTable table = teq::CsvTable::parse(lines.join(u'\n'));
    if (table.rowCount() != rows.size()) std::abort();
    for (qsizetype row = 0; row < rows.size(); ++row) {
        if (table.cellCount(row) != rows[row].size()) std::abort();
        for (qsizetype column = 0; column < rows[row].size(); ++column)
            if (table.rawCell(row, column) != rows[row][column]) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    if (data[0] % 2 == 0)
        readEverything(text);
    else
        roundTrip(text);
    return 0;
}
