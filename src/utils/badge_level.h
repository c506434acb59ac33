#pragma once
// A user's badge level, as the gating screens read it when they open.

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace teq {

// The integer part of the badge on a user's profile; none when the profile holds none. Raises
// when the profile cannot be read.
QCoro::Task<std::optional<int>> badgeLevelOf(QString userId);

// The signed-in user's: 1 when the profile holds none. Raises when there is no session or the
// profile cannot be read.
QCoro::Task<int> fetchSignedInBadgeLevel();

}  // namespace teq
