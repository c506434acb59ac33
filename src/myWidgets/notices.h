#pragma once
// Timed notices at the bottom of the main window ("notice", or "errorNotice" on red).

#include <QString>

class QWidget;

namespace teq {

enum class NoticeKind { Plain, Error };

// Shows `message` over the bottom of the main window (or of `screen`'s window when there is no
// navigator) for `durationMs`; a newer notice replaces an older one.
void showBottomNotice(QWidget* screen, const QString& message, NoticeKind kind,
                      int durationMs = 4000);

}  // namespace teq
