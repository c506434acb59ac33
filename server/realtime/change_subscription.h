#pragma once
// What a realtime channel subscribed to, in a form that can be copied to the worker thread
// that fans changes out.

#include <QtGlobal>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace teq::server {

// `column=op.value` with op eq, neq, lt, lte, gt, gte or in (`in.(a,b)`).
struct ChangeFilter {
    std::string column;
    std::string op;
    std::vector<std::string> values;
};

std::optional<ChangeFilter> parseChangeFilter(const std::string& text);
bool filterMatches(const ChangeFilter& filter, const nlohmann::ordered_json& record);

struct ChangeBinding {
    long long id = 0;
    std::string event;  // "*", "INSERT", "UPDATE", "DELETE"
    std::string schema;
    std::string table;  // empty: every table of the schema
    std::optional<ChangeFilter> filter;
};

struct ChannelSubscription {
    quint64 clientId = 0;
    std::string topic;
    std::string joinRef;
    std::string role;
    std::string claimsJson;
    long long expiresAt = 0;  // 0: no expiry
    std::vector<ChangeBinding> bindings;
};

struct ChangeDelivery {
    quint64 clientId = 0;
    std::string topic;
    std::string joinRef;
    // Shared by every delivery of the change with the same binding ids, so that with many
    // subscribers it is built, and encoded, once rather than once per subscriber.
    std::shared_ptr<const nlohmann::ordered_json> payload;
};

}  // namespace teq::server
