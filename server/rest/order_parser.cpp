/*
 * Turns the text of an `order` parameter into sort terms, kept in the sequence written. A
 * short-lived OrderParser moves one cursor through the comma-separated terms, taking column, JSON
 * path, direction and null placement in that fixed order.
 */
#include "rest/order_parser.h"

#include "rest/parse_cursor.h"
#include "rest/rest_error.h"

namespace teq::server::rest {

namespace {

class OrderParser {
public:
    explicit OrderParser(const std::string& text) : text_(text), cursor_{text} { }

    std::vector<OrderTerm> parse()
    {
        std::vector<OrderTerm> terms;
        do {
            terms.push_back(parseTerm());
        } while (cursor_.consume(","));
        if (!cursor_.atEnd()) fail(cursor_.unexpected("\",\" or end of input"));
        return terms;
    }

private:
    // Refers to the caller's string, as cursor_ does, so the parser must not outlive it.
    const std::string& text_;
    ParseCursor cursor_;

    [[noreturn]] void fail(const std::string& details) { throw parseError("order", text_, details); }

    OrderTerm parseTerm()
    {
        OrderTerm term;
        term.column = readIdentifier(cursor_);
        // Also refuses an empty parameter and a trailing comma, since `a,` starts a second term
        // with no name.
        if (term.column.empty()) fail(cursor_.unexpected("a column name"));
        auto path = readJsonPath(cursor_);
        if (!path) fail(cursor_.unexpected("a JSON key or index"));
        term.jsonPath = std::move(*path);
        if (cursor_.peek() == '(') fail("ordering by embedded resources is not supported");
        if (cursor_.consume(".asc"))
            term.descending = false;
        else if (cursor_.consume(".desc"))
            term.descending = true;
        if (cursor_.consume(".nullsfirst"))
            term.nulls = OrderTerm::Nulls::First;
        else if (cursor_.consume(".nullslast"))
            term.nulls = OrderTerm::Nulls::Last;
        // Catches suffixes out of order or only partly matched: `a.nullslast.desc` stops at the
        // second dot, `a.descending` at the `e` after `.desc`.
        if (!cursor_.atEnd() && cursor_.peek() != ',')
            fail(cursor_.unexpected("\".asc\", \".desc\", \".nullsfirst\", \".nullslast\", \",\" or end of input"));
        return term;
    }
};

}  // namespace

std::vector<OrderTerm> parseOrder(const std::string& text)
{
    return OrderParser(text).parse();
}

}  // namespace teq::server::rest
