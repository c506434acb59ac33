#pragma once
// The account service under /auth/v1 (GoTrue's endpoints and answers). Runs on a worker
// thread with a connection of its own.

#include "auth/rate_limiter.h"
#include "auth/server_keys.h"
#include "db/pg_connection.h"
#include "http/http_types.h"

#include <chrono>
#include <memory>

namespace teq::server {

// Limits on guessing and flooding, counted over one sliding window. 0 turns a limit off.
struct AuthLimits {
    int failedSignInsPerAccount = 10;  // counted per client address, so its owner elsewhere is not locked out
    int failedSignInsPerAddress = 100;
    int signUpsPerAddress = 1000;
    std::chrono::seconds window{15 * 60};
    // A refresh token presented again this soon after it was used is a race between the
    // client's own requests, not a leak.
    std::chrono::seconds refreshReuse{10};
};

// The counters behind AuthLimits, shared by every worker.
struct AuthGuards {
    explicit AuthGuards(const AuthLimits& limits)
        : failedSignInsPerAccount(limits.failedSignInsPerAccount, limits.window),
          failedSignInsPerAddress(limits.failedSignInsPerAddress, limits.window),
          signUpsPerAddress(limits.signUpsPerAddress, limits.window)
    {
    }
    RateLimiter failedSignInsPerAccount;
    RateLimiter failedSignInsPerAddress;
    RateLimiter signUpsPerAddress;
};

struct AuthSettings {
    ServerKeys keys;
    std::string issuer;  // "<server url>/auth/v1"
    std::chrono::seconds refreshReuse = AuthLimits{}.refreshReuse;
    std::shared_ptr<AuthGuards> guards = std::make_shared<AuthGuards>(AuthLimits{});
};

AuthSettings makeAuthSettings(ServerKeys keys, const AuthLimits& limits);

// Cost of every stored password hash (sign-up and demo accounts alike).
inline constexpr int kBcryptCost = 10;

// `request.resource` is the path after /auth/v1/ ("signup", "token", "admin/users/<id>").
HttpReply handleAuthRequest(PgConnection& db, const HttpRequestData& request, const AuthSettings& settings);

}  // namespace teq::server
