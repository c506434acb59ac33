#pragma once
// Turns captured changes into the postgres_changes events each subscriber may receive. Runs on
// a realtime worker; several batches may run at once, the hub delivers them in order.

#include "db/pg_connection.h"
#include "realtime/change_subscription.h"

#include <vector>

namespace teq::server {

// Takes the changes out of the feed table and decides who gets each, in commit order:
// INSERT/UPDATE only those whose role and claims may select the row (row-level security, one
// check per distinct role and claims for the whole batch), DELETE every subscriber of the table
// with the primary key only.
std::vector<ChangeDelivery> dispatchChanges(PgConnection& db, const std::vector<long long>& changeIds,
                                            const std::vector<ChannelSubscription>& subscriptions);

// Removes changes from the feed without sending them (those nobody will take).
void dropChanges(PgConnection& db, const std::vector<long long>& changeIds);

// Removes what is left in the feed (at start-up, and changes that nobody took).
void pruneChangeFeed(PgConnection& db, bool everything);

}  // namespace teq::server
