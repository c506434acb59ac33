/*
 * Builds flat icon buttons and packs them into one widget that is set over a table cell.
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
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

void setRowActions(RowTableView* table, int row, int column, const QList<QToolButton*>& buttons)
{
    auto* cell = new QWidget;
    auto* layout = new QHBoxLayout(cell);
    layout->setContentsMargins(4, 0, 4, 0);
    for (QToolButton* button : buttons) layout->addWidget(button);
    // Takes the spare width, so the buttons stay together at the left.
    layout->addStretch(1);
    // The row must already be in the model: an invalid index gets no widget.
    table->setIndexWidget(table->model()->index(row, column), cell);
}

}  // namespace teq
