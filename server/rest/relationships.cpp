#include "rest/relationships.h"

#include "rest/rest_error.h"

#include <algorithm>

namespace teq::server::rest {

namespace {

bool contains(const std::vector<std::string>& list, const std::string& value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Many-to-one candidates (key on the source) and one-to-many ones (key on the target).
std::vector<Relationship> candidates(const SchemaCache& schema, const Table& source, const Table& target)
{
    std::vector<Relationship> found;
    for (const auto& fk : schema.foreignKeys) {
        if (fk.table == source.name && fk.refTable == target.name)
            found.push_back({&fk, true, true, &target});
        if (fk.refTable == source.name && fk.table == target.name)
            found.push_back({&fk, false, target.isUniqueKey(fk.columns), &target});
    }
    return found;
}

// `!hint`: the constraint name, or a column on either side of a one-column key.
bool matchesHint(const Relationship& rel, const std::string& hint)
{
    if (hint.empty() || rel.foreignKey->name == hint) return true;
    return (rel.foreignKey->columns.size() == 1 && contains(rel.foreignKey->columns, hint))
           || (rel.foreignKey->refColumns.size() == 1 && contains(rel.foreignKey->refColumns, hint));
}

std::string cardinality(const Relationship& rel)
{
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
    const ForeignKey& fk = *rel.foreignKey;
    const std::string keySide = fk.table + "(" + columnList(fk.columns) + ")";
    const std::string refSide = fk.refTable + "(" + columnList(fk.refColumns) + ")";
    return fk.name + " using " + (rel.keyOnSource ? keySide + " and " + refSide : refSide + " and " + keySide);
}

[[noreturn]] void notFound(const Table& source, const SelectItem& embed)
{
    std::string message = "Could not find a relationship between '" + source.name + "' and '" + embed.name
                          + "' in the schema cache";
    std::string details = "Searched for a foreign key relationship between '" + source.name + "' and '" + embed.name
                          + (embed.hint.empty() ? "" : "' using the hint '" + embed.hint)
                          + "' in the schema 'public', but no matches were found.";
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
        options += (options.empty() ? "'" : ", '") + embed.name + "!" + rel.foreignKey->name + "'";
    }
    throw RestError(300, "PGRST201",
                    "Could not embed because more than one relationship was found for '" + source.name + "' and '"
                        + embed.name + "'",
                    details,
                    "Try changing '" + embed.name + "' to one of the following: " + options
                        + ". Find the desired relationship in the 'details' key.");
}

}  // namespace

std::vector<std::pair<std::string, std::string>> Relationship::joinColumns() const
{
    std::vector<std::pair<std::string, std::string>> pairs;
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
    std::vector<Relationship> found;
    if (const Table* target = schema.table(embed.name)) {
        found = candidates(schema, source, *target);
    } else {
        // A many-to-one named by its key column: `client_id(name)`.
        for (const auto& fk : schema.foreignKeys)
            if (fk.table == source.name && fk.columns == std::vector<std::string>{embed.name})
                found.push_back({&fk, true, true, schema.table(fk.refTable)});
    }
    std::erase_if(found, [&](const Relationship& rel) { return !matchesHint(rel, embed.hint); });
    if (found.empty()) notFound(source, embed);
    if (found.size() > 1) ambiguous(source, embed, found);
    return found.front();
}

}  // namespace teq::server::rest
