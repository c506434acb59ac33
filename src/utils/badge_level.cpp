#include "utils/badge_level.h"

#include "supabase/supabase_client.h"
#include "utils/constants.h"
#include "utils/rows.h"

#include <stdexcept>

namespace teq {

QCoro::Task<int> fetchSignedInBadgeLevel()
{
    const auto user = supabase().auth().currentUser();
    if (!user) throw std::runtime_error("nobody is signed in");
    const supabase::Row row = co_await supabase()
                                  .from(QStringLiteral("profiles"))
                                  .select(QStringLiteral("badge"))
                                  .eq(QStringLiteral("id"), user->id)
                                  .single();
    co_return int(numberOf(row, "badge").value_or(1));
}

}  // namespace teq
