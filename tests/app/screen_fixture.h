#pragma once
// A screen shown as a person sees it: the application's window with the screen in it, typing
// into fields, pressing buttons, answering dialogs and pickers, and reading notices.

#include "app_fixture.h"
#include "myWidgets/bottom_sheet.h"
#include "myWidgets/confirm_dialog.h"
#include "myWidgets/date_picker.h"
#include "myWidgets/navigator.h"
#include "myWidgets/teq_drop_down_search.h"
#include "myWidgets/text_field.h"
#include "myWidgets/time_picker.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QTimeEdit>
#include <QToolButton>

namespace teq::test {

// The application window, shown, with `screen` as the whole history.
template <class Screen> Screen* showScreen(Screen* screen)
{
    testApp().window().show();
    navigator().replaceAll(screen);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return screen;
}

inline void signOutIfSignedIn()
{
    testApp();
    if (supabase().auth().currentSession()) awaitVoid(supabase().auth().signOut());
}

// The top screen once it is of this type (nullptr when it does not become one in time).
template <class Screen> Screen* waitForTop(int timeoutMs = 10000)
{
    Screen* found = nullptr;
    waitUntil([&] { return (found = qobject_cast<Screen*>(navigator().top())) != nullptr; }, timeoutMs);
    return found;
}

inline TextField* fieldOf(QWidget* parent, const QString& name)
{
    return parent->findChild<TextField*>(name);
}

// Replaces the text of a one-line field by typing, as a person does.
inline void typeInto(TextField* field, const QString& text)
{
    QVERIFY2(field, "field not found");
    field->lineEdit()->clear();
    QTest::keyClicks(field->lineEdit(), text);
}

// The text of the label of this name; empty when there is none.
inline QString labelText(QWidget* parent, const QString& name)
{
    auto* label = parent->findChild<QLabel*>(name);
    return label ? label->text() : QString();
}

// The text of the newest visible notice with this object name ("notice" or "errorNotice").
inline QString noticeText(const QString& name)
{
    QString text;
    for (QLabel* label : testApp().window().findChildren<QLabel*>(name))
        if (label->isVisible()) text = label->text();
    return text;
}

inline bool waitForNotice(const QString& name, const QString& text, int timeoutMs = 10000)
{
    return waitUntil([&] { return noticeText(name) == text; }, timeoutMs);
}

// With TEQ_SCREENSHOT_DIR set, saves `window` (the main window by default) there as <name>.png,
// so that a screen can be looked at by eye; does nothing otherwise.
inline void saveScreenshot(const QString& name, QWidget* window = nullptr)
{
    const QString dir = qEnvironmentVariable("TEQ_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QWidget* shown = window ? window : &testApp().window();
    QTest::qWait(400);  // let slides and scrolls come to rest
    shown->grab().save(dir + QStringLiteral("/") + name + QStringLiteral(".png"));
}

// The visible dialog of this type (and title, when given) that opened last.
template <class Dialog> Dialog* openDialogOf(const QString& title = {})
{
    Dialog* found = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<Dialog*>(widget);
        if (dialog && dialog->isVisible() && (title.isEmpty() || dialog->windowTitle() == title)) found = dialog;
    }
    return found;
}

template <class Dialog> Dialog* waitForDialog(const QString& title = {}, int timeoutMs = 10000)
{
    Dialog* found = nullptr;
    waitUntil([&] { return (found = openDialogOf<Dialog>(title)) != nullptr; }, timeoutMs);
    return found;
}

// Like a person, waits for the button to show (a rebuilt block appears on the next event-loop turn)
// and, when its block was rebuilt meanwhile, presses the button of that name in the new one.
inline void click(QAbstractButton* button)
{
    QVERIFY2(button, "button not found");
    const QPointer<QWidget> window(button->window());
    const QString name = button->objectName();
    QPointer<QAbstractButton> current(button);
    waitUntil(
        [&] {
            if (!current && window && !name.isEmpty()) current = window->findChild<QAbstractButton*>(name);
            return current && current->isVisible() && current->isEnabled();
        },
        3000);
    QVERIFY2(current, qPrintable(QStringLiteral("button went away: ") + name));
    button = current;
    QVERIFY2(button->isVisible() && button->isEnabled(), qPrintable(name));
    QTest::mouseClick(button, Qt::LeftButton);
}

template <class Button = QAbstractButton> void clickChild(QWidget* parent, const QString& name)
{
    QVERIFY2(parent, "parent not found");
    click(parent->findChild<Button*>(name));
}

// Presses "Cancel" on a form that holds typed input and answers "Discard" to the question that
// comes first.
inline void cancelDiscarding(QWidget* form)
{
    clickChild(form, QStringLiteral("cancelButton"));
    ConfirmDialog* question = nullptr;
    QVERIFY2(waitUntil([&] { return (question = openDialogOf<ConfirmDialog>(QStringLiteral("Discard changes?"))); }),
             "Cancel did not ask before discarding");
    click(question->confirmButton());
}

// Chooses the item with this label in a TeqDropDownSearch, through its search sheet.
inline void chooseInDropDown(TeqDropDownSearch* picker, const QString& label)
{
    QVERIFY(picker);
    QTest::mouseClick(picker, Qt::LeftButton);
    QListWidget* list = nullptr;
    QVERIFY(waitUntil([&] {
        list = picker->searchSheet() ? picker->searchSheet()->findChild<QListWidget*>(QStringLiteral("searchResults"))
                                     : nullptr;
        return list && list->isVisible();
    }));
    const auto items = list->findItems(label, Qt::MatchExactly);
    QVERIFY2(!items.isEmpty(), qPrintable(label));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(items.first()).center());
}

// Chooses the item with this text in a combo box through its popup list.
inline void chooseInCombo(QComboBox* combo, const QString& text)
{
    QVERIFY(combo);
    const int index = combo->findText(text);
    QVERIFY2(index >= 0, qPrintable(text));
    combo->showPopup();
    QAbstractItemView* view = combo->view();
    QVERIFY(waitUntil([&] { return view->isVisible(); }));
    view->scrollTo(view->model()->index(index, 0));  // a long list shows only part of its items
    // An item may be drawn wider than a narrow popup; press on its visible part.
    const QRect rect = view->visualRect(view->model()->index(index, 0)).intersected(view->viewport()->rect());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    QVERIFY(waitUntil([&] { return !view->isVisible(); }));
}

// Answers the date picker and then the time picker that `editButton` opens.
inline void pickDateTimeWith(QAbstractButton* editButton, const QDateTime& moment)
{
    click(editButton);
    auto* datePicker = waitForDialog<DatePickerDialog>();
    QVERIFY(datePicker);
    datePicker->calendar()->setSelectedDate(moment.date());
    clickChild(datePicker, QStringLiteral("okButton"));
    auto* timePicker = waitForDialog<TimePickerDialog>();
    QVERIFY(timePicker);
    timePicker->timeEdit()->setTime(moment.time());
    clickChild(timePicker, QStringLiteral("okButton"));
    QVERIFY(waitUntil([] { return !openDialogOf<TimePickerDialog>(); }));
    // The form takes the picked moment a few event-loop turns after the dialog closes; a person
    // never acts faster than that.
    QTest::qWait(200);
}

}  // namespace teq::test
