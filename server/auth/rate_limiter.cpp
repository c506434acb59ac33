#include "auth/rate_limiter.h"

namespace teq::server {

bool RateLimiter::isExhausted(const std::string& key)
{
    if (limit_ <= 0) return false;
    const std::lock_guard lock(mutex_);
    const auto found = events_.find(key);
    if (found == events_.end()) return false;
    forgetOld(found->second, Clock::now());
    return static_cast<int>(found->second.size()) >= limit_;
}

void RateLimiter::record(const std::string& key)
{
    if (limit_ <= 0) return;
    const std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    sweep(now);
    auto& events = events_[key];
    forgetOld(events, now);
    events.push_back(now);
    // Only whether the limit is reached matters, so a key never holds more than `limit_`.
    while (static_cast<int>(events.size()) > limit_) events.pop_front();
}

void RateLimiter::forgetOld(std::deque<Clock::time_point>& events, Clock::time_point now) const
{
    while (!events.empty() && now - events.front() >= window_) events.pop_front();
}

// Keys nobody used for a whole window go, so many distinct keys cannot pile up.
void RateLimiter::sweep(Clock::time_point now)
{
    if (now - lastSweep_ < window_) return;
    lastSweep_ = now;
    for (auto it = events_.begin(); it != events_.end();) {
        forgetOld(it->second, now);
        it = it->second.empty() ? events_.erase(it) : std::next(it);
    }
}

}  // namespace teq::server
