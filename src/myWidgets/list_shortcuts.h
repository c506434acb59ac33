#pragma once
// The keyboard of a list screen: Ctrl+N presses its add button, Ctrl+F opens its note search,
// F5 reloads its list. Each key is named in its button's tooltip.

#include <QKeySequence>
#include <QString>
#include <functional>

class QAbstractButton;

namespace teq {

class ScreenScaffold;
class TitleBarSearch;

struct ListShortcuts {
    QAbstractButton* add = nullptr;  // none: the screen has no add button
    TitleBarSearch* search = nullptr;  // none: the screen has no search
    std::function<void()> reload;  // empty: nothing to reload
};

const QKeySequence kAddShortcut(Qt::CTRL | Qt::Key_N);
const QKeySequence kSearchShortcut(Qt::CTRL | Qt::Key_F);
const QKeySequence kReloadShortcut(Qt::Key_F5);

// The keys act only while `screen` is the shown screen of the active window, so a screen
// underneath in the history, or one behind an open dialog, never reacts.
void installListShortcuts(ScreenScaffold& screen, const ListShortcuts& shortcuts);

// "`text` (Ctrl+N)": how a tooltip names its key.
QString withShortcut(const QString& text, const QKeySequence& keys);

}  // namespace teq
