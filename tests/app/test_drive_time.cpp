// Drive time: the display of decimal hours, the form (loading a stored time, the row it saves,
// its delete button), the details popup, and the store behind them against a real teq-server.
#include "screen_fixture.h"
#include "myWidgets/confirm_dialog.h"
#include "myWidgets/date_picker.h"
#include "myWidgets/drive_time_entry_details_popup.h"
#include "myWidgets/drive_time_entry_form.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "utils/drive_time_entry_manager.h"
#include "utils/formats.h"
#include "test_main.h"

#include <QLabel>
#include <QSignalSpy>

using namespace teq;
using namespace teq::test;

// Lets QTest::addColumn and QFETCH carry a Row in a test table.
Q_DECLARE_METATYPE(Row)

namespace {

// Asks the server by id instead of looking in the store, so a check sees what was really saved.
// The result is a list, and an empty one means that the row is gone.
Row storedDriveTime(const QString& id)
{
    return serviceRows(QStringLiteral("drive_time_entries"), QStringLiteral("select=*&id=eq.") + id);
}

using Closed = std::shared_ptr<bool>;

// Opens the details popup, or the form, as the screens do; `closed` is set once it has gone.
QCoro::Task<> runPopup(Row entry, Closed closed)
{
    // The entry and the flag are taken by value, because the coroutine goes on after the call that
    // launched it. Sharing the flag keeps it alive even if the test function has already returned
    // on a failed check.
    co_await DriveTimeEntryDetailsPopup::present(nullptr, std::move(entry));
    *closed = true;
}

// Drops the row that the form returns; it serves cases that only need to know whether the dialog
// has ended.
QCoro::Task<> runForm(Row entry, Closed closed)
{
    co_await DriveTimeEntryForm::ask(nullptr, std::move(entry));
    *closed = true;
}

}  // namespace

// Follows a drive time through the dialogs, the store and the server. Cases put rows in with
// insertDriveTime(), open a dialog as a coroutine that runs beside the test, click through it, and
// then compare the labels with the row that storedDriveTime() reads back. The users and the store
// are shared by the cases, so rows of earlier cases are still there in later ones; cleanup()
// removes only dialogs and notices.
class TestDriveTime : public QObject {
    Q_OBJECT

private:
    TestUser m_me;
    TestUser m_colleague;

    // The application's own store, the one the dialogs work with, and not a copy for the tests.
    // Its entries last from one case to the next.
    DriveTimeEntryManager& store() { return testApp().store<DriveTimeEntryManager>(); }

    // Puts a row in without going through form or store. An empty date is sent as null, which
    // gives a row that has only its created_at to go by. Returns the row as the server stored it,
    // with the id and the columns the server filled in.
    Row insertDriveTime(const TestUser& owner, double hours, const QString& date, const QString& note)
    {
        Row row = {{"employee_id", owner.id.toStdString()},
                   {"time", hours},
                   {"date", date.isEmpty() ? Row() : Row(date.toStdString())},
                   {"note", note.toStdString()}};
        return insertRows("drive_time_entries", row)[0];
    }

private slots:
    // The session of m_me stays signed in for the whole class. The colleague never signs in and
    // only owns rows, so that entries of somebody else can be shown.
    void initTestCase()
    {
        m_me = createUser(1, "drive-me");
        m_colleague = createUser(1, "drive-colleague");
        signIn(m_me);
        // Error notices show at the bottom of the main window.
        testApp().window().show();
    }

    void cleanup()
    {
        // A case that stops at a failed check leaves its dialog open, and waitForDialog() in the
        // next case could then find the wrong one.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) dialog->reject();
        // Gives the coroutines that waited for the rejected dialogs time to finish before the
        // notices are cleared.
        QTest::qWait(50);
        // A notice left from one case must not answer for the next.
        qDeleteAll(testApp().window().findChildren<QLabel*>("errorNotice"));
    }

    // Hours become whole minutes before they are split: 0.0833 h is 5 minutes and shows as 05, and
    // 1.9999 h is 119.994 minutes, which rounds to 120 and gives 2 h 00 m instead of 1 h 59 m or 1
    // h 60 m.
    void formatDriveTime_data()
    {
        QTest::addColumn<double>("hours");
        QTest::addColumn<QString>("shown");

        QTest::newRow("1.5") << 1.5 << "1 h 30 m";
        QTest::newRow("5 minutes") << 0.08333333333333333 << "0 h 05 m";
        QTest::newRow("2") << 2.0 << "2 h 00 m";
        QTest::newRow("0") << 0.0 << "0 h 00 m";
        QTest::newRow("0.25") << 0.25 << "0 h 15 m";
        QTest::newRow("1 h 20 m") << 1.3333333333333333 << "1 h 20 m";
        QTest::newRow("just under 2 h") << 1.9999 << "2 h 00 m";
    }

    void formatDriveTime()
    {
        QFETCH(double, hours);
        QFETCH(QString, shown);
        QCOMPARE(teq::_formatDriveTime(hours), shown);
    }

    void formLoads_data()
    {
        QTest::addColumn<Row>("entry");
        QTest::addColumn<int>("hours");
        QTest::addColumn<int>("minutes");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("note");

        const QDate today = teq::Clock::today();
        // The drop-downs show the quarter hour at or below the stored time. 1.3333 h is 80
        // minutes, so 1 h 20 m shows as 15, and 24 h 55 m as 45. The rounding to whole minutes
        // comes first, or 1.9999 would show as 1 h 45 m instead of 2 h 00 m.
        QTest::newRow("1 h 20 m shows as 1 h 15 m")
            << Row({{"time", 1.3333333333333333}, {"date", "2025-03-07"}}) << 1 << 15 << QDate(2025, 3, 7) << "";
        QTest::newRow("1 h 30 m") << Row({{"time", 1.5}, {"note", "n"}}) << 1 << 30 << today << "n";
        QTest::newRow("5 m shows as 0") << Row({{"time", 0.08333333333333333}}) << 0 << 0 << today << "";
        QTest::newRow("24 h 55 m") << Row({{"time", 24.916666666666668}}) << 24 << 45 << today << "";
        QTest::newRow("just under 2 h") << Row({{"time", 1.9999}}) << 2 << 0 << today << "";
        // A null date falls back to the day in created_at; a row with neither gets today.
        QTest::newRow("created_at without date")
            << Row({{"time", 2}, {"date", nullptr}, {"created_at", "2025-03-01T08:00:00.123"}}) << 2 << 0
            << QDate(2025, 3, 1) << "";
        // A row of another shape still opens the form. It has no time, so it shows 0 h 00 m, its
        // start_ts is not taken for the date, and only the note carries over.
        QTest::newRow("a session's row map")
            << Row({{"client", 3}, {"start_ts", "2025-03-01T08:00:00.000"}, {"note", "from session"}}) << 0 << 0
            << today << "from session";
    }

    void formLoads()
    {
        QFETCH(Row, entry);
        QFETCH(int, hours);
        QFETCH(int, minutes);
        QFETCH(QDate, date);
        QFETCH(QString, note);

        // The form is built but never shown, since its values are already there after
        // construction.
        DriveTimeEntryForm form(entry);
        QCOMPARE(form.hours(), hours);
        QCOMPARE(form.minutes(), minutes);
        QCOMPARE(form.chosenDate(), date);
        QCOMPARE(labelText(&form, "dateLabel"), teq::formatYMd(date));
        // The box shows minutes with two digits, so 0 is expected as 00.
        QCOMPARE(form.findChild<QComboBox*>("minutesBox")->currentText(),
                 QStringLiteral("%1").arg(minutes, 2, 10, QLatin1Char('0')));
        QCOMPARE(fieldOf(&form, "noteField")->lineEdit()->text(), note);
    }

    // Goes from the empty form to the stored row in two steps. First the form yields the row
    // without saving it, and then the store writes that row and lists it.
    void savingANewEntrySendsDecimalHoursAndTheDay()
    {
        // The form opens when ask() is called, and its answer is awaited only after the clicks
        // below; awaiting it here would block the test on a dialog that nobody fills in.
        auto asking = DriveTimeEntryForm::ask(nullptr, std::nullopt);
        auto* form = waitForDialog<DriveTimeEntryForm>();
        QVERIFY(form);
        QCOMPARE(form->findChild<QComboBox*>("hoursBox")->count(), 25);
        QCOMPARE(form->findChild<QComboBox*>("minutesBox")->count(), 12);

        clickChild(form, "pickDateButton");
        auto* picker = waitForDialog<DatePickerDialog>();
        QVERIFY(picker);
        picker->calendar()->setSelectedDate(QDate(2025, 3, 7));
        clickChild(picker, "okButton");
        // The form takes over the date some time after the picker has closed, so the label is read
        // only after this wait.
        QVERIFY(waitUntil([&] { return form->chosenDate() == QDate(2025, 3, 7); }));
        QCOMPARE(labelText(form, "dateLabel"), "3/7/2025");
        STEP(chooseInCombo(form->findChild<QComboBox*>("hoursBox"), "1"));
        STEP(chooseInCombo(form->findChild<QComboBox*>("minutesBox"), "30"));
        clickChild(form, "saveButton");

        const std::optional<Row> saved = await(std::move(asking));
        QVERIFY(saved);
        // The whole text is compared, so the order of the keys and the absence of others count as
        // well: a new entry has no id, an empty note is sent as null, 1 h 30 m as 1.5 and the date
        // without a time of day.
        QCOMPARE(QString::fromStdString(saved->dump()),
                 QString(R"({"employee_id":"%1","time":1.5,"note":null,"date":"2025-03-07"})").arg(m_me.id));

        QSignalSpy changed(&store(), &DriveTimeEntryManager::entriesChanged);
        awaitVoid(store().addOrUpdateEntry(*saved));
        // One save announces itself exactly once; a second signal would make listening screens
        // refresh twice.
        QCOMPARE(changed.count(), 1);
        QVERIFY(!store().isLoading());
        const Row& stored = store().entries()[0];
        QCOMPARE(stored["time"].get<double>(), 1.5);
        QCOMPARE(text(stored["date"]), "2025-03-07");
        QVERIFY(stored["note"].is_null());
    }

    // The drop-downs show a stored 1 h 20 m as 1 h 15 m; only a change of hours or minutes may
    // replace the stored time with what they show.
    void editingKeepsTheStoredTimeUnlessHoursOrMinutesChange_data()
    {
        // The choices are made in the order listed, and an empty list leaves that drop-down alone.
        // The third column is the stored number as text.
        QTest::addColumn<QStringList>("hoursChoices");
        QTest::addColumn<QStringList>("minutesChoices");
        QTest::addColumn<QString>("storedTime");
        QTest::addColumn<QString>("shown");

        QTest::newRow("only the note") << QStringList() << QStringList() << "1.3333333333333333"
                                       << "1 h 20 m";
        QTest::newRow("minutes") << QStringList() << QStringList{"30"} << "1.5"
                                 << "1 h 30 m";
        // Once the hours change, the minutes on display count too: 2 h with the 15 shown gives
        // 2.25, and the 20 minutes stored before are given up.
        QTest::newRow("hours") << QStringList{"2"} << QStringList() << "2.25"
                               << "2 h 15 m";
        // What counts is the choice at the time of saving, not whether a box was touched. Back at
        // 15 the form shows what it showed on opening, so the stored 1 h 20 m stays.
        QTest::newRow("minutes changed and changed back")
            << QStringList() << QStringList{"30", "15"} << "1.3333333333333333"
            << "1 h 20 m";
    }

    void editingKeepsTheStoredTimeUnlessHoursOrMinutesChange()
    {
        QFETCH(QStringList, hoursChoices);
        QFETCH(QStringList, minutesChoices);
        QFETCH(QString, storedTime);
        QFETCH(QString, shown);

        const Row entry = insertDriveTime(m_me, 1.3333333333333333, "2025-03-08", "twenty past");
        const QString id = text(entry["id"]);
        const Closed closed = std::make_shared<bool>(false);
        launch(runPopup(entry, closed), "drive time popup");
        auto* popup = waitForDialog<DriveTimeEntryDetailsPopup>();
        QVERIFY(popup);
        // The popup shows the exact stored time, while the form opened from it can only show 15
        // minutes.
        QCOMPARE(labelText(popup, "driveTimeLabel"), "Drive Time: 1 h 20 m");

        clickChild(popup, "editButton");
        auto* form = waitForDialog<DriveTimeEntryForm>();
        QVERIFY(form);
        QCOMPARE(form->hours(), 1);
        QCOMPARE(form->minutes(), 15);
        // The note changes in each row of the table, which gives the case with no change of time
        // something to save and gives the wait below a sign that the save has come through.
        STEP(typeInto(fieldOf(form, "noteField"), "twenty past, edited"));
        for (const QString& hours : hoursChoices) STEP(chooseInCombo(form->findChild<QComboBox*>("hoursBox"), hours));
        for (const QString& minutes : minutesChoices)
            STEP(chooseInCombo(form->findChild<QComboBox*>("minutesBox"), minutes));
        clickChild(form, "saveButton");

        // The popup takes on the new note only after the write has gone through, so from here on
        // the row on the server can be read.
        QVERIFY(waitUntil([&] { return labelText(popup, "noteLabel") == "twenty past, edited"; }));
        QCOMPARE(labelText(popup, "driveTimeLabel"), "Drive Time: " + shown);
        const Row stored = storedDriveTime(id).at(0);
        // Comparing the number as text catches a loss in the last digits that a comparison with
        // tolerance would let pass.
        QCOMPARE(QString::fromStdString(stored["time"].dump()), storedTime);
        QCOMPARE(text(stored["note"]), "twenty past, edited");
        QCOMPARE(text(stored["date"]), "2025-03-08");
        clickChild(popup, "closeButton");
        // Waits until the popup's coroutine has ended, so that it does not run on into the next
        // case.
        QVERIFY(waitUntil([&] { return *closed; }));
    }

    // Two ways to have nothing stored: no row at all, and a row whose id is null. The form must
    // treat both as new.
    void deleteButtonWithoutStoredEntrySendsNothing_data()
    {
        QTest::addColumn<std::optional<Row>>("entry");
        QTest::newRow("new entry") << std::optional<Row>();
        QTest::newRow("a session's row map") << std::optional<Row>(Row({{"id", nullptr}, {"note", "session"}}));
    }

    void deleteButtonWithoutStoredEntrySendsNothing()
    {
        QFETCH(std::optional<Row>, entry);
        QSignalSpy changed(&store(), &DriveTimeEntryManager::entriesChanged);
        auto asking = DriveTimeEntryForm::ask(nullptr, entry);
        auto* form = waitForDialog<DriveTimeEntryForm>();
        QVERIFY(form);
        auto* deleteButton = form->findChild<QToolButton*>("deleteButton");
        QVERIFY(!deleteButton->isEnabled());
        // The click is sent although the button is disabled, to show that it neither asks for
        // confirmation nor reaches the store. The wait after it gives a late dialog time to
        // appear.
        QTest::mouseClick(deleteButton, Qt::LeftButton);
        QTest::qWait(200);
        QVERIFY(!openDialogOf<ConfirmDialog>());
        QVERIFY(form->isVisible());
        QCOMPARE(changed.count(), 0);
        clickChild(form, "cancelButton");
        // Cancelling yields an empty optional, which tells the caller that there is nothing to
        // save.
        QVERIFY(!await(std::move(asking)));
    }

    void formDeletesItsStoredEntry()
    {
        const Row entry = insertDriveTime(m_me, 0.5, "2025-03-09", "delete me");
        auto asking = DriveTimeEntryForm::ask(nullptr, entry);
        auto* form = waitForDialog<DriveTimeEntryForm>();
        QVERIFY(form);
        clickChild(form, "deleteButton");
        auto* question = waitForDialog<ConfirmDialog>("Confirm Deletion");
        QVERIFY(question);
        QCOMPARE(labelText(question, "dialogText"), "Are you sure you want to delete this entry?");
        clickChild(question, "confirmButton");

        // Deleting gives the same empty answer as cancelling, because the form has removed the row
        // itself and leaves the caller nothing to write. Only the look at the server tells the two
        // apart.
        QVERIFY(!await(std::move(asking)));
        QCOMPARE(storedDriveTime(text(entry["id"])).size(), 0u);
    }

    // An empty shownDate means that the expected text cannot be known beforehand; popupShows()
    // then works it out from the row the server returned.
    void popupShows_data()
    {
        QTest::addColumn<bool>("own");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("shownDate");

        QTest::newRow("own entry") << true << "2025-03-07"
                                   << "Date: 3/7/2025";
        QTest::newRow("own entry without date shows created_at") << true << ""
                                                                 << "";
        QTest::newRow("colleague's entry") << false << "2025-03-07"
                                           << "Date: 3/7/2025";
    }

    void popupShows()
    {
        QFETCH(bool, own);
        QFETCH(QString, date);
        QFETCH(QString, shownDate);

        const Row entry = insertDriveTime(own ? m_me : m_colleague, 0.25, date, "");
        if (shownDate.isEmpty()) {  // the day the database stamped on the row
            const QString createdAt = text(entry["created_at"]);
            // The first ten characters of the timestamp are its day: 2025-03-07T08:00:00 gives
            // 2025-03-07, shown as 3/7/2025.
            shownDate = "Date: " + teq::formatYMd(QDate::fromString(createdAt.left(10), Qt::ISODate));
        }
        DriveTimeEntryDetailsPopup popup(entry);
        QCOMPARE(labelText(&popup, "dateLabel"), shownDate);
        QCOMPARE(labelText(&popup, "driveTimeLabel"), "Drive Time: 0 h 15 m");
        QCOMPARE(labelText(&popup, "noteLabel"), "");
        // For an entry of somebody else the buttons do not exist at all; they are not just hidden
        // or disabled. Code that looks them up has to expect null.
        QCOMPARE(popup.findChild<QAbstractButton*>("editButton") != nullptr, own);
        QCOMPARE(popup.findChild<QAbstractButton*>("deleteButton") != nullptr, own);
        QVERIFY(popup.findChild<QAbstractButton*>("closeButton"));
    }

    // The row has no date, no created_at and no time. A missing date and a null note show as a
    // dash, a missing time as zero; an empty note, by contrast, shows as empty text in
    // popupShows().
    void popupWithoutAnyDate()
    {
        DriveTimeEntryDetailsPopup popup(Row({{"employee_id", m_me.id.toStdString()}, {"note", nullptr}}));
        QCOMPARE(labelText(&popup, "dateLabel"), "Date: —");
        QCOMPARE(labelText(&popup, "driveTimeLabel"), "Drive Time: 0 h 00 m");
        QCOMPARE(labelText(&popup, "noteLabel"), "—");
    }

    // The popup has to stay open after an edit and show the new values in place: 1 h with 45
    // minutes chosen becomes 1.75 on the server and 1 h 45 m on the label.
    void popupEditShowsTheStoredEntry()
    {
        const Row entry = insertDriveTime(m_me, 1.0, "2025-03-10", "edit me");
        const Closed closed = std::make_shared<bool>(false);
        launch(runPopup(entry, closed), "drive time popup");
        auto* popup = waitForDialog<DriveTimeEntryDetailsPopup>();
        QVERIFY(popup);
        clickChild(popup, "editButton");
        auto* form = waitForDialog<DriveTimeEntryForm>();
        QVERIFY(form);
        STEP(chooseInCombo(form->findChild<QComboBox*>("minutesBox"), "45"));
        clickChild(form, "saveButton");

        QVERIFY(waitUntil([&] { return labelText(popup, "driveTimeLabel") == "Drive Time: 1 h 45 m"; }));
        QCOMPARE(storedDriveTime(text(entry["id"]))[0]["time"].get<double>(), 1.75);
        QVERIFY(popup->isVisible());
        clickChild(popup, "closeButton");
        QVERIFY(waitUntil([&] { return *closed; }));
    }

    // The question is answered twice, first with cancel and then with confirm. After the cancel
    // both the popup and the row must still be there, and the same popup must be able to ask
    // again.
    void popupDeleteAsksFirst()
    {
        const Row entry = insertDriveTime(m_me, 1.0, "2025-03-11", "popup delete");
        const QString id = text(entry["id"]);
        const Closed closed = std::make_shared<bool>(false);
        launch(runPopup(entry, closed), "drive time popup");
        auto* popup = waitForDialog<DriveTimeEntryDetailsPopup>();
        QVERIFY(popup);

        clickChild(popup, "deleteButton");
        auto* question = waitForDialog<ConfirmDialog>("Confirm Deletion");
        QVERIFY(question);
        QCOMPARE(labelText(question, "dialogText"), "Are you sure you want to delete this drive time entry?");
        clickChild(question, "cancelButton");
        QTest::qWait(100);
        QVERIFY(popup->isVisible());
        QCOMPARE(storedDriveTime(id).size(), 1u);

        clickChild(popup, "deleteButton");
        question = waitForDialog<ConfirmDialog>("Confirm Deletion");
        QVERIFY(question);
        clickChild(question, "confirmButton");
        // The popup closes by itself after a deletion that worked, so the flag is set without a
        // click on its close button.
        QVERIFY(waitUntil([&] { return *closed; }));
        QCOMPARE(storedDriveTime(id).size(), 0u);
    }

    // A write the backend refuses is reported in an error notice, and the dialog stays open as it
    // was. PostgREST answers 400 to an id that is no uuid.
    void failedWritesAreReported_data()
    {
        // The action is a plain word that failedWritesAreReported() compares to choose which
        // dialog to open and what to click there; a new action needs its own branch, or it is
        // handled as a popup delete.
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("noticePrefix");

        QTest::newRow("form delete") << "form delete"
                                     << "Error deleting entry: ";
        QTest::newRow("popup delete") << "popup delete"
                                      << "Error deleting entry: ";
        QTest::newRow("popup edit") << "popup edit"
                                    << "Error saving entry: ";
    }

    void failedWritesAreReported()
    {
        QFETCH(QString, action);
        QFETCH(QString, noticePrefix);

        const QString badId = "not-a-uuid";
        // The server is asked first with the same bad id, and its own message becomes the end of
        // the expected notice. That way the test does not depend on the wording the server uses.
        const auto refusal = serviceRequest("GET", "/rest/v1/drive_time_entries?select=id&id=eq." + badId);
        QCOMPARE(refusal.status, 400);
        const QString serverMessage = QString::fromStdString(refusal.json().at("message").get<std::string>());

        // This row is never inserted. It carries the signed-in user's id because the popup offers
        // its edit and delete buttons only to the owner.
        const Row entry = {{"id", badId.toStdString()},
                           {"employee_id", m_me.id.toStdString()},
                           {"date", "2025-03-12"},
                           {"time", 1.0},
                           {"note", "keep me"}};
        // Held as a plain QDialog so that the checks after the branches are the same for the form
        // and the popup.
        QDialog* dialog = nullptr;
        const Closed closed = std::make_shared<bool>(false);
        if (action == "form delete") {
            launch(runForm(entry, closed), "drive time form");
            dialog = waitForDialog<DriveTimeEntryForm>();
        } else {
            launch(runPopup(entry, closed), "drive time popup");
            dialog = waitForDialog<DriveTimeEntryDetailsPopup>();
        }
        QVERIFY(dialog);
        // Each dialog is watched through a label it really has. For the popup edit this is the
        // time, which must still read 1 h 00 m although 30 minutes were chosen in the form.
        const QString shownLabel = action == "form delete" ? "dateLabel" : "driveTimeLabel";
        const QString shownBefore = labelText(dialog, shownLabel);

        if (action == "popup edit") {
            clickChild(dialog, "editButton");
            auto* form = waitForDialog<DriveTimeEntryForm>();
            QVERIFY(form);
            STEP(chooseInCombo(form->findChild<QComboBox*>("minutesBox"), "30"));
            clickChild(form, "saveButton");
        } else {
            clickChild(dialog, "deleteButton");
            auto* question = waitForDialog<ConfirmDialog>("Confirm Deletion");
            QVERIFY(question);
            clickChild(question, "confirmButton");
        }

        QVERIFY2(waitForNotice("errorNotice", noticePrefix + serverMessage), qPrintable(noticeText("errorNotice")));
        QVERIFY(dialog->isVisible());
        QCOMPARE(labelText(dialog, shownLabel), shownBefore);
        // The flag would be true if the coroutine had ended, so this shows that the dialog is
        // still waiting for an answer. The open dialog is left to cleanup().
        QVERIFY(!*closed);
    }

    // Looks at the rows that earlier cases left for this user; the colleague's row must not be
    // among them. Days written as year, month and day sort as text in the order of the calendar,
    // so comparing strings is enough, and equal days are allowed.
    void fetchListsOwnEntriesNewestDayFirst()
    {
        awaitVoid(store().fetchEntries(m_me.id));
        QVERIFY(!store().isLoading());
        // Later than the day of any row here, so the first dated entry passes the comparison.
        QString previous = "9999-12-31";
        for (const auto& entry : store().entries()) {
            QCOMPARE(text(entry["employee_id"]), m_me.id);
            const QString day = entry["date"].is_string() ? text(entry["date"]) : QString();
            if (day.isEmpty()) continue;  // entries without a day come first (nulls first when descending)
            QVERIFY(day <= previous);
            previous = day;
        }
    }
};

TEQ_TEST_MAIN(TestDriveTime)
#include "test_drive_time.moc"
