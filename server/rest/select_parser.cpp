/*
 * Recursive-descent parser that turns the text of a select parameter into a tree of SelectItem
 * values. parseList() reads items separated by commas, parseItem() reads one of them, and
 * readEmbedded() goes back to parseList() for a list in parentheses. They all advance one shared
 * cursor, so the order of the checks decides how a character is understood. Bad input ends in an
 * exception, so a caller gets the whole tree or nothing.
 */
#include "rest/select_parser.h"

#include "rest/parse_cursor.h"
#include "rest/rest_error.h"

#include <algorithm>
#include <map>

namespace teq::server::rest {

namespace {

// Casts a select may ask for, mapped to the SQL type written into the query.
const std::map<std::string, std::string>& castTypes()
{
    // Keys are lower case because readCast() lowers the requested name before the lookup. Some
    // names change on the way: "float" becomes float8 and "decimal" becomes numeric.
    static const std::map<std::string, std::string> types = {
        {"text", "text"},
        {"varchar", "varchar"},
        {"char", "char"},
        {"int", "int"},
        {"int2", "int2"},
        {"int4", "int4"},
        {"int8", "int8"},
        {"integer", "integer"},
        {"smallint", "smallint"},
        {"bigint", "bigint"},
        {"numeric", "numeric"},
        {"decimal", "numeric"},
        {"real", "real"},
        {"float", "float8"},
        {"float4", "float4"},
        {"float8", "float8"},
        {"double precision", "double precision"},
        {"bool", "bool"},
        {"boolean", "boolean"},
        {"date", "date"},
        {"time", "time"},
        {"timestamp", "timestamp"},
        {"timestamptz", "timestamptz"},
        {"interval", "interval"},
        {"uuid", "uuid"},
        {"json", "json"},
        {"jsonb", "jsonb"},
    };
    return types;
}

// More items than any screen asks for; a bound keeps hostile lists cheap to refuse.
constexpr int kMaxItems = 1000;

class SelectParser {
public:
    explicit SelectParser(const std::string& text) : text_(text), cursor_{text} { }

    std::vector<SelectItem> parse()
    {
        auto items = parseList(0);
        // parseList() stops at the first character it cannot use, so the stray ")" in "a)" is
        // caught here.
        if (!cursor_.atEnd()) fail(cursor_.unexpected("\",\" or end of input"));
        return items;
    }

private:
    // A reference, so the text must outlive the parser; parseSelect() uses the parser only within
    // one expression.
    const std::string& text_;
    ParseCursor cursor_;
    // Runs across all nesting levels: "a(b,c)" counts three items.
    int itemCount_ = 0;

    [[noreturn]] void fail(const std::string& details) { throw parseError("select parameter", text_, details); }

    std::vector<SelectItem> parseList(int depth)
    {
        if (depth > kMaxNesting) fail("embedding is nested too deeply");
        std::vector<SelectItem> items;
        items.push_back(parseItem(depth));
        while (cursor_.consume(",")) items.push_back(parseItem(depth));
        return items;
    }

    SelectItem parseItem(int depth)
    {
        if (++itemCount_ > kMaxItems) fail("more than " + std::to_string(kMaxItems) + " items");
        SelectItem item;
        cursor_.skipSpaces();
        if (cursor_.consume("*")) {
            cursor_.skipSpaces();
            item.kind = SelectItem::Kind::Star;
            return item;
        }
        if (cursor_.consume("...")) {
            // The rest is read as an ordinary item and checked afterwards. Depth stays the same,
            // but the item counter rises again, which bounds the recursion on repeated dots.
            item = parseItem(depth);
            if (item.kind != SelectItem::Kind::Embed || !item.alias.empty())
                fail("only an embedded resource can be spread");
            item.spread = true;
            return item;
        }
        item.name = requireIdentifier();
        // A single colon means the name just read was an alias: "total:amount" gives alias total
        // and name amount. A double colon is left for the cast below.
        if (cursor_.startsWith(":") && !cursor_.startsWith("::")) {
            ++cursor_.pos;
            item.alias = item.name;
            item.name = requireIdentifier();
        }
        auto path = readJsonPath(cursor_);
        if (!path) fail(cursor_.unexpected("a JSON key or index"));
        item.jsonPath = std::move(*path);
        if (cursor_.consume("::")) {
            item.castType = readCast();
            return item;
        }
        // An item with a JSON path or a cast cannot embed. Its "(" stays unread and fails in the
        // caller, which expects a comma or the end of the list.
        if (item.jsonPath.empty() && (cursor_.peek() == '!' || cursor_.peek() == '(')) {
            readHints(item);
            readEmbedded(item, depth);
        }
        return item;
    }

    std::string requireIdentifier()
    {
        std::string name = readIdentifier(cursor_);
        if (name.empty()) fail(cursor_.unexpected("a column or table name"));
        return name;
    }

    std::string readCast()
    {
        size_t start = cursor_.pos;
        // Spaces are accepted inside the name for the sake of "double precision"; trailing ones
        // are trimmed below.
        while (!cursor_.atEnd()
               && (std::isalnum(static_cast<unsigned char>(cursor_.peek())) || cursor_.peek() == ' '
                   || cursor_.peek() == '_'))
            ++cursor_.pos;
        std::string type = cursor_.text.substr(start, cursor_.pos - start);
        while (!type.empty() && type.back() == ' ') type.pop_back();
        std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
        if (type.empty()) fail(cursor_.unexpected("a type name"));
        auto found = castTypes().find(type);
        if (found == castTypes().end()) throw RestError(400, "42704", "type \"" + type + "\" does not exist");
        // Returns the table's value, so the request's own text never becomes the SQL type.
        return found->second;
    }

    void readHints(SelectItem& item)
    {
        // Hints may come in either order, as in "!fk!inner". "inner" and "left" are taken as join
        // types, so neither can name a relationship; a repeated join type overrides the earlier
        // one.
        while (cursor_.consume("!")) {
            std::string hint = requireIdentifier();
            if (hint == "inner")
                item.join = JoinType::Inner;
            else if (hint == "left")
                item.join = JoinType::Left;
            else if (item.hint.empty())
                item.hint = hint;
            else
                fail("only one relationship hint is allowed");
        }
    }

    void readEmbedded(SelectItem& item, int depth)
    {
        if (!cursor_.consume("(")) fail(cursor_.unexpected("\"(\""));
        item.kind = SelectItem::Kind::Embed;
        cursor_.skipSpaces();
        if (!cursor_.consume(")")) {
            // The only place where depth grows; parseList() checks it before reading any item.
            item.children = parseList(depth + 1);
            if (!cursor_.consume(")")) fail(cursor_.unexpected("\",\" or \")\""));
        }
        cursor_.skipSpaces();
    }
};

}  // namespace

std::vector<SelectItem> parseSelect(const std::string& text)
{
    return SelectParser(text).parse();
}

}  // namespace teq::server::rest
