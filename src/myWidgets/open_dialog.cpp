/*
 * Opens a dialog and awaits its end; the result sits in shared memory, so it can outlive a
 * destroyed dialog.
 */
#include "myWidgets/open_dialog.h"

#include "utils/async.h"

#include <memory>

namespace teq {

QCoro::Task<int> openDialog(QDialog* dialog)
{
    auto result = std::make_shared<int>(QDialog::Rejected);
    QObject::connect(dialog, &QDialog::finished, dialog, [result](int code) { *result = code; });
    dialog->open();
    co_await signalOrDestroyed(dialog, &QDialog::finished);
    co_return *result;
}

}  // namespace teq
