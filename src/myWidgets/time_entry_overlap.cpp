/*
 * Decides whether a new or edited session block collides with stored ones, in two stages. The
 * query narrows `time_entries` to rows that share the client or the employee and also overlap in
 * time, using two `or` groups that must both hold. The loop then applies the rules a filter does
 * not express: the edited session is skipped, the same employee is an immediate conflict, and the
 * same client is a conflict unless one of the two service codes is exempt. The new block's code is
 * read first because every client comparison needs it.
 */
#include "myWidgets/time_entry_overlap.h"

#include "pages/entry_audit.h"
#include "utils/constants.h"
#include "utils/debug_log.h"
#include "utils/formats.h"
#include "supabase/supabase_client.h"

namespace teq {

namespace {

bool isExempt(const supabase::Row& serviceCode)
{
    // A null code fails the string test and so counts as not exempt.
    return serviceCode.is_string()
        && overlapExemptServiceCodes().contains(QString::fromStdString(serviceCode.get<std::string>()));
}

bool hasClient(const supabase::Row& session, qint64 clientId)
{
    const auto& client = session.value("client", supabase::Row());
    // Sessions with a null or non-integer client match no client, which also keeps get() from
    // throwing on them.
    return client.is_number_integer() && client.get<qint64>() == clientId;
}

QCoro::Task<supabase::Row> serviceCodeOf(std::optional<qint64> serviceId)
{
    // Without a service there is nothing to look up; the null row returned here later reads as not
    // exempt.
    if (!serviceId) co_return supabase::Row();
    const auto service =
        co_await supabase().from(QStringLiteral("services")).select(QStringLiteral("service_code"))
            .eq(QStringLiteral("id"), *serviceId).single();
    co_return service.value("service_code", supabase::Row());
}

}  // namespace

const QStringList& overlapExemptServiceCodes()
{
    static const QStringList codes{QStringLiteral("S5110")};
    return codes;
}

QString sameClientOrEmployeeFilter(qint64 clientId, const QString& employeeId)
{
    return QStringLiteral("client.eq.%1,employee_id.eq.%2").arg(clientId).arg(employeeId);
}

QString overlappingTimeFilter(const QDateTime& start, const QDateTime& end)
{
    const QString s = toIsoText(start);
    const QString e = toIsoText(end);
    // The strict comparisons let blocks touch: with a new block 10:00 to 11:00, a stored 9:00 to
    // 10:00 fails all three groups because its end is not after 10:00. A stored block with
    // identical times is caught by the first group.
    return QStringLiteral("and(start_ts.gte.%1,start_ts.lt.%2),and(end_ts.gt.%1,end_ts.lte.%2),"
                          "and(start_ts.lt.%1,end_ts.gt.%2)")
        .arg(s, e);
}

QCoro::Task<bool> _hasTimeEntryOverlap(QDateTime start, QDateTime end, QString employeeId,
                                       qint64 clientId, std::optional<QString> excludedId,
                                       std::optional<qint64> serviceId)
{
    const supabase::Row newCode = co_await serviceCodeOf(serviceId);
    const supabase::Row candidates =
        co_await supabase().from(QStringLiteral("time_entries"))
            .select(QStringLiteral("*, service:services(service_code, name)"))
            .orFilter(sameClientOrEmployeeFilter(clientId, employeeId))
            .orFilter(overlappingTimeFilter(start, end))
            .execute();

    for (const auto& candidate : candidates) {
        if (excludedId && auditValueText(candidate.value("id", supabase::Row())) == *excludedId)
            continue;
        // Tested before the service codes, so an exemption never excuses one employee having two
        // sessions at once.
        if (auditValueText(candidate.value("employee_id", supabase::Row())) == employeeId)
            co_return true;
        if (!hasClient(candidate, clientId)) continue;

        const auto& service = candidate.value("service", supabase::Row());
        const supabase::Row existingCode =
            service.is_object() ? service.value("service_code", supabase::Row()) : supabase::Row();
        const supabase::Row serviceName =
            service.is_object() ? service.value("name", supabase::Row()) : supabase::Row();
        debugLog(QStringLiteral("Overlap check for existing service code: %1 (%2) vs new/edited service code: %3")
                     .arg(auditValueText(existingCode), auditValueText(serviceName), auditValueText(newCode)));
        // One exempt side is enough: a new S5110 block beside another employee's non-exempt
        // session of the same client passes, and the loop goes on to the next candidate.
        if (!isExempt(newCode) && !isExempt(existingCode)) {
            debugLog(QStringLiteral("Conflict detected: New entry is not exempt and existing entry is not exempt."));
            co_return true;
        }
    }
    co_return false;
}

}  // namespace teq
