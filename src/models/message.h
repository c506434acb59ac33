#pragma once

#include "supabase/types.h"

#include <QDateTime>
#include <QString>

namespace teq {

// The longest message, in characters: the database refuses longer content.
inline constexpr int kMaxMessageLength = 4000;

// One chat message, read from a `messages` row.
struct Message {
    QString id;
    QString profileId;  // the author's user id
    QString content;
    QDateTime createdAt;
    bool isMine = false;

    // Throws std::invalid_argument when one of the four columns is missing or not text.
    static Message fromMap(const supabase::Row& row, const QString& myUserId);
};

}  // namespace teq
