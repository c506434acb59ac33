#pragma once
// The main window's size, position and maximised state, kept between runs.

class QWidget;

namespace teq {

// Puts `window` where it was when last saved; on the first run (or when what was saved no
// longer fits any screen) gives it a size that fits the screen and centres it. Call before show().
void restoreWindowState(QWidget& window);

// Remembers the window's geometry and maximised state for restoreWindowState().
void saveWindowState(const QWidget& window);

}  // namespace teq
