#include "utils/authorization_usage.h"

#include "supabase/supabase_client.h"
#include "utils/constants.h"
#include "utils/formats.h"
#include "utils/rows.h"

namespace teq {

using supabase::QueryBuilder;
using supabase::Row;

namespace {

QueryBuilder startedWithin(QueryBuilder query, const std::optional<StartDays>& within)
{
    if (within && within->first.isValid())
        query = std::move(query).gte(QStringLiteral("start_ts"), toIsoText(QDateTime(within->first, QTime(0, 0))));
    if (within && within->last.isValid())
        query = std::move(query).lt(QStringLiteral("start_ts"),
                                    toIsoText(QDateTime(within->last.addDays(1), QTime(0, 0))));
    return query;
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
    return QDateTime(authStop.date().addDays(1), QTime(0, 0));
}

QCoro::Task<double> fetchHoursUsed(qint64 clientId, qint64 serviceId, std::optional<QDateTime> authStart,
                                   std::optional<QDateTime> authStop, std::optional<StartDays> within)
{
    auto query = supabase()
                     .from(QStringLiteral("time_entries"))
                     .select(QStringLiteral("start_ts, end_ts"))
                     .eq(QStringLiteral("client"), clientId)
                     .eq(QStringLiteral("service"), serviceId);
    if (authStart) query = std::move(query).gte(QStringLiteral("start_ts"), toIsoText(*authStart));
    if (authStop) query = std::move(query).lt(QStringLiteral("end_ts"), toIsoText(endOfLastDay(*authStop)));
    const Row rows = co_await startedWithin(std::move(query), within).execute();
    double hours = 0;
    for (const Row& row : rows) {
        const auto start = dateTimeOf(row, "start_ts");
        const auto end = dateTimeOf(row, "end_ts");
        if (start && end) hours += hoursBetween(*start, *end);
    }
    co_return hours;
}

QCoro::Task<double> fetchMilesUsed(qint64 clientId, std::optional<QDateTime> authStart,
                                   std::optional<QDateTime> authStop, std::optional<StartDays> within)
{
    auto query = supabase()
                     .from(QStringLiteral("time_entries"))
                     .select(QStringLiteral("miles_w_client"))
                     .eq(QStringLiteral("client"), clientId);
    if (authStart) query = std::move(query).gte(QStringLiteral("start_ts"), toIsoText(*authStart));
    if (authStop) query = std::move(query).lt(QStringLiteral("start_ts"), toIsoText(endOfLastDay(*authStop)));
    const Row rows = co_await startedWithin(std::move(query), within).execute();
    double miles = 0;
    for (const Row& row : rows) miles += numberOf(row, "miles_w_client").value_or(0);
    co_return miles;
}

QCoro::Task<double> fetchAuthorizationUsage(qint64 clientId, qint64 serviceId, std::optional<QDateTime> authStart,
                                            std::optional<QDateTime> authStop, std::optional<StartDays> within)
{
    if (serviceId == kMileageServiceId) co_return co_await fetchMilesUsed(clientId, authStart, authStop, within);
    co_return co_await fetchHoursUsed(clientId, serviceId, authStart, authStop, within);
}

}  // namespace teq
