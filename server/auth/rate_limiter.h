#pragma once
// Counts events per key (an account, a client address) over a sliding window, shared by the
// auth workers. Brute force and sign-up floods run into the limit; ordinary use never does.

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace teq::server {

class RateLimiter {
public:
    using Clock = std::chrono::steady_clock;

    RateLimiter(int limit, std::chrono::seconds window) : limit_(limit), window_(window) { }

    // True when `key` already had `limit` events inside the window (0 turns the limit off).
    bool isExhausted(const std::string& key);
    void record(const std::string& key);

private:
    void forgetOld(std::deque<Clock::time_point>& events, Clock::time_point now) const;
    void sweep(Clock::time_point now);

    const int limit_;
    const std::chrono::seconds window_;
    std::mutex mutex_;
    std::unordered_map<std::string, std::deque<Clock::time_point>> events_;
    Clock::time_point lastSweep_ = Clock::now();
};

}  // namespace teq::server
