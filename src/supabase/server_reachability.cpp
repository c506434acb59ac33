/*
 * Keeps one reachability flag per transport in a direct child object, found again by its type, and
 * signals only when the flag flips.
 */
#include "supabase/server_reachability.h"

#include "supabase/http_transport.h"

namespace supabase {

ServerReachability& ServerReachability::of(HttpTransport& transport)
{
    auto* found = transport.findChild<ServerReachability*>(QString(), Qt::FindDirectChildrenOnly);
    return found ? *found : *new ServerReachability(&transport);
}

void ServerReachability::setReachable(bool reachable)
{
    if (reachable == m_reachable) return;
    m_reachable = reachable;
    emit reachableChanged(reachable);
}

}  // namespace supabase
