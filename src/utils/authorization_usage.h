#pragma once
// How much of an authorization its client has used: the hours of the authorization's service, or
// for the mileage service the miles of every service, within its period. The sums are taken on
// the client from rows read once for many authorizations, so each authorization must select
// exactly the sessions a read with its own filters would have answered.

#include "utils/authorization_forecast.h"
#include "utils/rows.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <optional>
#include <qcoro/qcorotask.h>
#include <string_view>
#include <vector>

namespace teq {

// The service measured in miles instead of hours.
inline constexpr qint64 kMileageServiceId = 12;

// auth_start or auth_stop of an authorization row: none when null or unreadable.
std::optional<QDateTime> authorizationDate(const Row& authorization, std::string_view key);

// The first moment after an authorization's last day: its sessions count until that midnight.
QDateTime endOfLastDay(const QDateTime& authStop);

// What one authorization counts.
struct UsageScope {
    qint64 clientId = 0;
    qint64 serviceId = 0;
    std::optional<QDateTime> authStart;  // none: no lower bound
    std::optional<QDateTime> authStop;  // its last day; none: no upper bound

    bool isMileage() const { return serviceId == kMileageServiceId; }
};

// What an authorization row of client_services (service_id, approved_hours, auth_start,
// auth_stop) counts for its client.
UsageScope usageScopeOf(qint64 clientId, const Row& authorization);
// An authorization is current from its start until its last day is over, with an amount approved.
bool isCurrentAuthorization(const Row& authorization, const QDateTime& now);
// The forecast's input for a current authorization and the usages it counts.
AuthorizationPlan planOf(const Row& authorization, std::vector<DatedUsage> usages);

// A session as the sums read it, from a time_entries row with client, service, start_ts, end_ts
// and miles_w_client. Times are kept twice: as read (local, for the hours between them) and as
// the wall-clock milliseconds the database compares, since its columns carry no time zone.
struct CountedSession {
    std::optional<qint64> client;
    std::optional<qint64> service;
    std::optional<QDateTime> start;
    std::optional<QDateTime> end;
    std::optional<qint64> startWall;
    std::optional<qint64> endWall;
    double miles = 0;
};

std::vector<CountedSession> countedSessions(const Row& rows);

// Hours: the scope's client and service, start at or after authStart, end before the end of the
// last day, whole minutes of each session with both times. Miles: the scope's client, any
// service, start within the same bounds, miles_w_client (none counts 0).
double usedIn(const std::vector<CountedSession>& sessions, const UsageScope& scope);
// The same sessions' amounts, each on the day it started.
std::vector<DatedUsage> usagesIn(const std::vector<CountedSession>& sessions, const UsageScope& scope);

// The bounds of one read that holds every session the scopes count: their clients, their
// services (empty when a mileage scope needs them all), start_ts at or after `startsFrom` (none:
// a scope has no lower bound) and, unless a scope has no stop, end_ts before `endsBefore` (for
// the hours) or start_ts before `startsBefore` (for the miles), whichever kinds of scope there are.
struct UsageSpan {
    QList<qint64> clients;
    QList<qint64> services;
    std::optional<QDateTime> startsFrom;
    bool boundedAbove = true;
    std::optional<QDateTime> endsBefore;
    std::optional<QDateTime> startsBefore;
};

// Nothing to read for no scopes.
std::optional<UsageSpan> usageSpanOf(const std::vector<UsageScope>& scopes);

// Days whose sessions alone are counted (by the day a session starts), for a report of a period;
// an invalid date leaves that side open.
struct StartDays {
    QDate first;
    QDate last;
};

// The time_entries rows of the span (client, service, start_ts, end_ts, miles_w_client), only
// those starting `within` those days when given.
QCoro::Task<Row> fetchUsageSessions(UsageSpan span, std::optional<StartDays> within = {});

// One authorization's usage read on its own: miles for the mileage service, hours for any other.
QCoro::Task<double> fetchAuthorizationUsage(qint64 clientId, qint64 serviceId, std::optional<QDateTime> authStart,
                                            std::optional<QDateTime> authStop, std::optional<StartDays> within = {});

}  // namespace teq
