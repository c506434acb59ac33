/*
 * Reads the pieces the URL grammars share, namely quoted texts, identifiers and JSON paths, each
 * function moving the caller's cursor past what it accepted. parseColumnPath combines them and
 * requires the whole text to be used up.
 */
#include "rest/parse_cursor.h"

#include "rest/rest_error.h"

#include <cctype>

namespace teq::server::rest {

bool isIdentifierChar(const ParseCursor& cursor)
{
    if (cursor.atEnd()) return false;
    unsigned char c = static_cast<unsigned char>(cursor.peek());
    // Bytes from 0x80 up are accepted so that UTF-8 names pass without being decoded.
    if (c >= 0x80 || std::isalnum(c) || c == '_' || c == '$' || c == ' ') return true;
    return c == '-' && !cursor.startsWith("->");
}

bool readQuoted(ParseCursor& cursor, std::string& out)
{
    size_t start = cursor.pos;
    std::string value;
    ++cursor.pos;
    while (!cursor.atEnd()) {
        char c = cursor.text[cursor.pos++];
        if (c == '"') {
            // `out` is written only on success; an unclosed quote leaves it untouched.
            out = value;
            return true;
        }
        if (c == '\\' && !cursor.atEnd()) c = cursor.text[cursor.pos++];
        value += c;
    }
    cursor.pos = start;
    return false;
}

std::string readIdentifier(ParseCursor& cursor)
{
    cursor.skipSpaces();
    std::string name;
    if (cursor.peek() == '"') {
        // The cursor is still on the opening quote here, so the caller's error points at it.
        if (!readQuoted(cursor, name)) return {};
    } else {
        size_t start = cursor.pos;
        while (isIdentifierChar(cursor)) ++cursor.pos;
        name = cursor.text.substr(start, cursor.pos - start);
        while (!name.empty() && name.back() == ' ') name.pop_back();
    }
    cursor.skipSpaces();
    return name;
}

std::optional<std::vector<JsonStep>> readJsonPath(ParseCursor& cursor)
{
    std::vector<JsonStep> steps;
    while (cursor.startsWith("->")) {
        JsonStep step;
        // The longer arrow is tried first, because `->>` also starts with `->`.
        step.asText = cursor.consume("->>");
        if (!step.asText) cursor.consume("->");
        step.key = readIdentifier(cursor);
        if (step.key.empty()) return std::nullopt;
        const size_t digits = step.key.find_first_not_of("0123456789", step.key.front() == '-' ? 1 : 0);
        // Digits with an optional leading minus make an index, so `->-1` is one and `->-` is a
        // key. At most nine characters keep the number within a 32-bit integer; longer ones stay
        // keys.
        step.isIndex = digits == std::string::npos && step.key != "-" && step.key.size() < 10;
        steps.push_back(std::move(step));
    }
    return steps;
}

ColumnPath parseColumnPath(const std::string& what, const std::string& text)
{
    ParseCursor cursor{text};
    ColumnPath column;
    column.column = readIdentifier(cursor);
    if (column.column.empty()) throw parseError(what, text, cursor.unexpected("a column name"));
    auto path = readJsonPath(cursor);
    // The cursor is already past the arrow, so `data->` reports the end of input at position 7.
    if (!path) throw parseError(what, text, cursor.unexpected("a JSON key or index"));
    if (!cursor.atEnd()) throw parseError(what, text, cursor.unexpected("\"->\", \"->>\" or end of input"));
    column.path = std::move(*path);
    return column;
}

}  // namespace teq::server::rest
