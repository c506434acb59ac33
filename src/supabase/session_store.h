#pragma once
// The session kept on this machine between runs: one JSON file readable only by its owner.

#include "supabase/types.h"

#include <optional>

namespace supabase {

class SessionStore {
public:
    explicit SessionStore(QString path);

    bool isEnabled() const { return !m_path.isEmpty(); }
    std::optional<Session> load() const;  // nothing when absent or unreadable
    void save(const Session& session) const;
    void remove() const;

private:
    QString m_path;
};

// Session JSON in the auth service's shape (access_token, expires_at, refresh_token, user, …).
Row sessionToJson(const Session& session);
// Throws std::exception when the JSON holds no usable session.
Session sessionFromJson(const Row& json);
User userFromJson(const Row& json);

}  // namespace supabase
