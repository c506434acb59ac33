/*
 * Reads the badge column of a user's profile row as a whole number. fetchSignedInBadgeLevel()
 * takes the id from the current session and passes it to badgeLevelOf(), adding a default.
 */
#include "utils/badge_level.h"

#include "supabase/supabase_client.h"
#include "utils/constants.h"
#include "utils/rows.h"

#include <stdexcept>

namespace teq {

QCoro::Task<std::optional<int>> badgeLevelOf(QString userId)
{
    const supabase::Row profile = co_await supabase()
                                      .from(QStringLiteral("profiles"))
                                      .select(QStringLiteral("badge"))
                                      .eq(QStringLiteral("id"), userId)
                                      .single();
    const std::optional<double> level = numberOf(profile, "badge");
    if (!level) co_return std::nullopt;
    // The conversion cuts off the fraction instead of rounding, so 2.9 gives 2.
    co_return int(*level);
}

QCoro::Task<int> fetchSignedInBadgeLevel()
{
    const auto user = supabase().auth().currentUser();
    // Thrown inside a coroutine, this reaches the caller when the task is awaited.
    if (!user) throw std::runtime_error("nobody is signed in");
    const std::optional<int> level = co_await badgeLevelOf(user->id);
    co_return level.value_or(1);
}

}  // namespace teq
