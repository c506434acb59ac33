/*
 * Reads fields of JSON rows as text, numbers and moments without throwing for a missing key or an
 * unexpected type. The keyed forms look the field up with findField and pass the value to the form
 * that converts it, so the conversion rules stand in one place. What cannot be read comes back as
 * an empty optional, an empty text or the display placeholder, depending on the reader.
 */
#include "utils/rows.h"

#include "utils/formats.h"

#include <QLocale>
#include <cmath>

namespace teq {

std::string toStd(const QString& text)
{
    return text.toStdString();
}

QString fromStd(const std::string& text)
{
    return QString::fromStdString(text);
}

// The answer points into `row` and holds only while that row lives unchanged. A row that is no
// object is treated like one without the key.
const Row* findField(const Row& row, std::string_view key)
{
    if (!row.is_object()) return nullptr;
    const auto found = row.find(std::string(key));
    return found == row.end() ? nullptr : &*found;
}

// A missing key and a JSON null both count as no value; an empty text does count as one.
bool hasValue(const Row& row, std::string_view key)
{
    const Row* value = findField(row, key);
    return value && !value->is_null();
}

QString textOf(const Row& value)
{
    switch (value.type()) {
    case Row::value_t::null:
    case Row::value_t::discarded:
        return {};
    case Row::value_t::string:
        return fromStd(value.get<std::string>());
    case Row::value_t::boolean:
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case Row::value_t::number_integer:
        return QString::number(value.get<qint64>());
    case Row::value_t::number_unsigned:
        return QString::number(value.get<quint64>());
    case Row::value_t::number_float: {
        // A whole decimal keeps its ".0" (3.0), as decimals are written elsewhere.
        const double number = value.get<double>();
        // So 3.0 gives "3.0". From 1e15 on, whole numbers take the shortest form below, as
        // fractions like 2.5 do.
        if (std::isfinite(number) && number == std::trunc(number) && std::abs(number) < 1e15)
            return QString::number(number, 'f', 1);
        return QString::number(number, 'g', QLocale::FloatingPointShortest);
    }
    default:
        // Objects and arrays are given as their JSON text.
        return fromStd(value.dump());
    }
}

QString textOf(const Row& row, std::string_view key)
{
    const Row* value = findField(row, key);
    return value ? textOf(*value) : QString();
}

QString textOrNull(const Row& value)
{
    return value.is_null() ? QStringLiteral("null") : textOf(value);
}

QString displayText(const Row& value)
{
    // Only null becomes the placeholder; an empty text stays empty.
    return value.is_null() ? kNoValue : textOf(value);
}

QString displayText(const Row& row, std::string_view key)
{
    const Row* value = findField(row, key);
    return value ? displayText(*value) : kNoValue;
}

QString personName(const Row& profile)
{
    // The full name is tried before the username. A name of spaces only is passed over, but the
    // one chosen is returned untrimmed.
    for (const std::string_view key : {std::string_view("full_name"), std::string_view("username")})
        if (const QString name = textOf(profile, key); !name.trimmed().isEmpty()) return name;
    return QStringLiteral("Unknown");
}

std::optional<double> numberOf(const Row& value)
{
    if (value.is_number()) return value.get<double>();
    if (!value.is_string()) return std::nullopt;
    bool ok = false;
    // Reads with a decimal point whatever the locale: " 2.5 " gives 2.5, "2,5" gives nothing.
    const double number = fromStd(value.get<std::string>()).trimmed().toDouble(&ok);
    // "nan" and "inf" convert successfully, so they have to be refused separately.
    if (!ok || !std::isfinite(number)) return std::nullopt;
    return number;
}

std::optional<double> numberOf(const Row& row, std::string_view key)
{
    const Row* value = findField(row, key);
    return value ? numberOf(*value) : std::nullopt;
}

std::optional<qint64> integerOf(const Row& value)
{
    // Covers signed and unsigned integers alike.
    if (value.is_number_integer()) return value.get<qint64>();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // The number 3.0 gives 3 and 3.5 gives nothing, so a fraction is never rounded away.
        if (std::isfinite(number) && number == std::trunc(number)) return qint64(number);
        return std::nullopt;
    }
    if (!value.is_string()) return std::nullopt;
    bool ok = false;
    // Text must be a plain integer: "3" is read, but "3.0" is not, unlike the number 3.0 above.
    const qint64 number = fromStd(value.get<std::string>()).trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

std::optional<qint64> integerOf(const Row& row, std::string_view key)
{
    const Row* value = findField(row, key);
    return value ? integerOf(*value) : std::nullopt;
}

std::optional<QDateTime> dateTimeOf(const Row& value)
{
    if (!value.is_string()) return std::nullopt;
    const QDateTime moment = parseIsoLenient(fromStd(value.get<std::string>()));
    // Text that is no real date, such as "2025-02-30", parses to an invalid moment and becomes an
    // empty optional, so callers need not test validity again.
    return moment.isValid() ? std::optional<QDateTime>(moment) : std::nullopt;
}

std::optional<QDateTime> dateTimeOf(const Row& row, std::string_view key)
{
    const Row* value = findField(row, key);
    return value ? dateTimeOf(*value) : std::nullopt;
}

}  // namespace teq
