#include "utils/entry_writes.h"

#include "utils/constants.h"

namespace teq {

void requireUpdatedRow(const supabase::Row& writtenRows)
{
    if (writtenRows.is_array() && !writtenRows.empty()) return;
    throw supabase::Exception(
        QStringLiteral("Nothing was saved: the entry was deleted meanwhile, or you may not change it."));
}

QCoro::Task<> afterWrite(QCoro::Task<> followUp, QString whatFollows)
{
    QString failure;
    try {
        co_await std::move(followUp);
        co_return;
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    throw WrittenEntryError(QStringLiteral("The entry was saved, but %1 failed: %2").arg(whatFollows, failure));
}

}  // namespace teq
