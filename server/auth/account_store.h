#pragma once
// Accounts, sessions and refresh tokens in the auth schema. Every call runs on the caller's
// connection (a worker thread) with bound parameters only.

#include "db/pg_connection.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace teq::server {

// A user as the auth API shows it (timestamps already in RFC 3339 UTC form).
struct Account {
    std::string id;
    std::string aud;
    std::string role;
    std::string email;
    std::optional<std::string> emailConfirmedAt;
    std::optional<std::string> lastSignInAt;
    std::string createdAt;
    std::string updatedAt;
    nlohmann::ordered_json appMetadata;
    nlohmann::ordered_json userMetadata;
    bool isAnonymous = false;
    bool banned = false;

    nlohmann::ordered_json toJson() const;
};

std::optional<Account> findAccount(PgConnection& db, const std::string& userId);

struct NewSession {
    std::string sessionId;
    std::string refreshToken;
};

// Starts a session with its first refresh token (inside the caller's transaction).
std::optional<NewSession> startSession(PgConnection& db, const std::string& userId, PgError* error);

struct SignIn {
    Account account;  // as it is after the sign-in
    NewSession session;
};

// For a user whose password was just checked: records the sign-in and starts a session with its
// first refresh token.
std::optional<SignIn> recordSignIn(PgConnection& db, const std::string& userId);

// Adds a refresh token to an existing session; `parentHash` names the token it replaces.
std::optional<std::string> issueRefreshToken(PgConnection& db, const std::string& userId, const std::string& sessionId,
                                             const std::string& parentHash, PgError* error);

// The form a refresh token is stored in (SHA-256, hex): the token itself is never stored.
std::string refreshTokenHash(const std::string& token);

// The token that replaced `token`, sealed with `token` itself: the database holds no refresh
// token anyone could use, yet a client racing its own refresh with `token` can be handed the
// successor. Opening gives nothing when `sealed` is not a sealed token.
std::string sealSuccessor(const std::string& token, const std::string& successor);
std::optional<std::string> openSuccessor(const std::string& token, const std::string& sealed);

enum class DeleteOutcome { Deleted, NotFound, Failed };
DeleteOutcome deleteAccount(PgConnection& db, const std::string& userId);

bool isUuid(const std::string& text);

// Whether the session named by an access token's session_id claim still exists (signing out
// ends it); nothing when the database could not tell.
std::optional<bool> sessionExists(PgConnection& db, const std::string& sessionId);

}  // namespace teq::server
