// Token checks. The first byte picks what the rest is:
//   0 - a token as a client sends it;
//   1 - the claims of a token signed with the server's secret;
//   2 - header and claims, split at the first line end, signed with the server's secret.
// A token signed with the right secret is never reported as badly signed, and claims that are a
// JSON object under the usual header are always read.

#include "auth/jwt.h"

#include <QMessageAuthenticationCode>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using teq::server::JwtStatus;

const QByteArray kSecret = "fuzzing-secret-with-at-least-32-characters";
const std::string kHeader = R"({"alg":"HS256","typ":"JWT"})";
constexpr long long kNow = 1700000000;
constexpr auto kBase64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

std::string signedToken(const std::string& header, const std::string& claims)
{
    const QByteArray input = QByteArray::fromStdString(header).toBase64(kBase64Url) + '.'
                             + QByteArray::fromStdString(claims).toBase64(kBase64Url);
    const QByteArray mac = QMessageAuthenticationCode::hash(input, kSecret, QCryptographicHash::Sha256);
    return (input + '.' + mac.toBase64(kBase64Url)).toStdString();
}

void checkSigned(const std::string& header, const std::string& claims)
{
    const auto check = teq::server::verifyJwt(signedToken(header, claims), kSecret, kNow);
    if (check.status == JwtStatus::BadSignature) std::abort();
    if (header == kHeader && nlohmann::ordered_json::parse(claims, nullptr, false).is_object()
        && check.status != JwtStatus::Valid && check.status != JwtStatus::Expired)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 3) {
    case 0:
        teq::server::verifyJwt(text, kSecret, kNow);
        break;
    case 1:
        checkSigned(kHeader, text);
        break;
    case 2: {
        const size_t lineEnd = text.find('\n');
        if (lineEnd != std::string::npos) checkSigned(text.substr(0, lineEnd), text.substr(lineEnd + 1));
        break;
    }
    }
    return 0;
}
