/*
 * Turns a row into a chat message and marks whether the given user wrote it; the first unusable
 * column throws, so no half-filled message is returned.
 */
#include "models/message.h"

#include "models/row_fields.h"

namespace teq {

Message Message::fromMap(const supabase::Row& row, const QString& myUserId)
{
    Message message;
    message.id = requiredText(row, "id");
    message.profileId = requiredText(row, "profile_id");
    message.content = requiredText(row, "content");
    message.createdAt = requiredMoment(row, "created_at");
    message.isMine = message.profileId == myUserId;
    return message;
}

}  // namespace teq
