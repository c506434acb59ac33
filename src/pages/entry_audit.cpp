/*
 * Compares an edited entry with its stored row value by value and renders the outcome as a single
 * audit text. changedKeys runs auditValuesEqual over the edited fields and yields the list that
 * editAuditText joins, while deleteAuditText needs the stored row alone.
 */
#include "pages/entry_audit.h"

#include "utils/formats.h"
#include "utils/rows.h"

namespace teq {

namespace {

// A text value read as an ISO timestamp, to the microsecond.
std::optional<IsoMoment> momentOf(const supabase::Row& value)
{
    return value.is_string() ? parseIsoMoment(fromStd(value.get<std::string>())) : std::nullopt;
}

}  // namespace

bool auditValuesEqual(const supabase::Row& edited, const supabase::Row& stored)
{
    const auto editedMoment = momentOf(edited);
    const auto storedMoment = momentOf(stored);
    // Moments are tried first; when just one side parses as a date-time, the pair falls through to
    // the comparisons below.
    if (editedMoment && storedMoment) return *editedMoment == *storedMoment;
    if (edited.is_number() && stored.is_number()) return edited.get<double>() == stored.get<double>();
    if (edited.is_null() || stored.is_null()) return edited.is_null() && stored.is_null();
    return textOrNull(edited) == textOrNull(stored);
}

QStringList changedKeys(const supabase::Row& edited, const supabase::Row& stored)
{
    QStringList keys;
    for (const auto& [key, value] : edited.items()) {
        // A key missing from the stored row counts as null, so adding it with a null value is no
        // change.
        const auto storedValue = stored.contains(key) ? stored.at(key) : supabase::Row();
        if (!auditValuesEqual(value, storedValue)) keys << fromStd(key);
    }
    return keys;
}

QString editAuditText(const QString& id, const QStringList& keys)
{
    return QStringLiteral("time_entries[%1](EDIT:%2)").arg(id, keys.join(QStringLiteral(", ")));
}

QString deleteAuditText(const supabase::Row& stored)
{
    QStringList columns;
    for (const auto& [key, value] : stored.items()) columns << fromStd(key) + u':' + textOrNull(value);
    return QStringLiteral("time_entries[](DELETE: %1)").arg(columns.join(QStringLiteral(", ")));
}

}  // namespace teq
