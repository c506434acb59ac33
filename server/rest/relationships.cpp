/*
 * Finds how an embedded resource joins its parent, using only the foreign keys and functions in
 * the schema cache. A function of the parent's row is tried first; failing that, candidates are
 * gathered from the foreign keys, narrowed by the hint, and exactly one must remain. None left or
 * several left ends in a RestError that tells the caller what was searched or which hints to try.
 * The resulting Relationship borrows pointers from the schema cache and is valid only as long as
 * that cache lives.
 */
#include "rest/relationships.h"

#include "rest/rest_error.h"

#include <algorithm>

namespace teq::server::rest {

namespace {

bool contains(const std::vector<std::string>& list, const std::string& value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// A join table holds keys to both sides, each inside its primary key.
bool joinsThrough(const Table& junction, const ForeignKey& key)
{
    // Both keys must pass this test. A table that merely refers to two others, with its own
    // separate id as primary key, is therefore not taken for a join table.
    return std::all_of(key.columns.begin(), key.columns.end(),
                       [&](const std::string& column) { return contains(junction.primaryKey, column); });
}

void addManyToMany(const SchemaCache& schema, const Table& source, const Table& target,
                   std::vector<Relationship>& found)
{
    for (const auto& toSource : schema.foreignKeys) {
        // A key held by the source or the target table itself is a direct relationship, which
        // candidates() has already listed, so neither table may act as its own join table.
        if (toSource.refTable != source.name || toSource.table == source.name || toSource.table == target.name)
            continue;
        const Table* junction = schema.table(toSource.table);
        if (!junction || !joinsThrough(*junction, toSource)) continue;
        // The pointer comparison keeps one key from serving as both ends when source and target
        // are the same table. Each pair of keys gives its own candidate, so two join tables
        // between the same tables make the embed ambiguous without a hint.
        for (const auto& toTarget : schema.foreignKeys)
            if (&toTarget != &toSource && toTarget.table == junction->name && toTarget.refTable == target.name
                && joinsThrough(*junction, toTarget))
                found.push_back({&toSource, false, false, &target, &toTarget, nullptr});
    }
}

// Many-to-one candidates (key on the source), one-to-many ones (key on the target) and
// many-to-many ones through a join table.
std::vector<Relationship> candidates(const SchemaCache& schema, const Table& source, const Table& target)
{
    std::vector<Relationship> found;
    for (const auto& fk : schema.foreignKeys) {
        // These are two separate tests, not alternatives: a key from a table to itself passes both
        // and is listed once in each direction.
        if (fk.table == source.name && fk.refTable == target.name)
            found.push_back({&fk, true, true, &target, nullptr, nullptr});
        // When the referring columns are unique in the target, at most one row can point back, so
        // the result is one object instead of a list.
        if (fk.refTable == source.name && fk.table == target.name)
            found.push_back({&fk, false, target.isUniqueKey(fk.columns), &target, nullptr, nullptr});
    }
    addManyToMany(schema, source, target, found);
    return found;
}

// A function of the source's row type returning rows of a table: `written(authors)`.
std::vector<Relationship> computed(const SchemaCache& schema, const Table& source, const std::string& name)
{
    std::vector<Relationship> found;
    auto [first, last] = schema.functions.equal_range(name);
    for (auto it = first; it != last; ++it) {
        const Function& function = it->second;
        const Table* target = schema.table(function.rowTable);
        // The target is null when the function doesn't return rows of a known table. A
        // set-returning function still counts as to-one when it is declared to give one row.
        if (target && function.args.size() == 1
            && (function.args.front().type == source.name
                || function.args.front().type == source.schema + "." + source.name))
            found.push_back({nullptr, false, !function.returnsSet || function.rows == 1, target, nullptr, &function});
    }
    return found;
}

// `!hint`: the constraint name, or a column on either side of a one-column key.
bool matchesHint(const Relationship& rel, const std::string& hint)
{
    // No hint keeps every candidate, and a computed relationship has no key to compare with.
    if (hint.empty()) return true;
    if (!rel.foreignKey) return false;
    // A many-to-many candidate answers to the name of the join table or of either key, but not to
    // column names.
    if (rel.targetKey)
        return rel.foreignKey->table == hint || rel.targetKey->name == hint || rel.foreignKey->name == hint;
    if (rel.foreignKey->name == hint) return true;
    // Columns of a composite key are not accepted as a hint, since one of them wouldn't name the
    // whole key.
    return (rel.foreignKey->columns.size() == 1 && contains(rel.foreignKey->columns, hint))
           || (rel.foreignKey->refColumns.size() == 1 && contains(rel.foreignKey->refColumns, hint));
}

// A table that refers to itself: its key column as hint names the row it points to.
void preferManyToOneOnSelf(std::vector<Relationship>& found, const std::string& hint)
{
    // Acts only on the two directions of one key, recognised by the shared pointer. With
    // `employees.manager_id` referring to `employees.id`, the hint `manager_id` matches both
    // directions, and dropping the one-to-many entry leaves the manager, not the staff.
    if (found.size() != 2 || hint.empty() || found[0].foreignKey != found[1].foreignKey) return;
    const ForeignKey& fk = *found[0].foreignKey;
    if (fk.table != fk.refTable || !contains(fk.columns, hint)) return;
    std::erase_if(found, [](const Relationship& rel) { return !rel.keyOnSource; });
}

std::string cardinality(const Relationship& rel)
{
    // Tested first because a many-to-many entry has both flags false and would otherwise be
    // reported as one-to-many.
    if (rel.targetKey) return "many-to-many";
    if (rel.keyOnSource) return "many-to-one";
    return rel.toOne ? "one-to-one" : "one-to-many";
}

std::string columnList(const std::vector<std::string>& columns)
{
    std::string out;
    for (const auto& column : columns) out += (out.empty() ? "" : ", ") + column;
    return out;
}

// The source of the embedding first, as the caller reads it.
std::string describe(const Relationship& rel)
{
    // Needs a foreign key. That holds because computed relationships are returned or dropped
    // before any ambiguity is reported.
    const ForeignKey& fk = *rel.foreignKey;
    if (rel.targetKey)
        return fk.table + " using " + fk.name + "(" + columnList(fk.columns) + ") and " + rel.targetKey->name + "("
               + columnList(rel.targetKey->columns) + ")";
    const std::string keySide = fk.table + "(" + columnList(fk.columns) + ")";
    const std::string refSide = fk.refTable + "(" + columnList(fk.refColumns) + ")";
    // For a key `books_client_fk` from books to clients, seen from clients, this gives
    // `books_client_fk using clients(id) and books(client_id)`.
    return fk.name + " using " + (rel.keyOnSource ? keySide + " and " + refSide : refSide + " and " + keySide);
}

[[noreturn]] void notFound(const Table& source, const SelectItem& embed)
{
    std::string message =
        "Could not find a relationship between '" + source.name + "' and '" + embed.name + "' in the schema cache";
    // The optional hint part begins with the quote that closes the embed's name and leaves its own
    // closing quote to the text after it, so the quotes balance in both cases.
    std::string details = "Searched for a foreign key relationship between '" + source.name + "' and '" + embed.name
                          + (embed.hint.empty() ? "" : "' using the hint '" + embed.hint) + "' in the schema '"
                          + source.schema + "', but no matches were found.";
    throw RestError(400, "PGRST200", message, details);
}

[[noreturn]] void ambiguous(const Table& source, const SelectItem& embed, const std::vector<Relationship>& found)
{
    nlohmann::ordered_json details = nlohmann::ordered_json::array();
    std::string options;
    for (const auto& rel : found) {
        details.push_back({{"cardinality", cardinality(rel)},
                           {"embedding", source.name + " with " + rel.target->name},
                           {"relationship", describe(rel)}});
        // The suggested hint has to be one matchesHint accepts: the join table's name for
        // many-to-many, the constraint's name otherwise.
        const std::string& hint = rel.targetKey ? rel.foreignKey->table : rel.foreignKey->name;
        options += (options.empty() ? "'" : ", '") + embed.name + "!" + hint + "'";
    }
    throw RestError(300, "PGRST201",
                    "Could not embed because more than one relationship was found for '" + source.name + "' and '"
                        + embed.name + "'",
                    details,
                    "Try changing '" + embed.name + "' to one of the following: " + options
                        + ". Find the desired relationship in the 'details' key.");
}

}  // namespace

// Pairs are made by position, so both column lists of the key must have the same length and order.
// For `books.client_id` referring to `clients.id`, books as source gives (client_id, id) and
// clients as source gives (id, client_id). A computed relationship gives no pairs either.
std::vector<std::pair<std::string, std::string>> Relationship::joinColumns() const
{
    std::vector<std::pair<std::string, std::string>> pairs;
    if (!foreignKey || targetKey) return pairs;
    for (size_t i = 0; i < foreignKey->columns.size(); ++i) {
        if (keyOnSource)
            pairs.emplace_back(foreignKey->columns[i], foreignKey->refColumns[i]);
        else
            pairs.emplace_back(foreignKey->refColumns[i], foreignKey->columns[i]);
    }
    return pairs;
}

Relationship resolveRelationship(const SchemaCache& schema, const Table& source, const SelectItem& embed)
{
    std::vector<Relationship> found = computed(schema, source, embed.name);
    // A matching function wins over a table of the same name. With a hint it is passed over,
    // because a hint can only choose among foreign keys.
    if (!found.empty() && embed.hint.empty()) return found.front();
    found.clear();
    if (const Table* target = schema.table(embed.name)) {
        found = candidates(schema, source, *target);
    } else {
        // A many-to-one named by its key column, `client_id(name)`, or either side named by the
        // foreign key's name.
        for (const auto& fk : schema.foreignKeys) {
            // Comparing with a one-element list accepts a column name only when it is the whole
            // key. A self-referring key named by its constraint takes this branch first and so
            // reads as many-to-one.
            if (fk.table == source.name
                && (fk.columns == std::vector<std::string>{embed.name} || fk.name == embed.name))
                found.push_back({&fk, true, true, schema.table(fk.refTable), nullptr, nullptr});
            else if (fk.refTable == source.name && fk.name == embed.name)
                if (const Table* target = schema.table(fk.table))
                    found.push_back({&fk, false, target->isUniqueKey(fk.columns), target, nullptr, nullptr});
        }
    }
    // The hint has to be applied before the self-reference rule, which expects just the two
    // directions of one key to be left.
    std::erase_if(found, [&](const Relationship& rel) { return !matchesHint(rel, embed.hint); });
    preferManyToOneOnSelf(found, embed.hint);
    if (found.empty()) notFound(source, embed);
    if (found.size() > 1) ambiguous(source, embed, found);
    return found.front();
}

}  // namespace teq::server::rest
