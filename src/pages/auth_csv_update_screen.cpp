/*
 * Turns a CSV file of client authorizations into rows to insert and a preview of what the import
 * would do. Each data row is first checked on its own; then the client and service ids are read in
 * bulk and matched to the rows that passed. Two lists share one index throughout: the outcome of
 * each row and its cells. A row that fails a step gets another kind and a report line, and later
 * steps pass over it. The base class receives the outcomes, the insert function and the preview
 * last.
 */
#include "pages/auth_csv_update_screen.h"

#include "supabase/supabase_client.h"
#include "utils/constants.h"
#include "utils/csv_reader.h"
#include "utils/debug_log.h"
#include "utils/rows.h"

#include <QHash>
#include <QPointer>
#include <algorithm>
#include <array>

namespace teq {

namespace {

const QString kHelp = QStringLiteral(
    "This tool updates client service entries in bulk via a CSV file. The CSV must include the following "
    "columns:\n\n- pa_number\n- member_id\n- service_code\n- approved_hours\n- mod_1\n- mod_2\n- billing_rate\n"
    "- auth_start\n- auth_stop\n\nOnce this data is loaded, it will fetch the client and service IDs based on the "
    "provided member_id and service_code, respectively.\nIt will then insert or update the client services "
    "accordingly.\nExample resulting client_services entry:\n\npa_number, client_id, service_id, approved_hours, "
    "auth_start, auth_stop, mod_1, mod_2, billing_rate\n");

// These values index the headers, the cells of a row and the list of column positions, so all of
// them must keep this order. The file's own column order is free, because each header is looked up
// by name. ColumnCount must stay last, as it sizes the arrays.
enum Column {
    PaNumber,
    MemberId,
    ServiceCode,
    ApprovedHours,
    AuthStart,
    AuthStop,
    Mod1,
    Mod2,
    BillingRate,
    ColumnCount
};

// Listed in the order of Column. A new column needs its header here too: a shorter list still
// compiles and leaves a null pointer at the end, which the header lookup would then be given.
constexpr std::array<const char16_t*, ColumnCount> kHeaders = {u"pa_number",      u"member_id",  u"service_code",
                                                               u"approved_hours", u"auth_start", u"auth_stop",
                                                               u"mod_1",          u"mod_2",      u"billing_rate"};

using Cells = std::array<QString, ColumnCount>;

const QString kClientServices = QStringLiteral("client_services");
const QString kClients = QStringLiteral("clients");
const QString kMemberId = QStringLiteral("member_id");
const QString kServices = QStringLiteral("services");
const QString kServiceCode = QStringLiteral("service_code");

// A blank cell is stored as null, not as an empty text.
Row textOrNone(const QString& text)
{
    return text.isEmpty() ? Row() : Row(toStd(text));
}

Row numberOrNone(const std::optional<double>& number)
{
    return number ? Row(*number) : Row();
}

// Call this only for cells that passed skipReason: approved_hours is dereferenced without a check.
// Date cells must have passed invalidDateCell, since this step has no way to report a bad one. A
// blank billing_rate is allowed and becomes null.
Row authorizationRow(const Cells& cells, qint64 clientId, qint64 serviceId)
{
    return Row{{"pa_number", toStd(cells[PaNumber])},
               {"client_id", clientId},
               {"service_id", serviceId},
               {"approved_hours", *readDecimal(cells[ApprovedHours])},
               {"auth_start", isoDateOrNone(cells[AuthStart])},
               {"auth_stop", isoDateOrNone(cells[AuthStop])},
               {"mod_1", textOrNone(cells[Mod1])},
               {"mod_2", textOrNone(cells[Mod2])},
               {"billing_rate", numberOrNone(readDecimal(cells[BillingRate]))}};
}

// The reason a row is left out, or nothing when it is to be imported.
std::optional<QString> skipReason(const Cells& cells)
{
    // The first reason found is the only one reported, so a row lacking both pa_number and
    // member_id names just pa_number.
    if (cells[PaNumber].isEmpty()) return QStringLiteral("empty pa_number");
    if (cells[MemberId].isEmpty()) return QStringLiteral("empty member_id");
    if (cells[ServiceCode].isEmpty()) return QStringLiteral("empty service_code");
    if (!readDecimal(cells[ApprovedHours])) return QStringLiteral("approved_hours is not a number");
    // "$21.40" or "21,40" must not store an authorization without its rate.
    if (!cells[BillingRate].isEmpty() && !readDecimal(cells[BillingRate]))
        return QStringLiteral("billing_rate is not a number");
    return std::nullopt;
}

// The id of each row of `table` by its text in `column` (rows without one left out), read once
// for the whole file.
QCoro::Task<QHash<QString, qint64>> idsBy(QString table, QString column)
{
    const Row rows = co_await supabase().from(table).select(QStringLiteral("id,") + column).execute();
    QHash<QString, qint64> ids;
    for (const Row& row : rows) {
        const QString key = textOf(row, column.toUtf8().constData());
        const std::optional<qint64> id = integerOf(row, "id");
        // When two rows share the same text, the one read later replaces the earlier, so its id is
        // used.
        if (!key.isEmpty() && id) ids.insert(key, *id);
    }
    co_return ids;
}

// Several authorizations in one insert: a list body, an object for a single row as it always went.
QCoro::Task<std::vector<std::optional<QString>>> insertAuthorizations(std::vector<CsvRow> rows)
{
    Row body = Row::array();
    for (CsvRow& row : rows) body.push_back(std::move(row.write));
    co_await supabase().rawRequest("POST", kClientServices, body.size() == 1 ? Row(body[0]) : body, preferHeader(""));
    // One empty entry for each row passed in. Moving the bodies out above leaves the list's length
    // unchanged, so the count still fits.
    co_return std::vector<std::optional<QString>>(rows.size());
}

// The preview of the import: each row with its cells, and whether it would be added or why not.
// A pa_number stored already, or taken by an earlier row of the file, would be refused.
CsvPreview importPreview(const std::vector<CsvRow>& rows, const std::vector<Cells>& cellsOfRow,
                         const QHash<QString, Row>& stored)
{
    CsvPreview preview;
    // The outcome before the cells, so that it stays in view on a narrow window.
    preview.columns << previewColumn(QStringLiteral("Row"), "row")
                    << previewColumn(QStringLiteral("pa_number"), "pa_number")
                    << previewColumn(QStringLiteral("Result"), "result");
    for (const char16_t* header : kHeaders) {
        const QString title = QString::fromUtf16(header);
        // pa_number already stands among the leading columns and would otherwise appear twice.
        if (title != QStringLiteral("pa_number")) preview.columns << previewColumn(title, toStd(title));
    }
    // Only rows that would be added enter this map. If two rows carry the new number P1, the first
    // reads "Adds" and the second "Fails: pa_number P1 is added by row" with the first one's
    // number; the summary is then "1 rows to add, 1 would fail".
    QHash<QString, qsizetype> added;  // pa_number to the row adding it
    qsizetype adding = 0, failing = 0, skipped = 0;
    for (size_t index = 0; index < rows.size(); ++index) {
        const CsvRow& row = rows[index];
        Row line{{"row", toStd(QString::number(row.number))}};
        // A row whose cells could not be read still has an entry of empty texts in the parallel
        // list, so it shows blank cells beside its result.
        for (int column = 0; column < ColumnCount; ++column)
            line[toStd(QString::fromUtf16(kHeaders[size_t(column)]))] = toStd(cellsOfRow[index][size_t(column)]);
        QString result;
        if (row.kind == CsvRow::Kind::Skipped) {
            ++skipped;
            result = QStringLiteral("Skipped: ") + reasonOf(row);
        } else if (row.kind == CsvRow::Kind::Failed) {
            ++failing;
            result = QStringLiteral("Fails: ") + reasonOf(row);
        } else if (stored.contains(row.key)) {
            // Tested before the repeats within the file, so a stored number that occurs twice is
            // reported as stored both times. The key is filled only for rows that are still to be
            // written, which is why the two kinds above are handled first.
            ++failing;
            result = QStringLiteral("Fails: pa_number %1 is stored already").arg(row.key);
        } else if (added.contains(row.key)) {
            ++failing;
            result = QStringLiteral("Fails: pa_number %1 is added by row %2").arg(row.key).arg(added.value(row.key));
        } else {
            ++adding;
            added.insert(row.key, row.number);
            result = QStringLiteral("Adds");
        }
        line["result"] = toStd(result);
        preview.rows.push_back(std::move(line));
    }
    preview.summary = QStringLiteral("%1 rows to add, %2 would fail").arg(adding).arg(failing);
    if (skipped > 0) preview.summary += QStringLiteral(", %1 skipped").arg(skipped);
    return preview;
}

}  // namespace

AuthCSVUpdateScreen::AuthCSVUpdateScreen(QWidget* parent)
    : CsvRunScreen({QStringLiteral("CSV Authorization Update"),
                    QStringLiteral("WARNING: Use this tool only if you know what you are doing!"), kHelp},
                   parent)
{
    setObjectName(QStringLiteral("authCsvUpdateScreen"));
    _addReportMenu();
}

QCoro::Task<> AuthCSVUpdateScreen::_processRows(std::shared_ptr<const CsvTable> table)
{
    // The screen can be destroyed while a read is awaited. Each resumption checks this pointer
    // before it touches a member.
    QPointer self(this);
    QList<qsizetype> columns;
    for (const char16_t* header : kHeaders) columns << table->headerColumn(header);
    debugLog(QStringLiteral("paNumberIndex: %1").arg(columns[PaNumber]));
    debugLog(QStringLiteral("memberIdIndex: %1").arg(columns[MemberId]));
    // A header that is not found gives -1. One missing column stops the whole run before any row
    // is looked at.
    if (columns.contains(-1)) {
        _appendReport(QStringLiteral("CSV file missing required headers.\n"));
        co_return;
    }

    const qsizetype dataRows = _dataRowCount(*table);
    std::vector<CsvRow> rows(static_cast<size_t>(dataRows));
    std::vector<Cells> cellsOfRow(static_cast<size_t>(dataRows));
    bool anyToImport = false;
    // Row 0 of the table is the header, so data row 1 goes to index 0 of both lists.
    for (qsizetype row = 1; row <= dataRows; ++row) {
        CsvRow& outcome = rows[size_t(row - 1)];
        const std::optional<QStringList> read = _cellsOf(*table, row, columns, outcome);
        if (!read) continue;
        Cells& cells = cellsOfRow[size_t(row - 1)];
        // The array has room for exactly ColumnCount cells, so the list read must not be longer
        // than the columns asked for.
        std::copy(read->begin(), read->end(), cells.begin());
        // Skipping is decided before the dates are checked: a row with an empty member_id and a
        // mistyped date counts as skipped, not as failed.
        if (const auto reason = skipReason(cells)) {
            outcome.kind = CsvRow::Kind::Skipped;
            outcome.line = skippedLine(outcome.number, *reason);
        } else if (const auto bad = invalidDateCell({cells[AuthStart], cells[AuthStop]})) {
            // A typo in a date must not store an authorization without its period.
            outcome.kind = CsvRow::Kind::Failed;
            outcome.line = invalidDateLine(outcome.number, *bad);
        } else {
            anyToImport = true;
        }
    }

    QHash<QString, qint64> clientIds, serviceIds;
    QHash<QString, Row> stored;
    // A file with nothing to import causes no reads and goes straight to its preview.
    if (anyToImport) {
        try {
            clientIds = co_await idsBy(kClients, kMemberId);
            if (!self) co_return;
            serviceIds = co_await idsBy(kServices, kServiceCode);
            if (!self) co_return;
            QStringList paNumbers;
            // Only rows that passed the checks are looked up. What is found serves the preview
            // alone and does not hold any row back from the insert.
            for (size_t index = 0; index < rows.size(); ++index)
                if (rows[index].kind == CsvRow::Kind::Write) paNumbers << cellsOfRow[index][PaNumber];
            stored = co_await storedAuthorizationsOf(kClientServices, paNumbers, QStringLiteral("pa_number"));
        } catch (const std::exception& error) {
            if (!self) co_return;
            _appendReport(QStringLiteral("Exception: ") + errorText(error) + QStringLiteral("\n"));
            _appendNothingTried(dataRows, QStringLiteral("inserted"));
            co_return;
        }
        // Covers the last read in the block above, which has no check of its own there.
        if (!self) co_return;
    }
    for (size_t index = 0; index < rows.size(); ++index) {
        CsvRow& row = rows[index];
        if (row.kind != CsvRow::Kind::Write) continue;
        const Cells& cells = cellsOfRow[index];
        // Ids are matched by exact text, letter case included, so "ab1" in the file does not find
        // a stored "AB1". When client and service are both unknown, only the client is reported.
        const auto client = clientIds.constFind(cells[MemberId]);
        const auto service = serviceIds.constFind(cells[ServiceCode]);
        if (client == clientIds.cend()) {
            row.kind = CsvRow::Kind::Failed;
            row.line = QStringLiteral("Row %1 error: No client found with member_id %2\n")
                           .arg(row.number)
                           .arg(cells[MemberId]);
        } else if (service == serviceIds.cend()) {
            row.kind = CsvRow::Kind::Failed;
            row.line = QStringLiteral("Row %1 error: No service found with service_code %2\n")
                           .arg(row.number)
                           .arg(cells[ServiceCode]);
        } else {
            // The key and the body are set only here, for a row that has passed each check. The
            // preview reads the key, and the insert later moves the body out, so the preview has
            // to be built before the rows are handed over.
            row.key = cells[PaNumber];
            row.write = authorizationRow(cells, *client, *service);
        }
    }

    // Rows the preview expects refused still go: the database's unique key has the last word,
    // and its refusal is their report line.
    CsvPreview preview = importPreview(rows, cellsOfRow, stored);
    // One insert at a time keeps the authorizations in file order; a few hundred rows each make
    // the run fast.
    co_await _writeRows(
        std::move(rows),
        CsvWrites{QStringLiteral("inserted"), QStringLiteral("insert error"), 250, 1, &insertAuthorizations},
        std::move(preview));
}

}  // namespace teq
