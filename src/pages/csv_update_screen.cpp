#include "pages/csv_update_screen.h"

#include "myWidgets/icons.h"
#include "myWidgets/navigator.h"
#include "pages/auth_csv_update_screen.h"
#include "pages/csv_update_billing_rate_screen.h"
#include "supabase/supabase_client.h"
#include "utils/constants.h"
#include "utils/csv_reader.h"
#include "utils/my_app.h"
#include "utils/rows.h"

#include <QPointer>
#include <QToolButton>
#include <algorithm>
#include <array>
#include <functional>

namespace teq {

namespace {

const QString kWarning =
    QStringLiteral("DO NOT USE THIS TOOL UNLESS YOU KNOW WHAT YOU ARE DOING!\n (A.K.A. Your name is Tavrin)");
const QString kHelp = QStringLiteral(
    "This tool allows you to update client services in bulk using a CSV file. The CSV should have the following "
    "headers: pa_number, approved_hours, auth_start, auth_stop.\nExample:\n \npa_number,approved_hours,auth_start,"
    "auth_stop\n12345,40,2023-01-01,2023-12-31\n67890,20,,2023-06-30\nNote: auth_start and auth_stop are optional "
    "and should be in YYYY-MM-DD format.(litlerally include the '-')");
const QString kClientServices = QStringLiteral("client_services");

enum Column { PaNumber, ApprovedHours, AuthStart, AuthStop, ColumnCount };
constexpr std::array<const char16_t*, ColumnCount> kHeaders = {u"pa_number", u"approved_hours", u"auth_start", u"auth_stop"};

Row changesOf(double approvedHours, const QString& start, const QString& stop)
{
    return Row{{"approved_hours", approvedHours}, {"auth_start", isoDateOrNone(start)}, {"auth_stop", isoDateOrNone(stop)}};
}

void addTitleButton(ScreenScaffold* screen, IconName icon, const QString& toolTip, const QString& objectName,
                    const std::function<QWidget*()>& makeScreen)
{
    QToolButton* button = screen->addAction(teqIcon(icon), toolTip, objectName);
    button->setIconSize(QSize(35, 35));
    QObject::connect(button, &QToolButton::clicked, screen, [makeScreen] { navigator().push(makeScreen()); });
}

}  // namespace

CSVUpdateScreen::CSVUpdateScreen(QWidget* parent) : CsvRunScreen({QStringLiteral("CSV Update"), kWarning, kHelp}, parent)
{
    setObjectName(QStringLiteral("csvUpdateScreen"));
    addTitleButton(this, IconName::Input, QStringLiteral("CSV Billing Rate Update"),
                   QStringLiteral("billingRateUpdateButton"), [] { return new CSVUpdateBillingRateScreen; });
    addTitleButton(this, IconName::Signpost, QStringLiteral("CSV Authorization Update"),
                   QStringLiteral("authorizationImportButton"), [] { return new AuthCSVUpdateScreen; });
}

QCoro::Task<> CSVUpdateScreen::_processRows(std::shared_ptr<const CsvTable> table)
{
    QPointer self(this);
    std::array<qsizetype, ColumnCount> columns{};
    for (int column = 0; column < ColumnCount; ++column) columns[column] = table->headerColumn(kHeaders[column]);
    if (std::find(columns.begin(), columns.end(), -1) != columns.end()) {
        _appendReport(QStringLiteral("CSV file missing required headers.\n"));
        co_return;
    }

    int updated = 0;
    int failed = 0;
    const qsizetype dataRows = table->rowCount() - 1;
    for (qsizetype row = 1; row <= dataRows; ++row) {
        _showProgress(row, dataRows);
        const qsizetype rowNumber = row + 1;
        const QString paNumber = table->text(row, columns[PaNumber]);
        const QString hours = table->text(row, columns[ApprovedHours]);
        const QString start = table->text(row, columns[AuthStart]);
        const QString stop = table->text(row, columns[AuthStop]);
        if (paNumber.isEmpty()) {
            _appendReport(skippedLine(rowNumber, QStringLiteral("empty pa_number")));
            continue;
        }
        const std::optional<double> approvedHours = readDecimal(hours);
        if (!approvedHours) {
            _appendReport(skippedLine(rowNumber, QStringLiteral("approved_hours is not a number")));
            continue;
        }
        // An empty date clears the stored one on purpose; a typo must not.
        if (const auto bad = invalidDateCell({start, stop})) {
            ++failed;
            _appendReport(invalidDateLine(rowNumber, *bad));
            continue;
        }

        const Row changes = changesOf(*approvedHours, start, stop);
        const supabase::QueryList filter = pickByPaNumber(paNumber);
        std::optional<QString> refusal;
        Row written;
        try {
            const supabase::RestResponse answer =
                co_await supabase().rawRequest("PATCH", kClientServices, changes, preferHeader(",return=representation"), filter);
            written = answer.body;
        } catch (const supabase::PostgrestException& error) {
            refusal = errorText(error);
        }
        if (!self) co_return;
        if (refusal) {
            ++failed;
            _appendReport(QStringLiteral("Row %1 error: %2\n").arg(rowNumber).arg(*refusal));
        } else if (written.empty()) {
            ++failed;
            _appendReport(noRowsUpdatedLine(rowNumber, paNumber));
        } else {
            ++updated;
        }
    }
    _appendReport(QStringLiteral("Processed %1 rows: %2 updated, %3 failed.\n").arg(dataRows).arg(updated).arg(failed));
}

}  // namespace teq
