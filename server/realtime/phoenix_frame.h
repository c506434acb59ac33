#pragma once
// Phoenix channel frames: vsn 1.0.0 objects {topic, event, payload, ref[, join_ref]} and
// vsn 2.0.0 arrays [join_ref, ref, topic, event, payload].

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace teq::server {

struct PhoenixMessage {
    nlohmann::ordered_json joinRef;  // string or null
    nlohmann::ordered_json ref;  // string or null
    std::string topic;
    std::string event;
    nlohmann::ordered_json payload;
};

std::optional<PhoenixMessage> parsePhoenixFrame(const QString& text, bool arrayFraming);

// Outbound frames of vsn 1.0.0 carry no join_ref.
QString encodePhoenixFrame(const PhoenixMessage& message, bool arrayFraming);

}  // namespace teq::server
