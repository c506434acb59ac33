#pragma once
// Texts of the audit rows written to `entry_edits` when a session is edited or deleted.

#include "supabase/types.h"

#include <QString>
#include <QStringList>

namespace teq {

// Whether an edited value equals the stored one: two ISO date-times by the moment they name (to
// the microsecond), two numbers numerically, anything else by text form (none equals only none).
bool auditValuesEqual(const supabase::Row& edited, const supabase::Row& stored);

// Keys of `edited`, in its order, whose values differ from those of `stored`.
QStringList changedKeys(const supabase::Row& edited, const supabase::Row& stored);

// "time_entries[<id>](EDIT:<key>, <key>)"
QString editAuditText(const QString& id, const QStringList& keys);

// "time_entries[](DELETE: <column>:<value>, ...)" over every column of the stored row.
QString deleteAuditText(const supabase::Row& stored);

}  // namespace teq
