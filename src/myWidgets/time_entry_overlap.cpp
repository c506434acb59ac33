/*
 * Looks for a stored time entry that collides with a new or edited one, and words the conflict for
 * the user. The query narrows the entries to those of the same client or employee that overlap in
 * time; the loop in _findTimeEntryOverlap() then applies the service code rules. An overlap for
 * the same employee always conflicts, while one for the same client conflicts only if neither
 * service code is exempt. A row found this way can go to describeConflictingSession(), which looks
 * up names and passes them to conflictLine().
 */
#include "myWidgets/time_entry_overlap.h"

#include "utils/constants.h"
#include "utils/debug_log.h"
#include "utils/formats.h"
#include "utils/rows.h"
#include "supabase/supabase_client.h"

namespace teq {

namespace {

// A missing or null code is not a string and so counts as not exempt.
bool isExempt(const supabase::Row& serviceCode)
{
    return serviceCode.is_string()
           && overlapExemptServiceCodes().contains(QString::fromStdString(serviceCode.get<std::string>()));
}

// The type check comes first because get() would throw on a null client; such an entry matches no
// client.
bool hasClient(const supabase::Row& session, qint64 clientId)
{
    const auto& client = session.value("client", supabase::Row());
    return client.is_number_integer() && client.get<qint64>() == clientId;
}

// Gives a null row when there is no service id, which isExempt() later treats as not exempt.
QCoro::Task<supabase::Row> serviceCodeOf(std::optional<qint64> serviceId)
{
    if (!serviceId) co_return supabase::Row();
    const auto service = co_await supabase()
                             .from(QStringLiteral("services"))
                             .select(QStringLiteral("service_code"))
                             .eq(QStringLiteral("id"), *serviceId)
                             .single();
    co_return service.value("service_code", supabase::Row());
}

}  // namespace

const QStringList& overlapExemptServiceCodes()
{
    static const QStringList codes{QStringLiteral("S5110")};
    return codes;
}

// For client 7 and employee "ab" this gives "client.eq.7,employee_id.eq.ab", whose parts are
// joined by "or" when passed to orFilter().
QString sameClientOrEmployeeFilter(qint64 clientId, const QString& employeeId)
{
    return QStringLiteral("client.eq.%1,employee_id.eq.%2").arg(clientId).arg(employeeId);
}

// The three groups match an entry that starts inside the range, ends inside it, or surrounds it.
// An entry without an end can match only the first, as comparisons with a null end_ts never hold
// in SQL.
QString overlappingTimeFilter(const QDateTime& start, const QDateTime& end)
{
    const QString s = toIsoText(start);
    const QString e = toIsoText(end);
    return QStringLiteral("and(start_ts.gte.%1,start_ts.lt.%2),and(end_ts.gt.%1,end_ts.lte.%2),"
                          "and(start_ts.lt.%1,end_ts.gt.%2)")
        .arg(s, e);
}

// Applies the same three cases as overlappingTimeFilter() in memory, so the two must be changed
// together. Against a new entry from 10:00 to 11:00, one from 9:00 to 10:00 only touches and does
// not overlap; 9:30 to 11:00 matches by its end, and 9:00 to 12:00 by surrounding it. Without an
// end, only the start counts.
bool timesOverlap(const QDateTime& start, const std::optional<QDateTime>& end, const QDateTime& newStart,
                  const QDateTime& newEnd)
{
    if (start >= newStart && start < newEnd) return true;
    return end && ((*end > newStart && *end <= newEnd) || (start<newStart&& * end> newEnd));
}

QCoro::Task<bool> _hasTimeEntryOverlap(QDateTime start, QDateTime end, QString employeeId, qint64 clientId,
                                       std::optional<QString> excludedId, std::optional<qint64> serviceId)
{
    const std::optional<supabase::Row> conflict =
        co_await _findTimeEntryOverlap(start, end, employeeId, clientId, excludedId, serviceId);
    co_return conflict.has_value();
}

// Returns the first conflicting row in the order the query delivers, or nothing. The parameters
// are taken by value because the coroutine uses them after suspending, when a caller's temporaries
// could be gone.
QCoro::Task<std::optional<supabase::Row>> _findTimeEntryOverlap(QDateTime start, QDateTime end, QString employeeId,
                                                                qint64 clientId, std::optional<QString> excludedId,
                                                                std::optional<qint64> serviceId)
{
    const supabase::Row newCode = co_await serviceCodeOf(serviceId);
    // The two orFilter() groups must both hold: same client or employee, and overlapping in time.
    const supabase::Row candidates = co_await supabase()
                                         .from(QStringLiteral("time_entries"))
                                         .select(QStringLiteral("*, service:services(service_code, name)"))
                                         .orFilter(sameClientOrEmployeeFilter(clientId, employeeId))
                                         .orFilter(overlappingTimeFilter(start, end))
                                         .execute();

    for (const auto& candidate : candidates) {
        // An entry being edited must not conflict with its own stored row.
        if (excludedId && textOf(candidate, "id") == *excludedId) continue;
        // Decided before any service code is looked at, so an exempt code does not let one
        // employee have two entries at once.
        if (hasValue(candidate, "employee_id") && textOf(candidate, "employee_id") == employeeId) co_return candidate;
        if (!hasClient(candidate, clientId)) continue;

        const auto& service = candidate.value("service", supabase::Row());
        // The joined service may be null, and value() throws on anything but an object, hence the
        // check.
        const supabase::Row existingCode =
            service.is_object() ? service.value("service_code", supabase::Row()) : supabase::Row();
        const supabase::Row serviceName =
            service.is_object() ? service.value("name", supabase::Row()) : supabase::Row();
        debugLog(QStringLiteral("Overlap check for existing service code: %1 (%2) vs new/edited service code: %3")
                     .arg(textOrNull(existingCode), textOrNull(serviceName), textOrNull(newCode)));
        // One exempt side is enough to allow the overlap: a new S5110 entry may run beside another
        // employee's entry for the same client.
        if (!isExempt(newCode) && !isExempt(existingCode)) {
            debugLog(QStringLiteral("Conflict detected: New entry is not exempt and existing entry is not exempt."));
            co_return candidate;
        }
    }
    co_return std::nullopt;
}

QString conflictLine(const std::optional<QString>& label, const QDateTime& start, const std::optional<QDateTime>& end,
                     const QString& clientName, const std::optional<QString>& employeeName)
{
    QString times = formatYMdJm(start);
    if (!end)
        times += QStringLiteral(", no end");
    else if (end->date() == start.date())
        times += QStringLiteral(" to ") + formatJm(*end);
    else
        times += QStringLiteral(" to ") + formatYMdJm(*end);
    QString line = QStringLiteral("Conflicting entry: ");
    if (label) line += *label + QStringLiteral(", ");
    line += times + QStringLiteral(", ") + clientName;
    if (employeeName) line += QStringLiteral(" (employee: ") + *employeeName + u')';
    return line;
}

// Names the employee only when the entry belongs to someone else. The names are a refinement: the
// texts set before the query, such as "Client 7" and "Unknown", stand in for them if the row is
// not found.
QCoro::Task<QString> describeConflictingSession(supabase::Row session, QString employeeId)
{
    const QString id = textOf(session, "id");
    QString clientName = QStringLiteral("Client ") + textOf(session, "client");
    const bool colleague = textOf(session, "employee_id") != employeeId;
    std::optional<QString> employeeName;
    if (colleague) employeeName = QStringLiteral("Unknown");
    try {
        const QString names = QStringLiteral("client:clients(full_name), employee:profiles(full_name, username)");
        const auto named = co_await supabase()
                               .from(QStringLiteral("time_entries"))
                               .select(names)
                               .eq(QStringLiteral("id"), id)
                               .maybeSingle();
        if (named) {
            const QString name = textOf(named->value("client", supabase::Row()), "full_name");
            if (!name.isEmpty()) clientName = name;
            if (colleague) employeeName = personName(named->value("employee", supabase::Row()));
        }
    } catch (const std::exception& error) {
        // A failed lookup is only logged, so the user still gets the conflict line with whatever
        // names are set by then.
        debugLog(QStringLiteral("Reading the conflicting session's names failed: ") + errorText(error));
    }
    co_return conflictLine(std::nullopt, dateTimeOf(session, "start_ts").value_or(QDateTime()),
                           dateTimeOf(session, "end_ts"), clientName, employeeName);
}

}  // namespace teq
