#pragma once
// How the entry stores tell a failed write from a write that was stored but not followed through.

#include "supabase/exceptions.h"
#include "supabase/types.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace teq {

// The entry was stored, but what follows the write (its audit row, the reload of the list)
// failed: saving it again would store it twice.
struct WrittenEntryError : supabase::Exception {
    using supabase::Exception::Exception;
};

// Throws when an update answered no row: the entry was deleted meanwhile, or the user may not
// change it. An update of no row has saved nothing.
void requireUpdatedRow(const supabase::Row& writtenRows);

// Inserts `row` into `table`, or updates the row `id` with it; an update of no row throws as
// requireUpdatedRow does.
QCoro::Task<> writeEntryRow(QString table, supabase::Row row, std::optional<QString> id);
// Deletes the row `id` of `table`.
QCoro::Task<> deleteEntryRow(QString table, QString id);

// Awaits what follows a stored write; its failure is raised as a WrittenEntryError saying so.
QCoro::Task<> afterWrite(QCoro::Task<> followUp, QString whatFollows);

}  // namespace teq
