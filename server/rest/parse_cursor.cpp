/*
 * Reads identifiers and quoted texts for the filter and order parsers, moving the caller's cursor
 * past what was read.
 */
#include "rest/parse_cursor.h"

#include <cctype>

namespace teq::server::rest {

bool isIdentifierChar(const ParseCursor& cursor)
{
    if (cursor.atEnd()) return false;
    unsigned char c = static_cast<unsigned char>(cursor.peek());
    if (c >= 0x80 || std::isalnum(c) || c == '_' || c == '$' || c == ' ') return true;
    // A dash belongs to the name unless it starts `->`, so `a-b` is one name while `a->b` ends
    // after `a`.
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
            out = value;
            return true;
        }
        // The quote test comes first and the escaped character is taken here, so an escaped quote
        // does not close the text: `"a\"b"` gives `a"b`.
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

}  // namespace teq::server::rest
