/*
 * Builds a button's drop-down menu from custom row widgets. Each row is wrapped in a
 * QWidgetAction, and the row itself turns a mouse release into a trigger of that action. The label
 * handed out through `check` is what showFilterCheck later draws on.
 */
#include "myWidgets/filter_menu.h"

#include "myWidgets/icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>
#include <QWidgetAction>

namespace teq {

namespace {

// One item of the menu. (The menu owns the row only while it shows, so the check is drawn or
// not, never hidden.)
class FilterMenuRow : public QWidget {
public:
    FilterMenuRow(const QIcon& icon, const QString& text, QAction* action, QLabel** check) : m_action(action)
    {
        setObjectName(QStringLiteral("filterMenuRow"));
        setAttribute(Qt::WA_Hover);
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet(QStringLiteral("#filterMenuRow:hover { background: #eeeeee; }"));
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(12, 6, 12, 6);
        auto* iconLabel = new QLabel(this);
        iconLabel->setPixmap(icon.pixmap(20, 20));
        layout->addWidget(iconLabel);
        layout->addWidget(new QLabel(text, this), 1);
        // The fixed size keeps the place of the mark free while it is blank, so the row's layout
        // does not shift when a filter is set.
        if (check) {
            *check = new QLabel(this);
            (*check)->setFixedSize(20, 20);
            (*check)->setObjectName(action->objectName() + QStringLiteral("Check"));
            layout->addWidget(*check);
        }
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton) return;
        // While the menu shows, it is the parent of the row. It is closed before the action
        // triggers, so whatever the action opens does not compete with an open popup.
        if (auto* menu = qobject_cast<QMenu*>(parentWidget())) menu->close();
        m_action->trigger();
    }

private:
    QAction* m_action;
};

}  // namespace

QMenu* addFilterMenu(QToolButton* button)
{
    auto* menu = new QMenu(button);
    menu->setObjectName(QStringLiteral("filterMenu"));
    button->setMenu(menu);
    button->setPopupMode(QToolButton::InstantPopup);
    return menu;
}

QAction* addFilterMenuItem(QMenu* menu, const QIcon& icon, const QString& text, const QString& objectName,
                           QLabel** check)
{
    auto* action = new QWidgetAction(menu);
    action->setObjectName(objectName);
    action->setText(text);
    // The action owns the row from here on, and the menu owns the action.
    action->setDefaultWidget(new FilterMenuRow(icon, text, action, check));
    menu->addAction(action);
    return action;
}

void showFilterCheck(QLabel* check, bool filterSet)
{
    // An empty pixmap blanks the label without hiding it.
    check->setPixmap(filterSet ? teqIconPixmap(IconName::Check, 20, QColor(0x4C, 0xAF, 0x50)) : QPixmap());
}

}  // namespace teq
