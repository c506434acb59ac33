/*
 * Answers the current local time, or a pinned moment kept in one function-local static; today()
 * goes through now(), so pinning fixes it too.
 */
#include "utils/clock.h"

#include <optional>

namespace teq {

namespace {
std::optional<QDateTime>& pinnedMoment()
{
    static std::optional<QDateTime> moment;
    return moment;
}
}  // namespace

QDateTime Clock::now()
{
    return pinnedMoment() ? *pinnedMoment() : QDateTime::currentDateTime();
}

QDate Clock::today()
{
    return now().date();
}

void Clock::pin(const QDateTime& moment)
{
    pinnedMoment() = moment;
}

void Clock::unpin()
{
    pinnedMoment().reset();
}

}  // namespace teq
