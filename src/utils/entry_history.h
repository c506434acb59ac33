#pragma once
// The change history the database keeps of every entry (the trails `time_entry_changes`,
// `officework_entry_changes`, `drive_time_entry_changes`), read and put into words: who changed
// which field of an entry when, old value → new value, in the app's display formats.

#include "supabase/types.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace teq {

enum class EntryKind { Session, Officework, DriveTime };

// "Session", "Office Work", "Drive Time".
QString entryKindName(EntryKind kind);

struct FieldChange {
    QString label;
    QString before;
    QString after;
    bool operator==(const FieldChange&) const = default;
};

// "Start: 3/7/2025 3:05 PM → 3:20 PM".
QString fieldChangeText(const FieldChange& change);

struct EntryChange {
    EntryKind kind = EntryKind::Session;
    QString entryId;
    QString operation;  // "INSERT", "UPDATE" or "DELETE"
    QDateTime changedAt;  // local time
    QString author;  // full name, else username, else "Unknown"
    QString employee;  // the entry's employee, named the same way; "—" for none
    QDate entryDay;  // the day of the entry as it stood after the change
    std::vector<FieldChange> fields;  // what an update changed, in the entry's field order
    supabase::Row entryRow;  // the entry after the change; before it, for a delete
};

struct EntryHistoryQuery {
    std::optional<QString> entryId;  // one entry's history
    std::optional<QDate> firstDay;  // the changes of the entries of these days
    std::optional<QDate> lastDay;
    bool editsOnly = false;  // leave out the creations
};

// The changes of one kind of entry, newest first. Updates that changed no field the app shows
// (a save of the same values) are left out. Names of people, clients, services and office work
// types are read for the ids the changes hold. Level 3 and up read trails; others get nothing.
QCoro::Task<std::vector<EntryChange>> fetchEntryHistory(EntryKind kind, EntryHistoryQuery query);

// The names the field texts use, keyed by id in text form.
struct HistoryNames {
    QHash<QString, QString> people;
    QHash<QString, QString> clients;
    QHash<QString, QString> services;
    QHash<QString, QString> officeworkTypes;
};

// The fields that differ between two versions of an entry, as the history shows them.
std::vector<FieldChange> changedFields(EntryKind kind, const supabase::Row& before, const supabase::Row& after,
                                       const HistoryNames& names);

// A timestamp with a zone offset ("2027-01-01T03:05:45.123456+00:00") as local time; plain
// wall-clock text is taken as local already.
QDateTime localMomentOf(const QString& text);

}  // namespace teq
