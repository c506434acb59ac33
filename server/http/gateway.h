#pragma once
// What the hosted gateway does in front of the services: API key check, resolving the bearer
// token to a database role and claims, CORS.

#include "auth/jwt.h"
#include "auth/server_keys.h"
#include "http/http_types.h"

#include <optional>

namespace teq::server {

// The `apikey` header (or `x-api-key`, or query parameter) is one of the project's keys; else
// the gateway's 401 reply.
std::optional<HttpReply> checkApiKey(const HttpRequestData& request, const ServerKeys& keys);
std::string apiKeyOf(const HttpRequestData& request);

struct BearerToken {
    enum class State { Absent, Valid, Invalid } state = State::Absent;
    std::string token;
    JwtCheck check;  // when a token was present
};

// Reads `Authorization: Bearer <jwt>` and verifies it.
BearerToken readBearer(const HttpRequestData& request, const ServerKeys& keys);

// The roles requests may run as.
bool isApiRole(const std::string& role);

// The role and claims for a table request: the bearer's, or (no Authorization header) the
// API key's. A bearer that does not verify gives PostgREST's 401 PGRST301 reply instead.
struct RestAuth {
    std::optional<AuthContext> context;
    std::optional<HttpReply> refusal;
};
RestAuth resolveRestAuth(const HttpRequestData& request, const ServerKeys& keys);

void addCorsHeaders(HttpReply& reply);
HttpReply corsPreflight();

// 413 for a body over the limit, in the gateway's shape.
HttpReply payloadTooLarge();

// The function runtime's refusal of a call without a verifiable token, if any.
std::optional<HttpReply> functionTokenRefusal(const BearerToken& bearer);

// What the gateway answers a request from its head alone, before its body is read: a missing or
// wrong key where one is needed, or a function call without a valid token.
std::optional<HttpReply> refusalBeforeBody(const HttpRequestData& head, const ServerKeys& keys);

}  // namespace teq::server
