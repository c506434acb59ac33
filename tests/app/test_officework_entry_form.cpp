// The office work form, its details popup and the type filter dialog, driven as a person uses
// them, against the test server behind a proxy that can make single requests fail.

#include "screen_fixture.h"
#include "fault_proxy.h"
#include "myWidgets/confirm_dialog.h"
#include "myWidgets/detail_row.h"
#include "myWidgets/officework_entry_details_popup.h"
#include "myWidgets/officework_entry_form.h"
#include "myWidgets/officework_type_filter_dialog.h"
#include "myWidgets/text_field.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "utils/debug_log.h"
#include "utils/officework_entry_manager.h"
#include "test_main.h"

#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>

using namespace teq;
using namespace teq::test;

namespace {

// Carries seconds and milliseconds on purpose: a start left untouched must be saved as
// 09:30:15.250, while the fields show 9:30 and the time picker opens on 9:30 exactly.
const QDateTime kNow(QDate(2025, 3, 7), QTime(9, 30, 15, 250));
// The select with the client, employee and type names joined in. listedEntry appends its id filter
// with "&", so this text must stay a query that can be continued.
const QString kStoreShape = QStringLiteral(
    "select=*,client:clients(full_name),employee:profiles(username),officework_types:officework_types(name)");

// What a dialog answered once it closed; shared with the coroutine that waits for it, since a
// failed test may leave the dialog open past the test function.
struct Outcome {
    // Stays empty when the dialog was cancelled, and also while it is still open, so it means
    // nothing until closed is true.
    std::optional<Row> result;
    bool closed = false;
};

// Takes the pointer by value so that the coroutine's frame holds its own share of the outcome
// across the co_await. The result is written before closed with no suspension in between, so a
// test that has seen closed can read the result at once.
QCoro::Task<> keep(std::shared_ptr<Outcome> outcome, QCoro::Task<std::optional<Row>> asking)
{
    outcome->result = co_await std::move(asking);
    outcome->closed = true;
}

// The overload for dialogs that answer nothing, such as the details popup. It leaves result empty,
// so closed is all a test can learn from it.
QCoro::Task<> keep(std::shared_ptr<Outcome> outcome, QCoro::Task<> presenting)
{
    co_await std::move(presenting);
    outcome->closed = true;
}

// Reads what a detail row displays. A name that isn't there gives a marker text instead of a null
// dereference, so a comparison fails with the missing row's name in its message. The popup itself
// must still exist.
QString rowValue(QWidget* popup, const QString& name)
{
    auto* row = popup->findChild<DetailRow*>(name);
    return row ? row->valueLabel()->text() : QStringLiteral("<no row %1>").arg(name);
}

// Compact text of a row. Comparing two of these also compares the order of the keys, so expected
// texts must list them in the order in which the form writes them.
QString json(const Row& row)
{
    return fromStd(row.dump());
}

QStringList itemsOf(QComboBox* box)
{
    QStringList items;
    for (int index = 0; index < box->count(); ++index) items << box->itemText(index);
    return items;
}

// Looks at the labels of the main window whether or not they are visible. With several notices the
// last one found wins, and with none the text is empty, so callers can poll this until the
// expected text appears.
QString errorNoticeText()
{
    QString text;
    for (QLabel* label : testApp().window().findChildren<QLabel*>(QStringLiteral("errorNotice"))) text = label->text();
    return text;
}

// Answers the picker that is open with Cancel and waits until the form has taken the answer
// (the picker is gone once the form's pick has gone on past it).
template <class Picker> void cancelPicker()
{
    // The QPointer turns null when the dialog is deleted, which is what the last check waits for.
    // A failing QVERIFY returns from this helper only, so callers wrap the call in STEP.
    QPointer<Picker> picker = waitForDialog<Picker>();
    QVERIFY(picker);
    clickChild(picker, QStringLiteral("cancelButton"));
    QVERIFY(waitUntil([&] { return picker.isNull(); }));
}

}  // namespace

// Runs the dialogs as real coroutines: a test launches one through keep, finds the open dialog,
// works its widgets by name and then waits for the shared Outcome to close. Users, clients and
// types are made once in initTestCase and shared by the tests, while each test inserts the entries
// it changes. The proxy's rule and the signed-in user are the state that tests alter, and init
// puts both back before the next test or data row.
class TestOfficeworkEntryForm : public QObject {
    Q_OBJECT

private:
    // Stands between the app and the server for the whole run. Its rule sees the start of each
    // request and decides whether it passes or fails.
    FaultProxy* m_proxy = nullptr;
    // The user init signs in, the employee who owns the inserted entries, and the one assigned to
    // both clients.
    TestUser m_user;
    TestUser m_lonely;  // assigned to no client
    // Assigned to client B alone, which is the client the supervisor's row of editThroughTheForm
    // picks in the form.
    TestUser m_supervisor;
    qint64 m_clientA = 0;
    qint64 m_clientB = 0;
    // A comes before B both by name and in the order of assignment, and the expected client lists
    // rely on A standing first.
    QString m_clientAName;
    QString m_clientBName;
    qint64 m_typeA = 0;
    qint64 m_typeB = 0;
    QString m_typeAName;
    QString m_typeBName;
    QString m_suffix;

    // Opens the form as its callers do and waits until it shows its fields.
    QPointer<OfficeworkEntryForm> openForm(const std::shared_ptr<Outcome>& outcome, std::optional<Row> entry)
    {
        // launch returns while the dialog is still open, so the form has to be found among the
        // open dialogs afterwards.
        launch(keep(outcome, OfficeworkEntryForm::ask(nullptr, std::move(entry))), QStringLiteral("test form"));
        QPointer<OfficeworkEntryForm> form = waitForDialog<OfficeworkEntryForm>();
        // The outcome of this wait is dropped: a form whose spinner never ends is still returned.
        // Tests that depend on the fields check isLoading themselves, and a form that never
        // appeared comes back as null for the caller's QVERIFY.
        if (form) waitUntil([&] { return !form->isLoading(); });
        return form;
    }

    // Like openForm but without a wait for loading, since the popup shows the row it is handed.
    QPointer<OfficeworkEntryDetailsPopup> openPopup(const std::shared_ptr<Outcome>& outcome, Row entry)
    {
        launch(keep(outcome, OfficeworkEntryDetailsPopup::present(nullptr, std::move(entry))),
               QStringLiteral("test popup"));
        return waitForDialog<OfficeworkEntryDetailsPopup>();
    }

    // Puts an entry straight into the table without the form, for tests that start from an
    // existing one. A missing client is written as JSON null, and the id comes back as text,
    // unlike the numeric ids of clients and types.
    QString insertEntry(const TestUser& owner, qint64 type, std::optional<qint64> client, const QString& start,
                        const QString& stop, const QString& note)
    {
        const Row rows =
            insertRows(QStringLiteral("officework_entries"), Row{{"employee_id", toStd(owner.id)},
                                                                 {"officework_type", type},
                                                                 {"relevant_client", client ? Row(*client) : Row()},
                                                                 {"start_ts", toStd(start)},
                                                                 {"stop_ts", toStd(stop)},
                                                                 {"note", toStd(note)}});
        return fromStd(rows.at(0).at("id").get<std::string>());
    }

    // The entry as the office work list holds it.
    Row listedEntry(const QString& id)
    {
        // at(0) throws if the entry doesn't exist, so use storedEntry where the entry may be gone.
        return serviceRows(QStringLiteral("officework_entries"), kStoreShape + QStringLiteral("&id=eq.") + id).at(0);
    }

    // The bare columns without joined names. A deleted entry gives a null Row instead of an
    // exception, which is how deleteAsksFirst tells that the row is gone.
    Row storedEntry(const QString& id)
    {
        const Row rows = serviceRows(QStringLiteral("officework_entries"), QStringLiteral("select=*&id=eq.") + id);
        return rows.empty() ? Row() : rows.at(0);
    }

    // Fills the placeholders of an expected text with this run's ids: with m_typeA at 7,
    // "officework_type":{typeA} becomes "officework_type":7. The text is a by-value copy, so the
    // chained replacements leave the test data alone. Only the user, type A and client A have
    // placeholders; a data row that saves others needs a new one here.
    QString withIds(QString text) const
    {
        return text.replace(QStringLiteral("{user}"), m_user.id)
            .replace(QStringLiteral("{typeA}"), QString::number(m_typeA))
            .replace(QStringLiteral("{clientA}"), QString::number(m_clientA));
    }

    // Lets data rows say "A" or "B" for the clients of this run. Other text passes through
    // unchanged, so "None" stays "None".
    QString clientName(const QString& key) const
    {
        return key == QStringLiteral("A") ? m_clientAName : key == QStringLiteral("B") ? m_clientBName : key;
    }

private slots:
    void initTestCase()
    {
        // Pinned before any form opens, because a new form takes its start from this clock and the
        // expected texts are fixed to kNow.
        Clock::pin(kNow);
        m_proxy = new FaultProxy;
        // The proxy has to exist before this call, which hands its address to the app. Later calls
        // in this file pass no address.
        testApp(m_proxy->url());
        // Goes into the names of the clients and types below, so that rows left in the database by
        // another run aren't mistaken for this run's.
        m_suffix = uniqueSuffix();
        m_user = createUser(2, QStringLiteral("office-form-user"));
        m_lonely = createUser(2, QStringLiteral("office-form-lonely"));
        m_supervisor = createUser(3, QStringLiteral("office-form-supervisor"));
        m_clientAName = QStringLiteral("Abel Office ") + m_suffix;
        m_clientBName = QStringLiteral("Bea Office ") + m_suffix;
        m_clientA = makeClient(m_clientAName);
        m_clientB = makeClient(m_clientBName);
        assignClient(m_user.id, m_clientA);
        assignClient(m_user.id, m_clientB);
        assignClient(m_supervisor.id, m_clientB);
        m_typeAName = QStringLiteral("Filing ") + m_suffix;
        m_typeBName = QStringLiteral("Phone calls ") + m_suffix;
        m_typeA = idOf(insertRows(QStringLiteral("officework_types"), Row{{"name", toStd(m_typeAName)}}));
        m_typeB = idOf(insertRows(QStringLiteral("officework_types"), Row{{"name", toStd(m_typeBName)}}));
    }

    void cleanupTestCase() { Clock::unpin(); }

    void init()
    {
        // Clears a failure rule left by the test before, which would otherwise break the sign-in
        // below or the next form's lists.
        m_proxy->rule = [](const QByteArray&) { return FaultProxy::Action::Pass; };
        // Signs in only when needed: before the first test, or after a test that went on as the
        // lonely user or the supervisor.
        const auto current = teq::supabase().auth().currentUser();
        if (!current || current->id != m_user.id) signIn(m_user);
    }

    void cleanup()
    {
        // QtTest calls cleanup after a failed test too, and such a test may leave a form, a picker
        // and a popup open together. Each visible dialog is rejected, as if the user had cancelled
        // it.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) dialog->reject();
        // Waits until the dialogs are gone, since waitForDialog in the next test could otherwise
        // find one of these.
        waitUntil([] { return !openDialogOf<QDialog>(); });
    }

    // ---- the form ------------------------------------------------------------------------

    void newEntry_data()
    {
        QTest::addColumn<QStringList>("clients");  // chosen one after the other
        QTest::addColumn<QDateTime>("start");  // invalid: left as the form opened
        QTest::addColumn<QDateTime>("stop");  // invalid: none chosen
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("startShown");
        QTest::addColumn<QString>("stopShown");
        QTest::addColumn<QString>("saved");

        // The shown times have U+202F, a narrow no-break space, before AM, so an ordinary space in
        // the expected text would fail the comparison. The saved times are always written with
        // three decimals, here .000.
        QTest::newRow("everything chosen")
            << QStringList{"A"} << QDateTime({2025, 3, 5}, {8, 15}) << QDateTime({2025, 3, 5}, {10, 45})
            << "Filed the March reports" << QString::fromUtf8("3/5/2025 8:15\u202FAM")
            << QString::fromUtf8("3/5/2025 10:45\u202FAM")
            << R"({"id":null,"employee_id":"{user}","officework_type":{typeA},"relevant_client":{clientA},)"
               R"("start_ts":"2025-03-05T08:15:00.000","stop_ts":"2025-03-05T10:45:00.000",)"
               R"("note":"Filed the March reports"})";
        // The start the form opened with keeps its seconds; "None" takes the client back out.
        QTest::newRow("None client, start untouched, no stop, no note")
            << QStringList{"A", "None"} << QDateTime() << QDateTime() << QString()
            << QString::fromUtf8("3/7/2025 9:30\u202FAM") << QString()
            << R"({"id":null,"employee_id":"{user}","officework_type":{typeA},"relevant_client":null,)"
               R"("start_ts":"2025-03-07T09:30:15.250","stop_ts":null,"note":""})";
    }

    void newEntry()
    {
        QFETCH(QStringList, clients);
        QFETCH(QDateTime, start);
        QFETCH(QDateTime, stop);
        QFETCH(QString, note);
        QFETCH(QString, startShown);
        QFETCH(QString, stopShown);
        QFETCH(QString, saved);

        auto outcome = std::make_shared<Outcome>();
        QPointer<OfficeworkEntryForm> form = openForm(outcome, std::nullopt);
        QVERIFY(form);
        QVERIFY(!form->isLoading());
        auto* clientBox = form->findChild<QComboBox*>(QStringLiteral("relevantClientBox"));
        // A new entry starts without a client, which is why the second data row has to choose A
        // first to show that "None" takes it back out.
        QCOMPARE(clientBox->currentText(), QStringLiteral("None"));
        STEP(chooseInCombo(form->findChild<QComboBox*>(QStringLiteral("officeworkTypeBox")), m_typeAName));
        // The choices are made in turn and only the last one counts: "A" then "None" must save
        // relevant_client as null.
        for (const QString& client : clients) STEP(chooseInCombo(clientBox, clientName(client)));
        // A default QDateTime is invalid, so a row that passes one skips the picker altogether.
        // That leaves the start at kNow with its milliseconds and the stop empty.
        if (start.isValid())
            STEP(pickDateTimeWith(form->findChild<QAbstractButton*>(QStringLiteral("startTimeButton")), start));
        if (stop.isValid())
            STEP(pickDateTimeWith(form->findChild<QAbstractButton*>(QStringLiteral("stopTimeButton")), stop));
        QTest::keyClicks(form->findChild<TextField*>(QStringLiteral("noteField"))->plainTextEdit(), note);
        // Compared before saving, while the form is still open, since its fields are gone once it
        // has closed.
        QCOMPARE(form->findChild<TextField*>(QStringLiteral("startTimeField"))->text(), startShown);
        QCOMPARE(form->findChild<TextField*>(QStringLiteral("stopTimeField"))->text(), stopShown);

        clickChild(form, QStringLiteral("saveButton"));
        QVERIFY(waitUntil([&] { return outcome->closed; }));
        QVERIFY(outcome->result);
        // Compares the whole row as text, so an extra, missing or reordered key fails as well as a
        // wrong value. A note left blank is saved as "" while a missing stop is null.
        QCOMPARE(json(*outcome->result), withIds(saved));
    }

    void editingStartsFromTheEntry()
    {
        // Uses type B and client B, so that a form which ignored the entry and stayed on "None" or
        // on the first client would be noticed.
        const QString id = insertEntry(m_user, m_typeB, m_clientB, QStringLiteral("2025-02-10T09:05:00"),
                                       QStringLiteral("2025-02-10T11:00:00"), QStringLiteral("Phoned the family"));
        auto outcome = std::make_shared<Outcome>();
        QPointer<OfficeworkEntryForm> form = openForm(outcome, listedEntry(id));
        QVERIFY(form);
        QCOMPARE(form->findChild<QComboBox*>(QStringLiteral("officeworkTypeBox"))->currentText(), m_typeBName);
        QCOMPARE(form->findChild<QComboBox*>(QStringLiteral("relevantClientBox"))->currentText(), m_clientBName);
        QCOMPARE(form->findChild<TextField*>(QStringLiteral("startTimeField"))->text(),
                 QString::fromUtf8("2/10/2025 9:05\u202FAM"));
        QCOMPARE(form->findChild<TextField*>(QStringLiteral("stopTimeField"))->text(),
                 QString::fromUtf8("2/10/2025 11:00\u202FAM"));
        QCOMPARE(form->findChild<TextField*>(QStringLiteral("noteField"))->text(), QStringLiteral("Phoned the family"));

        clickChild(form, QStringLiteral("saveButton"));
        QVERIFY(waitUntil([&] { return outcome->closed; }));
        QVERIFY(outcome->result);
        // The entry went in with the joined client, employee and type objects, yet the answer
        // holds the plain columns only. Nothing was touched, so the values must come back the
        // same, with .000 added to the times.
        QCOMPARE(json(*outcome->result),
                 QStringLiteral(R"({"id":"%1","employee_id":"%2","officework_type":%3,"relevant_client":%4,)"
                                R"("start_ts":"2025-02-10T09:05:00.000","stop_ts":"2025-02-10T11:00:00.000",)"
                                R"("note":"Phoned the family"})")
                     .arg(id, m_user.id, QString::number(m_typeB), QString::number(m_clientB)));
    }

    // Cancelling the date, or the time after a new date, leaves the value as it was. The
    // pickers open on the value shown, or on now for a stop not chosen yet.
    void pickingCancelled_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::addColumn<bool>("tapField");  // else the calendar button
        QTest::addColumn<bool>("cancelTime");  // else cancel the date

        // Four rows stand for the eight combinations: start and stop are each opened once by the
        // button and once by a click in the field, and each is cancelled once at the date and once
        // at the time.
        QTest::newRow("start, date cancelled") << false << false << false;
        QTest::newRow("start, time cancelled after a new date") << false << true << true;
        QTest::newRow("stop, date cancelled") << true << true << false;
        QTest::newRow("stop, time cancelled after a new date") << true << false << true;
    }

    void pickingCancelled()
    {
        QFETCH(bool, stop);
        QFETCH(bool, tapField);
        QFETCH(bool, cancelTime);

        auto outcome = std::make_shared<Outcome>();
        QPointer<OfficeworkEntryForm> form = openForm(outcome, std::nullopt);
        QVERIFY(form);
        // The prefix of the widget names: "stop" leads to stopTimeField and stopTimeButton.
        const QString name = stop ? QStringLiteral("stop") : QStringLiteral("start");
        auto* field = form->findChild<TextField*>(name + QStringLiteral("TimeField"));
        const QString shown = field->text();
        if (tapField)
            QTest::mouseClick(field->lineEdit(), Qt::LeftButton);
        else
            clickChild(form, name + QStringLiteral("TimeButton"));

        auto* datePicker = waitForDialog<DatePickerDialog>();
        QVERIFY(datePicker);
        // Holds for both fields: the start shows kNow, and a stop that isn't chosen yet falls back
        // to the pinned now.
        QCOMPARE(datePicker->calendar()->selectedDate(), kNow.date());
        if (cancelTime) {
            // Moves to another day and confirms it, so that cancelling the time afterwards has a
            // new date to throw away. With the old date kept, a form that stored the date too
            // early would pass unnoticed.
            datePicker->calendar()->setSelectedDate(QDate(2025, 3, 1));
            clickChild(datePicker, QStringLiteral("okButton"));
            auto* timePicker = waitForDialog<TimePickerDialog>();
            QVERIFY(timePicker);
            QCOMPARE(timePicker->timeEdit()->time(), QTime(9, 30));
            STEP(cancelPicker<TimePickerDialog>());
        } else {
            STEP(cancelPicker<DatePickerDialog>());
        }

        QCOMPARE(field->text(), shown);
        // The field text alone can't show a change in the seconds. Comparing with kNow also proves
        // that the picker's 9:30:00 didn't replace 9:30:15.250.
        QCOMPARE(form->entryData().start, kNow);
        QVERIFY(!form->entryData().stop);
    }

    void saveWantsAType()
    {
        auto outcome = std::make_shared<Outcome>();
        QPointer<OfficeworkEntryForm> form = openForm(outcome, std::nullopt);
        QVERIFY(form);
        auto* message = form->findChild<QLabel*>(QStringLiteral("typeError"));
        QVERIFY(!message->isVisible());

        clickChild(form, QStringLiteral("saveButton"));
        // Checked directly after the click, without a wait, so the form has to refuse the save and
        // show the message while it handles the click.
        QVERIFY(message->isVisible());
        QCOMPARE(message->text(), QStringLiteral("Please select an officework type"));
        QVERIFY(form->isVisible());

        STEP(chooseInCombo(form->findChild<QComboBox*>(QStringLiteral("officeworkTypeBox")), m_typeBName));
        // Choosing a type must take the message away by itself, before save is pressed again.
        QVERIFY(!message->isVisible());
        clickChild(form, QStringLiteral("saveButton"));
        QVERIFY(waitUntil([&] { return outcome->closed; }));
        QVERIFY(outcome->result);
        QCOMPARE(outcome->result->at("officework_type").get<qint64>(), m_typeB);
    }

    // The spinner ends once both lists have been tried, whatever they gave.
    void fieldsShowWhateverTheListsGive_data()
    {
        QTest::addColumn<bool>("lonely");
        QTest::addColumn<QByteArray>("failing");  // start of the request line that fails
        QTest::addColumn<bool>("typesListed");
        QTest::addColumn<QStringList>("clients");

        // Each row takes away one source. A failing type list must leave the clients intact and
        // the other way round, and an employee with no clients still gets the "None" item.
        QTest::newRow("employee without clients") << true << QByteArray() << true << QStringList{"None"};
        QTest::newRow("type list fails") << false << QByteArray("GET /rest/v1/officework_types") << false
                                         << QStringList{"None", "A", "B"};
        QTest::newRow("client list fails")
            << false << QByteArray("GET /rest/v1/employee_clients") << true << QStringList{"None"};
    }

    void fieldsShowWhateverTheListsGive()
    {
        QFETCH(bool, lonely);
        QFETCH(QByteArray, failing);
        QFETCH(bool, typesListed);
        QFETCH(QStringList, clients);

        // Must come before the form opens, because the clients offered depend on who is signed in.
        // init signs the usual user back in for the next row.
        if (lonely) signIn(m_lonely);
        // The prefix is captured by value because the proxy keeps the rule until the next init,
        // after this function's locals are gone. Requests that don't start with it pass, so one
        // list can fail while the other loads.
        if (!failing.isEmpty())
            m_proxy->rule = [failing](const QByteArray& line) {
                return line.startsWith(failing) ? FaultProxy::Action::Fail : FaultProxy::Action::Pass;
            };
        auto outcome = std::make_shared<Outcome>();
        QPointer<OfficeworkEntryForm> form = openForm(outcome, std::nullopt);
        QVERIFY(form);
        QVERIFY(!form->isLoading());
        auto* typeBox = form->findChild<QComboBox*>(QStringLiteral("officeworkTypeBox"));
        QVERIFY(typeBox->isVisible());
        // Looks for one known type instead of comparing the whole list, since the table may hold
        // types from other tests. The client list below belongs to the signed-in user and can be
        // compared in full.
        QCOMPARE(typeBox->findText(m_typeAName) >= 0, typesListed);
        QStringList expectedClients;
        for (const QString& client : clients) expectedClients << clientName(client);
        QCOMPARE(itemsOf(form->findChild<QComboBox*>(QStringLiteral("relevantClientBox"))), expectedClients);
        // With no types to choose from, save must still be refused with the message instead of
        // sending an entry without a type.
        if (!typesListed) {
            clickChild(form, QStringLiteral("saveButton"));
            QVERIFY(form->findChild<QLabel*>(QStringLiteral("typeError"))->isVisible());
        }
    }

    void uniqueClients_data()
    {
        QTest::addColumn<QString>("assignments");
        QTest::addColumn<QString>("clients");  // empty: none

        // Id 1 comes first as "Ann" and again at the end as "Ann Lee". The result keeps it in
        // first place with the later name, ahead of Bob.
        QTest::newRow("a client twice keeps its first place and its last values")
            << R"([{"client":{"id":1,"full_name":"Ann"}},{"client":{"id":2,"full_name":"Bob"}},)"
               R"({"client":{"id":1,"full_name":"Ann Lee"}}])"
            << R"([{"id":1,"full_name":"Ann Lee"},{"id":2,"full_name":"Bob"}])";
        QTest::newRow("no assignments") << "[]"
                                        << "[]";
        // One null client voids the whole result, Ann included. That differs from having no
        // assignments, which gives an empty list.
        QTest::newRow("a row without its client")
            << R"([{"client":{"id":1,"full_name":"Ann"}},{"client":null}])" << QString();
    }

    void uniqueClients()
    {
        QFETCH(QString, assignments);
        QFETCH(QString, clients);
        const auto unique = OfficeworkEntryForm::uniqueClients(Row::parse(assignments.toStdString()));
        QCOMPARE(unique ? json(*unique) : QString(), clients);
    }

    // ---- the details popup ---------------------------------------------------------------

    void popupShowsTheEntry_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QStringList>("shown");  // client, type, start, stop, note

        QTest::newRow("as listed")
            << R"({"id":"e1","officework_type":4,"relevant_client":2,"start_ts":"2025-03-07T09:30:00",)"
               R"("stop_ts":"2025-03-07T11:05:00.123","note":"Filed","client":{"full_name":"Cleo"},)"
               R"("officework_types":{"name":"Filing"}})"
            << QStringList{"Cleo", "Filing", QString::fromUtf8("3/7/2025 9:30\u202FAM"),
                           QString::fromUtf8("3/7/2025 11:05\u202FAM"), "Filed"};
        QTest::newRow("no client, no stop, no note")
            << R"({"officework_type":4,"relevant_client":null,"client":null,"start_ts":"2025-03-07T09:30:00",)"
               R"("stop_ts":null,"note":null,"officework_types":{"name":"Filing"}})"
            << QStringList{"—", "Filing", QString::fromUtf8("3/7/2025 9:30\u202FAM"), "—", "—"};
        // Without the joined type name the popup falls back to the type's number, here "4". A row
        // without any type shows the dash instead.
        QTest::newRow("type row missing")
            << R"({"officework_type":4,"officework_types":null})" << QStringList{"—", "4", "—", "—", "—"};
        QTest::newRow("nothing at all") << "{}" << QStringList{"—", "—", "—", "—", "—"};
        QTest::newRow("start not a timestamp")
            << R"({"start_ts":"early March"})" << QStringList{"—", "—", "early March", "—", "—"};
    }

    void popupShowsTheEntry()
    {
        QFETCH(QString, entry);
        QFETCH(QStringList, shown);

        // Built on the stack and never shown: the rows are filled by the constructor, so neither a
        // launch nor a server request is needed to read them.
        OfficeworkEntryDetailsPopup popup(Row::parse(entry.toStdString()));
        QStringList labels;
        QStringList values;
        // The order of these names sets the order of both lists compared below. A new row in the
        // popup isn't noticed until its name is added here.
        for (const QString name : {"clientRow", "typeRow", "startRow", "stopRow", "noteRow"}) {
            auto* row = popup.findChild<DetailRow*>(name);
            QVERIFY2(row, qPrintable(name));
            labels << row->labelLabel()->text();
            values << row->valueLabel()->text();
        }
        QCOMPARE(labels, (QStringList{"Client:", "Officework Type:", "Start:", "Stop:", "Note:"}));
        QCOMPARE(values, shown);
    }

    void formatTimestamp_data()
    {
        // The value column is JSON text, not the bare value: strings carry their own quotes inside
        // the raw literal, and null and 20250307 are parsed as a null and a number.
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("shown");

        QTest::newRow("none") << "null"
                              << "—";
        QTest::newRow("ISO text") << R"("2025-03-07T15:05:00")" << QString::fromUtf8("3/7/2025 3:05\u202FPM");
        // The clock time is taken as written: 15:05 with the offset +00:00 shows as 3:05 PM in
        // whatever zone the test runs. Fraction and offset are dropped.
        QTest::newRow("with fraction and offset, not converted")
            << R"("2025-03-07 15:05:00.123456+00:00")" << QString::fromUtf8("3/7/2025 3:05\u202FPM");
        QTest::newRow("not a timestamp") << R"("tomorrow")"
                                         << "tomorrow";
        QTest::newRow("a number") << "20250307"
                                  << "20250307";
    }

    void formatTimestamp()
    {
        QFETCH(QString, value);
        QFETCH(QString, shown);
        QCOMPARE(OfficeworkEntryDetailsPopup::_formatTimestamp(Row::parse(value.toStdString())), shown);
    }

    // Edit goes through the form; the entry stays in its employee's name, also when a supervisor
    // edits another employee's entry, and the popup then shows the stored values with their names.
    void editThroughTheForm_data()
    {
        QTest::addColumn<bool>("bySupervisor");
        QTest::newRow("own entry") << false;
        QTest::newRow("supervisor on another employee's entry") << true;
    }

    void editThroughTheForm()
    {
        QFETCH(bool, bySupervisor);

        const QString id = insertEntry(m_user, m_typeA, m_clientA, QStringLiteral("2025-02-11T09:00:00"),
                                       QStringLiteral("2025-02-11T10:00:00"), QStringLiteral("before edit"));
        // Comes after the insert, so the entry belongs to m_user while somebody else edits it.
        if (bySupervisor) signIn(m_supervisor);
        auto outcome = std::make_shared<Outcome>();
        QPointer<OfficeworkEntryDetailsPopup> popup = openPopup(outcome, listedEntry(id));
        QVERIFY(popup);
        QCOMPARE(rowValue(popup, QStringLiteral("clientRow")), m_clientAName);

        clickChild(popup, QStringLiteral("editButton"));
        QPointer<OfficeworkEntryForm> form = waitForDialog<OfficeworkEntryForm>();
        QVERIFY(form);
        // This form was opened by the popup and not by openForm, so the wait for its lists has to
        // be done here before a combo box is used.
        QVERIFY(waitUntil([&] { return !form->isLoading(); }));
        STEP(chooseInCombo(form->findChild<QComboBox*>(QStringLiteral("officeworkTypeBox")), m_typeBName));
        STEP(chooseInCombo(form->findChild<QComboBox*>(QStringLiteral("relevantClientBox")), m_clientBName));
        QPlainTextEdit* note = form->findChild<TextField*>(QStringLiteral("noteField"))->plainTextEdit();
        // Typing replaces the selection. Without it the old "before edit" would remain in the note
        // and the wait below would never see "after edit".
        note->selectAll();
        QTest::keyClicks(note, QStringLiteral("after edit"));
        clickChild(form, QStringLiteral("saveButton"));

        // The save runs on after the click, so this waits for the popup to show the new note. The
        // client and type rows are then compared without another wait and must have changed along
        // with it.
        QVERIFY(waitUntil([&] { return rowValue(popup, QStringLiteral("noteRow")) == QStringLiteral("after edit"); }));
        QCOMPARE(rowValue(popup, QStringLiteral("clientRow")), m_clientBName);
        QCOMPARE(rowValue(popup, QStringLiteral("typeRow")), m_typeBName);
        QVERIFY(!outcome->closed);
        // The refreshed entry still carries the joined employee, and it names the owner even when
        // the supervisor was the one who saved.
        QCOMPARE(fromStd(popup->entryData().at("employee").at("username").get<std::string>()),
                 QStringLiteral("office-form-user"));

        // Reads the table itself, because the popup could show the new values without their having
        // been stored. The stored start has no .000, although the form hands it over with one.
        const Row stored = storedEntry(id);
        QCOMPARE(fromStd(stored.at("employee_id").get<std::string>()), m_user.id);
        QCOMPARE(stored.at("officework_type").get<qint64>(), m_typeB);
        QCOMPARE(stored.at("relevant_client").get<qint64>(), m_clientB);
        QCOMPARE(fromStd(stored.at("start_ts").get<std::string>()), QStringLiteral("2025-02-11T09:00:00"));

        // The store holds the list of whoever is signed in.
        auto& store = myApp().store<OfficeworkEntryManager>();
        QVERIFY(!store.isLoading());
        bool listed = false;
        // Both sides are compared as JSON values, so the id has to be wrapped in a Row first.
        for (const Row& row : store.entries()) listed = listed || row.at("id") == Row(toStd(id));
        // The owner finds the edited entry in the store. The supervisor's store must not gain it,
        // since it belongs to another employee's list.
        QCOMPARE(listed, !bySupervisor);
    }

    void deleteAsksFirst()
    {
        const QString id = insertEntry(m_user, m_typeA, std::nullopt, QStringLiteral("2025-02-12T09:00:00"),
                                       QStringLiteral("2025-02-12T10:00:00"), QStringLiteral("to delete"));
        auto outcome = std::make_shared<Outcome>();
        QPointer<OfficeworkEntryDetailsPopup> popup = openPopup(outcome, listedEntry(id));
        QVERIFY(popup);

        clickChild(popup, QStringLiteral("deleteButton"));
        QPointer<ConfirmDialog> question = waitForDialog<ConfirmDialog>(QStringLiteral("Confirm Deletion"));
        QVERIFY(question);
        QCOMPARE(question->findChild<QLabel*>(QStringLiteral("dialogText"))->text(),
                 QStringLiteral("Are you sure you want to delete this entry?"));
        QCOMPARE(shownText(question->cancelButton()->text()), QStringLiteral("Cancel"));
        QCOMPARE(shownText(question->confirmButton()->text()), QStringLiteral("Delete"));
        click(question->cancelButton());
        // The first question must be gone before delete is clicked again, or the second
        // waitForDialog could return the old dialog.
        QVERIFY(waitUntil([&] { return question.isNull(); }));
        QVERIFY(!outcome->closed);
        QVERIFY(popup->isVisible());
        QVERIFY(!storedEntry(id).is_null());

        clickChild(popup, QStringLiteral("deleteButton"));
        question = waitForDialog<ConfirmDialog>(QStringLiteral("Confirm Deletion"));
        QVERIFY(question);
        click(question->confirmButton());
        QVERIFY(waitUntil([&] { return outcome->closed; }));
        // Read without a wait: by the time the popup closes, the row must already be deleted.
        QVERIFY(storedEntry(id).is_null());
    }

    // A write the backend refuses is reported, and the popup stays open as it was.
    void failedWriteIsReported_data()
    {
        QTest::addColumn<bool>("edit");  // else delete
        QTest::addColumn<QByteArray>("failing");
        QTest::addColumn<QString>("notice");

        // The prefixes name the method as well as the table, so only the write fails. Reading the
        // entry and loading the form's lists still pass.
        QTest::newRow("edit") << true << QByteArray("PATCH /rest/v1/officework_entries")
                              << "Error updating entry: injected failure";
        QTest::newRow("delete") << false << QByteArray("DELETE /rest/v1/officework_entries")
                                << "Error deleting entry: injected failure";
    }

    void failedWriteIsReported()
    {
        QFETCH(bool, edit);
        QFETCH(QByteArray, failing);
        QFETCH(QString, notice);

        const QString id = insertEntry(m_user, m_typeA, m_clientA, QStringLiteral("2025-02-13T09:00:00"),
                                       QStringLiteral("2025-02-13T10:00:00"), QStringLiteral("kept"));
        // Captured by value, since the proxy holds the rule beyond this function, until the next
        // init.
        m_proxy->rule = [failing](const QByteArray& line) {
            return line.startsWith(failing) ? FaultProxy::Action::Fail : FaultProxy::Action::Pass;
        };
        auto outcome = std::make_shared<Outcome>();
        QPointer<OfficeworkEntryDetailsPopup> popup = openPopup(outcome, listedEntry(id));
        QVERIFY(popup);

        if (edit) {
            clickChild(popup, QStringLiteral("editButton"));
            QPointer<OfficeworkEntryForm> form = waitForDialog<OfficeworkEntryForm>();
            QVERIFY(form);
            QVERIFY(waitUntil([&] { return !form->isLoading(); }));
            // The text only has to make the note differ from "kept", so that a popup which took
            // over the unsaved value would be caught below.
            QTest::keyClicks(form->findChild<TextField*>(QStringLiteral("noteField"))->plainTextEdit(),
                             QStringLiteral(" and changed"));
            clickChild(form, QStringLiteral("saveButton"));
        } else {
            clickChild(popup, QStringLiteral("deleteButton"));
            auto* question = waitForDialog<ConfirmDialog>(QStringLiteral("Confirm Deletion"));
            QVERIFY(question);
            click(question->confirmButton());
        }

        // The write and its failure arrive after the click, so the notice is polled. On failure
        // the message gives the text that was found instead.
        QVERIFY2(waitUntil([&] { return errorNoticeText() == notice; }), qPrintable(errorNoticeText()));
        QVERIFY(!outcome->closed);
        QVERIFY(popup->isVisible());
        // The popup and the table are checked separately: a refused write must change neither what
        // is shown nor what is stored.
        QCOMPARE(rowValue(popup, QStringLiteral("noteRow")), QStringLiteral("kept"));
        QCOMPARE(fromStd(storedEntry(id).at("note").get<std::string>()), QStringLiteral("kept"));
    }

    // ---- the type filter dialog ----------------------------------------------------------

    void typeDialogSearchesAndChooses()
    {
        // A suffix of its own, apart from m_suffix, keeps the types made in initTestCase, "Filing"
        // among them, out of the search results.
        const QString suffix = uniqueSuffix();
        // Three named types and one with an empty name. "Filing" and "PHONE filing" both match the
        // search below while "Mail" doesn't, and the order matters because types.at(2) is the
        // expected answer.
        const Row types =
            insertRows(QStringLiteral("officework_types"), Row::array({{{"name", toStd("Mail " + suffix)}},
                                                                       {{"name", toStd("Filing " + suffix)}},
                                                                       {{"name", toStd("PHONE filing " + suffix)}},
                                                                       {{"name", ""}}}));
        auto outcome = std::make_shared<Outcome>();
        launch(keep(outcome, OfficeworkTypeFilterDialog::ask(nullptr)), QStringLiteral("test type dialog"));
        QPointer<OfficeworkTypeFilterDialog> dialog = waitForDialog<OfficeworkTypeFilterDialog>();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Select Officework Type"));
        QVERIFY(waitUntil([&] { return !dialog->isLoading(); }));
        auto* search = dialog->findChild<TextField*>(QStringLiteral("searchTypesField"));
        QCOMPARE(shownText(search->label()->text()), QStringLiteral("Search Types"));
        auto* list = dialog->findChild<QListWidget*>(QStringLiteral("typeList"));
        // The type with the empty name is listed as "Unknown". The check is for at least one,
        // since the table may hold other nameless types.
        QVERIFY(!list->findItems(QStringLiteral("Unknown"), Qt::MatchExactly).isEmpty());

        // Lower-case "filing" with the suffix in upper case must match both names, so the search
        // has to ignore case in both directions and find the text in the middle of a name too.
        QTest::keyClicks(search->lineEdit(), "filing " + suffix.toUpper());
        QStringList lines;
        for (int index = 0; index < list->count(); ++index) lines << list->item(index)->text();
        QCOMPARE(lines, (QStringList{"Filing " + suffix, "PHONE filing " + suffix}));

        // List items aren't widgets, so the click goes to the viewport at the middle of the item's
        // rectangle. Item 1 of the filtered list is "PHONE filing", which was inserted at index 2.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
        QVERIFY(waitUntil([&] { return outcome->closed; }));
        QVERIFY(outcome->result);
        QCOMPARE(json(*outcome->result), json(types.at(2)));
    }

    void typeDialogFailedLoadKeepsSpinner()
    {
        m_proxy->rule = [](const QByteArray& line) {
            return line.startsWith("GET /rest/v1/officework_types") ? FaultProxy::Action::Fail
                                                                    : FaultProxy::Action::Pass;
        };
        // Earlier tests also inject failures, and their lines in the log would end the wait below
        // before this request had failed.
        clearDebugLogLines();
        auto outcome = std::make_shared<Outcome>();
        launch(keep(outcome, OfficeworkTypeFilterDialog::ask(nullptr)), QStringLiteral("test type dialog"));
        QPointer<OfficeworkTypeFilterDialog> dialog = waitForDialog<OfficeworkTypeFilterDialog>();
        QVERIFY(dialog);
        // The dialog doesn't change when its load fails, so there is nothing in it to wait for.
        // The log line shows that the failure has arrived, and only then does isLoading prove that
        // the spinner stays.
        QVERIFY(waitUntil([] { return !debugLogLines().filter(QStringLiteral("injected failure")).isEmpty(); }));
        QVERIFY(dialog->isLoading());
        QVERIFY(!dialog->findChild<TextField*>(QStringLiteral("searchTypesField"))->isVisible());

        // Cancel must work while the spinner shows, and the dialog then closes with an empty
        // result.
        clickChild(dialog, QStringLiteral("cancelButton"));
        QVERIFY(waitUntil([&] { return outcome->closed; }));
        QVERIFY(!outcome->result);
    }
};

// The .moc include has to follow because a class with Q_OBJECT is defined in this .cpp file, and
// its generated code needs the full class definition above it.
TEQ_TEST_MAIN(TestOfficeworkEntryForm)
#include "test_officework_entry_form.moc"
