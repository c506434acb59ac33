/*
 * Reads required columns of a backend row and throws std::invalid_argument, naming the column,
 * rather than passing on a default; requiredMoment() builds on requiredText().
 */
#include "models/row_fields.h"

#include "utils/formats.h"
#include "utils/rows.h"

#include <stdexcept>
#include <string>

namespace teq {

QString requiredText(const supabase::Row& row, const char* column)
{
    const Row* value = findField(row, column);
    if (!value || !value->is_string())
        throw std::invalid_argument(std::string("column ") + column + " is missing or not text");
    return fromStd(value->get<std::string>());
}

QDateTime requiredMoment(const supabase::Row& row, const char* column)
{
    const QString text = requiredText(row, column);
    // The backend sets these columns itself; an offset it sends names the real moment.
    QDateTime moment = QDateTime::fromString(text, Qt::ISODateWithMs);
    // The ISO reading goes first so that an offset is honoured; only text it rejects reaches the
    // lenient parser.
    if (!moment.isValid()) moment = parseIsoLenient(text);
    if (!moment.isValid()) throw std::invalid_argument(std::string("column ") + column + " is not a timestamp");
    return moment.toLocalTime();
}

}  // namespace teq
