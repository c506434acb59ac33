#pragma once
// The server's keys come from a JWT secret made once per data directory and kept there
// (owner-only); nothing secret is built into the program.

#include "auth/server_keys.h"

#include <QString>

namespace teq::server {

// Loads DIR/secrets.json or creates it with a fresh random secret. Throws std::runtime_error.
ServerKeys loadOrCreateKeys(const QString& dataDir);

}  // namespace teq::server
