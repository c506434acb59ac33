/*
 * Turns the data rows of a CSV file into changes of billing_rate, keyed by pa_number. _processRows
 * finds the two columns, gives each readable row either a write or a line saying why it was
 * skipped, and hands the batch to _writeUpdates only after the last row has been checked.
 */
#include "pages/csv_update_billing_rate_screen.h"

#include "supabase/supabase_client.h"
#include "utils/constants.h"
#include "utils/csv_reader.h"
#include "utils/rows.h"

#include <QPointer>

namespace teq {

namespace {

const QString kHelp = QStringLiteral(
    "UPDATE BILLING RATE\nThis tool updates the billing_rate in client_services in bulk using a CSV file.\n\nThe CSV "
    "should have the following headers: pa_number, billing_rate.\nExample:\n\npa_number,billing_rate\n12345,75.0\n"
    "67890,85.0\n");

// Holds only the column to change; pa_number travels separately as the key of the CsvRow.
Row billingRateRow(double billingRate)
{
    return Row{{"billing_rate", billingRate}};
}

}  // namespace

CSVUpdateBillingRateScreen::CSVUpdateBillingRateScreen(QWidget* parent)
    : CsvRunScreen({QStringLiteral("CSV Billing Rate Update"), QString(), kHelp}, parent)
{
    setObjectName(QStringLiteral("csvUpdateBillingRateScreen"));
    _addReportMenu();
}

QCoro::Task<> CSVUpdateBillingRateScreen::_processRows(std::shared_ptr<const CsvTable> table)
{
    const qsizetype paNumberColumn = table->headerColumn(u"pa_number");
    const qsizetype billingRateColumn = table->headerColumn(u"billing_rate");
    // One missing header ends the run before any row is read or written.
    if (paNumberColumn < 0 || billingRateColumn < 0) {
        _appendReport(QStringLiteral("CSV file missing required headers (pa_number and/or billing_rate).\n"));
        co_return;
    }

    const qsizetype dataRows = _dataRowCount(*table);
    // One slot for each data row. Table row 0 is the header, so table row 1 fills rows[0].
    std::vector<CsvRow> rows(static_cast<size_t>(dataRows));
    for (qsizetype row = 1; row <= dataRows; ++row) {
        CsvRow& outcome = rows[size_t(row - 1)];
        const std::optional<QStringList> cells = _cellsOf(*table, row, {paNumberColumn, billingRateColumn}, outcome);
        if (!cells) continue;
        // pa_number is always taken as written: read as a number, 00123 would name another authorization.
        const QString& paNumber = (*cells)[0];
        outcome.key = paNumber;
        // The help text's row 12345,75.0 gives the key 12345 and the rate 75. An unreadable rate
        // skips its own row and the loop goes on.
        const std::optional<double> billingRate = readDecimal((*cells)[1]);
        if (paNumber.isEmpty()) {
            outcome.kind = CsvRow::Kind::Skipped;
            outcome.line = skippedLine(outcome.number, QStringLiteral("empty pa_number"));
        } else if (!billingRate) {
            outcome.kind = CsvRow::Kind::Skipped;
            outcome.line = skippedLine(outcome.number, QStringLiteral("billing_rate is not a number"));
        } else {
            outcome.write = billingRateRow(*billingRate);
        }
    }
    // Rates are read and changed through authorization_rates: client_services does not show them.
    co_await _writeUpdates(std::move(rows), QStringLiteral("authorization_rates"), {QStringLiteral("billing_rate")});
}

}  // namespace teq
