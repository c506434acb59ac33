#pragma once
// Whether a session block may be stored next to the sessions already in `time_entries`.

#include "supabase/types.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

namespace teq {

// Sessions of these service codes may share their time with other employees' sessions of the
// same client. Compared exactly, letter case included.
const QStringList& overlapExemptServiceCodes();

// The `or` filter that picks stored sessions of the same client or of the same employee.
QString sameClientOrEmployeeFilter(qint64 clientId, const QString& employeeId);

// The `or` filter that picks stored sessions overlapping [start, end]: starting in [S, E),
// ending in (S, E], or starting before S and ending after E. Touching ends do not overlap.
QString overlappingTimeFilter(const QDateTime& start, const QDateTime& end);

// Whether a session from `start` to `end` (none: open) overlaps [newStart, newEnd] as the
// filter above picks stored sessions.
bool timesOverlap(const QDateTime& start, const std::optional<QDateTime>& end, const QDateTime& newStart,
                  const QDateTime& newEnd);

// True when a stored session overlapping [start, end] belongs to the same employee, or to the
// same client with neither service exempt. `excludedId` is the session being edited, whose
// stored version is skipped. A block without a service counts as not exempt.
// Throws the backend's error when a read fails (also when the service id matches no service).
QCoro::Task<bool> _hasTimeEntryOverlap(QDateTime start, QDateTime end, QString employeeId, qint64 clientId,
                                       std::optional<QString> excludedId, std::optional<qint64> serviceId);
// The same check, answering the first stored session (as read, every column) that conflicts.
QCoro::Task<std::optional<supabase::Row>> _findTimeEntryOverlap(QDateTime start, QDateTime end, QString employeeId,
                                                                qint64 clientId, std::optional<QString> excludedId,
                                                                std::optional<qint64> serviceId);

// The line that names a conflicting session: "Conflicting entry: 3/7/2025 9:00 AM to 10:00 AM,
// Ann Lee", with " (employee: Bob Smith)" when `employeeName` is given. `label` ("Service Entry 1")
// goes first when given. An end on another day carries its date; no end reads ", no end".
QString conflictLine(const std::optional<QString>& label, const QDateTime& start, const std::optional<QDateTime>& end,
                     const QString& clientName, const std::optional<QString>& employeeName);

// conflictLine for a stored session found by the check: its client's and (when it is not
// `employeeId`'s) its employee's names are read for it. A failed read names what the row holds.
QCoro::Task<QString> describeConflictingSession(supabase::Row session, QString employeeId);

}  // namespace teq
