#pragma once
// The filter menu of a list screen's title bar: rows of an icon, a text and, while that
// filter is set, a green check mark.

#include <QIcon>
#include <QString>

class QAction;
class QLabel;
class QMenu;
class QToolButton;

namespace teq {

// A menu that `button` opens at once (tooltip "Filters" is the caller's).
QMenu* addFilterMenu(QToolButton* button);

// Adds an item; with `check`, a place for the check mark (object name: the item's + "Check").
QAction* addFilterMenuItem(QMenu* menu, const QIcon& icon, const QString& text, const QString& objectName,
                           QLabel** check = nullptr);

// Shows or hides a check mark made by addFilterMenuItem.
void showFilterCheck(QLabel* check, bool filterSet);

}  // namespace teq
