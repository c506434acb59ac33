/*
 * Turns an authorization's approved amount, period and dated usages into a forecast.
 * forecastAuthorization() sums the usages, derives a weekly pace from up to 28 recent days, and
 * then settles on one of three outcomes: already used up, running out by the stop date, or
 * something left at the end. The steps build on each other, since the pace needs paceDays and the
 * method text needs both. needsAttention() judges the finished result and calculates no pace of
 * its own.
 */
#include "utils/authorization_forecast.h"

#include "utils/authorization_usage.h"
#include "utils/formats.h"

#include <algorithm>
#include <cmath>

namespace teq {

namespace {

constexpr qint64 kMsecsPerDay = 86'400'000;
constexpr int kPaceDays = 28;
constexpr int kDaysPerWeek = 7;
// Below half a hundredth nothing shows in two decimals.
constexpr double kShown = 0.005;
constexpr int kLateWeekDays = 10;

QString daysText(qint64 days)
{
    return days == 1 ? QStringLiteral("1 day") : QString::number(days) + QStringLiteral(" days");
}

QString beforeTheEnd(const QDate& day, const QDate& stop)
{
    return formatYMMMd(day) + QStringLiteral(", ") + daysText(day.daysTo(stop)) + QStringLiteral(" before the end");
}

double usedBetween(const std::vector<DatedUsage>& usages, const QDate& from, const QDate& until)
{
    double sum = 0;
    for (const DatedUsage& usage : usages)
        if (usage.day >= from && usage.day <= until) sum += usage.amount;
    return sum;
}

// The day on which the usages, taken in day order, reached the approved amount.
QDate dayUsedUp(std::vector<DatedUsage> usages, double approved)
{
    // The usages come in any order, so they are sorted in this function's own copy, leaving the
    // plan's list as it was.
    std::stable_sort(usages.begin(), usages.end(),
                     [](const DatedUsage& a, const DatedUsage& b) { return a.day < b.day; });
    double sum = 0;
    for (const DatedUsage& usage : usages) {
        sum += usage.amount;
        // With 10 approved and uses of 4, 3 and 3, the third reaches 10 >= 9.995 and gives the
        // day; the tolerance absorbs rounding in the sum.
        if (sum >= approved - kShown) return usage.day;
    }
    return usages.empty() ? QDate() : usages.back().day;
}

std::vector<WeekUsage> weeksOf(const std::vector<DatedUsage>& usages, const QDate& start, const QDate& lastCounted)
{
    std::vector<WeekUsage> weeks;
    // usedBetween() includes both ends, so a week runs from its first day to six days later and
    // shares no day with the next. A start on the 1st with the 10th as last day counted gives
    // weeks from the 1st and the 8th, the second holding three days.
    for (QDate from = start; from <= lastCounted; from = from.addDays(kDaysPerWeek))
        weeks.push_back({from, usedBetween(usages, from, std::min(from.addDays(kDaysPerWeek - 1), lastCounted))});
    return weeks;
}

QString methodText(const AuthorizationForecast& forecast, const QDate& stop, bool miles)
{
    // This must stay the same window that forecastAuthorization() summed for recentPace, or the
    // text would name other days than the figure covers.
    const QDate until = std::min(forecast.today, stop);
    const QDate from = until.addDays(-(forecast.paceDays - 1));
    const QString window = forecast.paceDays == kPaceDays
                               ? QStringLiteral("the last 4 weeks")
                               : QStringLiteral("the ") + daysText(forecast.paceDays) + QStringLiteral(" so far");
    return QStringLiteral("Recent pace: %1, the average weekly use of %2 (%3 to %4), continued from today to the "
                          "stop date, %5.")
        .arg(paceText(forecast.recentPace, miles).trimmed(), window, formatYMMMd(from), formatYMMMd(until),
             formatYMMMd(stop));
}

}  // namespace

int countBusinessDays(const QDateTime& from, const QDateTime& to)
{
    QDateTime cursor(from.date(), QTime(0, 0));
    int count = 0;
    // The day of `from` counts whole, even late in the day, while a `to` at midnight leaves its
    // own day out: Friday 15:00 to Monday 00:00 gives 1.
    while (cursor < to) {
        if (cursor.date().dayOfWeek() <= Qt::Friday) ++count;
        cursor = cursor.addMSecs(kMsecsPerDay);
    }
    return count;
}

std::optional<double> weeksLeftAt(const QDateTime& now, const QDateTime& authStart, const QDateTime& authStop)
{
    const QDateTime stop = endOfLastDay(authStop);
    if (now <= authStart || now >= stop) return std::nullopt;
    // The division drops a part day. From noon on the 1st with a last day of the 15th there are
    // 14.5 days to midnight, which count as 14 and give 2.0 weeks.
    const qint64 wholeDays = now.msecsTo(stop) / kMsecsPerDay;
    // Also keeps the result above zero, as forecastAuthorization() divides by it.
    if (wholeDays <= 0) return std::nullopt;
    return double(wholeDays) / kDaysPerWeek;
}

QString amountText(double amount, bool miles)
{
    return QString::number(amount, 'f', 2) + (miles ? QStringLiteral(" miles") : QStringLiteral(" hrs"));
}

QString paceText(double perWeek, bool miles)
{
    return QString::number(perWeek, 'f', 2) + (miles ? QStringLiteral(" miles/week") : QStringLiteral(" hrs/week"));
}

AuthorizationForecast forecastAuthorization(const AuthorizationPlan& plan, const QDateTime& now)
{
    AuthorizationForecast forecast;
    const QDate start = plan.authStart.date();
    const QDate stop = plan.authStop.date();
    const double approved = plan.approved;
    forecast.today = now.date();
    for (const DatedUsage& usage : plan.usages) forecast.used += usage.amount;
    forecast.left = approved - forecast.used;
    if (const auto weeks = weeksLeftAt(now, plan.authStart, plan.authStop))
        forecast.paceToUseRest = forecast.left / *weeks;
    const QDateTime end = endOfLastDay(plan.authStop);
    forecast.weekDaysLeft = now < end ? countBusinessDays(now, end) : 0;
    // A period whose stop lies before its start does not count as started. The return below then
    // leaves pace, weeks and texts at their defaults, with the used and left amounts already
    // filled.
    forecast.started = now >= plan.authStart && start <= stop;
    if (!forecast.started) return forecast;

    // Today counts as spent: its sessions are in the pace, the forecast continues from tomorrow.
    const QDate lastCounted = std::min(forecast.today, stop);
    // Both ends count, hence the 1 added: a start on the 1st gives 10 days on the 10th, and the
    // first day gives 1 rather than a zero divisor. After the stop date the window ends there
    // instead of today.
    forecast.paceDays = int(std::min<qint64>(kPaceDays, start.daysTo(lastCounted) + 1));
    // 14 hours in a 10-day window make 1.4 a day and 9.8 a week.
    forecast.recentPace = usedBetween(plan.usages, lastCounted.addDays(-(forecast.paceDays - 1)), lastCounted)
                          / forecast.paceDays * kDaysPerWeek;
    forecast.weeks = weeksOf(plan.usages, start, lastCounted);
    forecast.method = methodText(forecast, stop, plan.miles);

    const double daily = forecast.recentPace / kDaysPerWeek;
    // Zero from the stop date on, so that nothing more is forecast and what is left now is what
    // stays unused.
    const qint64 daysAfterToday = std::max<qint64>(0, forecast.today.daysTo(stop));
    if (forecast.left <= kShown) {
        forecast.runsOutOn = dayUsedUp(plan.usages, approved);
        // An excess too small to show is not called over: with 40 approved, 40.004 used counts as
        // used up, 40.01 as over.
        if (-forecast.left >= kShown)
            forecast.summary = QStringLiteral("Already ") + amountText(-forecast.left, plan.miles)
                               + QStringLiteral(" over the approved amount");
        else if (forecast.runsOutEarly(stop))
            forecast.summary = QStringLiteral("Used it all by ") + beforeTheEnd(*forecast.runsOutOn, stop);
        else
            forecast.summary = QStringLiteral("Used it all");
        return forecast;
    }
    // Here left is above zero, so passing this test means daily is too and the division is sound.
    // At 2 a day with 10 left and 8 days to go, 16 exceeds 10 and the amount runs out 5 days from
    // today.
    if (daily * double(daysAfterToday) > forecast.left) {
        // Less a hair, so that a whole number of days does not round up to one more.
        forecast.runsOutOn = forecast.today.addDays(qint64(std::ceil(forecast.left / daily - 1e-9)));
        // Rounding up can put the day on the stop date itself, which is not early and reads as on
        // pace.
        forecast.summary = forecast.runsOutEarly(stop)
                               ? QStringLiteral("On pace to use it all by ") + beforeTheEnd(*forecast.runsOutOn, stop)
                               : QStringLiteral("On pace");
        return forecast;
    }
    // At 2 a day with 4 days to go, 9.5 left gives 1.5 unused, under a day's use and so on pace;
    // 10 left gives 2 and is reported.
    forecast.unusedAtEnd = forecast.left - daily * double(daysAfterToday);
    // Less than a day's use at the recent pace is as close as a forecast by the day can be.
    forecast.summary = forecast.unusedAtEnd < std::max(kShown, daily)
                           ? QStringLiteral("On pace")
                           : QStringLiteral("On pace to leave ") + amountText(forecast.unusedAtEnd, plan.miles)
                                 + QStringLiteral(" unused");
    return forecast;
}

bool needsAttention(const AuthorizationPlan& plan, const AuthorizationForecast& forecast)
{
    if (plan.approved <= 0 || !forecast.started) return false;
    // With 40 approved, more than 8 unused qualifies at any time, and more than 4 once ten or
    // fewer weekdays remain. unusedAtEnd stays 0 when the amount runs out.
    return forecast.runsOutEarly(plan.authStop.date()) || forecast.unusedAtEnd > plan.approved / 5
           || (forecast.weekDaysLeft <= kLateWeekDays && forecast.unusedAtEnd > plan.approved / 10);
}

}  // namespace teq
