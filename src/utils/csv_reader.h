#pragma once
// Reading the authorization CSV files: "," between cells, double quotes around a text cell ("" in
// it is one quote, and a quoted cell may hold commas and line breaks), "\n" ends a row. Malformed
// quoting is read as written rather than refused. Any input reads without failing.

#include <QDate>
#include <QString>
#include <QStringView>
#include <optional>
#include <stdexcept>
#include <vector>

namespace teq {

// A file that cannot be read, or a cell that a row lacks; the text says which.
class CsvError : public std::runtime_error {
public:
    explicit CsvError(const QString& message) : std::runtime_error(message.toStdString()) { }
};

// The rows of a CSV text. Cells are kept in one buffer, so a 50 MB file costs little more than
// its text.
class CsvTable {
public:
    // A final line end makes no extra row; a blank line is a row with one empty cell; a byte-order
    // mark at the start is dropped; a line end left by CR LF stays in the last cell (text() strips it).
    static CsvTable parse(QString text);
    // The whole file read as UTF-8; CsvError when it cannot be read or is not UTF-8 text.
    static CsvTable readFile(const QString& path);

    qsizetype rowCount() const { return qsizetype(m_rowEnds.size()); }
    // The rows up to the last one that is not blank: spreadsheets end files with empty lines.
    qsizetype filledRowCount() const;
    // True when every cell of the row is empty or white space.
    bool isBlank(qsizetype row) const;
    qsizetype cellCount(qsizetype row) const;
    // The cell as read, quotes taken off.
    QStringView rawCell(qsizetype row, qsizetype column) const;
    // The cell stripped of surrounding white space; CsvError when the row has no such cell.
    QString text(qsizetype row, qsizetype column) const;
    // The position of the header cell (row 0) whose stripped text is exactly `name`; -1 when none.
    qsizetype headerColumn(QStringView name) const;

private:
    QString m_cells;  // every cell's text, one after another
    std::vector<qsizetype> m_cellEnds;  // end of each cell in m_cells
    std::vector<qsizetype> m_rowEnds;  // end of each row in m_cellEnds
};

// A finite decimal number as people write it (40, 40.5, 4e1, +.5, -3); nothing otherwise.
std::optional<double> readDecimal(QStringView text);

// An ISO-8601 date, alone or with a time part (2023-01-01, 2023-01-01T08:00:00); nothing
// otherwise, also for a day the calendar does not have.
std::optional<QDate> readIsoDate(const QString& text);

}  // namespace teq
