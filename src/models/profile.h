#pragma once

#include "supabase/types.h"

#include <QDateTime>
#include <QString>

namespace teq {

// What a chat bubble needs of its author, read from a `profiles` row.
struct Profile {
    QString id;
    QString username;
    QDateTime createdAt;

    // Throws std::invalid_argument when `id`, `username` or `created_at` is missing or not text.
    static Profile fromMap(const supabase::Row& row);
};

}  // namespace teq
