/*
 * Gives a screen a title-bar menu with export and print actions, and builds the file names and
 * filter texts that go with them. addReportMenu() makes the button, menu and shortcut and leaves
 * the work to two callbacks. addTableReportMenu() supplies those callbacks for a screen with a
 * single table model, asking for the table and its description each time an action runs.
 */
#include "myWidgets/table_report_menu.h"

#include "myWidgets/filter_chip_row.h"
#include "myWidgets/icons.h"
#include "myWidgets/row_table_view.h"
#include "myWidgets/screen_scaffold.h"
#include "myWidgets/table_export.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "utils/formats.h"

#include <QAction>
#include <QMenu>
#include <QRegularExpression>
#include <QToolButton>

namespace teq {

QString suggestedCsvName(const QString& title)
{
    static const QRegularExpression unfit(QStringLiteral("[\\\\/:*?\"<>|]"));
    // Removing characters can leave double spaces, so simplified() comes after it: "In / Out"
    // becomes "In Out", followed by a space, today's date and ".csv".
    return QString(title).remove(unfit).simplified() + QLatin1Char(' ') + formatIsoDate(Clock::today())
           + QStringLiteral(".csv");
}

QString describedFilters(const FilterChipRow* chips, const QString& searchQuery)
{
    // Chips showing "Active" and the query " ann " give "Active; Search: ann". With neither the
    // text is empty, and tableReportHtml() leaves out a paragraph for an empty scope.
    QStringList parts;
    if (chips && !chips->shownText().isEmpty()) parts << chips->shownText();
    if (!searchQuery.trimmed().isEmpty()) parts << QStringLiteral("Search: ") + searchQuery.trimmed();
    return parts.join(QStringLiteral("; "));
}

QToolButton* addReportMenu(ScreenScaffold* screen, std::function<void()> exportCsv, std::function<void()> print)
{
    QToolButton* button = screen->addAction(teqIcon(IconName::MoreVert, screen->titleForeground()),
                                            QStringLiteral("Export or print"), QStringLiteral("tableMenuButton"));
    auto* menu = new QMenu(button);
    menu->setObjectName(QStringLiteral("tableMenu"));
    QAction* exportAction = menu->addAction(QStringLiteral("&Export CSV…"));
    exportAction->setObjectName(QStringLiteral("exportCsvAction"));
    QAction* printAction = menu->addAction(QStringLiteral("&Print…"));
    printAction->setObjectName(QStringLiteral("printAction"));
    printAction->setShortcut(QKeySequence::Print);
    // This context limits the shortcut to the time when the focus is in the screen or its
    // children, so that several screens can each have their own print action.
    printAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // The action is added to the screen as well, since the shortcut follows the widgets that hold
    // it. The cast reaches QWidget::addAction(), which the screen's own addAction() hides.
    static_cast<QWidget*>(screen)->addAction(printAction);
    // With `screen` as the context object, the connections end with the screen, so the callbacks
    // may capture it.
    QObject::connect(exportAction, &QAction::triggered, screen, std::move(exportCsv));
    QObject::connect(printAction, &QAction::triggered, screen, std::move(print));
    QObject::connect(button, &QToolButton::clicked, menu,
                     [button, menu] { menu->popup(button->mapToGlobal(QPoint(0, button->height()))); });
    return button;
}

QToolButton* addTableReportMenu(ScreenScaffold* screen, std::function<RowTableView*()> table,
                                std::function<TableReport()> describe)
{
    const auto exportCsv = [screen, table, describe] {
        // Looked up on each run, because the screen may show another table by then; without a
        // table or a model the action does nothing.
        RowTableView* shown = table();
        if (!shown || !shown->model()) return;
        launch(saveCsvFile(screen, tableCsv(*shown->model()), suggestedCsvName(describe().title)),
               QStringLiteral("Exporting a table"));
    };
    const auto print = [screen, table, describe] {
        RowTableView* shown = table();
        if (!shown || !shown->model()) return;
        // Described once, so that the printed title and the print job's name agree.
        const TableReport report = describe();
        launch(printTable(screen, tableReportHtml(*shown->model(), report, Clock::now()), report.title,
                          pageOrientationFor(*shown->model())),
               QStringLiteral("Printing a table"));
    };
    return addReportMenu(screen, exportCsv, print);
}

}  // namespace teq
