/*
 * Binds a parsed request to the schema cache, giving a tree of nodes with one node per embedded
 * resource. The select list is walked first, recursively, because it creates the nodes; filters,
 * logic trees, orders, limits and offsets then follow their embed path down the finished tree. A
 * name that doesn't resolve throws a RestError and no plan comes back. The nodes point into the
 * schema cache and at the root table, so both must outlive the plan.
 */
#include "rest/read_plan.h"

#include "rest/rest_error.h"

#include <algorithm>

namespace teq::server::rest {

namespace {

// Later keys replace earlier ones in place, as JSON readers treat repeated keys, so
// `*, client:clients(name)` yields `client` holding the embedded object.
void addField(ReadNode& node, OutputField field)
{
    // The match is on the output key, not the source column. `id, name, id:code` ends as two
    // fields: `id`, now reading `code` but still first, then `name`.
    auto same =
        std::find_if(node.fields.begin(), node.fields.end(), [&](const OutputField& f) { return f.key == field.key; });
    if (same == node.fields.end())
        node.fields.push_back(std::move(field));
    else
        *same = std::move(field);
}

// Embeds are looked up by output key, so an aliased one answers only to its alias:
// `c:clients(name)` is found as `c`, not as `clients`.
std::optional<size_t> embedIndex(const ReadNode& node, const std::string& key)
{
    for (size_t i = 0; i < node.embeds.size(); ++i)
        if (node.embeds[i].key == key) return i;
    return std::nullopt;
}

// A function of the table's row giving one value, read like a column: `full_title(books)`.
const Function* computedField(const SchemaCache& schema, const Table& table, const std::string& name)
{
    // A real column wins over a function of the same name.
    if (table.column(name)) return nullptr;
    auto [first, last] = schema.functions.equal_range(name);
    // Overloads share one name in the cache, and the first that takes just the row and gives a
    // single value is used. Its argument type may be written with or without the schema, as
    // `books` or `public.books`.
    for (auto it = first; it != last; ++it) {
        const Function& function = it->second;
        if (!function.returnsSet && !function.returnsRows() && !function.returnsVoid && function.args.size() == 1
            && (function.args.front().type == table.name
                || function.args.front().type == table.schema + "." + table.name))
            return &function;
    }
    return nullptr;
}

// `messages(count)` on a table without a column of that name counts the related rows.
bool isCount(const Table& table, const std::vector<SelectItem>& items)
{
    // An alias, a JSON path or a real `count` column makes this an ordinary select, so
    // `messages(n:count)` has to name a column or a computed field.
    return items.size() == 1 && items.front().kind == SelectItem::Kind::Column && items.front().name == "count"
           && items.front().alias.empty() && items.front().jsonPath.empty() && !table.column("count");
}

// Declared ahead because addItem and planSelect call each other, going one level deeper for each
// level of embedding.
void planSelect(const SchemaCache& schema, ReadNode& node, const std::vector<SelectItem>& items);

void addItem(const SchemaCache& schema, ReadNode& node, const SelectItem& item)
{
    switch (item.kind) {
    case SelectItem::Kind::Star:
        for (const auto& column : node.table->columns) addField(node, {.key = column.name, .column = column.name});
        return;
    case SelectItem::Kind::Column:
        // Tried before requireColumn, which would reject a name that exists only as a function.
        if (const Function* function = computedField(schema, *node.table, item.name)) {
            addField(node, {.key = item.outputKey(), .castType = item.castType, .function = function->name});
            return;
        }
        requireColumn(*node.table, item.name);
        addField(node,
                 {.key = item.outputKey(), .column = item.name, .castType = item.castType, .jsonPath = item.jsonPath});
        return;
    case SelectItem::Kind::Embed: {
        // A repeated embed is refused where a repeated field is replaced, because filters, orders
        // and limits find an embed by its key alone.
        if (embedIndex(node, item.outputKey()))
            throw RestError(400, "42712", "table name \"" + item.outputKey() + "\" specified more than once");
        ReadNode child;
        child.relationship = resolveRelationship(schema, *node.table, item);
        child.table = child.relationship.target;
        child.key = item.outputKey();
        child.join = item.join;
        // A count leaves the child without fields; planning its children would look for a column
        // named `count` and throw.
        child.countOnly = isCount(*child.table, item.children);
        if (!child.countOnly) planSelect(schema, child, item.children);
        node.embeds.push_back(std::move(child));
        const size_t index = node.embeds.size() - 1;
        // `child` has been moved from by now, so its fields are read back from the list. Each
        // lifted field names the child's output key as its column, since the source column and
        // cast stay on the child's own field: with `...clients(n:name)` the parent reads `n`.
        if (item.spread) {
            for (const auto& field : node.embeds.back().fields)
                addField(node, {.key = field.key, .column = field.key, .embedIndex = index, .spread = true});
            return;
        }
        // An embed with an empty list only filters (`clients!inner()`), it adds no key.
        if (!item.children.empty()) addField(node, {.key = item.outputKey(), .isEmbed = true, .embedIndex = index});
        return;
    }
    }
}

void planSelect(const SchemaCache& schema, ReadNode& node, const std::vector<SelectItem>& items)
{
    for (const auto& item : items) addItem(schema, node, item);
}

// An empty path gives the root. The reference points into the `embeds` vectors, so it holds only
// while no embed is added, which is the case once the select list is planned.
ReadNode& nodeAt(ReadNode& root, const EmbedPath& path)
{
    ReadNode* node = &root;
    for (const auto& key : path) {
        auto index = embedIndex(*node, key);
        if (!index)
            throw RestError(400, "PGRST108", "'" + key + "' is not an embedded resource in this request", nullptr,
                            "Verify that '" + key + "' is included in the 'select' query parameter.");
        node = &node->embeds[*index];
    }
    return *node;
}

void checkLogicColumns(const Table& table, const LogicNode& tree)
{
    if (tree.isCondition) {
        requireColumn(table, tree.condition.column);
        return;
    }
    for (const auto& child : tree.children) checkLogicColumns(table, child);
}

void addFilter(ReadNode& node, const Condition& condition)
{
    // A column wins over an embed of the same name. An embed takes only the null test; with
    // another operator or value its name goes on to be checked as a column.
    auto embed = node.table->column(condition.column) ? std::nullopt : embedIndex(node, condition.column);
    if (embed && condition.op == "is" && (condition.value == "null")) {
        // `clients=not.is.null` arrives negated and is stored with isNull false.
        node.embedChecks.push_back({*embed, !condition.negated});
        return;
    }
    Condition bound = condition;
    // The written name may carry a JSON path, so it is split before the check: only the column
    // part has to exist in the table.
    ColumnPath ref = parseColumnPath("filter", condition.column);
    bound.column = ref.column;
    bound.jsonPath = std::move(ref.path);
    requireColumn(*node.table, bound.column);
    node.filters.push_back(std::move(bound));
}

}  // namespace

void requireColumn(const Table& table, const std::string& column)
{
    if (!table.column(column)) throw RestError(400, "42703", "column " + table.name + "." + column + " does not exist");
}

ReadNode planRead(const SchemaCache& schema, const Table& root, const ApiRequest& request)
{
    ReadNode plan;
    plan.table = &root;
    plan.key = root.name;
    planSelect(schema, plan, request.select);
    for (const auto& [path, condition] : request.filters) addFilter(nodeAt(plan, path), condition);
    for (const auto& [path, tree] : request.logic) {
        ReadNode& node = nodeAt(plan, path);
        checkLogicColumns(*node.table, tree);
        node.logic.push_back(tree);
    }
    for (const auto& [path, terms] : request.orders) {
        ReadNode& node = nodeAt(plan, path);
        for (const auto& term : terms) requireColumn(*node.table, term.column);
        // Several order entries for one node add up in request order, while a second limit or
        // offset for the same node replaces the first.
        node.order.insert(node.order.end(), terms.begin(), terms.end());
    }
    for (const auto& [path, limit] : request.limits) nodeAt(plan, path).limit = limit;
    for (const auto& [path, offset] : request.offsets) nodeAt(plan, path).offset = offset;
    return plan;
}

}  // namespace teq::server::rest
