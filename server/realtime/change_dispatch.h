#pragma once
// Turns one captured change into the postgres_changes events each subscriber may receive.
// Runs on the realtime worker thread (one at a time, so events keep commit order).

#include "db/pg_connection.h"
#include "realtime/change_subscription.h"

#include <vector>

namespace teq::server {

// Takes the change out of the feed table and decides who gets it: INSERT/UPDATE only those
// whose role and claims may select the row (row-level security), DELETE every subscriber of
// the table with the primary key only.
std::vector<ChangeDelivery> dispatchChange(PgConnection& db, long long changeId,
                                           const std::vector<ChannelSubscription>& subscriptions);

// Removes what is left in the feed (at start-up, and changes that nobody took).
void pruneChangeFeed(PgConnection& db, bool everything);

}  // namespace teq::server
