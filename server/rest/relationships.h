#pragma once
// Which foreign key an embedded resource follows, found in the schema cache.

#include "rest/schema_cache.h"
#include "rest/select_parser.h"

#include <string>
#include <vector>

namespace teq::server::rest {

struct Relationship {
    const ForeignKey* foreignKey = nullptr;
    bool keyOnSource = false;  // many-to-one: the source row holds the key
    bool toOne = false;
    const Table* target = nullptr;
    // Many-to-many: `foreignKey` leads from the join table to the source, this one to the target.
    const ForeignKey* targetKey = nullptr;
    // Computed: a function of the source row giving the target's rows (no foreign key).
    const Function* function = nullptr;

    // Column pairs (source column, target column) that join the two (not for many-to-many).
    std::vector<std::pair<std::string, std::string>> joinColumns() const;
};

// Throws RestError PGRST200 (none found) or PGRST201 (ambiguous, with the candidates).
Relationship resolveRelationship(const SchemaCache& schema, const Table& source, const SelectItem& embed);

}  // namespace teq::server::rest
