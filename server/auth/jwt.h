#pragma once
// HS256 JSON Web Tokens, as the hosted backend signs its keys and access tokens.

#include <QByteArray>
#include <nlohmann/json.hpp>
#include <string>

namespace teq::server {

enum class JwtStatus { Valid, Malformed, BadSignature, Expired };

struct JwtCheck {
    JwtStatus status = JwtStatus::Malformed;
    nlohmann::ordered_json claims;  // set when the signature verified (also when expired)
    std::string reason;  // short English reason for logs and error bodies
    long long expiredSeconds = 0;  // how long ago it expired, when Expired
};

std::string signJwt(const nlohmann::ordered_json& claims, const QByteArray& secret);

// Verifies signature (HS256 only) and `exp` against `nowSeconds`.
JwtCheck verifyJwt(const std::string& token, const QByteArray& secret, long long nowSeconds);

long long unixNow();

// Compares secrets without revealing through timing how many leading bytes matched.
bool equalInConstantTime(const QByteArray& a, const QByteArray& b);

}  // namespace teq::server
