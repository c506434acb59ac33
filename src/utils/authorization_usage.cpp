/*
 * Reads sessions from the database and works out which of them each authorization uses up, in
 * hours or miles. Scopes are merged by usageSpanOf() into one span, fetchUsageSessions() reads its
 * rows, countedSessions() decodes them, and usagesIn() picks each scope's own. The span may bring
 * in sessions that a given scope does not count, so the bounds are tested again in usagesIn().
 * Query filters and those tests have to agree: a span narrower than its scopes would silently
 * lower the sums.
 */
#include "utils/authorization_usage.h"

#include "supabase/supabase_client.h"
#include "utils/constants.h"
#include "utils/formats.h"

namespace teq {

namespace {

// The moment as the database's timestamp columns hold it: its date and time of day, no zone.
qint64 wallMsecs(const QDateTime& moment)
{
    // Relabels the date and time as UTC without converting them, so 09:00 local compares as 09:00
    // whatever the zone or daylight saving.
    return QDateTime(moment.date(), moment.time(), Qt::UTC).toMSecsSinceEpoch();
}

std::optional<qint64> wallMsecs(const std::optional<QDateTime>& moment)
{
    return moment ? std::optional(wallMsecs(*moment)) : std::nullopt;
}

bool atOrAfter(const std::optional<qint64>& moment, qint64 bound)
{
    // A missing moment fails the test, here and in before(), as a null column fails a comparison
    // in the database.
    return moment && *moment >= bound;
}

bool before(const std::optional<qint64>& moment, qint64 bound)
{
    return moment && *moment < bound;
}

void addOnce(QList<qint64>& list, qint64 value)
{
    if (!list.contains(value)) list.append(value);
}

// The later of a bound so far and another.
void widenTo(std::optional<QDateTime>& bound, const QDateTime& moment)
{
    if (!bound || wallMsecs(moment) > wallMsecs(*bound)) bound = moment;
}

QList<supabase::FilterValue> filterValues(const QList<qint64>& ids)
{
    QList<supabase::FilterValue> values;
    for (qint64 id : ids) values << id;
    return values;
}

// A timestamp inside PostgREST logic text, quoted for its dots and colons.
QString quotedMoment(const QDateTime& moment)
{
    return QStringLiteral("\"%1\"").arg(toIsoText(moment));
}

}  // namespace

std::optional<QDateTime> authorizationDate(const Row& authorization, std::string_view key)
{
    const auto moment = dateTimeOf(authorization, key);
    if (moment && moment->isValid()) return moment;
    return std::nullopt;
}

QDateTime endOfLastDay(const QDateTime& authStop)
{
    // Whatever time of day the stop carries, a stop on the 15th gives the 16th at 00:00. Compare
    // against it with a strict less-than, since that midnight is already outside.
    return QDateTime(authStop.date().addDays(1), QTime(0, 0));
}

UsageScope usageScopeOf(qint64 clientId, const Row& authorization)
{
    return {clientId, integerOf(authorization, "service_id").value_or(0),
            authorizationDate(authorization, "auth_start"), authorizationDate(authorization, "auth_stop")};
}

bool isCurrentAuthorization(const Row& authorization, const QDateTime& now)
{
    const auto start = authorizationDate(authorization, "auth_start");
    const auto stop = authorizationDate(authorization, "auth_stop");
    return start && stop && *start <= now && now < endOfLastDay(*stop)
           && numberOf(authorization, "approved_hours").value_or(0) > 0;
}

AuthorizationPlan planOf(const Row& authorization, std::vector<DatedUsage> usages)
{
    // The client id is a placeholder: only the dates and the mileage test are taken from this
    // scope.
    const UsageScope scope = usageScopeOf(0, authorization);
    return {numberOf(authorization, "approved_hours").value_or(0), scope.authStart.value_or(QDateTime()),
            scope.authStop.value_or(QDateTime()), scope.isMileage(), std::move(usages)};
}

std::vector<CountedSession> countedSessions(const Row& rows)
{
    std::vector<CountedSession> sessions;
    if (!rows.is_array()) return sessions;
    sessions.reserve(rows.size());
    for (const Row& row : rows) {
        // Each row gets an entry even when columns are missing; usagesIn() decides what a gap
        // means.
        CountedSession& session = sessions.emplace_back();
        session.client = integerOf(row, "client");
        session.service = integerOf(row, "service");
        session.start = dateTimeOf(row, "start_ts");
        session.end = dateTimeOf(row, "end_ts");
        session.startWall = wallMsecs(session.start);
        session.endWall = wallMsecs(session.end);
        session.miles = numberOf(row, "miles_w_client").value_or(0);
    }
    return sessions;
}

std::vector<DatedUsage> usagesIn(const std::vector<CountedSession>& sessions, const UsageScope& scope)
{
    const std::optional<qint64> from = wallMsecs(scope.authStart);
    const std::optional<qint64> until =
        scope.authStop ? std::optional(wallMsecs(endOfLastDay(*scope.authStop))) : std::nullopt;
    std::vector<DatedUsage> usages;
    for (const CountedSession& session : sessions) {
        if (session.client != scope.clientId) continue;
        // A session without a start drops out when there is a lower bound, but passes when the
        // scope has none.
        if (from && !atOrAfter(session.startWall, *from)) continue;
        if (scope.isMileage()) {
            if (until && !before(session.startWall, *until)) continue;
            // With neither bound set, miles without a start are kept under an invalid date: they
            // count in the total but fall in no week or pace window of the forecast.
            usages.push_back({session.start ? session.start->date() : QDate(), session.miles});
        } else {
            if (session.service != scope.serviceId) continue;
            // Hours are bounded by the end of the session, miles by its start. With a stop on the
            // 15th, a session from 23:00 that day to 01:00 counts its miles but not its hours.
            if (until && !before(session.endWall, *until)) continue;
            if (session.start && session.end)
                usages.push_back({session.start->date(), hoursBetween(*session.start, *session.end)});
        }
    }
    return usages;
}

double usedIn(const std::vector<CountedSession>& sessions, const UsageScope& scope)
{
    double used = 0;
    for (const DatedUsage& usage : usagesIn(sessions, scope)) used += usage.amount;
    return used;
}

std::optional<UsageSpan> usageSpanOf(const std::vector<UsageScope>& scopes)
{
    if (scopes.empty()) return std::nullopt;
    UsageSpan span;
    // One open scope opens the whole span, wherever it stands in the list. These flags remember
    // that until the loop is over, because a later scope would otherwise set the bound again.
    bool everyService = false;
    bool boundedBelow = true;
    for (const UsageScope& scope : scopes) {
        addOnce(span.clients, scope.clientId);
        if (scope.isMileage())
            everyService = true;
        else
            addOnce(span.services, scope.serviceId);
        if (!scope.authStart) {
            boundedBelow = false;
        } else if (!span.startsFrom || wallMsecs(*scope.authStart) < wallMsecs(*span.startsFrom)) {
            // The earliest start wins here and the latest stop below, so the span covers the
            // widest period.
            span.startsFrom = scope.authStart;
        }
        if (!scope.authStop)
            span.boundedAbove = false;
        else
            widenTo(scope.isMileage() ? span.startsBefore : span.endsBefore, endOfLastDay(*scope.authStop));
    }
    // An empty list means no service filter in fetchUsageSessions(); leaving the hour scopes'
    // services in would lose miles driven under other services.
    if (everyService) span.services.clear();
    if (!boundedBelow) span.startsFrom.reset();
    if (!span.boundedAbove) {
        span.endsBefore.reset();
        span.startsBefore.reset();
    }
    return span;
}

QCoro::Task<Row> fetchUsageSessions(UsageSpan span, std::optional<StartDays> within)
{
    auto query = supabase()
                     .from(QStringLiteral("time_entries"))
                     .select(QStringLiteral("client, service, start_ts, end_ts, miles_w_client"))
                     .inFilter(QStringLiteral("client"), filterValues(span.clients));
    if (!span.services.isEmpty())
        query = std::move(query).inFilter(QStringLiteral("service"), filterValues(span.services));
    if (span.startsFrom) query = std::move(query).gte(QStringLiteral("start_ts"), toIsoText(*span.startsFrom));
    // With both kinds of scope a row needs to meet just one bound. Requiring both would drop a
    // session that starts before the last midnight and ends after it, whose miles still count.
    if (span.endsBefore && span.startsBefore)
        query = std::move(query).orFilter(QStringLiteral("end_ts.lt.%1,start_ts.lt.%2")
                                              .arg(quotedMoment(*span.endsBefore), quotedMoment(*span.startsBefore)));
    else if (span.endsBefore)
        query = std::move(query).lt(QStringLiteral("end_ts"), toIsoText(*span.endsBefore));
    else if (span.startsBefore)
        query = std::move(query).lt(QStringLiteral("start_ts"), toIsoText(*span.startsBefore));
    // Narrows by start on top of the span's bounds. Both days are included: a last day of the 15th
    // reads starts before the 16th at 00:00.
    if (within && within->first.isValid())
        query = std::move(query).gte(QStringLiteral("start_ts"), toIsoText(QDateTime(within->first, QTime(0, 0))));
    if (within && within->last.isValid())
        query =
            std::move(query).lt(QStringLiteral("start_ts"), toIsoText(QDateTime(within->last.addDays(1), QTime(0, 0))));
    co_return co_await query.execute();
}

QCoro::Task<double> fetchAuthorizationUsage(qint64 clientId, qint64 serviceId, std::optional<QDateTime> authStart,
                                            std::optional<QDateTime> authStop, std::optional<StartDays> within)
{
    const UsageScope scope{clientId, serviceId, authStart, authStop};
    // One scope is always enough for a span, so the optional can be dereferenced unchecked.
    const Row rows = co_await fetchUsageSessions(*usageSpanOf({scope}), within);
    co_return usedIn(countedSessions(rows), scope);
}

}  // namespace teq
