/*
 * Reads the recorded changes of one kind of entry and turns them into readable history items.
 * fetchEntryHistory() queries the kind's change table, collects the ids found in the old and new
 * row versions, looks up their names, and then builds one EntryChange per row. A table of fields
 * per kind drives both the name lookup and the comparison, so a column has to be listed there to
 * appear in the history. The names must be loaded before any value is turned into text.
 */
#include "utils/entry_history.h"

#include "myWidgets/drive_time_entry_details_popup.h"
#include "supabase/supabase_client.h"
#include "utils/constants.h"
#include "utils/formats.h"
#include "utils/rows.h"

#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>

namespace teq {

using supabase::Row;

namespace {

// Shown for a person whose profile was not found or has neither a full name nor a username.
const QString kUnknownPerson = QStringLiteral("Unknown");

// How a field's value reads in the history.
enum class ValueForm { Text, Timestamp, Day, Person, Client, Service, OfficeworkType, Money, Number, Hours };

// `key` is the column in the stored row versions, `label` the text shown for it, and `form`
// decides both the formatting and which table its ids are looked up in.
struct HistoryField {
    const char* key;
    const char* label;
    ValueForm form;
};

// `trail` is the table that holds the kind's changes; the order of `fields` is the order in which
// changed fields are listed.
struct KindShape {
    const char* trail;
    std::vector<HistoryField> fields;
};

// The shapes are static, so the returned reference stays valid in the coroutines that hold it
// across a co_await.
const KindShape& shapeOf(EntryKind kind)
{
    static const KindShape session{"time_entry_changes",
                                   {{"employee_id", "Employee", ValueForm::Person},
                                    {"client", "Client", ValueForm::Client},
                                    {"service", "Service", ValueForm::Service},
                                    {"start_ts", "Start", ValueForm::Timestamp},
                                    {"end_ts", "End", ValueForm::Timestamp},
                                    {"miles_w_client", "Miles", ValueForm::Number},
                                    {"money_spent", "Money Spent", ValueForm::Money},
                                    {"note", "Note", ValueForm::Text}}};
    static const KindShape officework{"officework_entry_changes",
                                      {{"employee_id", "Employee", ValueForm::Person},
                                       {"officework_type", "Officework Type", ValueForm::OfficeworkType},
                                       {"relevant_client", "Client", ValueForm::Client},
                                       {"start_ts", "Start", ValueForm::Timestamp},
                                       {"stop_ts", "Stop", ValueForm::Timestamp},
                                       {"note", "Note", ValueForm::Text}}};
    static const KindShape drive{"drive_time_entry_changes",
                                 {{"employee_id", "Employee", ValueForm::Person},
                                  {"date", "Date", ValueForm::Day},
                                  {"time", "Drive Time", ValueForm::Hours},
                                  {"note", "Note", ValueForm::Text}}};
    switch (kind) {
    case EntryKind::Session:
        return session;
    case EntryKind::Officework:
        return officework;
    case EntryKind::DriveTime:
        return drive;
    }
    // Reached just for a value outside the enum; the session shape then stands in.
    return session;
}

// Gives a shared null Row when the field is not found, so that calls can be nested, as in idsOf().
// The result may refer into `row`, which therefore has to stay alive.
const Row& fieldIn(const Row& row, const char* key)
{
    static const Row none;
    const Row* value = findField(row, key);
    return value ? *value : none;
}

// Null and the empty string both count as no value; 0, false and a string of spaces do not.
bool isBlank(const Row& value)
{
    return value.is_null() || (value.is_string() && value.get<std::string>().empty());
}

// An id without a known name is shown as it is, so the reader still sees that the value changed.
QString namedOrId(const QHash<QString, QString>& names, const Row& value)
{
    const QString id = textOf(value);
    return names.value(id, id);
}

QString historyValueText(ValueForm form, const Row& value, const HistoryNames& names)
{
    // Blank values leave here, before the forms below: a null amount would otherwise read as
    // $0.00, like a real zero.
    if (isBlank(value)) return kNoValue;
    switch (form) {
    case ValueForm::Text:
        return textOf(value);
    case ValueForm::Timestamp: {
        const auto moment = dateTimeOf(value);
        // A moment that cannot be parsed is shown as stored rather than lost.
        return moment && moment->isValid() ? formatYMdJm(*moment) : textOf(value);
    }
    case ValueForm::Day: {
        const auto moment = dateTimeOf(value);
        return moment && moment->isValid() ? formatYMd(moment->date()) : textOf(value);
    }
    case ValueForm::Person:
        // Unlike the other lookups, a person without a name becomes "Unknown" and the id is not
        // shown.
        return names.people.value(textOf(value), kUnknownPerson);
    case ValueForm::Client:
        return namedOrId(names.clients, value);
    case ValueForm::Service:
        return namedOrId(names.services, value);
    case ValueForm::OfficeworkType:
        return namedOrId(names.officeworkTypes, value);
    case ValueForm::Money:
        // Two decimals, so 12.5 reads $12.50.
        return QStringLiteral("$") + QString::number(numberOf(value).value_or(0), 'f', 2);
    case ValueForm::Number:
        return textOf(value);
    case ValueForm::Hours:
        return _formatDriveTime(numberOf(value).value_or(0));
    }
    return textOf(value);
}

// The new moment of a timestamp on the same day as the old one is shown by its time alone.
QString afterText(ValueForm form, const Row& before, const Row& after, const HistoryNames& names)
{
    // An end moved from 16:00 to 17:30 on one day shows the new time alone, while a move to the
    // next day shows date and time. Both moments must be valid, since two invalid dates would also
    // compare equal.
    if (form == ValueForm::Timestamp && !isBlank(before) && !isBlank(after)) {
        const auto old = dateTimeOf(before);
        const auto moment = dateTimeOf(after);
        if (old && moment && old->isValid() && moment->isValid() && old->date() == moment->date())
            return formatJm(*moment);
    }
    return historyValueText(form, after, names);
}

QString historyPersonName(const Row& profile)
{
    // The full name is preferred and the username is the fallback; trimming makes a name of spaces
    // count as missing.
    for (const char* key : {"full_name", "username"}) {
        const QString name = textOf(profile, key).trimmed();
        if (!name.isEmpty()) return name;
    }
    return kUnknownPerson;
}

// The ids of one form of value found in the versions of the changes, plus `extra` (the authors).
QList<supabase::FilterValue> idsOf(const Row& changes, ValueForm form, const KindShape& shape,
                                   const char* extra = nullptr)
{
    // Duplicates are found by the text of the id, but the filter gets the value as it was stored,
    // so its JSON type is kept.
    QSet<QString> seen;
    QList<supabase::FilterValue> ids;
    const auto add = [&](const Row& value) {
        if (isBlank(value)) return;
        const QString id = textOf(value);
        if (seen.contains(id)) return;
        seen.insert(id);
        ids << supabase::FilterValue(value);
    };
    for (const Row& change : changes) {
        // The author is a column of the change itself, not of the row versions.
        if (extra) add(fieldIn(change, extra));
        // Both versions are searched because an old client or service needs its name as much as
        // the new one.
        for (const char* version : {"old_row", "new_row"}) {
            for (const HistoryField& field : shape.fields)
                if (field.form == form) add(fieldIn(fieldIn(change, version), field.key));
        }
    }
    return ids;
}

// id → name of the rows of `table` with these ids (`nameKey` none: a person's name); no read
// when there are none.
QCoro::Task<QHash<QString, QString>> readNames(QString table, QString columns, QList<supabase::FilterValue> ids,
                                               const char* nameKey)
{
    QHash<QString, QString> names;
    if (ids.isEmpty()) co_return names;
    const Row rows = co_await supabase().from(table).select(columns).inFilter(QStringLiteral("id"), ids).execute();
    // An id for which no row comes back gets no entry in the hash; the fallback is chosen where
    // the name is used.
    for (const Row& row : rows)
        names.insert(textOf(row, "id"), nameKey ? textOf(row, nameKey) : historyPersonName(row));
    co_return names;
}

QCoro::Task<HistoryNames> readHistoryNames(Row changes, EntryKind kind)
{
    const KindShape& shape = shapeOf(kind);
    HistoryNames names;
    // Authors and employees are both profiles, so one read serves them. The null name key makes
    // readNames() use historyPersonName().
    names.people = co_await readNames(QStringLiteral("profiles"), QStringLiteral("id, full_name, username"),
                                      idsOf(changes, ValueForm::Person, shape, "changed_by"), nullptr);
    names.clients = co_await readNames(QStringLiteral("clients"), QStringLiteral("id, full_name"),
                                       idsOf(changes, ValueForm::Client, shape), "full_name");
    names.services = co_await readNames(QStringLiteral("services"), QStringLiteral("id, name"),
                                        idsOf(changes, ValueForm::Service, shape), "name");
    names.officeworkTypes = co_await readNames(QStringLiteral("officework_types"), QStringLiteral("id, name"),
                                               idsOf(changes, ValueForm::OfficeworkType, shape), "name");
    co_return names;
}

}  // namespace

QString entryKindName(EntryKind kind)
{
    switch (kind) {
    case EntryKind::Session:
        return QStringLiteral("Session");
    case EntryKind::Officework:
        return QStringLiteral("Office Work");
    case EntryKind::DriveTime:
        return QStringLiteral("Drive Time");
    }
    return {};
}

// Gives for example "Miles: 10 → 12".
QString fieldChangeText(const FieldChange& change)
{
    return change.label + QStringLiteral(": ") + change.before + QStringLiteral(" → ") + change.after;
}

std::vector<FieldChange> changedFields(EntryKind kind, const Row& before, const Row& after, const HistoryNames& names)
{
    std::vector<FieldChange> changes;
    for (const HistoryField& field : shapeOf(kind).fields) {
        const Row& old = fieldIn(before, field.key);
        const Row& now = fieldIn(after, field.key);
        // Going from null to an empty string is no change to the reader, so it is skipped along
        // with equal values.
        if (old == now || (isBlank(old) && isBlank(now))) continue;
        changes.push_back({QString::fromLatin1(field.label), historyValueText(field.form, old, names),
                           afterText(field.form, old, now, names)});
    }
    return changes;
}

QDateTime localMomentOf(const QString& text)
{
    // The offset follows the time of day, so a bare date's "-07" is not taken for one.
    static const QRegularExpression offset(QStringLiteral("[T ][0-9:.]+(Z|([+-])(\\d\\d):?(\\d\\d)?)$"));
    const QRegularExpressionMatch match = offset.match(text);
    // Without an offset the text goes to the parser whole, and no conversion is made here.
    if (!match.hasMatch()) return parseIsoLenient(text);
    // The offset is cut off first, so that the clock time can be parsed alone and given its zone
    // below.
    QDateTime moment = parseIsoLenient(text.left(match.capturedStart(1)));
    if (!moment.isValid()) return moment;
    const int sign = match.captured(2) == QLatin1String("-") ? -1 : 1;
    // "-07" gives -1 * (7 * 3600 + 0) = -25200 seconds, as the missing minutes read as 0; "+05:30"
    // gives 19800. For "Z" the sign and digit groups are empty, which gives 0.
    const int seconds = sign * (match.captured(3).toInt() * 3600 + match.captured(4).toInt() * 60);
    // setTimeZone() keeps the clock time and changes the moment it stands for: 08:00 with "-07"
    // becomes 15:00 UTC. toLocalTime() then keeps that moment and changes the clock time, so the
    // two steps cannot be swapped.
    moment.setTimeZone(QTimeZone(seconds));
    return moment.toLocalTime();
}

QCoro::Task<std::vector<EntryChange>> fetchEntryHistory(EntryKind kind, EntryHistoryQuery query)
{
    const KindShape& shape = shapeOf(kind);
    auto read =
        supabase()
            .from(QString::fromLatin1(shape.trail))
            .select(QStringLiteral("id, entry_id, operation, old_row, new_row, changed_by, changed_at, entry_day"));
    // Each filter is added just when the query sets it, and all that are set apply together. The
    // two days are both included in the range.
    if (query.entryId) read = std::move(read).eq(QStringLiteral("entry_id"), *query.entryId);
    if (query.firstDay) read = std::move(read).gte(QStringLiteral("entry_day"), formatIsoDate(*query.firstDay));
    if (query.lastDay) read = std::move(read).lte(QStringLiteral("entry_day"), formatIsoDate(*query.lastDay));
    if (query.editsOnly)
        read =
            std::move(read).inFilter(QStringLiteral("operation"), {QStringLiteral("UPDATE"), QStringLiteral("DELETE")});
    // Newest first; the id settles the order of changes with the same time, so that it does not
    // vary between reads.
    const Row rows = co_await std::move(read)
                         .order(QStringLiteral("changed_at"), false)
                         .order(QStringLiteral("id"), false)
                         .execute();
    // The names are read once for all rows, not once per change.
    const HistoryNames names = co_await readHistoryNames(rows, kind);

    std::vector<EntryChange> changes;
    for (const Row& row : rows) {
        EntryChange change;
        change.kind = kind;
        change.entryId = textOf(row, "entry_id");
        change.operation = textOf(row, "operation");
        change.changedAt = localMomentOf(textOf(row, "changed_at"));
        change.author = names.people.value(textOf(row, "changed_by"), kUnknownPerson);
        const Row& before = fieldIn(row, "old_row");
        const Row& after = fieldIn(row, "new_row");
        if (change.operation == QLatin1String("UPDATE")) {
            change.fields = changedFields(kind, before, after, names);
            // An update that touched no listed field, or merely swapped one blank for another, is
            // left out, so the result can be shorter than the rows read. Other operations pass
            // with an empty field list.
            if (change.fields.empty()) continue;
        }
        // The newer version is preferred; a change without one, such as a deletion, keeps the old
        // row, so the entry can still be shown.
        change.entryRow = after.is_object() ? after : before;
        // Taken from the version chosen above, so an entry moved to another employee is listed
        // under the new one.
        change.employee = historyValueText(ValueForm::Person, fieldIn(change.entryRow, "employee_id"), names);
        // Text that is not an ISO date leaves an invalid QDate, and the change is still returned.
        change.entryDay = QDate::fromString(textOf(row, "entry_day"), Qt::ISODate);
        changes.push_back(std::move(change));
    }
    co_return changes;
}

}  // namespace teq
