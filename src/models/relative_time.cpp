/*
 * Chooses the wording by a ladder of rising limits: each test relies on the ones above it having
 * failed, so their order matters.
 */
#include "models/relative_time.h"

#include <cmath>

namespace teq {

namespace {

QString rounded(double value, const char* unit)
{
    // std::round rounds halves away from zero.
    return QString::number(static_cast<long long>(std::round(value))) + QLatin1String(unit);
}

}  // namespace

QString relativeTime(const QDateTime& then, const QDateTime& now)
{
    const double seconds = then.msecsTo(now) / 1000.0;
    const double minutes = seconds / 60;
    const double hours = minutes / 60;
    const double days = hours / 24;

    // Negative differences, from a `then` later than `now`, end here too.
    if (seconds < 45) return QStringLiteral("now");
    if (seconds < 90) return QStringLiteral("1m");
    if (minutes < 45) return rounded(minutes, "m");
    if (minutes < 90) return QStringLiteral("~1h");
    if (hours < 24) return rounded(hours, "h");
    if (hours < 48) return QStringLiteral("~1d");
    if (days < 30) return rounded(days, "d");
    if (days < 60) return QStringLiteral("~1mo");
    // A month counts as 30 days: 75 days give 2.5 and so "3mo", while 364 days give "12mo".
    if (days < 365) return rounded(days / 30, "mo");
    if (days / 365 < 2) return QStringLiteral("~1y");
    return rounded(days / 365, "y");
}

}  // namespace teq
