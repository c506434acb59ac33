/*
 * Translates between websocket text and PhoenixMessage in both framings. Parsing evens out what
 * clients may send, so that the rest of the server sees refs as strings or null and the payload as
 * an object. A frame that does not fit gives nullopt, and encoding picks the layout from the same
 * arrayFraming flag.
 */
#include "realtime/phoenix_frame.h"

#include "http/json_reply.h"

namespace teq::server {

namespace {

bool isRef(const nlohmann::ordered_json& value)
{
    return value.is_null() || value.is_string() || value.is_number_integer();
}

nlohmann::ordered_json normaliseRef(const nlohmann::ordered_json& value)
{
    if (value.is_number_integer()) return std::to_string(value.get<long long>());
    return value;
}

}  // namespace

std::optional<PhoenixMessage> parsePhoenixFrame(const QString& text, bool arrayFraming)
{
    const std::string utf8 = text.toStdString();
    // Checked on the raw text, so input nested too deeply is refused before a tree is built from
    // it.
    if (exceedsJsonNesting(utf8)) return std::nullopt;
    // The parser is told not to throw: bad text gives a discarded value, which is neither array
    // nor object and is refused below.
    auto json = nlohmann::ordered_json::parse(utf8, nullptr, false);
    PhoenixMessage message;
    if (arrayFraming) {
        if (!json.is_array() || json.size() != 5 || !isRef(json[0]) || !isRef(json[1]) || !json[2].is_string()
            || !json[3].is_string())
            return std::nullopt;
        message.joinRef = normaliseRef(json[0]);
        message.ref = normaliseRef(json[1]);
        message.topic = json[2].get<std::string>();
        message.event = json[3].get<std::string>();
        message.payload = std::move(json[4]);
    } else {
        if (!json.is_object()) return std::nullopt;
        const auto topic = json.find("topic");
        const auto event = json.find("event");
        if (topic == json.end() || !topic->is_string() || event == json.end() || !event->is_string())
            return std::nullopt;
        message.topic = topic->get<std::string>();
        message.event = event->get<std::string>();
        if (const auto payload = json.find("payload"); payload != json.end()) message.payload = std::move(*payload);
        message.ref = normaliseRef(json.value("ref", nlohmann::ordered_json()));
        message.joinRef = normaliseRef(json.value("join_ref", nlohmann::ordered_json()));
        // Checked after normalising: 7 has become "7" and passes, while 1.5 or true is still
        // unchanged and drops the frame.
        if (!isRef(message.ref) || !isRef(message.joinRef)) return std::nullopt;
    }
    // Handlers look up keys in the payload without checking its type first, so anything but an
    // object becomes an empty one.
    if (!message.payload.is_object()) message.payload = nlohmann::ordered_json::object();
    return message;
}

QString encodePhoenixFrame(const PhoenixMessage& message, bool arrayFraming)
{
    nlohmann::ordered_json json;
    if (arrayFraming)
        json = nlohmann::ordered_json::array(
            {message.joinRef, message.ref, message.topic, message.event, message.payload});
    else
        json = {{"topic", message.topic}, {"event", message.event}, {"payload", message.payload}, {"ref", message.ref}};
    return QString::fromStdString(dumpJson(json));
}

}  // namespace teq::server
