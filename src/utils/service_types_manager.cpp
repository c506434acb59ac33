/*
 * Keeps a copy of the `services` table, ordered by service code, and rereads the whole table after
 * each write instead of patching the copy.
 */
#include "utils/service_types_manager.h"

#include "supabase/supabase_client.h"
#include "utils/constants.h"

#include <QPointer>

namespace teq {

ServiceTypesManager::ServiceTypesManager(QObject* parent) : QObject(parent) { }

QCoro::Task<> ServiceTypesManager::fetchServices()
{
    QPointer self(this);
    m_isLoading = true;
    // With two fetches under way holding tickets 1 and 2, the answer to 1 is dropped even if it
    // comes last, and the loading flag stays set until 2 is stored.
    const quint64 ticket = ++m_latestFetch;
    emit changed();
    supabase::Row rows = co_await supabase()
                             .from(QStringLiteral("services"))
                             .select(QStringLiteral("*"))
                             .order(QStringLiteral("service_code"))
                             .execute();
    // The answer of the fetch started last is the one kept.
    if (!self || ticket != m_latestFetch) co_return;
    m_services = std::move(rows);
    m_isLoading = false;
    emit changed();
}

QCoro::Task<> ServiceTypesManager::addOrUpdateService(supabase::Row row, std::optional<qint64> id)
{
    QPointer self(this);
    auto table = supabase().from(QStringLiteral("services"));
    if (id)
        co_await std::move(table).update(std::move(row)).eq(QStringLiteral("id"), *id).execute();
    else
        co_await std::move(table).insert(std::move(row)).execute();
    // The manager may be destroyed during the awaited write, so no member is touched before this
    // check.
    if (!self) co_return;
    co_await fetchServices();
}

QCoro::Task<> ServiceTypesManager::deleteService(qint64 id)
{
    QPointer self(this);
    co_await supabase().from(QStringLiteral("services")).remove().eq(QStringLiteral("id"), id).execute();
    if (!self) co_return;
    co_await fetchServices();
}

}  // namespace teq
