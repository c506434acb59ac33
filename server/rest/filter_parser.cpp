/*
 * Reads filter conditions out of URL text into Condition and LogicNode values by recursive
 * descent. ConditionParser holds the grammar that both entry points share: operator, modifier,
 * list and element. parseFilter is handed the column and takes what follows the operator as the
 * value, while LogicParser also reads column names and must find where a value ends inside a
 * group. The parsers advance one common cursor, so the operator has to be read before the value.
 * Malformed text ends in an exception built by parseError.
 */
#include "rest/filter_parser.h"

#include "rest/parse_cursor.h"
#include "rest/rest_error.h"

#include <algorithm>
#include <set>

namespace teq::server::rest {

namespace {

// kOperatorList repeats these names for error messages, so a change to one belongs in the other as
// well.
const std::set<std::string>& operators()
{
    static const std::set<std::string> ops = {
        "eq",  "neq",   "gt",    "gte",  "lt", "lte", "like", "ilike", "match", "imatch", "in",  "is", "isdistinct",
        "fts", "plfts", "phfts", "wfts", "cs", "cd",  "ov",   "sl",    "sr",    "nxr",    "nxl", "adj"};
    return ops;
}

// Operators that may carry `(any)` or `(all)`; readModifier refuses them elsewhere, as in
// `in(any).(1,2)`.
bool takesQuantifier(const std::string& op)
{
    static const std::set<std::string> ops = {"eq",  "neq",  "gt",    "gte",   "lt",
                                              "lte", "like", "ilike", "match", "imatch"};
    return ops.count(op) > 0;
}

bool isFullText(const std::string& op)
{
    return op == "fts" || op == "plfts" || op == "phfts" || op == "wfts";
}

const char* kOperatorList =
    "operator (eq, neq, gt, gte, lt, lte, like, ilike, match, imatch, in, is, isdistinct, fts, plfts, "
    "phfts, wfts, cs, cd, ov, sl, sr, nxr, nxl, adj)";

// Parses `[not.]op[(modifier)].` and leaves the cursor on the value.
class ConditionParser {
public:
    // Keeps a reference to the caller's cursor, so both see the same position and the cursor must
    // outlive this object. `what` and `input` serve only the error messages.
    ConditionParser(ParseCursor& cursor, std::string what, std::string input)
        : cursor_(cursor), what_(std::move(what)), input_(std::move(input))
    {
    }

    [[noreturn]] void fail(const std::string& details) const { throw parseError(what_, input_, details); }

    void readOperator(Condition& condition)
    {
        condition.negated = cursor_.consume("not.");
        size_t start = cursor_.pos;
        while (std::isalpha(static_cast<unsigned char>(cursor_.peek()))) ++cursor_.pos;
        // Taking the whole run of letters before the lookup keeps `lte` from being read as `lt`,
        // and `isdistinct` as `is`.
        condition.op = cursor_.text.substr(start, cursor_.pos - start);
        if (!operators().count(condition.op)) {
            // Back to the operator's first letter, so that the message points there: `not.foo.1`
            // reports position 5. "not" is offered as an alternative only if it was not already
            // consumed.
            cursor_.pos = start;
            fail(cursor_.unexpected(condition.negated ? kOperatorList : std::string("\"not\" or ") + kOperatorList));
        }
        if (cursor_.peek() == '(') readModifier(condition);
        if (!cursor_.consume(".")) fail(cursor_.unexpected("\".\""));
    }

    // `(a,"b,c")` for in; the cursor is on the opening parenthesis.
    std::vector<std::string> readList()
    {
        if (!cursor_.consume("(")) fail(cursor_.unexpected("\"(\""));
        std::vector<std::string> items;
        // `()` is a valid, empty list; without this check the loop would add one empty element.
        if (cursor_.consume(")")) return items;
        do {
            items.push_back(readElement(",)"));
        } while (cursor_.consume(","));
        if (!cursor_.consume(")")) fail(cursor_.unexpected("\",\" or \")\""));
        return items;
    }

    // A quoted text (which must end the element) or everything up to one of `stops`.
    std::string readElement(const std::string& stops)
    {
        std::string value;
        if (cursor_.peek() == '"') {
            size_t start = cursor_.pos;
            // Quotes count only when the closing one is followed by a stop or the end: `"a,b"`
            // gives a,b. Otherwise the cursor goes back and the text is read raw, so `"a"b` keeps
            // its quotes.
            if (readQuoted(cursor_, value) && (cursor_.atEnd() || stops.find(cursor_.peek()) != std::string::npos))
                return value;
            cursor_.pos = start;
        }
        size_t start = cursor_.pos;
        while (!cursor_.atEnd() && stops.find(cursor_.peek()) == std::string::npos) ++cursor_.pos;
        return cursor_.text.substr(start, cursor_.pos - start);
    }

    // Ignores case and stores the lower-case form, so `is.NULL` leaves `null` in the condition.
    void checkIsValue(Condition& condition) const
    {
        std::string lower = condition.value;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        if (lower != "null" && lower != "true" && lower != "false" && lower != "unknown")
            fail("unexpected \"" + condition.value + "\" expecting null or trilean value (unknown, true, false)");
        condition.value = lower;
    }

private:
    ParseCursor& cursor_;
    std::string what_;
    std::string input_;

    void readModifier(Condition& condition)
    {
        // Steps over the `(` that readOperator has seen but not consumed.
        ++cursor_.pos;
        size_t start = cursor_.pos;
        while (!cursor_.atEnd() && cursor_.peek() != ')') ++cursor_.pos;
        std::string modifier = cursor_.text.substr(start, cursor_.pos - start);
        if (!cursor_.consume(")")) fail(cursor_.unexpected("\")\""));
        // The operator decides what the modifier means: `fts(english)` sets the language,
        // `eq(any)` the quantifier. An empty modifier, or a language with anything but letters,
        // digits and `_`, is refused.
        if (isFullText(condition.op) && !modifier.empty()
            && std::all_of(modifier.begin(), modifier.end(),
                           [](unsigned char c) { return std::isalnum(c) || c == '_'; }))
            condition.language = modifier;
        else if (takesQuantifier(condition.op) && (modifier == "any" || modifier == "all"))
            condition.quantifier = modifier;
        else
            fail("unexpected modifier \"" + modifier + "\" for operator " + condition.op);
    }
};

class LogicParser {
public:
    explicit LogicParser(const std::string& input) : cursor_{input}, conditions_(cursor_, "logic tree", input) { }

    LogicNode parseRoot(bool isOr, bool negated)
    {
        LogicNode root = parseGroup(isOr, negated, 0);
        // The root group must span the whole parameter: `(a.eq.1)x` fails at the `x`.
        if (!cursor_.atEnd()) conditions_.fail(cursor_.unexpected("end of input"));
        return root;
    }

private:
    // Must stay declared before conditions_, which is constructed with a reference to it. For the
    // same reason a copied LogicParser would still move the original's cursor.
    ParseCursor cursor_;
    ConditionParser conditions_;

    LogicNode parseGroup(bool isOr, bool negated, int depth)
    {
        // The root has depth 0, so up to kMaxNesting groups may be nested below it. The limit
        // bounds the recursion between parseGroup and parseExpression.
        if (depth > kMaxNesting) conditions_.fail("logic tree is nested too deeply");
        LogicNode group;
        group.isOr = isOr;
        group.negated = negated;
        if (!cursor_.consume("(")) conditions_.fail(cursor_.unexpected("\"(\""));
        do {
            // A group needs at least one expression: `()` fails here for lack of a column name.
            group.children.push_back(parseExpression(depth));
        } while (cursor_.consume(","));
        if (!cursor_.consume(")")) conditions_.fail(cursor_.unexpected("\",\" or \")\""));
        return group;
    }

    LogicNode parseExpression(int depth)
    {
        size_t start = cursor_.pos;
        bool negated = cursor_.consume("not.");
        for (const char* keyword : {"or", "and"}) {
            // The parenthesis is part of the test so that a column named `or` still works, as in
            // `or.eq.1`.
            if (cursor_.startsWith(std::string(keyword) + "(")) {
                // Moves past the keyword only, because parseGroup itself consumes the `(`.
                cursor_.pos += std::char_traits<char>::length(keyword);
                return parseGroup(std::string(keyword) == "or", negated, depth + 1);
            }
        }
        // A condition is negated after its column (`a.not.eq.1`), so a leading `not.` is given
        // back and read as a column: `not.eq.5` compares a column named `not`.
        cursor_.pos = start;
        LogicNode leaf;
        leaf.isCondition = true;
        leaf.condition = parseCondition();
        return leaf;
    }

    Condition parseCondition()
    {
        Condition condition;
        if (cursor_.peek() == '"') {
            if (!readQuoted(cursor_, condition.column)) conditions_.fail(cursor_.unexpected("a closing quote"));
        } else {
            size_t start = cursor_.pos;
            while (!cursor_.atEnd() && std::string(".,()\"").find(cursor_.peek()) == std::string::npos) ++cursor_.pos;
            // A bare name ends at the first dot, comma, parenthesis or quote, so names containing
            // these need quoting. A JSON path such as `data->>x` stays part of the column text.
            condition.column = cursor_.text.substr(start, cursor_.pos - start);
        }
        if (condition.column.empty()) conditions_.fail(cursor_.unexpected("a column name"));
        if (!cursor_.consume(".")) conditions_.fail(cursor_.unexpected("\".\""));
        conditions_.readOperator(condition);
        readValue(condition);
        return condition;
    }

    void readValue(Condition& condition)
    {
        if (condition.op == "in") {
            condition.list = conditions_.readList();
            return;
        }
        if (cursor_.peek() == '{') {
            size_t end = cursor_.text.find('}', cursor_.pos);
            if (end == std::string::npos) conditions_.fail(cursor_.unexpected("\"}\""));
            // The braces stay in the value and commas between them do not end it: `tags.cs.{a,b}`
            // gives `{a,b}`. The value ends at the first `}`.
            condition.value = cursor_.text.substr(cursor_.pos, end + 1 - cursor_.pos);
            cursor_.pos = end + 1;
        } else {
            condition.value = conditions_.readElement(",)");
        }
        if (condition.op == "is") conditions_.checkIsValue(condition);
    }
};

}  // namespace

Condition parseFilter(const std::string& column, const std::string& text)
{
    ParseCursor cursor{text};
    ConditionParser parser(cursor, "filter", text);
    Condition condition;
    condition.column = column;
    parser.readOperator(condition);
    if (condition.op == "in") {
        condition.list = parser.readList();
        if (!cursor.atEnd()) parser.fail(cursor.unexpected("end of input"));
        return condition;
    }
    // No character ends the value here, unlike in a logic tree: `eq.a,"b"` keeps both its comma
    // and its quotes.
    condition.value = text.substr(cursor.pos);
    if (condition.op == "is") parser.checkIsValue(condition);
    return condition;
}

LogicNode parseLogicTree(bool isOr, bool negated, const std::string& text)
{
    return LogicParser(text).parseRoot(isOr, negated);
}

}  // namespace teq::server::rest
