#pragma once
// Whether a session block may be stored next to the sessions already in `time_entries`.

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

// True when a stored session overlapping [start, end] belongs to the same employee, or to the
// same client with neither service exempt. `excludedId` is the session being edited, whose
// stored version is skipped. A block without a service counts as not exempt.
// Throws the backend's error when a read fails (also when the service id matches no service).
QCoro::Task<bool> _hasTimeEntryOverlap(QDateTime start, QDateTime end, QString employeeId,
                                       qint64 clientId, std::optional<QString> excludedId,
                                       std::optional<qint64> serviceId);

}  // namespace teq
