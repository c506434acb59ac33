#pragma once
// Opening a dialog without a nested event loop: open() it, then await its result.

#include <QDialog>
#include <qcoro/qcorotask.h>

namespace teq {

// Opens `dialog` (window-modal, open()) and finishes with its result code once it has finished.
// A dialog destroyed before finishing (its parent closed) gives QDialog::Rejected. The caller
// keeps ownership; the awaiting coroutine resumes from the event loop, never inside a signal.
QCoro::Task<int> openDialog(QDialog* dialog);

// `control` takes the focus each time its window shows, so that typing or Enter goes to the first
// field or the safe button instead of whatever comes first in the window.
void focusWhenShown(QWidget* control);

}  // namespace teq
