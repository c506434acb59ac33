/*
 * Makes flat icon buttons and places a set of them in one table cell. Callers create the buttons
 * with tableIconButton() and connect them; setRowActions() then wraps them in a holder widget.
 */
#include "myWidgets/table_action_buttons.h"

#include "myWidgets/row_table_view.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace teq {

QToolButton* tableIconButton(IconName icon, const QString& toolTip, const QString& objectName)
{
    auto* button = new QToolButton;
    button->setObjectName(objectName);
    button->setIcon(teqIcon(icon));
    button->setToolTip(toolTip);
    // The button shows no text, so the tooltip also serves as its name for screen readers.
    button->setAccessibleName(toolTip);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

void setRowActions(RowTableView* table, int row, int column, const QList<QToolButton*>& buttons)
{
    auto* cell = new QWidget;
    auto* layout = new QHBoxLayout(cell);
    layout->setContentsMargins(4, 0, 4, 0);
    // "Edit" alone does not say which row a screen reader is on: the row's first cell does.
    const QString rowName = table->cellText(row, 0);
    for (QToolButton* button : buttons) {
        button->setAccessibleDescription(rowName);
        layout->addWidget(button);
    }
    layout->addStretch(1);
    // The layout has made the buttons children of `cell`, and the view takes over `cell`, deleting
    // any widget set earlier at that index.
    table->setIndexWidget(table->model()->index(row, column), cell);
}

}  // namespace teq
