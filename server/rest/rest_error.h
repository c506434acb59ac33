#pragma once
// A PostgREST error: HTTP status plus the {code, details, hint, message} body.

#include "db/pg_connection.h"
#include "http/http_types.h"

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace teq::server::rest {

struct RestError : std::runtime_error {
    int status;
    std::string code;
    nlohmann::ordered_json details;  // null, text or (PGRST201) a list
    nlohmann::ordered_json hint;

    RestError(int status, std::string code, const std::string& message, nlohmann::ordered_json details = nullptr,
              nlohmann::ordered_json hint = nullptr);

    nlohmann::ordered_json body() const;
};

// Parse errors of the URL grammars (PGRST100).
RestError parseError(const std::string& what, const std::string& input, const std::string& details);

// A PostgreSQL error as PostgREST reports it; `anonymous` picks 401 over 403 for 42501.
RestError fromPgError(const PgError& error, bool anonymous);

HttpReply errorReply(const RestError& error);

}  // namespace teq::server::rest
