#pragma once
// The one source of "now", so that tests can fix the time.

#include <QDate>
#include <QDateTime>

namespace teq {

class Clock {
public:
    static QDateTime now();  // local time
    static QDate today();

    // Tests: every later now() answers `moment` until unpin().
    static void pin(const QDateTime& moment);
    static void unpin();
};

}  // namespace teq
