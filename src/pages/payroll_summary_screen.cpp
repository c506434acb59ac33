/*
 * Shows hour totals per employee for a date range, with a row of sums, to users of a sufficient
 * badge level. The range is restored from a settings file at construction and saved again when
 * another one is picked; both paths then start _load. That coroutine checks the level before it
 * asks for the totals, and ends in either the rows or a message. A serial number makes sure that
 * only the latest load reaches the screen.
 */
#include "pages/payroll_summary_screen.h"

#include "pages/employee_hour_totals_screen.h"
#include "utils/async.h"
#include "utils/badge_level.h"
#include "utils/constants.h"
#include "utils/formats.h"
#include "utils/settings.h"

#include <QPointer>
#include <QSettings>

namespace teq {

namespace {

constexpr int kPayrollLevel = 3;
const QString kStartKey = QStringLiteral("payrollSummary/start");
const QString kEndKey = QStringLiteral("payrollSummary/end");

// Both dates must parse and be in order; otherwise the whole fallback is used, never a mix of the
// two. Missing keys give empty text, which parses to an invalid date and so also leads to the
// fallback.
DateRange rememberedRange(const DateRange& fallback)
{
    const QSettings settings(reportsStateFilePath(), QSettings::IniFormat);
    const QDate start = QDate::fromString(settings.value(kStartKey).toString(), Qt::ISODate);
    const QDate end = QDate::fromString(settings.value(kEndKey).toString(), Qt::ISODate);
    return start.isValid() && end.isValid() && start <= end ? DateRange{start, end} : fallback;
}

void rememberRange(const DateRange& range)
{
    QSettings settings(reportsStateFilePath(), QSettings::IniFormat);
    settings.setValue(kStartKey, formatIsoDate(range.start));
    settings.setValue(kEndKey, formatIsoDate(range.end));
}

}  // namespace

PayrollSummaryScreen::PayrollSummaryScreen(DateRange fallback, QWidget* parent)
    : SummaryScreen(QStringLiteral("Payroll Summary"), QStringLiteral("Range"), EmployeeHourTotalsScreen::columns(),
                    parent)
{
    setObjectName(QStringLiteral("payrollSummaryScreen"));
    // The range must be set before _load starts, because _load reads it through range().
    setRange(rememberedRange(fallback));
    showSpinner();
    launch(_load(), QStringLiteral("Loading the payroll summary"));
}

// The zeros fix the number type of each field: hours and money add up as doubles, counts as
// integers. A missing value adds nothing, so hours of 7.5, none and 8 give 15.5.
Row PayrollSummaryScreen::_sumOf(const std::vector<Row>& rows)
{
    Row sum{{"employee_id", nullptr}, {"full_name", "Total"}, {"total_hours", 0.0},      {"session_count", 0},
            {"office_count", 0},      {"drive_time", 0.0},    {"money_spent_total", 0.0}};
    for (const Row& row : rows) {
        for (const char* key : {"total_hours", "drive_time", "money_spent_total"})
            sum[key] = sum[key].get<double>() + numberOf(row, key).value_or(0);
        for (const char* key : {"session_count", "office_count"})
            sum[key] = sum[key].get<qint64>() + qint64(numberOf(row, key).value_or(0));
    }
    return sum;
}

void PayrollSummaryScreen::rangePicked()
{
    rememberRange(range());
    launch(_load(), QStringLiteral("Loading the payroll summary"));
}

QCoro::Task<> PayrollSummaryScreen::_load()
{
    QPointer self(this);
    // A second pick raises _loadSerial, so an older load finds its own number outdated after an
    // await and stops without drawing.
    const quint64 serial = ++_loadSerial;
    const DateRange shown = range();
    showSpinner();
    try {
        const int level = co_await fetchSignedInBadgeLevel();
        if (!self || serial != _loadSerial) co_return;
        if (level < kPayrollLevel) {
            showMessage(QStringLiteral("The payroll summary is open from level %1.").arg(kPayrollLevel));
            co_return;
        }
        // Both days count in full: 1 to 7 March runs from 1 March 00:00:00 to 7 March 23:59:59.
        std::vector<Row> rows = co_await EmployeeHourTotalsScreen::_fetchTotals(
            QDateTime(shown.start, QTime(0, 0)), QDateTime(shown.end, QTime(23, 59, 59)));
        if (!self || serial != _loadSerial) co_return;
        if (rows.empty()) {
            showMessage(QStringLiteral("No data found for selected date range"));
            co_return;
        }
        // The sum has to be taken before the rows are moved away.
        Row sum = _sumOf(rows);
        showRows(std::move(rows), {std::move(sum)});
    } catch (const std::exception& error) {
        // An outdated load's error is dropped as well, so it cannot cover newer results.
        if (!self || serial != _loadSerial) co_return;
        showMessage(QStringLiteral("Error: ") + errorText(error));
    }
}

}  // namespace teq
