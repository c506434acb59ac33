#pragma once
// Plain data passed between the client library and its callers.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <nlohmann/json.hpp>

namespace supabase {

// One row map (object, keys in the order the backend sent them) or a list of them (array).
using Row = nlohmann::ordered_json;

// The string at `key` of a row map; empty when it is missing or not a string.
inline QString textOf(const Row& object, const char* key)
{
    if (!object.is_object()) return {};
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

using HeaderList = QList<QPair<QByteArray, QByteArray>>;
using QueryList = QList<QPair<QString, QString>>;

struct User {
    QString id;
    QString email;
    Row userMetadata = Row::object();
};

struct Session {
    QString accessToken;
    QString refreshToken;
    QString tokenType = QStringLiteral("bearer");
    qint64 expiresIn = 0;  // seconds of validity when issued
    qint64 expiresAt = 0;  // unix seconds
    User user;
};

enum class AuthChangeEvent { InitialSession, SignedIn, SignedOut, TokenRefreshed, UserDeleted };

struct ClientOptions {
    QUrl url;  // backend address, e.g. https://<ref>.supabase.co
    QString anonKey;  // anonymous key
    QString sessionFile;  // where the session is kept (mode 0600); empty → not kept
    QString clientInfo;  // X-Client-Info; empty → "teq/<version>"
    int requestTimeoutMs = 30000;  // no HTTP request waits longer than this
    int refreshMarginSeconds = 60;  // refresh the session when this little validity remains
};

struct RestResponse {
    int status = 0;
    HeaderList headers;
    Row body;  // decoded JSON; null when the body was empty
};

struct FunctionResponse {
    int status = 0;
    Row body;  // decoded JSON when the answer is JSON, else its text as a JSON string
};

}  // namespace supabase
