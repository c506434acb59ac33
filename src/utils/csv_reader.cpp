/*
 * Splits CSV text into rows and cells in one pass, and converts cell text to numbers and dates.
 * readFile() decodes a file and hands it to parse(), which fills one text buffer and two lists of
 * end positions; the accessors work out a cell's bounds from those lists. cellCount(), isBlank()
 * and rawCell() expect positions within the counts, while text() checks them and throws CsvError.
 */
#include "utils/csv_reader.h"

#include "utils/formats.h"

#include <QFile>
#include <QStringDecoder>
#include <charconv>
#include <cmath>

namespace teq {

namespace {

constexpr QChar kSeparator = u',';
constexpr QChar kQuote = u'"';
constexpr QChar kLineEnd = u'\n';
constexpr QChar kByteOrderMark = u'\uFEFF';

}  // namespace

// Unquoting only ever shortens a cell, so the cells are written over the text as it is read.
CsvTable CsvTable::parse(QString text)
{
    CsvTable table;
    const qsizetype size = text.size();
    // data() detaches the string, so a copy shared with the caller stays unchanged. `written`
    // never passes `read`, so no unread character is overwritten.
    QChar* chars = text.data();
    qsizetype read = size > 0 && chars[0] == kByteOrderMark ? 1 : 0;
    qsizetype written = 0;
    const auto endRow = [&table] { table.m_rowEnds.push_back(qsizetype(table.m_cellEnds.size())); };

    while (read < size) {
        // A quote has its special meaning just at the start of a cell: ab"c keeps its quote, while
        // "ab"c becomes abc. An unclosed quote runs to the end of the text.
        if (chars[read] == kQuote) {
            for (++read; read < size; ++read) {
                if (chars[read] != kQuote) {
                    chars[written++] = chars[read];
                } else if (read + 1 < size && chars[read + 1] == kQuote) {
                    chars[written++] = kQuote;
                    ++read;
                } else {
                    ++read;
                    break;
                }
            }
        }
        // An unquoted cell, or what follows a closing quote: taken as written.
        while (read < size && chars[read] != kSeparator && chars[read] != kLineEnd) chars[written++] = chars[read++];
        // For a,"b,c" and a line end, the buffer holds ab,c while m_cellEnds holds 1 and 4 and
        // m_rowEnds holds 2.
        table.m_cellEnds.push_back(written);

        // A last row without a line end is closed here; otherwise its cells would belong to no
        // row.
        if (read == size) {
            endRow();
        } else if (chars[read++] == kLineEnd) {
            endRow();
        } else if (read == size) {  // a separator last: one more, empty cell
            table.m_cellEnds.push_back(written);
            endRow();
        }
    }
    text.truncate(written);
    table.m_cells = std::move(text);
    return table;
}

CsvTable CsvTable::readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw CsvError(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(file.readAll());
    // Decoding goes on past bad bytes, so the error has to be asked for afterwards.
    if (utf8.hasError()) throw CsvError(QStringLiteral("%1 is not UTF-8 text.").arg(path));
    return parse(std::move(text));
}

qsizetype CsvTable::cellCount(qsizetype row) const
{
    return m_rowEnds[size_t(row)] - (row == 0 ? 0 : m_rowEnds[size_t(row - 1)]);
}

qsizetype CsvTable::filledRowCount() const
{
    qsizetype rows = rowCount();
    while (rows > 0 && isBlank(rows - 1)) --rows;
    return rows;
}

bool CsvTable::isBlank(qsizetype row) const
{
    for (qsizetype column = 0; column < cellCount(row); ++column)
        if (!rawCell(row, column).trimmed().isEmpty()) return false;
    return true;
}

QStringView CsvTable::rawCell(qsizetype row, qsizetype column) const
{
    const qsizetype index = (row == 0 ? 0 : m_rowEnds[size_t(row - 1)]) + column;
    const qsizetype begin = index == 0 ? 0 : m_cellEnds[size_t(index - 1)];
    // The view points into m_cells, so it must not outlive the table.
    return QStringView(m_cells).sliced(begin, m_cellEnds[size_t(index)] - begin);
}

QString CsvTable::text(qsizetype row, qsizetype column) const
{
    if (row < 0 || row >= rowCount()) throw CsvError(QStringLiteral("There is no row %1.").arg(row + 1));
    const qsizetype cells = cellCount(row);
    if (column < 0 || column >= cells) {
        // The message names the missing cell by its header, or by its position counted from one
        // when the header row is too short.
        const QString header = rowCount() > 0 && column >= 0 && column < cellCount(0)
                                   ? rawCell(0, column).trimmed().toString()
                                   : QStringLiteral("column %1").arg(column + 1);
        throw CsvError(QStringLiteral("Row %1 has %2 cell(s), none under %3.").arg(row + 1).arg(cells).arg(header));
    }
    return rawCell(row, column).trimmed().toString();
}

qsizetype CsvTable::headerColumn(QStringView name) const
{
    if (rowCount() == 0) return -1;
    // Of several equal headers the first one wins; upper and lower case differ.
    for (qsizetype column = 0; column < cellCount(0); ++column)
        if (rawCell(0, column).trimmed() == name) return column;
    return -1;
}

std::optional<double> readDecimal(QStringView text)
{
    QStringView digits = text.trimmed();
    // from_chars takes no plus sign; one plus is allowed, but not before another sign.
    if (digits.startsWith(u'+')) {
        digits = digits.sliced(1);
        // Without this check "+-3" would be read as -3 once the plus is gone.
        if (digits.startsWith(u'+') || digits.startsWith(u'-')) return std::nullopt;
    }
    if (digits.isEmpty()) return std::nullopt;
    const QByteArray latin = digits.toLatin1();
    double value = 0;
    const auto [end, error] = std::from_chars(latin.constData(), latin.constData() + latin.size(), value);
    // from_chars stops at the first character it cannot use and accepts "inf" and "nan", so the
    // end position refuses "40h" and isfinite() refuses "inf".
    if (error != std::errc() || end != latin.constData() + latin.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<QDate> readIsoDate(const QString& text)
{
    const QDateTime moment = parseIsoLenient(text);
    if (!moment.isValid()) return std::nullopt;
    return moment.date();
}

}  // namespace teq
