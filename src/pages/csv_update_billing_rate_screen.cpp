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
const QString kClientServices = QStringLiteral("client_services");

Row billingRateRow(double billingRate)
{
    return Row{{"billing_rate", billingRate}};
}

}  // namespace

CSVUpdateBillingRateScreen::CSVUpdateBillingRateScreen(QWidget* parent)
    : CsvRunScreen({QStringLiteral("CSV Billing Rate Update"), QString(), kHelp}, parent)
{
    setObjectName(QStringLiteral("csvUpdateBillingRateScreen"));
}

QCoro::Task<> CSVUpdateBillingRateScreen::_processRows(std::shared_ptr<const CsvTable> table)
{
    QPointer self(this);
    const qsizetype paNumberColumn = table->headerColumn(u"pa_number");
    const qsizetype billingRateColumn = table->headerColumn(u"billing_rate");
    if (paNumberColumn < 0 || billingRateColumn < 0) {
        _appendReport(QStringLiteral("CSV file missing required headers (pa_number and/or billing_rate).\n"));
        co_return;
    }

    int updated = 0;
    int failed = 0;
    const qsizetype dataRows = table->rowCount() - 1;
    for (qsizetype row = 1; row <= dataRows; ++row) {
        _showProgress(row, dataRows);
        const qsizetype rowNumber = row + 1;
        // pa_number is always taken as written: read as a number, 00123 would name another authorization.
        const QString paNumber = table->text(row, paNumberColumn);
        const std::optional<double> billingRate = readDecimal(table->text(row, billingRateColumn));
        if (paNumber.isEmpty()) {
            _appendReport(skippedLine(rowNumber, QStringLiteral("empty pa_number")));
            continue;
        }
        if (!billingRate) {
            _appendReport(skippedLine(rowNumber, QStringLiteral("billing_rate is not a number")));
            continue;
        }

        const Row changes = billingRateRow(*billingRate);
        const supabase::QueryList filter = pickByPaNumber(paNumber);
        const supabase::RestResponse answer =
            co_await supabase().rawRequest("PATCH", kClientServices, changes, preferHeader(",return=representation"), filter);
        if (!self) co_return;
        if (answer.body.empty()) {
            ++failed;
            _appendReport(noRowsUpdatedLine(rowNumber, paNumber));
        } else {
            ++updated;
        }
    }
    _appendReport(QStringLiteral("Processed %1 rows: %2 updated, %3 failed.\n").arg(dataRows).arg(updated).arg(failed));
}

}  // namespace teq
