#pragma once
// Where an authorization is heading: from its approved amount, its period and what was used day
// by day, the recent weekly pace and what continuing it means by the stop date. The tiles, the
// service entry form and the dashboard's attention list all read their figures from here.

#include "utils/clock.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

namespace teq {

// Weekdays (Monday to Friday) from the midnight that starts `from`'s day, stepping by exactly
// 24 hours, while the step is before `to`.
int countBusinessDays(const QDateTime& from, const QDateTime& to);

// Whole weeks (as a real) from `now` to the end of the last day, while a pace can be given: after
// the start and with at least one whole day left.
std::optional<double> weeksLeftAt(const QDateTime& now, const QDateTime& authStart, const QDateTime& authStop);

// "12.50 hrs" or "12.50 miles".
QString amountText(double amount, bool miles);
// " hrs/week" or " miles/week" after the figure with two decimals.
QString paceText(double perWeek, bool miles);

// What one session used of an authorization, on the day it started.
struct DatedUsage {
    QDate day;
    double amount = 0;
};

struct AuthorizationPlan {
    double approved = 0;
    QDateTime authStart;  // the first moment of the period
    QDateTime authStop;  // its last day
    bool miles = false;
    std::vector<DatedUsage> usages;  // only those the authorization counts
};

// Usage of one week of the period, counted from its first day.
struct WeekUsage {
    QDate from;
    double amount = 0;
};

struct AuthorizationForecast {
    bool started = false;  // the period has begun
    double used = 0;
    double left = 0;  // approved - used; negative when over
    std::optional<double> paceToUseRest;  // per week, to use exactly the rest by the stop date
    double recentPace = 0;  // per week, over the last paceDays days
    int paceDays = 0;  // 28, or the days of the period so far when fewer
    QDate today;
    std::vector<WeekUsage> weeks;  // from the start up to today
    std::optional<QDate> runsOutOn;  // the day the approved amount is (or will be) used up
    double unusedAtEnd = 0;  // forecast amount left on the stop date
    int weekDaysLeft = 0;
    QString summary;  // the one line: "On pace", ...
    QString method;  // how the forecast was made

    bool runsOutEarly(const QDate& stop) const { return runsOutOn && *runsOutOn < stop; }
};

AuthorizationForecast forecastAuthorization(const AuthorizationPlan& plan, const QDateTime& now = Clock::now());

// Forecast to run out before the stop date, to leave more than a fifth unused, or ending within
// ten weekdays with more than a tenth unused.
bool needsAttention(const AuthorizationPlan& plan, const AuthorizationForecast& forecast);

}  // namespace teq
