/*
 * Builds a profile through the strict column readers, whose exceptions pass straight to the
 * caller.
 */
#include "models/profile.h"

#include "models/row_fields.h"

namespace teq {

Profile Profile::fromMap(const supabase::Row& row)
{
    Profile profile;
    profile.id = requiredText(row, "id");
    profile.username = requiredText(row, "username");
    profile.createdAt = requiredMoment(row, "created_at");
    return profile;
}

}  // namespace teq
