// The URL grammars of table requests, without a database: what each text parses into, and
// that malformed or hostile texts are refused with a 400 in PostgREST's error shape.

#include "rest/api_request.h"
#include "rest/prefer_parser.h"
#include "rest/query_string.h"
#include "rest/rest_error.h"
#include "test_main.h"

#include <QtTest/QtTest>
#include <functional>

using namespace teq::server::rest;

namespace {

// Declared ahead of its definition because an item and its child list describe each other: an
// embed calls this overload for its children, which calls the single-item one again.
std::string describe(const std::vector<SelectItem>& items);

// Flattens a parsed item into one comparable line, so a table row can state the whole expected
// parse as text. Optional parts appear only when set, which means a row also fails when the parser
// fills in a field it should have left empty.
std::string describe(const SelectItem& item)
{
    if (item.kind == SelectItem::Kind::Star) return "*";
    // An alias is written with "=" although the request uses ":", so the output cannot be mistaken
    // for an echo of the input: "name:full_name" must come back as "name=full_name".
    std::string out = item.alias.empty() ? item.name : item.alias + "=" + item.name;
    if (item.spread) out = "..." + out;
    // The "#" marks a step taken as an array index. Without it, "data->0" would look the same
    // whether 0 was read as an index or as an object key.
    for (const auto& step : item.jsonPath) out += (step.asText ? "->>" : "->") + step.key + (step.isIndex ? "#" : "");
    // The output key is printed only for JSON paths, where it has to be worked out from the path
    // or the alias.
    if (!item.jsonPath.empty()) out += " as " + item.outputKey();
    if (!item.castType.empty()) out += "::" + item.castType;
    if (!item.hint.empty()) out += "!" + item.hint;
    if (item.join == JoinType::Inner) out += "!inner";
    // Parentheses are printed even with no children, which keeps an embed with an empty list,
    // "clients!inner()", distinct from a plain column.
    if (item.kind == SelectItem::Kind::Embed) out += "(" + describe(item.children) + ")";
    return out;
}

std::string describe(const std::vector<SelectItem>& items)
{
    // Items are joined with "|" because a quoted name may contain a comma: "a,b" as one column
    // must not read like the two columns a and b.
    std::string out;
    for (const auto& item : items) out += (out.empty() ? "" : "|") + describe(item);
    return out;
}

// The value goes between angle brackets so that empty values and outer spaces stay visible: "eq."
// gives "c eq <>". An "in" condition uses its list instead and returns early.
std::string describe(const Condition& c)
{
    std::string out = c.column + " " + (c.negated ? "not." : "") + c.op;
    if (!c.quantifier.empty()) out += "(" + c.quantifier + ")";
    if (!c.language.empty()) out += "(" + c.language + ")";
    if (c.op == "in") {
        out += " [";
        // Each element gets its own brackets, so commas inside an element stay unambiguous. For
        // 1,2,3 the pieces are "[", "1", "][2", "][3" and the closing "]", giving [1][2][3]; an
        // empty list gives [].
        for (size_t i = 0; i < c.list.size(); ++i) out += (i ? "][" : "") + c.list[i];
        return out + "]";
    }
    return out + " <" + c.value + ">";
}

std::string describe(const LogicNode& node)
{
    // A leaf carries its negation inside its condition, printed as "a not.eq <1>". The node's own
    // negated flag is printed only for groups, as "not and(...)".
    if (node.isCondition) return describe(node.condition);
    std::string out = std::string(node.negated ? "not " : "") + (node.isOr ? "or(" : "and(");
    for (size_t i = 0; i < node.children.size(); ++i) out += (i ? ", " : "") + describe(node.children[i]);
    return out + ")";
}

// The direction is always written out, so a term that relied on the default shows up as "asc". The
// position of nulls appears only when it was set explicitly.
std::string describe(const std::vector<OrderTerm>& terms)
{
    std::string out;
    for (const auto& t : terms) {
        out += (out.empty() ? "" : "|") + t.column;
        for (const auto& step : t.jsonPath) out += (step.asText ? "->>" : "->") + step.key;
        out += t.descending ? " desc" : " asc";
        if (t.nulls == OrderTerm::Nulls::First) out += " nullsfirst";
        if (t.nulls == OrderTerm::Nulls::Last) out += " nullslast";
    }
    return out;
}

// Runs `parse` and checks it is refused as a client error in the full error shape.
void expectRejected(const std::function<void()>& parse, const char* code = "PGRST100")
{
    // Only RestError is caught. Any other exception leaves this helper and reaches the test
    // runner, so a parser that fails in a different way does not count as a proper refusal.
    try {
        parse();
    } catch (const RestError& error) {
        QCOMPARE(error.status, 400);
        QCOMPARE(error.code, std::string(code));
        const auto body = error.body();
        // Four entries together with the four key checks below pin the object exactly: nothing
        // missing and nothing extra. Only code and message must be strings here, since details and
        // hint may be null.
        QCOMPARE(body.size(), size_t(4));
        for (const char* key : {"code", "details", "hint", "message"}) QVERIFY2(body.contains(key), key);
        QVERIFY(body["code"].is_string());
        QVERIFY(body["message"].is_string());
        return;
    }
    // Reached only when parse() returned normally, because the catch block returns. The QtTest
    // macros leave just this helper on failure, not the test that called it.
    QFAIL("the text was accepted");
}

// Builds the oversized inputs for the limit tests; zero times gives an empty string.
std::string repeated(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

}  // namespace

// QtTest runs every private slot as a test, except that a slot named like another plus "_data"
// fills its table first. The test body then runs once per row and fetches the columns by name, so
// the names in addColumn and QFETCH must match in both text and type.
class TestRestParser : public QObject {
    Q_OBJECT

private slots:
    void decodesQueryStrings_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("decoded");  // key=value pairs joined by " & "
        QTest::newRow("plain") << "select=*&id=eq.1"
                               << "select=* & id=eq.1";
        QTest::newRow("plus is space") << "name=eq.a+b"
                                       << "name=eq.a b";
        // The counterpart of the row above: a bare "+" becomes a space, so the offset sign of a
        // timestamp survives only as %2B.
        QTest::newRow("escaped plus stays") << "ts=gte.2025-03-07T00:00:00%2B00:00"
                                            << "ts=gte.2025-03-07T00:00:00+00:00";
        // Splitting on "&" and "=" has to come before unescaping. Decoded first, a%26b%3Dc would
        // fall apart into two parameters instead of the single value a&b=c.
        QTest::newRow("escaped ampersand and equals") << "note=eq.a%26b%3Dc"
                                                      << "note=eq.a&b=c";
        // Only the first "=" separates key from value.
        QTest::newRow("value keeps later equals") << "note=eq.a=b"
                                                  << "note=eq.a=b";
        QTest::newRow("escaped star (Dart)") << "select=%2A"
                                             << "select=*";
        QTest::newRow("utf-8") << "name=eq.%C3%A9%E6%97%A5" << QString::fromUtf8("name=eq.é日");
        // A "%" without two hex digits after it is kept literally and does not fail the request:
        // both "100%" and "%zz" come through unchanged.
        QTest::newRow("broken escape kept") << "name=eq.100%&x=%zz"
                                            << "name=eq.100% & x=%zz";
        QTest::newRow("empty pieces skipped") << "&&a=1&"
                                              << "a=1";
        QTest::newRow("key without value") << "flag"
                                           << "flag=";
    }
    void decodesQueryStrings()
    {
        QFETCH(QString, raw);
        QFETCH(QString, decoded);
        // Pairs are joined in the order they were returned, so the comparison also checks order
        // and would show a dropped or merged duplicate.
        std::string joined;
        for (const auto& [key, value] : decodeQueryString(raw.toStdString()))
            joined += (joined.empty() ? "" : " & ") + key + "=" + value;
        QCOMPARE(QString::fromStdString(joined), decoded);
    }

    void parsesSelect_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("parsed");
        QTest::newRow("star") << "*"
                              << "*";
        QTest::newRow("columns") << "id,full_name"
                                 << "id|full_name";
        QTest::newRow("alias") << "name:full_name"
                               << "name=full_name";
        // The parser has to tell one colon from two: in "n:miles::numeric" the first ends the
        // alias n, while the pair starts the cast.
        QTest::newRow("cast") << "id::text,n:miles::numeric"
                              << "id::text|n=miles::numeric";
        QTest::newRow("cast upper case") << "id::TEXT"
                                         << "id::text";
        QTest::newRow("embed") << "*,client:clients(full_name)"
                               << "*|client=clients(full_name)";
        QTest::newRow("embed star") << "services(*)"
                                    << "services(*)";
        QTest::newRow("nested") << "a(b(c(*)))"
                                << "a(b(c(*)))";
        QTest::newRow("hint and inner") << "clients!clients_fk!inner(id)"
                                        << "clients!clients_fk!inner(id)";
        // "left" after "!" is read as a join type and not as a hint. It leaves no trace in the
        // description because only an inner join is printed.
        QTest::newRow("left join hint") << "clients!left(id)"
                                        << "clients(id)";
        // An embed may select nothing and still be valid; the inner join is kept although no child
        // columns are returned.
        QTest::newRow("empty embed") << "id,clients!inner()"
                                     << "id|clients!inner()";
        QTest::newRow("spaces around items") << " id , name : full_name "
                                             << "id|name=full_name";
        QTest::newRow("quoted name") << "\"alteredData\",\"a,b\""
                                     << "alteredData|a,b";
        QTest::newRow("dash and dollar") << "my-col,$x"
                                         << "my-col|$x";
        // Without an alias the output is named after the last key of the path, here b.
        QTest::newRow("json path") << "data->a->>b"
                                   << "data->a->>b as b";
        // The alias n takes precedence over the last key as output name. The step 0 is marked as
        // an index, and the cast belongs to the whole path, not to its last step.
        QTest::newRow("json index, alias and cast") << "n:data->list->0->>n::int"
                                                    << "n=data->list->0#->>n as n::int";
        // An index is no use as an output name, so this path is called data and not 0.
        QTest::newRow("json index last") << "data->0"
                                         << "data->0# as data";
        QTest::newRow("spread") << "id,...clients!fk(name)"
                                << "id|...clients!fk(name)";
    }
    void parsesSelect()
    {
        QFETCH(QString, text);
        QFETCH(QString, parsed);
        QCOMPARE(QString::fromStdString(describe(parseSelect(text.toStdString()))), parsed);
    }

    void rejectsSelect_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("double comma") << "id,,name";
        QTest::newRow("trailing comma") << "id,";
        QTest::newRow("unclosed embed") << "clients(id";
        QTest::newRow("extra close") << "id)";
        // A "!" suffix makes sense only on an embed, so it is refused when no parenthesised list
        // follows.
        QTest::newRow("hint without embed") << "clients!fk";
        QTest::newRow("two hints") << "clients!a!b(id)";
        QTest::newRow("sql in name") << "id;drop table clients";
        QTest::newRow("sql comment") << "id--x,name/*";
        QTest::newRow("unclosed quote") << "\"id";
        QTest::newRow("json path without key") << "data->";
        QTest::newRow("json path then embed") << "data->a(b)";
        QTest::newRow("spread of a column") << "...full_name";
        QTest::newRow("spread with alias") << "...c:clients(name)";
        QTest::newRow("alias without name") << "a:";
        QTest::newRow("cast without type") << "id::";
        QTest::newRow("cast with sql") << "id::text);drop";
        // The brackets balance, so the nesting depth itself is the reason for refusal. A recursive
        // parser needs such a limit, or 5000 levels could exhaust the stack instead of producing a
        // 400.
        QTest::newRow("deep nesting") << QString::fromStdString(repeated("a(", 5000) + "id" + repeated(")", 5000));
        // 5001 well-formed items, refused for their number alone.
        QTest::newRow("too many items") << QString::fromStdString("id" + repeated(",id", 5000));
        // The explicit length 4 is needed because the conversion would otherwise stop at the NUL
        // and test the valid name "id".
        QTest::newRow("nul byte") << QString::fromLatin1("id\0x", 4);
    }
    void rejectsSelect()
    {
        QFETCH(QString, text);
        const std::string input = text.toStdString();
        expectRejected([&] { parseSelect(input); });
    }

    void rejectsUnknownCast()
    {
        // "regclass" is well formed as a type name but not accepted, hence its own code 42704. The
        // brackets in the next case already break the grammar, so that one gets the general parse
        // code. Both use status 400.
        expectRejected([] { parseSelect("id::regclass"); }, "42704");
        expectRejected([] { parseSelect("id::text[]"); });
    }

    void parsesFilters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("parsed");
        QTest::newRow("eq") << "eq.5"
                            << "c eq <5>";
        // At top level the value runs to the end of the text, so commas, parentheses, dots and
        // quotes are ordinary characters in it.
        QTest::newRow("value to the end") << "eq.a,b).c\"d"
                                          << "c eq <a,b).c\"d>";
        // Quotes are part of the value here, unlike inside "in" lists and logic trees, where they
        // delimit it.
        QTest::newRow("quotes kept at top level") << "eq.\"a,b\""
                                                  << "c eq <\"a,b\">";
        // "eq.null" compares with the text "null"; testing for SQL null takes the "is" operator.
        QTest::newRow("null is text") << "eq.null"
                                      << "c eq <null>";
        QTest::newRow("empty value") << "eq."
                                     << "c eq <>";
        QTest::newRow("not") << "not.neq.x"
                             << "c not.neq <x>";
        QTest::newRow("timestamp") << "gte.2025-03-07 15:05:00.000"
                                   << "c gte <2025-03-07 15:05:00.000>";
        QTest::newRow("like") << "like.*a b*"
                              << "c like <*a b*>";
        // The keyword after "is" is matched without regard to case and stored in lower case.
        QTest::newRow("is null any case") << "is.NULL"
                                          << "c is <null>";
        QTest::newRow("not is true") << "not.is.true"
                                     << "c not.is <true>";
        QTest::newRow("in") << "in.(1,2,3)"
                            << "c in [1][2][3]";
        // Quotes protect the comma, and a backslash escapes a quote inside them: the three
        // elements are a,b then c"d then e f. An unquoted element may contain spaces.
        QTest::newRow("in quoted") << "in.(\"a,b\",\"c\\\"d\",e f)"
                                   << "c in [a,b][c\"d][e f]";
        QTest::newRow("in empty") << "in.()"
                                  << "c in []";
        QTest::newRow("not in") << "not.in.(1)"
                                << "c not.in [1]";
        // The quantifier is split off from the operator, while the braces and their contents stay
        // in the value as one unsplit text.
        QTest::newRow("quantifier") << "like(any).{a*,*b}"
                                    << "c like(any) <{a*,*b}>";
        // The parentheses hold a language for full-text operators and a quantifier for others such
        // as "like"; they are stored in separate fields but described alike.
        QTest::newRow("fts language") << "fts(english).cat"
                                      << "c fts(english) <cat>";
        QTest::newRow("contains") << "cs.{1,2}"
                                  << "c cs <{1,2}>";
    }
    void parsesFilters()
    {
        QFETCH(QString, text);
        QFETCH(QString, parsed);
        QCOMPARE(QString::fromStdString(describe(parseFilter("c", text.toStdString()))), parsed);
    }

    void rejectsFilters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("no operator") << "5";
        QTest::newRow("unknown operator") << "equals.5";
        QTest::newRow("operator without dot") << "eq";
        QTest::newRow("not alone") << "not.";
        QTest::newRow("double not") << "not.not.eq.1";
        QTest::newRow("sql as operator") << ";delete.1";
        QTest::newRow("is other") << "is.maybe";
        QTest::newRow("in without list") << "in.1,2";
        QTest::newRow("in unclosed") << "in.(1,2";
        // Unlike a plain value, an "in" list ends at its closing parenthesis, and nothing may
        // follow it.
        QTest::newRow("in trailing text") << "in.(1)or 1=1";
        QTest::newRow("bad quantifier") << "eq(some).{1}";
        QTest::newRow("quantifier on in") << "in(any).(1)";
        QTest::newRow("fts language with sql") << "fts(english');drop).x";
    }
    void rejectsFilters()
    {
        QFETCH(QString, text);
        const std::string input = text.toStdString();
        expectRejected([&] { parseFilter("c", input); });
    }

    void parsesLogicTrees_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("parsed");
        QTest::newRow("two") << "(a.eq.1,b.gt.2)"
                             << "or(a eq <1>, b gt <2>)";
        QTest::newRow("nested and") << "(a.eq.1,and(b.gte.2,c.lt.3))"
                                    << "or(a eq <1>, and(b gte <2>, c lt <3>))";
        // "not." stands before a group but after the column in a condition, as the next row shows:
        // "not.and(...)" against "a.not.eq.1".
        QTest::newRow("negated groups") << "(not.and(a.eq.1,b.eq.2),not.or(c.is.null))"
                                        << "or(not and(a eq <1>, b eq <2>), not or(c is <null>))";
        QTest::newRow("negated condition") << "(a.not.eq.1)"
                                           << "or(a not.eq <1>)";
        // Inside a tree, commas and parentheses are structure, so a value containing them must be
        // quoted. The quotes are removed and \" becomes a plain quote, giving x,(y).z and say
        // "hi".
        QTest::newRow("quoted value") << "(a.eq.\"x,(y).z\",b.eq.\"say \\\"hi\\\"\")"
                                      << "or(a eq <x,(y).z>, b eq <say \"hi\">)";
        // Braces shield their commas: {a,b} stays one value, and the condition ends at the comma
        // after the closing brace.
        QTest::newRow("array literal") << "(tags.cs.{a,b},x.eq.1)"
                                       << "or(tags cs <{a,b}>, x eq <1>)";
        QTest::newRow("in list") << "(a.in.(1,\"2,3\"),b.eq.4)"
                                 << "or(a in [1][2,3], b eq <4>)";
        QTest::newRow("empty value") << "(a.eq.,b.eq.1)"
                                     << "or(a eq <>, b eq <1>)";
        // Only the dots around the operator separate parts; the one before the milliseconds
        // belongs to the value.
        QTest::newRow("timestamp value") << "(start_ts.gte.2025-03-07T15:05:00.000)"
                                         << "or(start_ts gte <2025-03-07T15:05:00.000>)";
        QTest::newRow("quoted column") << "(\"my col\".eq.1)"
                                       << "or(my col eq <1>)";
    }
    void parsesLogicTrees()
    {
        QFETCH(QString, text);
        QFETCH(QString, parsed);
        // The first argument makes the outermost group an "or" and the second leaves it unnegated,
        // which is why every expected text starts with a plain "or(".
        QCOMPARE(QString::fromStdString(describe(parseLogicTree(true, false, text.toStdString()))), parsed);
    }

    void rejectsLogicTrees_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("no parentheses") << "a.eq.1,b.eq.2";
        QTest::newRow("unclosed") << "(a.eq.1";
        QTest::newRow("empty") << "()";
        QTest::newRow("trailing text") << "(a.eq.1))";
        QTest::newRow("unknown operator") << "(a.foo.1)";
        QTest::newRow("missing operator") << "(a)";
        QTest::newRow("unclosed array") << "(a.cs.{1,2)";
        QTest::newRow("sql") << "(a.eq.1) or 1=1 --";
        // 5000 "and(" plus the outer parenthesis need 5001 closing ones, so the text is balanced
        // and depth is what gets it refused.
        QTest::newRow("deep nesting") << QString::fromStdString("(" + repeated("and(", 5000) + "a.eq.1"
                                                                + repeated(")", 5001));
    }
    void rejectsLogicTrees()
    {
        QFETCH(QString, text);
        const std::string input = text.toStdString();
        expectRejected([&] { parseLogicTree(true, false, input); });
    }

    void parsesOrder_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("parsed");
        QTest::newRow("plain") << "start_ts"
                               << "start_ts asc";
        QTest::newRow("desc nullslast") << "start_ts.desc.nullslast"
                                        << "start_ts desc nullslast";
        QTest::newRow("several") << "a.desc,b,c.asc.nullsfirst"
                                 << "a desc|b asc|c asc nullsfirst";
        // The direction may be left out before a nulls position and then defaults to ascending.
        QTest::newRow("nulls without direction") << "a.nullsfirst"
                                                 << "a asc nullsfirst";
        // The dot ends the JSON path, so ".desc" is read as the direction and not as part of the
        // key y.
        QTest::newRow("json path") << "data->x->>y.desc"
                                   << "data->x->>y desc";
    }
    void parsesOrder()
    {
        QFETCH(QString, text);
        QFETCH(QString, parsed);
        QCOMPARE(QString::fromStdString(describe(parseOrder(text.toStdString()))), parsed);
    }

    void rejectsOrder_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("bad direction") << "a.down";
        QTest::newRow("direction twice") << "a.desc.asc";
        QTest::newRow("sql") << "a; drop table x";
        QTest::newRow("trailing comma") << "a,";
        QTest::newRow("related order") << "clients(name).desc";
        QTest::newRow("json path without key") << "data->.desc";
    }
    void rejectsOrder()
    {
        QFETCH(QString, text);
        const std::string input = text.toStdString();
        expectRejected([&] { parseOrder(input); });
    }

    void readsRequestParameters()
    {
        // One request mixing top-level parameters with ones prefixed by "client.", which must be
        // filed under that embed's path. The checks by index rely on entries keeping the order of
        // the query string.
        const auto request = parseApiRequest(decodeQueryString(
            "select=id,client:clients(full_name)&id=eq.1&client.full_name=eq.A&or=(a.eq.1)&or=(b.eq.2)"
            "&client.not.or=(x.eq.1)&order=id.desc&client.order=full_name&limit=10&offset=5&client.limit=1"
            "&on_conflict=client_id,service_id&columns=%22a%22,%22b%22&apikey=secret"));
        QCOMPARE(describe(request.select), std::string("id|client=clients(full_name)"));
        // Two filters, from id and client.full_name, also prove that apikey is not mistaken for a
        // filter on a column of that name.
        QCOMPARE(request.filters.size(), size_t(2));
        QVERIFY(request.filters[0].path.empty());
        QCOMPARE(request.filters[1].path, EmbedPath{"client"});
        // Both top-level "or" parameters survive as separate trees instead of the second replacing
        // the first; the third comes from "client.not.or", which is split into path, negation and
        // group.
        QCOMPARE(request.logic.size(), size_t(3));
        QCOMPARE(describe(request.logic[2].value), std::string("not or(x eq <1>)"));
        QCOMPARE(request.logic[2].path, EmbedPath{"client"});
        QCOMPARE(request.orders.size(), size_t(2));
        QCOMPARE(request.orders[1].path, EmbedPath{"client"});
        QCOMPARE(request.limits.size(), size_t(2));
        // The LL suffix matters because QCOMPARE wants both sides to have the same type.
        QCOMPARE(request.offsets.front().value, 5LL);
        // The extra parentheses keep the commas of the braced list from being taken as separators
        // between macro arguments.
        QCOMPARE(*request.onConflict, (std::vector<std::string>{"client_id", "service_id"}));
        QCOMPARE(*request.columns, (std::vector<std::string>{"a", "b"}));
    }

    void defaultsToAllColumns() { QCOMPARE(describe(parseApiRequest({}).select), std::string("*")); }

    void rejectsRequestParameters_data()
    {
        QTest::addColumn<QString>("query");
        QTest::newRow("limit not a number") << "limit=ten";
        QTest::newRow("negative offset") << "offset=-1";
        // 23 digits exceed the largest signed 64-bit number, 9223372036854775807, so this must be
        // refused and not wrapped or clamped.
        QTest::newRow("huge limit") << "limit=99999999999999999999999";
        QTest::newRow("empty embed name") << ".name=eq.1";
        QTest::newRow("empty column") << "client.=eq.1";
        QTest::newRow("bad on_conflict") << "on_conflict=a,,b";
        QTest::newRow("bad columns") << "columns=%22a";
    }
    void rejectsRequestParameters()
    {
        QFETCH(QString, query);
        // Decoding happens outside the checked lambda, so only a refusal by parseApiRequest itself
        // can satisfy the test.
        const auto params = decodeQueryString(query.toStdString());
        expectRejected([&] { parseApiRequest(params); });
    }

    void parsesPrefer_data()
    {
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("applied");
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("leading comma (old Dart)") << ",return=representation"
                                                  << "return=representation";
        QTest::newRow("upsert with representation") << "resolution=merge-duplicates, return=representation"
                                                    << "resolution=merge-duplicates, return=representation";
        QTest::newRow("merged headers") << "return=minimal, count=exact"
                                        << "return=minimal, count=exact";
        // Of the four pieces only missing=default is reported: foo=bar is unknown, the empty one
        // is skipped, and tx=rollback is not listed as applied.
        QTest::newRow("unknown ignored") << "foo=bar,,tx=rollback, missing=default"
                                         << "missing=default";
        QTest::newRow("ignore duplicates") << "resolution=ignore-duplicates"
                                           << "resolution=ignore-duplicates";
        QTest::newRow("headers only") << " return=headers-only "
                                      << "return=headers-only";
    }
    void parsesPrefer()
    {
        QFETCH(QString, header);
        QFETCH(QString, applied);
        QCOMPARE(QString::fromStdString(appliedPreferences(parsePrefer(header.toStdString()), true)), applied);
    }

    // Unknown preferences are kept as their full "key=value" text. The strict flag comes from
    // handling=strict, which is recognised and so does not appear in that list.
    void collectsUnknownPreferences()
    {
        const auto prefs = parsePrefer("handling=strict, foo=bar");
        QVERIFY(prefs.strict);
        QCOMPARE(prefs.unknown, std::vector<std::string>{"foo=bar"});
    }

    void mapsDatabaseErrors_data()
    {
        QTest::addColumn<QString>("sqlstate");
        QTest::addColumn<bool>("anonymous");
        QTest::addColumn<int>("status");
        QTest::newRow("unique") << "23505" << false << 409;
        QTest::newRow("foreign key") << "23503" << false << 409;
        QTest::newRow("not null") << "23502" << false << 400;
        QTest::newRow("bad literal") << "22P02" << false << 400;
        QTest::newRow("bad datetime") << "22007" << false << 400;
        QTest::newRow("raise") << "P0001" << false << 400;
        // The same SQLSTATE has two outcomes: 403 for a caller who is signed in, and 401 for an
        // anonymous one, who might succeed after signing in.
        QTest::newRow("rls signed in") << "42501" << false << 403;
        QTest::newRow("rls anonymous") << "42501" << true << 401;
        QTest::newRow("undefined table") << "42P01" << false << 404;
        QTest::newRow("read only") << "25006" << false << 405;
        QTest::newRow("connection") << "08006" << false << 503;
        QTest::newRow("resources") << "53300" << false << 503;
        // A code starting with PT carries its own HTTP status in the last three characters, so
        // PT402 yields 402.
        QTest::newRow("raised status") << "PT402" << false << 402;
        QTest::newRow("internal") << "XX000" << false << 500;
    }
    void mapsDatabaseErrors()
    {
        QFETCH(QString, sqlstate);
        QFETCH(bool, anonymous);
        QFETCH(int, status);
        // The fields are SQLSTATE, message, details and hint, in that order. Details are left
        // unset on purpose, to show that they become a JSON null and are not omitted.
        const auto error = fromPgError({sqlstate.toStdString(), "boom", std::nullopt, std::string("try")}, anonymous);
        QCOMPARE(error.status, status);
        // Compares the exact serialised text: the SQLSTATE passes through unchanged as the code,
        // whichever status was chosen, and the keys come in alphabetical order.
        QCOMPARE(error.body().dump(), "{\"code\":\"" + sqlstate.toStdString()
                                          + "\",\"details\":null,\"hint\":\"try\",\"message\":\"boom\"}");
    }
};

TEQ_TEST_MAIN(TestRestParser)
#include "test_rest_parser.moc"
