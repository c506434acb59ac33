/*
 * Resolves a /rpc call in stages. `argumentsFromBody` or `argumentsFromQuery` first gathers the
 * arguments as JSON, then `chooseFunction` picks the one overload that fits them, and `callSource`
 * writes the SQL for it. `chooseFunction` has to run before `callSource`, because it may switch
 * `wholeBody` on, and that flag decides which form of call is written. `resultTable` describes the
 * rows that come back.
 */
#include "rest/rpc_call.h"

#include "rest/rest_error.h"

#include <algorithm>
#include <set>

namespace teq::server::rest {

namespace {

bool isJsonType(const std::string& type)
{
    return type == "json" || type == "jsonb";
}

// The one argument a whole body can be passed to: a function's only argument, json or jsonb.
bool takesWholeBody(const Function& function, bool named)
{
    // With `named` true the argument may have a name, as for an explicit single object; with false
    // it must be unnamed, as for the fallback in `chooseFunction`.
    return function.args.size() == 1 && isJsonType(function.args.front().type)
           && (named || function.args.front().name.empty());
}

const FunctionArg* argNamed(const Function& function, const std::string& name)
{
    // Unnamed arguments are stored with an empty name, so an empty key must not match one of them.
    auto found = std::find_if(function.args.begin(), function.args.end(),
                              [&](const FunctionArg& arg) { return !name.empty() && arg.name == name; });
    return found == function.args.end() ? nullptr : &*found;
}

// Checks both directions. For f(a, b default 1), the names {a} and {a, b} fit; {b} fails because a
// is required, and {a, c} fails because c is unknown.
bool fitsNames(const Function& function, const std::set<std::string>& given)
{
    for (const auto& name : given)
        if (!argNamed(function, name)) return false;
    return std::all_of(function.args.begin(), function.args.end(), [&](const FunctionArg& arg) {
        return arg.hasDefault || arg.variadic || (!arg.name.empty() && given.count(arg.name));
    });
}

std::string joined(const std::vector<std::string>& parts)
{
    std::string out;
    for (const auto& part : parts) out += (out.empty() ? "" : ", ") + part;
    return out;
}

std::string signature(const Function& function)
{
    std::vector<std::string> args;
    for (const auto& arg : function.args) args.push_back(arg.name.empty() ? arg.type : arg.name + " => " + arg.type);
    return function.schema + "." + function.name + "(" + joined(args) + ")";
}

[[noreturn]] void noFunction(const SchemaCache& schema, const std::string& name, const std::vector<std::string>& keys,
                             bool wholeBody)
{
    const std::string qualified = schema.name + "." + name;
    const std::string message = "Could not find the function " + qualified
                                + (keys.empty() ? " without parameters" : "(" + joined(keys) + ")")
                                + " in the schema cache";
    std::string searched = wholeBody ? " with a single json/jsonb parameter"
                           : keys.empty()
                               ? " without parameters"
                               : std::string(" with parameter") + (keys.size() > 1 ? "s " : " ") + joined(keys);
    const std::string details = "Searched for the function " + qualified + searched
                                + (wholeBody ? "" : " or with a single unnamed json/jsonb parameter")
                                + ", but no matches were found in the schema cache.";
    // The hint stays JSON null unless the schema has a function of that name, whose signature is
    // then offered.
    nlohmann::ordered_json hint = nullptr;
    auto overload = schema.functions.find(name);
    if (overload != schema.functions.end())
        hint = "Perhaps you meant to call the function " + signature(overload->second);
    throw RestError(404, "PGRST202", message, details, hint);
}

[[noreturn]] void ambiguousFunction(const std::vector<const Function*>& found)
{
    std::vector<std::string> names;
    names.reserve(found.size());
    for (const auto* function : found) names.push_back(signature(*function));
    throw RestError(300, "PGRST203", "Could not choose the best candidate function between: " + joined(names), nullptr,
                    "Try renaming the parameters or the function itself in the database so function overloading "
                    "can be resolved");
}

// Consulted only when no function has the requested name. For an existing function its argument
// names decide, so an argument called `limit` takes that parameter.
bool isReservedKey(const std::string& key)
{
    for (const char* reserved : {"select", "order", "limit", "offset", "and", "or", "columns", "on_conflict", "apikey"})
        if (key == reserved) return true;
    return false;
}

std::string quoted(const std::string& name)
{
    return PgConnection::quoteIdent(name);
}

}  // namespace

RpcArguments argumentsFromBody(const std::string& body, bool singleObject)
{
    RpcArguments arguments;
    arguments.wholeBody = singleObject;
    // A blank body is a call without arguments, not invalid JSON; `values` stays an empty object.
    if (body.find_first_not_of(" \t\r\n") == std::string::npos) return arguments;
    nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) throw RestError(400, "PGRST102", "Empty or invalid json");
    arguments.values = std::move(parsed);
    return arguments;
}

RpcArguments argumentsFromQuery(const SchemaCache& schema, const std::string& name, QueryParams& params)
{
    // Collected over all overloads of the name, since the overload is chosen only after the
    // arguments are known. A name that is variadic in one overload collects as an array for all of
    // them.
    std::set<std::string> argNames;
    std::set<std::string> variadic;
    auto [first, last] = schema.functions.equal_range(name);
    for (auto it = first; it != last; ++it)
        for (const auto& arg : it->second.args) {
            if (arg.name.empty()) continue;
            argNames.insert(arg.name);
            if (arg.variadic) variadic.insert(arg.name);
        }
    // For a function that does not exist, every plain key counts, so the error names them.
    const bool known = first != last;
    RpcArguments arguments;
    QueryParams rest;
    for (auto& [key, value] : params) {
        const bool plainKey = !isReservedKey(key) && key.find('.') == std::string::npos;
        // Keys not taken here go back to the caller in `params`, in their original order.
        if (known ? !argNames.count(key) : !plainKey) {
            rest.emplace_back(std::move(key), std::move(value));
            continue;
        }
        // Indexing creates a null slot for a new key. With a variadic `ids`, `ids=1&ids=2` makes
        // an array at the first value and appends the second; for other arguments the last value
        // wins.
        nlohmann::json& slot = arguments.values[key];
        if (!variadic.count(key))
            slot = value;
        else if (slot.is_null())
            slot = nlohmann::json::array({value});
        else
            slot.push_back(value);
    }
    params = std::move(rest);
    return arguments;
}

// The result refers into `schema`, so the cache must stay alive as long as the function is used.
const Function& chooseFunction(const SchemaCache& schema, const std::string& name, RpcArguments& arguments)
{
    std::set<std::string> given;
    std::vector<std::string> keys;
    for (const auto& [key, value] : arguments.values.items()) {
        given.insert(key);
        keys.push_back(key);
    }
    std::sort(keys.begin(), keys.end());
    auto [first, last] = schema.functions.equal_range(name);
    std::vector<const Function*> found;
    for (auto it = first; it != last; ++it) {
        const Function& function = it->second;
        if (arguments.wholeBody ? takesWholeBody(function, true) : fitsNames(function, given))
            found.push_back(&function);
    }
    if (found.empty() && !arguments.wholeBody) {
        // A body that names no argument goes whole to a function taking one unnamed json.
        for (auto it = first; it != last; ++it)
            if (takesWholeBody(it->second, false)) found.push_back(&it->second);
        // Tells `callSource` to pass the JSON as a single value instead of spreading its keys over
        // named arguments.
        if (!found.empty()) arguments.wholeBody = true;
    }
    if (found.empty()) noFunction(schema, name, keys, arguments.wholeBody);
    if (found.size() > 1) ambiguousFunction(found);
    return *found.front();
}

std::string callSource(SqlBuilder& builder, const Function& function, const RpcArguments& arguments)
{
    const std::string callee = quoted(function.schema) + "." + quoted(function.name);
    std::string call;
    std::string from;
    if (arguments.wholeBody) {
        // `chooseFunction` has made sure that a whole-body call has exactly one argument, so
        // `front()` exists, and that its type is json or jsonb.
        call = callee + "(" + builder.param(arguments.values.dump()) + "::" + function.args.front().type + ")";
    } else {
        std::vector<std::string> named;
        std::vector<std::string> record;
        for (const auto& arg : function.args) {
            // Arguments not given are left out of the call, so PostgreSQL applies their defaults;
            // passing null would override them.
            if (arg.name.empty() || !arguments.values.contains(arg.name)) continue;
            // `named` and `record` grow together: each argument passed as a.x needs its column x,
            // with the catalog's type, in the record. For add(a integer, b integer) the call is
            // add(a => a.a, b => a.b) over a record a(a integer, b integer).
            named.push_back(std::string(arg.variadic ? "VARIADIC " : "") + quoted(arg.name) + " => a."
                            + quoted(arg.name));
            record.push_back(quoted(arg.name) + " " + arg.type);
        }
        call = callee + "(" + joined(named) + ")";
        if (!record.empty())
            from = " FROM json_to_record(" + builder.param(arguments.values.dump()) + "::json) AS a(" + joined(record)
                   + ")";
    }
    if (function.returnsRows()) {
        if (from.empty()) return call;
        // `from` starts with a space and FROM, five characters that `substr(5)` drops because the
        // text here already has its own FROM. LATERAL lets the function's arguments refer to the
        // record `a`.
        return "(SELECT f.* FROM" + from.substr(5) + ", LATERAL " + call + " AS f)";
    }
    return "(SELECT " + call + " AS v" + from + ")";
}

Table resultTable(const SchemaCache& schema, const Function& function)
{
    // A function returning a known table's rows gets a copy of that table, with its keys;
    // otherwise the OUT columns stand in under the function's name.
    if (const Table* rows = schema.table(function.rowTable)) return *rows;
    Table table;
    table.name = function.name;
    table.columns = function.outColumns;
    return table;
}

}  // namespace teq::server::rest
