#pragma once
// What the tests of the administration screens share: the app talking to the server through a
// FaultProxy (to count the requests that reach the backend and to fail chosen ones), reading and
// pressing the cells of a table, and answering a confirmation.

#include "screen_fixture.h"
#include "fault_proxy.h"
#include "myWidgets/confirm_dialog.h"
#include "myWidgets/row_table_model.h"
#include "myWidgets/row_table_view.h"

#include <QCheckBox>
#include <QScrollArea>
#include <QToolButton>

namespace teq::test {

inline FaultProxy& adminProxy()
{
    static FaultProxy* proxy = new FaultProxy;
    return *proxy;
}

// Signs `user` in on the application that talks through adminProxy().
inline void signInThroughProxy(const TestUser& user)
{
    testApp(adminProxy().url());
    signIn(user);
}

// From now on requests whose line starts with `prefix` are refused; an empty prefix passes all.
inline void failRequests(const QByteArray& prefix)
{
    adminProxy().rule = [prefix](const QByteArray& line) {
        return !prefix.isEmpty() && line.startsWith(prefix) ? FaultProxy::Action::Fail : FaultProxy::Action::Pass;
    };
}

// The cells of `column` in the rows the table shows (a search may hide rows), top to bottom.
inline QStringList columnTexts(const RowTableView* table, int column)
{
    QStringList texts;
    for (int row = 0; row < table->model()->rowCount(); ++row)
        if (!table->isRowHidden(row)) texts << table->cellText(row, column);
    return texts;
}

// The first shown row whose cell in `column` shows `text`; -1 when there is none.
inline int rowShowing(const RowTableView* table, int column, const QString& text)
{
    for (int row = 0; row < table->model()->rowCount(); ++row)
        if (!table->isRowHidden(row) && table->cellText(row, column) == text) return row;
    return -1;
}

inline QToolButton* rowButton(RowTableView* table, int row, int column, const QString& name)
{
    if (row < 0) return nullptr;
    QWidget* cell = table->indexWidget(table->model()->index(row, column));
    return cell ? cell->findChild<QToolButton*>(name) : nullptr;
}

// Scrolls the box into view, as a person would, and clicks its indicator.
inline void tick(QCheckBox* box)
{
    QVERIFY2(box, "check box not found");
    for (QWidget* parent = box->parentWidget(); parent; parent = parent->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(parent)) {
            scroll->ensureWidgetVisible(box);
            break;
        }
    QVERIFY2(box->isVisible() && box->isEnabled(), qPrintable(box->text()));
    const bool before = box->isChecked();
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    QVERIFY2(box->isChecked() != before, qPrintable(box->text()));
}

inline void answerConfirm(const QString& title, bool confirmIt)
{
    auto* dialog = waitForDialog<ConfirmDialog>(title);
    QVERIFY2(dialog, qPrintable(title));
    click(confirmIt ? dialog->confirmButton() : dialog->cancelButton());
}

}  // namespace teq::test
