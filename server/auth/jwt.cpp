/*
 * Builds and checks HS256 tokens: header, claims and signature as base64url segments joined by
 * dots. Signing and verifying share one HMAC helper, which runs over the first two segments
 * exactly as they stand in the token, so verifying never has to serialise JSON again. Verification
 * checks structure and algorithm, then the signature, and only then parses the claims; the first
 * failure decides the answer.
 */
#include "auth/jwt.h"

#include <QDateTime>
#include <QList>
#include <QMessageAuthenticationCode>
#include <algorithm>

namespace teq::server {

namespace {

constexpr auto kBase64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

QByteArray encodeSegment(const std::string& json)
{
    return QByteArray::fromStdString(json).toBase64(kBase64Url);
}

std::optional<QByteArray> decodeSegment(const QByteArray& segment)
{
    // Without the abort flag Qt skips characters outside the alphabet, so a damaged segment would
    // still decode to something.
    auto decoded = QByteArray::fromBase64Encoding(segment, QByteArray::Base64UrlEncoding
                                                               | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return *decoded;
}

// Returns the encoded form, so it can be appended to a token or compared with its third segment
// directly.
QByteArray signature(const QByteArray& signingInput, const QByteArray& secret)
{
    return QMessageAuthenticationCode::hash(signingInput, secret, QCryptographicHash::Sha256).toBase64(kBase64Url);
}

JwtCheck failure(JwtStatus status, std::string reason)
{
    JwtCheck check;
    check.status = status;
    check.reason = std::move(reason);
    return check;
}

}  // namespace

bool equalInConstantTime(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    // Differences pile up in `diff` with no early exit: 0x41 against 0x43 leaves 0x02 set,
    // whatever follows.
    for (qsizetype i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

long long unixNow()
{
    return QDateTime::currentSecsSinceEpoch();
}

std::string signJwt(const nlohmann::ordered_json& claims, const QByteArray& secret)
{
    const QByteArray input = encodeSegment(R"({"alg":"HS256","typ":"JWT"})") + '.' + encodeSegment(claims.dump());
    return (input + '.' + signature(input, secret)).toStdString();
}

JwtCheck verifyJwt(const std::string& token, const QByteArray& secret, long long nowSeconds)
{
    const QByteArray raw = QByteArray::fromStdString(token);
    const QList<QByteArray> parts = raw.split('.');
    if (parts.size() != 3)
        return failure(JwtStatus::Malformed, "Expected 3 parts in JWT; got " + std::to_string(parts.size()));
    const auto header = decodeSegment(parts[0]);
    const auto payload = decodeSegment(parts[1]);
    if (!header || !payload) return failure(JwtStatus::Malformed, "JWT is not base64url encoded");
    // With exceptions off, bad JSON yields a discarded value that fails is_object(). That test
    // must come first, because value() throws on a non-object.
    const auto headerJson = nlohmann::json::parse(header->toStdString(), nullptr, false);
    if (!headerJson.is_object() || headerJson.value("alg", nlohmann::json()) != "HS256")
        return failure(JwtStatus::Malformed, "JWT algorithm is not HS256");
    if (!equalInConstantTime(signature(parts[0] + '.' + parts[1], secret), parts[2]))
        return failure(JwtStatus::BadSignature, "signature is invalid");
    auto claims = nlohmann::ordered_json::parse(payload->toStdString(), nullptr, false);
    if (!claims.is_object()) return failure(JwtStatus::Malformed, "JWT claims are not a JSON object");

    JwtCheck check;
    check.claims = std::move(claims);
    const auto exp = check.claims.find("exp");
    if (exp != check.claims.end() && exp->is_number()) {
        // As a double: any JSON number compares without overflow, however far off it is.
        const auto expiresAt = exp->get<double>();
        // The expiry second itself counts as expired: exp 1000 at time 1000 gives 0 seconds ago,
        // at 1060 gives 60.
        if (expiresAt <= static_cast<double>(nowSeconds)) {
            check.status = JwtStatus::Expired;
            check.reason = "JWT expired";
            // The cap keeps the cast within long long when exp is hugely negative, such as -1e300.
            check.expiredSeconds = static_cast<long long>(std::min(nowSeconds - expiresAt, 1e15));
            return check;
        }
    }
    check.status = JwtStatus::Valid;
    return check;
}

}  // namespace teq::server
