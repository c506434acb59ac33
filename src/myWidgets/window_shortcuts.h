#pragma once
// The desktop's own keys on the main window: F1 opens Help and About, Ctrl+W and Alt+Left go
// back as the back arrow does, Ctrl+Q quits (asking first when an open form holds typed input).

#include <QUrl>

class QMainWindow;
class QWidget;

namespace teq {

class Navigator;

void installWindowShortcuts(QMainWindow& window, Navigator& navigator, QUrl backend);

// Opens Help and About over `parent` (one at a time).
void openAbout(QWidget* parent, const QUrl& backend);

// True when a visible dialog holds text the user typed and has not saved, or a screen of the
// history holds a form's unsaved input.
bool openFormHoldsTypedInput();

}  // namespace teq
