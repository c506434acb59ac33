// Drive time: the display of decimal hours, the form (loading a stored time, the row it saves,
// its delete button), the details popup, and the store behind them against a real teq-server.
#include "myWidgets/date_picker.h"
#include "myWidgets/drive_time_entry_details_popup.h"
#include "myWidgets/drive_time_entry_form.h"
#include "supabase/supabase_client.h"
#include "utils/clock.h"
#include "utils/drive_time_entry_manager.h"
#include "utils/formats.h"
#include "utils/my_app.h"
#include "test_server.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest/QTest>
#include <memory>

using teq::DriveTimeEntryDetailsPopup;
using teq::DriveTimeEntryForm;
using teq::DriveTimeEntryManager;
using teq::test::await;
using teq::test::awaitVoid;
using teq::test::waitUntil;
using Row = nlohmann::ordered_json;

Q_DECLARE_METATYPE(Row)

namespace {

QString text(const Row& value)
{
    return QString::fromStdString(value.get<std::string>());
}

template <class Dialog = QDialog>
Dialog* visibleDialog(const QString& objectName)
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<Dialog*>(window);
        if (dialog && dialog->isVisible() && dialog->objectName() == objectName) return dialog;
    }
    return nullptr;
}

template <class Dialog = QDialog>
Dialog* waitForDialog(const QString& objectName)
{
    Dialog* dialog = nullptr;
    waitUntil([&] { return (dialog = visibleDialog<Dialog>(objectName)) != nullptr; });
    return dialog;
}

void click(QWidget* parent, const QString& button)
{
    auto* pressed = parent->findChild<QAbstractButton*>(button);
    QVERIFY2(pressed, qPrintable("no button " + button));
    QTest::mouseClick(pressed, Qt::LeftButton);
}

Row storedDriveTime(const QString& id)
{
    return teq::test::serviceRequest("GET", "/rest/v1/drive_time_entries?select=*&id=eq." + id).json();
}

}  // namespace

class TestDriveTime : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<teq::MyApp> m_app;
    teq::test::TestUser m_me;
    teq::test::TestUser m_colleague;

    DriveTimeEntryManager& store() { return m_app->store<DriveTimeEntryManager>(); }

    Row insertDriveTime(const teq::test::TestUser& owner, double hours, const QString& date,
                        const QString& note)
    {
        Row row = {{"employee_id", owner.id.toStdString()}, {"time", hours},
                   {"date", date.isEmpty() ? Row() : Row(date.toStdString())}, {"note", note.toStdString()}};
        return teq::test::insertRows("drive_time_entries", row)[0];
    }

private slots:
    void initTestCase()
    {
        m_me = teq::test::createUser(1, "drive-me");
        m_colleague = teq::test::createUser(1, "drive-colleague");
        auto client = std::make_unique<supabase::SupabaseClient>(
            supabase::ClientOptions{teq::test::server().url, teq::test::server().anonKey});
        await(client->auth().signInWithPassword(m_me.email, m_me.password));
        m_app = std::make_unique<teq::MyApp>(std::move(client));
    }

    void cleanupTestCase()
    {
        m_app.reset();
    }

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
        QTest::newRow("1 h 20 m rounds down to 1 h 15 m")
            << Row({{"time", 1.3333333333333333}, {"date", "2025-03-07"}}) << 1 << 15 << QDate(2025, 3, 7) << "";
        QTest::newRow("1 h 30 m") << Row({{"time", 1.5}, {"note", "n"}}) << 1 << 30 << today << "n";
        QTest::newRow("5 m rounds down to 0") << Row({{"time", 0.08333333333333333}}) << 0 << 0 << today << "";
        QTest::newRow("24 h 55 m") << Row({{"time", 24.916666666666668}}) << 24 << 45 << today << "";
        QTest::newRow("just under 2 h") << Row({{"time", 1.9999}}) << 2 << 0 << today << "";
        QTest::newRow("created_at without date")
            << Row({{"time", 2}, {"date", nullptr}, {"created_at", "2025-03-01T08:00:00.123"}}) << 2 << 0
            << QDate(2025, 3, 1) << "";
        QTest::newRow("a session's row map")
            << Row({{"client", 3}, {"start_ts", "2025-03-01T08:00:00.000"}, {"note", "from session"}})
            << 0 << 0 << today << "from session";
    }

    void formLoads()
    {
        QFETCH(Row, entry);
        QFETCH(int, hours);
        QFETCH(int, minutes);
        QFETCH(QDate, date);
        QFETCH(QString, note);

        DriveTimeEntryForm form(entry);
        QCOMPARE(form.hours(), hours);
        QCOMPARE(form.minutes(), minutes);
        QCOMPARE(form.chosenDate(), date);
        QCOMPARE(form.findChild<QLabel*>("dateLabel")->text(), teq::formatYMd(date));
        QCOMPARE(form.findChild<QComboBox*>("minutesBox")->currentText(),
                 QStringLiteral("%1").arg(minutes, 2, 10, QLatin1Char('0')));
        QCOMPARE(form.findChild<QWidget*>("noteField")->findChild<QLineEdit*>()->text(), note);
    }

    void savingANewEntrySendsDecimalHoursAndTheDay()
    {
        auto asking = DriveTimeEntryForm::ask(nullptr, std::nullopt);
        auto* form = waitForDialog<DriveTimeEntryForm>("driveTimeEntryForm");
        QVERIFY(form);
        QCOMPARE(form->findChild<QComboBox*>("hoursBox")->count(), 25);
        QCOMPARE(form->findChild<QComboBox*>("minutesBox")->count(), 12);

        click(form, "pickDateButton");
        auto* picker = waitForDialog<teq::DatePickerDialog>("datePickerDialog");
        QVERIFY(picker);
        picker->calendar()->setSelectedDate(QDate(2025, 3, 7));
        click(picker, "okButton");
        QVERIFY(waitUntil([&] { return form->chosenDate() == QDate(2025, 3, 7); }));
        QCOMPARE(form->findChild<QLabel*>("dateLabel")->text(), "3/7/2025");
        form->findChild<QComboBox*>("hoursBox")->setCurrentText("1");
        form->findChild<QComboBox*>("minutesBox")->setCurrentText("30");
        click(form, "saveButton");

        const std::optional<Row> saved = await(std::move(asking));
        QVERIFY(saved);
        QCOMPARE(QString::fromStdString(saved->dump()),
                 QString(R"({"employee_id":"%1","time":1.5,"note":null,"date":"2025-03-07"})").arg(m_me.id));

        QSignalSpy changed(&store(), &DriveTimeEntryManager::entriesChanged);
        awaitVoid(store().addOrUpdateEntry(*saved));
        QCOMPARE(changed.count(), 1);
        QVERIFY(!store().isLoading());
        const Row& stored = store().entries()[0];
        QCOMPARE(stored["time"].get<double>(), 1.5);
        QCOMPARE(text(stored["date"]), "2025-03-07");
        QVERIFY(stored["note"].is_null());
    }

    void savingALoadedTimeUnchangedStoresTheRoundedTime()
    {
        const Row entry = insertDriveTime(m_me, 1.3333333333333333, "2025-03-08", "twenty past");
        const QString id = text(entry["id"]);

        auto asking = DriveTimeEntryForm::ask(nullptr, entry);
        auto* form = waitForDialog<DriveTimeEntryForm>("driveTimeEntryForm");
        QVERIFY(form);
        click(form, "saveButton");
        const std::optional<Row> saved = await(std::move(asking));
        QVERIFY(saved);
        awaitVoid(store().addOrUpdateEntry(*saved, id));

        const Row stored = storedDriveTime(id);
        QCOMPARE(stored[0]["time"].get<double>(), 1.25);
        QCOMPARE(text(stored[0]["date"]), "2025-03-08");
        QCOMPARE(text(stored[0]["note"]), "twenty past");
    }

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
        auto* form = waitForDialog<DriveTimeEntryForm>("driveTimeEntryForm");
        QVERIFY(form);
        auto* deleteButton = form->findChild<QToolButton*>("deleteButton");
        QVERIFY(!deleteButton->isEnabled());
        QTest::mouseClick(deleteButton, Qt::LeftButton);
        QTest::qWait(200);
        QVERIFY(!visibleDialog("confirmDialog"));
        QVERIFY(form->isVisible());
        QCOMPARE(changed.count(), 0);
        click(form, "cancelButton");
        QVERIFY(!await(std::move(asking)));
    }

    void formDeletesItsStoredEntry()
    {
        const Row entry = insertDriveTime(m_me, 0.5, "2025-03-09", "delete me");
        auto asking = DriveTimeEntryForm::ask(nullptr, entry);
        auto* form = waitForDialog<DriveTimeEntryForm>("driveTimeEntryForm");
        QVERIFY(form);
        click(form, "deleteButton");
        auto* question = waitForDialog("confirmDialog");
        QVERIFY(question);
        QCOMPARE(question->windowTitle(), "Confirm Deletion");
        QCOMPARE(question->findChild<QLabel*>("dialogText")->text(), "Are you sure you want to delete this entry?");
        click(question, "confirmButton");

        QVERIFY(!await(std::move(asking)));
        QCOMPARE(storedDriveTime(text(entry["id"])).size(), 0u);
    }

    void popupShows_data()
    {
        QTest::addColumn<bool>("own");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("shownDate");

        QTest::newRow("own entry") << true << "2025-03-07" << "Date: 3/7/2025";
        QTest::newRow("own entry without date shows created_at") << true << "" << "";
        QTest::newRow("colleague's entry") << false << "2025-03-07" << "Date: 3/7/2025";
    }

    void popupShows()
    {
        QFETCH(bool, own);
        QFETCH(QString, date);
        QFETCH(QString, shownDate);

        const Row entry = insertDriveTime(own ? m_me : m_colleague, 0.25, date, "");
        if (shownDate.isEmpty()) {   // the day the database stamped on the row
            const QString createdAt = text(entry["created_at"]);
            shownDate = "Date: " + teq::formatYMd(QDate::fromString(createdAt.left(10), Qt::ISODate));
        }
        DriveTimeEntryDetailsPopup popup(entry);
        QCOMPARE(popup.findChild<QLabel*>("dateLabel")->text(), shownDate);
        QCOMPARE(popup.findChild<QLabel*>("driveTimeLabel")->text(), "Drive Time: 0 h 15 m");
        QCOMPARE(popup.findChild<QLabel*>("noteLabel")->text(), "");
        QCOMPARE(popup.findChild<QAbstractButton*>("editButton") != nullptr, own);
        QCOMPARE(popup.findChild<QAbstractButton*>("deleteButton") != nullptr, own);
        QVERIFY(popup.findChild<QAbstractButton*>("closeButton"));
    }

    void popupWithoutAnyDate()
    {
        DriveTimeEntryDetailsPopup popup(Row({{"employee_id", m_me.id.toStdString()}, {"note", nullptr}}));
        QCOMPARE(popup.findChild<QLabel*>("dateLabel")->text(), "Date: —");
        QCOMPARE(popup.findChild<QLabel*>("driveTimeLabel")->text(), "Drive Time: 0 h 00 m");
        QCOMPARE(popup.findChild<QLabel*>("noteLabel")->text(), "—");
    }

    void popupEditShowsTheStoredEntry()
    {
        const Row entry = insertDriveTime(m_me, 1.0, "2025-03-10", "edit me");
        auto presenting = DriveTimeEntryDetailsPopup::present(nullptr, entry);
        auto* popup = waitForDialog<DriveTimeEntryDetailsPopup>("driveTimeEntryDetailsPopup");
        QVERIFY(popup);
        click(popup, "editButton");
        auto* form = waitForDialog<DriveTimeEntryForm>("driveTimeEntryForm");
        QVERIFY(form);
        form->findChild<QComboBox*>("minutesBox")->setCurrentText("45");
        click(form, "saveButton");

        QVERIFY(waitUntil([&] { return popup->findChild<QLabel*>("driveTimeLabel")->text() == "Drive Time: 1 h 45 m"; }));
        QCOMPARE(storedDriveTime(text(entry["id"]))[0]["time"].get<double>(), 1.75);
        QVERIFY(popup->isVisible());
        click(popup, "closeButton");
        awaitVoid(std::move(presenting));
    }

    void popupDeleteAsksFirst()
    {
        const Row entry = insertDriveTime(m_me, 1.0, "2025-03-11", "popup delete");
        const QString id = text(entry["id"]);
        auto presenting = DriveTimeEntryDetailsPopup::present(nullptr, entry);
        auto* popup = waitForDialog<DriveTimeEntryDetailsPopup>("driveTimeEntryDetailsPopup");
        QVERIFY(popup);

        click(popup, "deleteButton");
        auto* question = waitForDialog("confirmDialog");
        QVERIFY(question);
        QCOMPARE(question->findChild<QLabel*>("dialogText")->text(),
                 "Are you sure you want to delete this drive time entry?");
        click(question, "cancelButton");
        QTest::qWait(100);
        QVERIFY(popup->isVisible());
        QCOMPARE(storedDriveTime(id).size(), 1u);

        click(popup, "deleteButton");
        question = waitForDialog("confirmDialog");
        QVERIFY(question);
        click(question, "confirmButton");
        awaitVoid(std::move(presenting));
        QCOMPARE(storedDriveTime(id).size(), 0u);
    }

    void fetchListsOwnEntriesNewestDayFirst()
    {
        awaitVoid(store().fetchEntries(m_me.id));
        QVERIFY(!store().isLoading());
        QString previous = "9999-12-31";
        for (const auto& entry : store().entries()) {
            QCOMPARE(text(entry["employee_id"]), m_me.id);
            const QString day = entry["date"].is_string() ? text(entry["date"]) : QString();
            if (day.isEmpty()) continue;   // entries without a day come first (nulls first when descending)
            QVERIFY(day <= previous);
            previous = day;
        }
    }
};

QTEST_MAIN(TestDriveTime)
#include "test_drive_time.moc"
