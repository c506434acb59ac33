#pragma once

#include <QDateTime>
#include <QString>

namespace teq {

// Short English form of the time from `then` to `now` ("now", "5m", "~1h", "3d", "2mo", "~1y").
// A time in the future reads "now".
QString relativeTime(const QDateTime& then, const QDateTime& now);

}  // namespace teq
