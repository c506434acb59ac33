/*
 * Turns rows of a CSV file into `client_services` records, one request at a time. _processRows()
 * first locates the nine required columns and stops before any write if one is missing. Every data
 * row is then checked locally, its member id and service code are exchanged for database ids, and
 * the resulting body is posted. A bad row is reported and passed over so the rest can continue.
 * The screen may be closed during any request, so the run checks that it still exists after each
 * one.
 */
#include "pages/auth_csv_update_screen.h"

#include "supabase/supabase_client.h"
#include "utils/constants.h"
#include "utils/csv_reader.h"
#include "utils/debug_log.h"
#include "utils/rows.h"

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

// These values index kHeaders, the column positions and the cells alike. ColumnCount must stay
// last, as it sizes those arrays.
enum Column { PaNumber, MemberId, ServiceCode, ApprovedHours, AuthStart, AuthStop, Mod1, Mod2, BillingRate, ColumnCount };

// Must follow the order of Column: AuthStart is 4, and so is the position of `auth_start`. The
// file's own column order is free, since positions are looked up by name.
constexpr std::array<const char16_t*, ColumnCount> kHeaders = {
    u"pa_number", u"member_id", u"service_code", u"approved_hours", u"auth_start",
    u"auth_stop", u"mod_1", u"mod_2", u"billing_rate"};

using Cells = std::array<QString, ColumnCount>;

const QString kClientServices = QStringLiteral("client_services");
const QString kClients = QStringLiteral("clients");
const QString kMemberId = QStringLiteral("member_id");
const QString kServices = QStringLiteral("services");
const QString kServiceCode = QStringLiteral("service_code");

Row textOrNone(const QString& text)
{
    // An empty cell is stored as null rather than as an empty text.
    return text.isEmpty() ? Row() : Row(toStd(text));
}

Row numberOrNone(const std::optional<double>& number)
{
    return number ? Row(*number) : Row();
}

Row authorizationRow(const Cells& cells, qint64 clientId, qint64 serviceId)
{
    // Call this after skipReason() has found nothing: `approved_hours` is dereferenced without a
    // test, which is valid because that check has already read it as a number. A `billing_rate`
    // that does not read as a number becomes null instead.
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
    // The first failing check names the reason, so a row lacking both `pa_number` and `member_id`
    // is reported for `pa_number`.
    if (cells[PaNumber].isEmpty()) return QStringLiteral("empty pa_number");
    if (cells[MemberId].isEmpty()) return QStringLiteral("empty member_id");
    if (cells[ServiceCode].isEmpty()) return QStringLiteral("empty service_code");
    if (!readDecimal(cells[ApprovedHours])) return QStringLiteral("approved_hours is not a number");
    return std::nullopt;
}

// The id of the one row of `table` whose `column` is `value`; nothing when there is none.
QCoro::Task<std::optional<qint64>> findId(QString table, QString column, QString value)
{
    const std::optional<Row> row = co_await supabase().from(table).select(QStringLiteral("id")).eq(column, value).maybeSingle();
    // No match is an ordinary result here, which lets the caller name the missing member id or
    // service code in its report.
    if (!row) co_return std::nullopt;
    co_return integerOf(*row, "id");
}

}  // namespace

AuthCSVUpdateScreen::AuthCSVUpdateScreen(QWidget* parent)
    : CsvRunScreen({QStringLiteral("CSV Authorization Update"),
                    QStringLiteral("WARNING: Use this tool only if you know what you are doing!"), kHelp},
                   parent)
{
    setObjectName(QStringLiteral("authCsvUpdateScreen"));
}

QCoro::Task<> AuthCSVUpdateScreen::_processRows(std::shared_ptr<const CsvTable> table)
{
    // Guards the members used after a suspension. The table needs no such guard, because the
    // shared pointer parameter keeps it alive for the whole run.
    QPointer self(this);
    std::array<qsizetype, ColumnCount> columns{};
    for (int column = 0; column < ColumnCount; ++column) columns[column] = table->headerColumn(kHeaders[column]);
    debugLog(QStringLiteral("paNumberIndex: %1").arg(columns[PaNumber]));
    debugLog(QStringLiteral("memberIdIndex: %1").arg(columns[MemberId]));
    // headerColumn() answers -1 for a name it does not find; going on with it would read cells
    // from an invalid position.
    if (std::find(columns.begin(), columns.end(), -1) != columns.end()) {
        _appendReport(QStringLiteral("CSV file missing required headers.\n"));
        co_return;
    }

    int inserted = 0;
    int failed = 0;
    // Row 0 is the header, so it is left out of the count and the loop starts at 1.
    const qsizetype dataRows = table->rowCount() - 1;
    for (qsizetype row = 1; row <= dataRows; ++row) {
        _showProgress(row, dataRows);
        // Counts the header as row 1: the first data row, index 1, is reported as row 2.
        const qsizetype rowNumber = row + 1;
        Cells cells;
        for (int column = 0; column < ColumnCount; ++column) cells[column] = table->text(row, columns[column]);
        if (const auto reason = skipReason(cells)) {
            _appendReport(skippedLine(rowNumber, *reason));
            // Skipped rows get a report line but enter neither count. Ten rows with two skipped
            // and one failed end as "Processed 10 rows: 7 inserted, 1 failed."
            continue;
        }
        // A typo in a date must not store an authorization without its period.
        if (const auto bad = invalidDateCell({cells[AuthStart], cells[AuthStop]})) {
            ++failed;
            _appendReport(invalidDateLine(rowNumber, *bad));
            continue;
        }

        const std::optional<qint64> clientId =
            co_await findId(kClients, kMemberId, cells[MemberId]);
        // Must come before the next use of a member such as _appendReport(), since the screen may
        // have been destroyed while the lookup was pending.
        if (!self) co_return;
        if (!clientId) {
            ++failed;
            _appendReport(QStringLiteral("Row %1 error: No client found with member_id %2\n").arg(rowNumber).arg(cells[MemberId]));
            continue;
        }
        const std::optional<qint64> serviceId =
            co_await findId(kServices, kServiceCode, cells[ServiceCode]);
        if (!self) co_return;
        if (!serviceId) {
            ++failed;
            _appendReport(QStringLiteral("Row %1 error: No service found with service_code %2\n").arg(rowNumber).arg(cells[ServiceCode]));
            continue;
        }

        const Row body = authorizationRow(cells, *clientId, *serviceId);
        co_await supabase().rawRequest("POST", kClientServices, body, preferHeader(""));
        if (!self) co_return;
        // Reached once the request has completed without throwing, so a row is not counted before
        // that.
        ++inserted;
    }
    _appendReport(QStringLiteral("Processed %1 rows: %2 inserted, %3 failed.\n").arg(dataRows).arg(inserted).arg(failed));
}

}  // namespace teq
