#pragma once
// Icon buttons in the action cell of a table row (edit, delete).

#include "myWidgets/icons.h"

#include <QList>
#include <QString>

class QToolButton;

namespace teq {

class RowTableView;

QToolButton* tableIconButton(IconName icon, const QString& toolTip, const QString& objectName);

// Puts `buttons` side by side in the cell (row, column) of `table`; the cell owns them until the
// table's rows are replaced.
void setRowActions(RowTableView* table, int row, int column, const QList<QToolButton*>& buttons);

}  // namespace teq
