#pragma once
// Strict readers of the required values of the chat's records.

#include "supabase/types.h"

#include <QDateTime>
#include <QString>

namespace teq {

// The text under `column`; throws std::invalid_argument when it is missing or not text.
QString requiredText(const supabase::Row& row, const char* column);

// The moment under `column` in local time. Unlike the wall-clock columns the client writes,
// an offset in the text is honoured. Throws std::invalid_argument when missing or unreadable.
QDateTime requiredMoment(const supabase::Row& row, const char* column);

}  // namespace teq
