#pragma once
// Work started from a timer or a signal that nobody awaits: any failure is written to the
// debug log instead of vanishing.

#include <QString>
#include <qcoro/qcorotask.h>

namespace supabase::detail {

void runDetached(QCoro::Task<> task, QString what);

}  // namespace supabase::detail
