#pragma once
// GoTrue's error replies: the current shape {code, message} when the request named API
// version 2024-01-01 or later, else the older {code:<status>, error_code, msg}.

#include "http/http_types.h"

#include <nlohmann/json.hpp>

namespace teq::server {

bool wantsCurrentAuthErrors(const HttpRequestData& request);

// `extra` keys (e.g. weak_password) are added to the body.
HttpReply authError(const HttpRequestData& request, int status, const std::string& code, const std::string& message,
                    const nlohmann::ordered_json& extra = nlohmann::ordered_json::object());

// 503 for a request the database could not serve (stopped, unreachable, out of connections):
// an outage, never to be read as a refusal of the account or session.
HttpReply databaseUnavailable(const HttpRequestData& request);

// OAuth-style error, always 400: {"error", "error_description"}.
HttpReply oauthError(const std::string& error, const std::string& description);

}  // namespace teq::server
