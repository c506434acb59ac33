/*
 * Sends one insert, update or delete per call and asks for the written rows back, which lets an
 * update that matched nothing be told from a success. afterWrite must wrap only work that follows
 * a finished write, because its error tells the caller that the entry is already stored.
 */
#include "utils/entry_writes.h"

#include "supabase/supabase_client.h"
#include "utils/constants.h"

namespace teq {

void requireUpdatedRow(const supabase::Row& writtenRows)
{
    // An empty array and a reply that is no array both count as nothing written.
    if (writtenRows.is_array() && !writtenRows.empty()) return;
    throw supabase::Exception(
        QStringLiteral("Nothing was saved: the entry was deleted meanwhile, or you may not change it."));
}

QCoro::Task<> writeEntryRow(QString table, supabase::Row row, std::optional<QString> id)
{
    auto query = supabase().from(table);
    if (id) {
        const supabase::Row written =
            co_await std::move(query).update(std::move(row)).eq(QStringLiteral("id"), *id).select().execute();
        requireUpdatedRow(written);
    } else {
        co_await std::move(query).insert(std::move(row)).select().execute();
    }
}

QCoro::Task<> deleteEntryRow(QString table, QString id)
{
    co_await supabase().from(table).remove().eq(QStringLiteral("id"), id).select().execute();
}

QCoro::Task<> afterWrite(QCoro::Task<> followUp, QString whatFollows)
{
    QString failure;
    try {
        co_await std::move(followUp);
        co_return;
    } catch (const std::exception& error) {
        // Only the text leaves the handler; the new error is raised after it.
        failure = errorText(error);
    }
    throw WrittenEntryError(QStringLiteral("The entry was saved, but %1 failed: %2").arg(whatFollows, failure));
}

}  // namespace teq
