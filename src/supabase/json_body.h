#pragma once
// Reading reply bodies into row maps that take no more memory than their content: a list of ten
// thousand rows is held by the stores for the whole run.

#include "supabase/types.h"

#include <optional>

namespace supabase {

// The JSON text as a Row whose objects and arrays hold no spare capacity; keys keep the order of
// the text and a repeated key keeps its first place with its last value. None when the text is
// not JSON.
std::optional<Row> parseCompact(const char* begin, const char* end);

}  // namespace supabase
