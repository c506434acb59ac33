#pragma once
// Reading row maps (nlohmann::ordered_json) as display text, numbers and date-times.

#include <QDateTime>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace teq {

using Row = nlohmann::ordered_json;

std::string toStd(const QString& text);
QString fromStd(const std::string& text);

// The field `key` of a row map; nullptr when the row is not a map or has no such key.
const Row* findField(const Row& row, std::string_view key);
// The field when present and not null.
bool hasValue(const Row& row, std::string_view key);

// Text form of a value: text as is, 12, 12.5, 3.0, true; "" for none; JSON for maps and lists.
QString textOf(const Row& value);
QString textOf(const Row& row, std::string_view key);
// The same, but "—" for a value that is none or missing.
QString displayText(const Row& value);
QString displayText(const Row& row, std::string_view key);
inline const QString kNoValue = QStringLiteral("—");
// The text form of a value as audit texts and debug lines write it: "null" for none.
QString textOrNull(const Row& value);
// The name a profile row is shown by: its full name, else its username, else "Unknown".
QString personName(const Row& profile);

// A number or a text holding one (blanks around it allowed); nothing otherwise.
std::optional<double> numberOf(const Row& value);
std::optional<double> numberOf(const Row& row, std::string_view key);
// A whole number, an integral decimal, or a text holding a whole number.
std::optional<qint64> integerOf(const Row& value);
std::optional<qint64> integerOf(const Row& row, std::string_view key);
// A text value read with parseIsoLenient.
std::optional<QDateTime> dateTimeOf(const Row& value);
std::optional<QDateTime> dateTimeOf(const Row& row, std::string_view key);

}  // namespace teq
