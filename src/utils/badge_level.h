#pragma once
// The signed-in user's badge level, as the gating screens read it when they open.

#include <qcoro/qcorotask.h>

namespace teq {

// The integer part of the profile's badge; 1 when it is null. Raises when there is no session or
// the profile cannot be read.
QCoro::Task<int> fetchSignedInBadgeLevel();

}  // namespace teq
