// The toolkit layer driven as a person uses it: navigation, dialogs, chips, notices, sheets,
// the side panel and the row table.

#include "myWidgets/bottom_sheet.h"
#include "myWidgets/chip.h"
#include "myWidgets/confirm_dialog.h"
#include "myWidgets/date_picker.h"
#include "myWidgets/date_range_picker.h"
#include "myWidgets/navigator.h"
#include "myWidgets/notices.h"
#include "myWidgets/row_table_model.h"
#include "myWidgets/row_table_view.h"
#include "myWidgets/screen_scaffold.h"
#include "myWidgets/text_field.h"
#include "myWidgets/time_picker.h"
#include "test_server.h"
#include "utils/clock.h"
#include "utils/constants.h"
#include "utils/rows.h"
#include "test_main.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>
#include <memory>

using teq::Row;

namespace {

// A screen that remembers whether it still exists.
QWidget* screenNamed(const QString& name)
{
    // The screen has no parent yet; the caller must hand it on, normally straight to the
    // navigator. The name is set as object name too, because the tests tell screens apart by it.
    auto* screen = new teq::ScreenScaffold;
    screen->setObjectName(name);
    screen->setTitle(name);
    return screen;
}

// Looks again until a child of this type is visible, since a dialog may open only after the event
// loop has run. On a timeout it gives back the last look-up: null if there is no such child,
// otherwise a dialog that is not visible. Callers check for null before they use it.
template <typename Dialog> Dialog* openDialogOf(QWidget* parent)
{
    Dialog* found = nullptr;
    teq::test::waitUntil([&] {
        found = parent->findChild<Dialog*>();
        return found && found->isVisible();
    });
    return found;
}

// Clicks the centre of the widget. The null check ends this helper only; the calling test runs on.
void click(QWidget* widget)
{
    QVERIFY(widget);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

}  // namespace

// Each test gets a fresh window with an empty navigator. Dialog tests share one order: start the
// call and keep its task, find the open dialog, press something in it, and only then await the
// task. Awaiting first would leave nobody to press the button. Objects released with deleteLater
// are flushed by hand before a test checks that they are gone.
class ToolkitTest : public QObject {
    Q_OBJECT

private slots:
    // The window takes ownership of the navigator through setCentralWidget. Waiting for exposure
    // matters because the tests check isVisible, which needs a window that is really shown.
    void init()
    {
        m_window = std::make_unique<QMainWindow>();
        m_navigator = new teq::Navigator;
        m_window->setCentralWidget(m_navigator);
        m_window->resize(900, 700);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    // Unpins the clock here and not in the test, so a test that fails halfway cannot leave its
    // date to the next one. Deleting the window also deletes the navigator, and the pending
    // deleteLater calls are carried out before the next test starts.
    void cleanup()
    {
        teq::Clock::unpin();
        m_window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void navigatorKeepsHistoryAndBackArrowFollowsIt()
    {
        m_navigator->push(screenNamed("first"));
        // The cast holds because screenNamed builds a ScreenScaffold.
        auto* first = static_cast<teq::ScreenScaffold*>(m_navigator->top());
        // With a single screen in the history there is nothing to go back to, so the arrow is
        // hidden.
        QVERIFY(!first->backButton()->isVisible());

        m_navigator->push(screenNamed("second"));
        auto* second = static_cast<teq::ScreenScaffold*>(m_navigator->top());
        QCOMPARE(m_navigator->depth(), 2);
        QVERIFY(second->backButton()->isVisible());

        click(second->backButton());
        // Checked directly after the click: going back takes effect at once, without a wait.
        QCOMPARE(m_navigator->depth(), 1);
        QCOMPARE(m_navigator->top(), first);
        QCOMPARE(m_navigator->currentWidget(), first);
        QVERIFY(!m_navigator->pop());  // the first screen stays
        QCOMPARE(m_navigator->depth(), 1);
    }

    void pushReplacementClosesOnlyTheTop()
    {
        m_navigator->push(screenNamed("dashboard"));
        m_navigator->push(screenNamed("timeEntries"));
        // A QPointer becomes null when its object is deleted, which lets the test see the end of a
        // screen it does not own.
        QPointer<QWidget> replaced = m_navigator->top();
        m_navigator->pushReplacement(screenNamed("driveTime"));
        // Delivers the pending deletions now, so a screen released with deleteLater is gone before
        // the next check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        QVERIFY(!replaced);
        // One screen left and one came, so the depth stays 2, and the pop below uncovers the
        // untouched "dashboard".
        QCOMPARE(m_navigator->depth(), 2);
        QCOMPARE(m_navigator->top()->objectName(), QString("driveTime"));
        QVERIFY(m_navigator->pop());
        QCOMPARE(m_navigator->top()->objectName(), QString("dashboard"));
    }

    void replaceAllLeavesNoWayBack()
    {
        m_navigator->push(screenNamed("splash"));
        m_navigator->push(screenNamed("login"));
        // The oldest entry, covered by "login" at this point. Watching it shows that the covered
        // screens are deleted too, not just the top one.
        QPointer<QWidget> splash = m_navigator->history().first();
        m_navigator->replaceAll(screenNamed("dashboard"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        QVERIFY(!splash);
        QCOMPARE(m_navigator->depth(), 1);
        QVERIFY(!m_navigator->canPop());
        auto* dashboard = static_cast<teq::ScreenScaffold*>(m_navigator->top());
        QVERIFY(!dashboard->backButton()->isVisible());
    }

    void pushAndWaitFinishesWhenTheScreenLeaves()
    {
        m_navigator->push(screenNamed("dashboard"));
        bool finished = false;
        // The lambda captures nothing and takes pointers as parameters. Parameters are copied into
        // the coroutine's frame, while captures would vanish with the temporary lambda at the end
        // of this statement and leave the suspended coroutine with dangling references.
        auto waiting = [](teq::Navigator* navigator, bool* done) -> QCoro::Task<> {
            co_await navigator->pushAndWait(screenNamed("clientView"));
            *done = true;
        }(m_navigator, &finished);
        // The coroutine runs up to its first suspension during the call itself, so the new screen
        // is already on top.
        QCOMPARE(m_navigator->top()->objectName(), QString("clientView"));
        // Gives the event loop a moment in which a wait that ends too early would show itself.
        QTest::qWait(20);
        QVERIFY(!finished);

        click(static_cast<teq::ScreenScaffold*>(m_navigator->top())->backButton());
        QVERIFY(teq::test::waitUntil([&] { return finished; }));
        teq::test::awaitVoid(std::move(waiting));
    }

    void confirmDialogAnswers_data()
    {
        // The first column holds the object name of the button to press, the second the answer the
        // caller must receive.
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("Cancel") << "cancelButton" << false;
        QTest::newRow("Logout") << "confirmButton" << true;
    }

    void confirmDialogAnswers()
    {
        QFETCH(QString, button);
        QFETCH(bool, confirmed);
        // The call returns a task while the dialog is still open; it is kept here and awaited
        // after the click.
        auto answer = teq::confirm(m_window.get(), "Logout", "Are you sure you want to logout?", "Logout");
        auto* dialog = openDialogOf<teq::ConfirmDialog>(m_window.get());
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<QLabel*>("dialogTitle")->text(), QString("Logout"));
        QCOMPARE(dialog->findChild<QLabel*>("dialogText")->text(), QString("Are you sure you want to logout?"));
        QCOMPARE(dialog->cancelButton()->text(), QString("Cancel"));
        QCOMPARE(dialog->confirmButton()->text(), QString("Logout"));

        click(dialog->findChild<QPushButton*>(button));
        QCOMPARE(teq::test::await(std::move(answer)), confirmed);
    }

    void confirmDialogEscapeIsCancel()
    {
        auto answer = teq::confirm(m_window.get(), "Delete", "Delete this entry?", "Delete");
        auto* dialog = openDialogOf<teq::ConfirmDialog>(m_window.get());
        QVERIFY(dialog);
        // Escape has to give the waiting caller a definite false, the same answer as the Cancel
        // button.
        QTest::keyClick(dialog, Qt::Key_Escape);
        QCOMPARE(teq::test::await(std::move(answer)), false);
    }

    void dialogWhoseParentClosesStillFinishes()
    {
        auto* screen = screenNamed("form");
        m_navigator->push(screen);
        auto answer = teq::confirm(screen, "Delete", "Delete this entry?", "Delete");
        QVERIFY(openDialogOf<teq::ConfirmDialog>(screen));
        // The dialog is a child of the screen and dies with it, without any button being pressed.
        // The caller must still be resumed, with false, or it would wait forever.
        delete screen;
        QCOMPARE(teq::test::await(std::move(answer)), false);
    }

    void messageDialogClosesOnClickOutsideOnlyWhenAsked()
    {
        // The last argument allows closing by a click outside; the second call below leaves it out
        // and must stay open.
        auto shown = teq::showMessage(m_window.get(), "Invalid Time Range",
                                      "The duration between start and end must be between 0 and 24 hours.", true);
        auto* dialog = openDialogOf<teq::MessageDialog>(m_window.get());
        QVERIFY(dialog);
        QCOMPARE(dialog->button()->text(), QString("OK"));
        // The navigator fills the window behind the dialog, so this click lands outside the
        // dialog.
        click(m_navigator);
        teq::test::awaitVoid(std::move(shown));

        auto kept = teq::showMessage(m_window.get(), "Error", "Please select a client");
        // The pointer has to be fetched again, because the first dialog is already closed.
        dialog = openDialogOf<teq::MessageDialog>(m_window.get());
        QVERIFY(dialog);
        QTest::mouseClick(m_window.get(), Qt::LeftButton);
        // Leaves time for an unwanted close to happen before the visibility is checked.
        QTest::qWait(20);
        QVERIFY(dialog->isVisible());
        click(dialog->button());
        teq::test::awaitVoid(std::move(kept));
    }

    void datePickerOffersOnlyItsRange()
    {
        auto picked =
            teq::pickDate(m_window.get(), QDate(2025, 3, 7), QDate(2020, 1, 1), QDate(2100, 1, 1), "Select Start Date");
        auto* dialog = openDialogOf<teq::DatePickerDialog>(m_window.get());
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<QLabel*>("helpText")->text(), QString("Select Start Date"));
        // The calendar opens on the date passed in, here 7 March 2025.
        QCOMPARE(dialog->calendar()->selectedDate(), QDate(2025, 3, 7));
        QCOMPARE(dialog->calendar()->minimumDate(), QDate(2020, 1, 1));
        dialog->calendar()->setSelectedDate(QDate(2019, 6, 1));  // outside: stays in range
        // 1 June 2019 lies before the minimum, so the calendar moves the selection to the nearest
        // allowed day, 1 January 2020.
        QCOMPARE(dialog->calendar()->selectedDate(), QDate(2020, 1, 1));
        dialog->calendar()->setSelectedDate(QDate(2025, 4, 2));
        click(dialog->findChild<QPushButton*>("okButton"));
        QCOMPARE(teq::test::await(std::move(picked)), std::optional<QDate>(QDate(2025, 4, 2)));

        auto cancelled = teq::pickDate(m_window.get(), QDate(2025, 3, 7), QDate(2020, 1, 1), QDate(2100, 1, 1));
        dialog = openDialogOf<teq::DatePickerDialog>(m_window.get());
        click(dialog->findChild<QPushButton*>("cancelButton"));
        // Cancel gives an empty optional, not the date the picker was opened with.
        QCOMPARE(teq::test::await(std::move(cancelled)), std::optional<QDate>());
    }

    void timePickerGivesHourAndMinute()
    {
        auto picked = teq::pickTime(m_window.get(), QTime(9, 5, 42));
        auto* dialog = openDialogOf<teq::TimePickerDialog>(m_window.get());
        QVERIFY(dialog);
        // The 42 seconds are dropped: 9:05:42 opens as 9:05:00, since the picker deals in hours
        // and minutes only.
        QCOMPARE(dialog->timeEdit()->time(), QTime(9, 5));
        dialog->timeEdit()->setTime(QTime(16, 45));
        click(dialog->findChild<QPushButton*>("okButton"));
        QCOMPARE(teq::test::await(std::move(picked)), std::optional<QTime>(QTime(16, 45)));
    }

    void dateRangePickerRunsFrom2020ToToday()
    {
        // The latest selectable day comes from the clock; without the pin the expected maximum
        // would change from day to day.
        teq::Clock::pin(QDateTime(QDate(2025, 3, 7), QTime(10, 0)));
        auto picked = teq::pickDateRange(m_window.get(), std::nullopt);
        auto* dialog = openDialogOf<teq::DateRangePickerDialog>(m_window.get());
        QVERIFY(dialog);
        QCOMPARE(dialog->calendar()->minimumDate(), QDate(2020, 1, 1));
        QCOMPARE(dialog->calendar()->maximumDate(), QDate(2025, 3, 7));

        // Two clicks on the calendar: the start, then the end.
        dialog->calendar()->setCurrentPage(2025, 2);
        // The signal is emitted by hand, which spares the test from locating day cells on the
        // calendar page. The first click sets the start, the second the end.
        emit dialog->calendar()->clicked(QDate(2025, 2, 3));
        emit dialog->calendar()->clicked(QDate(2025, 2, 14));
        QCOMPARE(dialog->selectedRange(), (teq::DateRange{QDate(2025, 2, 3), QDate(2025, 2, 14)}));

        // An end before the start cannot be saved.
        dialog->endEdit()->setDate(QDate(2025, 2, 1));
        // The end of 1 February lies before the start of 3 February, so saving is blocked until
        // the end is corrected.
        QVERIFY(!dialog->findChild<QPushButton*>("saveButton")->isEnabled());
        dialog->endEdit()->setDate(QDate(2025, 2, 20));
        click(dialog->findChild<QPushButton*>("saveButton"));
        // The start comes from the calendar click and the end from the date field, so both ways of
        // input must feed the same range.
        QCOMPARE(teq::test::await(std::move(picked)),
                 std::optional<teq::DateRange>(teq::DateRange{QDate(2025, 2, 3), QDate(2025, 2, 20)}));
    }

    void dateRangePickerPreselectsTheCurrentRange()
    {
        const teq::DateRange current{QDate(2024, 5, 1), QDate(2024, 5, 31)};
        auto picked = teq::pickDateRange(m_window.get(), current);
        auto* dialog = openDialogOf<teq::DateRangePickerDialog>(m_window.get());
        QVERIFY(dialog);
        QCOMPARE(dialog->selectedRange(), current);
        click(dialog->findChild<QPushButton*>("cancelButton"));
        // A cancel returns no range at all, even though one was preselected, so the caller can
        // tell it from saving the same range again.
        QCOMPARE(teq::test::await(std::move(picked)), std::optional<teq::DateRange>());
    }

    void chipClearButton()
    {
        auto* chip = new teq::Chip("Date: 3/1/2025 - 3/7/2025");
        // Pushed onto the navigator so that the chip is laid out and shown before its button is
        // clicked.
        m_navigator->push(chip);
        // The spy has to exist before the click, as it records only signals sent after its
        // creation.
        QSignalSpy cleared(chip, &teq::Chip::cleared);
        QToolButton* clear = chip->setClearable("Clear Date Filter");
        QCOMPARE(chip->clearButton(), clear);
        QCOMPARE(clear->toolTip(), QString("Clear Date Filter"));
        click(clear);
        QCOMPARE(cleared.count(), 1);
    }

    void noticesShowAtTheBottomAndGo()
    {
        auto* screen = screenNamed("screen");
        m_navigator->push(screen);
        teq::showErrorNotice(screen, "Invalid login credentials");
        // Searched from the window, not from the screen that was passed in, so the check does not
        // depend on which of them is the notice's parent.
        auto* notice = m_window->findChild<QLabel*>("errorNotice");
        QVERIFY(notice);
        QVERIFY(notice->isVisible());
        QCOMPARE(notice->text(), QString("Invalid login credentials"));
        QVERIFY(notice->styleSheet().contains("#D32F2F"));
        // The lower edge must lie in the last 100 pixels; in a window 700 high that means below
        // 600.
        QVERIFY(notice->geometry().bottom() > m_window->height() - 100);

        teq::showNotice(screen, "Saved");
        // The old notice may still wait for its deletion; without this flush the look-up below
        // could find it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!m_window->findChild<QLabel*>("errorNotice"));  // the newer notice replaces it
        QPointer<QLabel> plain = m_window->findChild<QLabel*>("notice");
        QVERIFY(plain);
        // Nobody closes the notice, it leaves by itself, so the wait gets a limit of 8 seconds.
        QVERIFY(teq::test::waitUntil([&] { return plain.isNull(); }, 8000));
    }

    void sideDrawerOpensAndClosesOnAClickBeside()
    {
        auto* screen = new teq::ScreenScaffold;
        auto* panel = new QLabel("Welcome, User!");
        screen->setEndDrawer(panel);
        m_navigator->push(screen);
        auto* openButton = screen->findChild<QToolButton*>("drawerButton");
        click(openButton);
        QVERIFY(screen->isEndDrawerOpen());
        // QRect::right() is left + width - 1, so a panel touching the edge of a screen 900 wide
        // reports 899.
        QVERIFY(panel->geometry().right() >= screen->width() - 1);

        QWidget* scrim = screen->findChild<QWidget*>("drawerScrim");
        // The point near the top left corner is far from the panel, which sits at the right edge.
        QTest::mouseClick(scrim, Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(!screen->isEndDrawerOpen());
    }

    void bottomSheetClosesOnBackdropAndEscape()
    {
        // Each way of closing gets a sheet of its own, because a sheet is used up once it has
        // closed.
        for (bool byEscape : {false, true}) {
            auto* sheet = new teq::BottomSheet(m_navigator, 400);
            sheet->setContent(new QLabel("content"));
            QSignalSpy closed(sheet, &teq::BottomSheet::closed);
            sheet->open();
            // Waits for the sheet to reach its resting place: with a height of 400 in a window 700
            // high its top ends at y = 300.
            QVERIFY(teq::test::waitUntil([&] { return sheet->panel()->y() == m_window->height() - 400; }, 3000));
            if (byEscape)
                QTest::keyClick(sheet, Qt::Key_Escape);
            else
                QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(10, 10));
            // Exactly one signal: closing must not be reported twice.
            QCOMPARE(closed.count(), 1);
        }
    }

    void textFieldShowsAndClearsItsError()
    {
        auto* field = new teq::TextField("Email");
        m_navigator->push(field);
        QTest::keyClicks(field->lineEdit(), "ann@example.com");
        QCOMPARE(field->text(), QString("ann@example.com"));
        QVERIFY(!field->errorLabel()->isVisible());
        field->setErrorText("Please enter a valid email address");
        QVERIFY(field->errorLabel()->isVisible());
        // An empty text is the way to remove the error, and it hides the label again.
        field->setErrorText({});
        QVERIFY(!field->errorLabel()->isVisible());
    }

    void rowTableShowsRowsAndReportsClicks()
    {
        // A column is a title plus a function that turns a row into the cell's text, so the model
        // itself knows nothing of the fields.
        auto* model = new teq::RowTableModel({
            {"Client", [](const Row& row) { return teq::displayText(row, "client"); }},
            {"Note", [](const Row& row) { return teq::displayText(row, "note"); }},
        });
        auto* view = new teq::RowTableView;
        // Setting a model does not hand over ownership in Qt, so the view is made the parent and
        // the model is deleted with it.
        model->setParent(view);
        view->setRowModel(model);
        m_navigator->push(view);

        Row rows = Row::array();
        // The null note is the case under test: it must appear as "—" and not as an empty cell.
        rows.push_back({{"client", "Ann Lee"}, {"note", nullptr}});
        rows.push_back({{"client", "Bob"}, {"note", "first visit"}});
        model->setRows(rows);
        QCOMPARE(model->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QString("Client"));
        QCOMPARE(view->cellText(0, 1), QString("—"));
        QCOMPARE(view->cellText(1, 1), QString("first visit"));

        QSignalSpy clicked(view, &teq::RowTableView::rowClicked);
        // The rectangle is in viewport coordinates, so the click below goes to the viewport.
        const QRect cell = view->visualRect(model->index(1, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(clicked.count(), 1);
        // The signal carries the row number, counted from 0, so the row of "Bob" reports 1.
        QCOMPARE(clicked.first().at(0).toInt(), 1);
    }

    void rowTableTakesTenThousandRows()
    {
        auto* model = new teq::RowTableModel({{"Id", [](const Row& row) { return teq::textOf(row, "id"); }}});
        auto* view = new teq::RowTableView;
        model->setParent(view);
        view->setRowModel(model);
        m_navigator->push(view);
        std::vector<Row> rows;
        for (int id = 0; id < 10000; ++id) rows.push_back({{"id", id}});
        // This time the rows come as a vector that is moved in, whereas the test above passes a
        // JSON array.
        model->setRows(std::move(rows));
        QCOMPARE(model->rowCount(), 10000);
        view->scrollToBottom();
        QCOMPARE(view->cellText(9999, 0), QString("9999"));
        // First and last row must have the same height, also after scrolling to the end.
        QCOMPARE(view->rowHeight(0), view->rowHeight(9999));
    }

private:
    // Owns the window and, through it, the navigator and the screens placed in it.
    std::unique_ptr<QMainWindow> m_window;
    // Not owned here; valid from init until cleanup deletes the window.
    teq::Navigator* m_navigator = nullptr;
};

// As the test class with Q_OBJECT is defined in this source, its moc output is included below it.
TEQ_TEST_MAIN(ToolkitTest)
#include "test_toolkit.moc"
