/*
 * Updates approved hours and authorization dates in bulk from a CSV file, and offers two title bar
 * buttons to related CSV tools. _processRows checks the headers, turns each row into either a
 * write or a reported reason, and passes the finished batch to _writeUpdates.
 */
#include "pages/csv_update_screen.h"

#include "myWidgets/icons.h"
#include "myWidgets/navigator.h"
#include "pages/auth_csv_update_screen.h"
#include "pages/csv_update_billing_rate_screen.h"
#include "supabase/supabase_client.h"
#include "utils/app_stores.h"
#include "utils/constants.h"
#include "utils/csv_reader.h"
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

// Positions in kHeaders and, through the column list built from it, in the cells of a row. The
// enum and the array must keep the same order, or values would land in the wrong column.
enum Column { PaNumber, ApprovedHours, AuthStart, AuthStop, ColumnCount };
constexpr std::array<const char16_t*, ColumnCount> kHeaders = {u"pa_number", u"approved_hours", u"auth_start",
                                                               u"auth_stop"};

// For the help text's row 67890,20,,2023-06-30 this gives 20 hours, no start date and the stop
// date. Both dates are part of the change even when empty, so an empty cell clears the stored
// date.
Row changesOf(double approvedHours, const QString& start, const QString& stop)
{
    return Row{
        {"approved_hours", approvedHours}, {"auth_start", isoDateOrNone(start)}, {"auth_stop", isoDateOrNone(stop)}};
}

// The screen is made inside the click handler, so each click pushes a new one. The handler keeps
// its own copy of makeScreen, since the reference would not outlive this call.
void addTitleButton(ScreenScaffold* screen, IconName icon, const QString& toolTip, const QString& objectName,
                    const std::function<QWidget*()>& makeScreen)
{
    QToolButton* button = screen->addAction(teqIcon(icon), toolTip, objectName);
    button->setIconSize(QSize(35, 35));
    QObject::connect(button, &QToolButton::clicked, screen, [makeScreen] { navigator().push(makeScreen()); });
}

}  // namespace

CSVUpdateScreen::CSVUpdateScreen(QWidget* parent)
    : CsvRunScreen({QStringLiteral("CSV Update"), kWarning, kHelp}, parent)
{
    setObjectName(QStringLiteral("csvUpdateScreen"));
    addTitleButton(this, IconName::Input, QStringLiteral("CSV Billing Rate Update"),
                   QStringLiteral("billingRateUpdateButton"), [] { return new CSVUpdateBillingRateScreen; });
    addTitleButton(this, IconName::Signpost, QStringLiteral("CSV Authorization Update"),
                   QStringLiteral("authorizationImportButton"), [] { return new AuthCSVUpdateScreen; });
    _addReportMenu();
}

QCoro::Task<> CSVUpdateScreen::_processRows(std::shared_ptr<const CsvTable> table)
{
    QList<qsizetype> columns;
    for (const char16_t* header : kHeaders) columns << table->headerColumn(header);
    // A header that is not found shows up as -1. All four headers are required, although the date
    // cells beneath them may be empty.
    if (columns.contains(-1)) {
        _appendReport(QStringLiteral("CSV file missing required headers.\n"));
        co_return;
    }

    const qsizetype dataRows = _dataRowCount(*table);
    // Each data row has its own slot, one index lower than in the table because table row 0 is the
    // header.
    std::vector<CsvRow> rows(static_cast<size_t>(dataRows));
    for (qsizetype row = 1; row <= dataRows; ++row) {
        CsvRow& outcome = rows[size_t(row - 1)];
        const std::optional<QStringList> cells = _cellsOf(*table, row, columns, outcome);
        if (!cells) continue;
        const QString& paNumber = (*cells)[PaNumber];
        outcome.key = paNumber;
        const std::optional<double> approvedHours = readDecimal((*cells)[ApprovedHours]);
        // The first reason that applies is the one reported: a row with both an empty pa_number
        // and unreadable hours is listed for its pa_number.
        if (paNumber.isEmpty()) {
            outcome.kind = CsvRow::Kind::Skipped;
            outcome.line = skippedLine(outcome.number, QStringLiteral("empty pa_number"));
        } else if (!approvedHours) {
            outcome.kind = CsvRow::Kind::Skipped;
            outcome.line = skippedLine(outcome.number, QStringLiteral("approved_hours is not a number"));
        } else if (const auto bad = invalidDateCell({(*cells)[AuthStart], (*cells)[AuthStop]})) {
            // An empty date clears the stored one on purpose; a typo must not.
            outcome.kind = CsvRow::Kind::Failed;
            outcome.line = invalidDateLine(outcome.number, *bad);
        } else {
            outcome.write = changesOf(*approvedHours, (*cells)[AuthStart], (*cells)[AuthStop]);
        }
    }
    co_await _writeUpdates(
        std::move(rows), QStringLiteral("client_services"),
        {QStringLiteral("approved_hours"), QStringLiteral("auth_start"), QStringLiteral("auth_stop")});
}

}  // namespace teq
