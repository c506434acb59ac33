#pragma once
// What the tests of the session form, list and details popup share: one application over the
// test server, arranging rows with the service key, and driving the dialogs a person answers.

#include "myWidgets/bottom_sheet.h"
#include "myWidgets/date_picker.h"
#include "myWidgets/teq_drop_down_search.h"
#include "myWidgets/time_picker.h"
#include "supabase/supabase_client.h"
#include "test_server.h"
#include "utils/constants.h"
#include "utils/my_app.h"
#include "utils/rows.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTimeEdit>
#include <QToolButton>
#include <QtTest/QTest>

// Runs one step of a test that checks as it goes, and ends the test at its first failure.
#define STEP(call)                              \
    do {                                        \
        call;                                   \
        if (QTest::currentTestFailed()) return; \
    } while (false)

namespace teq::test {

using supabase::Row;

// The application of this test program; made on first use and kept until the process ends.
// A program that puts a FaultProxy in front of the server passes its address on the first call.
inline MyApp& testApp(const QUrl& url = {})
{
    static MyApp* app = [&] {
        supabase::ClientOptions options;
        options.url = url.isEmpty() ? server().url : url;
        options.anonKey = server().anonKey;
        auto client = std::make_unique<supabase::SupabaseClient>(options);
        awaitVoid(client->initialize());
        return new MyApp(std::move(client));
    }();
    return *app;
}

inline void signIn(const TestUser& user)
{
    testApp();
    if (supabase().auth().currentUser()) awaitVoid(supabase().auth().signOut());
    await(supabase().auth().signInWithPassword(user.email, user.password));
}

inline QString uniqueSuffix()
{
    return QString::number(QRandomGenerator::global()->generate(), 36);
}

inline qint64 idOf(const Row& inserted)
{
    const Row& row = inserted.is_array() ? inserted.at(0) : inserted;
    return row.at("id").get<qint64>();
}

inline qint64 makeClient(const QString& fullName)
{
    return idOf(insertRows(QStringLiteral("clients"), Row{{"full_name", toStd(fullName)}}));
}

inline qint64 makeService(const QString& code, const QString& name)
{
    return idOf(insertRows(QStringLiteral("services"),
                           Row{{"service_code", toStd(code)}, {"name", toStd(name)}}));
}

inline void allowService(qint64 clientId, qint64 serviceId)
{
    insertRows(QStringLiteral("client_service_locks"), Row{{"client_id", clientId}, {"service_id", serviceId}});
}

inline void assignClient(const QString& employeeId, qint64 clientId)
{
    insertRows(QStringLiteral("employee_clients"), Row{{"employee_id", toStd(employeeId)}, {"client_id", clientId}});
}

// A stored session; answers its id.
inline QString addSession(const QString& employeeId, qint64 clientId, qint64 serviceId, const QString& start,
                          const QString& end, const Row& note = nullptr, double money = 0)
{
    const Row rows = insertRows(QStringLiteral("time_entries"),
                                Row{{"employee_id", toStd(employeeId)}, {"client", clientId},
                                    {"service", serviceId}, {"start_ts", toStd(start)},
                                    {"end_ts", toStd(end)}, {"note", note}, {"money_spent", money}});
    const Row& row = rows.is_array() ? rows.at(0) : rows;
    return fromStd(row.at("id").get<std::string>());
}

inline qint64 makeOfficeworkType(const QString& name)
{
    return idOf(insertRows(QStringLiteral("officework_types"), Row{{"name", toStd(name)}}));
}

// A stored office work entry; `stop` and `note` may be none.
inline void addOfficework(const QString& employeeId, qint64 type, const Row& client, const QString& start,
                          const Row& stop, const Row& note)
{
    insertRows(QStringLiteral("officework_entries"),
               Row{{"employee_id", toStd(employeeId)}, {"officework_type", type}, {"relevant_client", client},
                   {"start_ts", toStd(start)}, {"stop_ts", stop}, {"note", note}});
}

// A stored drive time entry on a "yyyy-MM-dd" date (or none), `time` in decimal hours.
inline void addDriveTime(const QString& employeeId, const Row& date, const Row& time, const Row& note = nullptr)
{
    insertRows(QStringLiteral("drive_time_entries"),
               Row{{"employee_id", toStd(employeeId)}, {"date", date}, {"time", time}, {"note", note}});
}

// Sets a profile's names with the service key (either may be none).
inline void nameProfile(const QString& id, const Row& fullName, const Row& username)
{
    const auto result = serviceRequest("PATCH", QStringLiteral("/rest/v1/profiles?id=eq.") + id,
                                       QByteArray::fromStdString(Row{{"full_name", fullName}, {"username", username}}.dump()),
                                       {{"Content-Type", "application/json"}});
    if (result.status >= 300) qFatal("naming profile failed: %d %s", result.status, result.body.constData());
}

// Rows of a table read with the service key; `query` follows the '?'. Read on until an empty
// answer, however few rows the server answers at once.
inline Row serviceRows(const QString& table, const QString& query)
{
    Row rows = Row::array();
    while (true) {
        const auto result = serviceRequest("GET", QStringLiteral("/rest/v1/") + table + QLatin1Char('?') + query
                                                      + QStringLiteral("&offset=") + QString::number(rows.size()));
        if (result.status != 200) qFatal("reading %s failed: %d %s", qPrintable(table), result.status,
                                         result.body.constData());
        const Row page = result.json();
        if (page.empty()) return rows;
        for (const Row& row : page) rows.push_back(row);
    }
}

// The visible dialog of this type (and title, when given) that opened last.
template <class Dialog>
Dialog* openDialogOf(const QString& title = {})
{
    Dialog* found = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<Dialog*>(widget);
        if (dialog && dialog->isVisible() && (title.isEmpty() || dialog->windowTitle() == title)) found = dialog;
    }
    return found;
}

template <class Dialog>
Dialog* waitForDialog(const QString& title = {}, int timeoutMs = 10000)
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
    waitUntil([&] {
        if (!current && window && !name.isEmpty()) current = window->findChild<QAbstractButton*>(name);
        return current && current->isVisible() && current->isEnabled();
    }, 3000);
    QVERIFY2(current, qPrintable(QStringLiteral("button went away: ") + name));
    button = current;
    QVERIFY2(button->isVisible() && button->isEnabled(), qPrintable(name));
    QTest::mouseClick(button, Qt::LeftButton);
}

template <class Button = QAbstractButton>
void clickChild(QWidget* parent, const QString& name)
{
    QVERIFY2(parent, "parent not found");
    click(parent->findChild<Button*>(name));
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
    view->scrollTo(view->model()->index(index, 0));   // a long list shows only part of its items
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
