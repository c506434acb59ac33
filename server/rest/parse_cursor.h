#pragma once
// A read position in one URL parameter, shared by the grammar parsers.

#include <optional>
#include <string>
#include <vector>

namespace teq::server::rest {

// Nesting deeper than this is refused instead of recursing.
constexpr int kMaxNesting = 16;

struct ParseCursor {
    const std::string& text;
    size_t pos = 0;

    bool atEnd() const { return pos >= text.size(); }
    char peek() const { return atEnd() ? '\0' : text[pos]; }
    bool startsWith(const std::string& s) const { return text.compare(pos, s.size(), s) == 0; }
    bool consume(const std::string& s)
    {
        if (!startsWith(s)) return false;
        pos += s.size();
        return true;
    }
    void skipSpaces()
    {
        while (!atEnd() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n')) ++pos;
    }
    // "unexpected 'x' expecting <expected>" or "unexpected end of input ..."
    std::string unexpected(const std::string& expected) const
    {
        std::string found = atEnd() ? "end of input" : "\"" + std::string(1, text[pos]) + "\"";
        return "unexpected " + found + " at position " + std::to_string(pos + 1) + " expecting " + expected;
    }
};

// Letters, digits, '_', '$', space, '-' (not "->") and any non-ASCII byte.
bool isIdentifierChar(const ParseCursor& cursor);

// A double-quoted text with backslash escapes; the cursor is on the opening quote.
// Returns false (cursor unchanged) when the quote is not closed.
bool readQuoted(ParseCursor& cursor, std::string& out);

// An identifier, quoted or bare; surrounding spaces dropped. Empty when none is there.
std::string readIdentifier(ParseCursor& cursor);

// One step into a JSON column: `->key`, `->>key`, or an array index `->0`.
struct JsonStep {
    std::string key;
    bool asText = false;  // `->>`: the value as text
    bool isIndex = false;
};

// The steps at the cursor (none when it is not on "->"); nullopt when a step has no key.
std::optional<std::vector<JsonStep>> readJsonPath(ParseCursor& cursor);

// A column reference as a filter or order names it: `data->shelf->>row`.
struct ColumnPath {
    std::string column;
    std::vector<JsonStep> path;
};

// Throws RestError (PGRST100) when the text is not a column with an optional JSON path.
ColumnPath parseColumnPath(const std::string& what, const std::string& text);

}  // namespace teq::server::rest
