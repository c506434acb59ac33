// Saves that the backend does not store, as a person meets them: the error notice says why, and
// the form opens again holding what was typed (without what was stored), for sessions, office
// work and drive time. An edit of a session deleted meanwhile is such a failure too. The app talks
// to the test server through a proxy that refuses chosen requests.

#include "screen_fixture.h"
#include "fault_proxy.h"
#include "myWidgets/confirm_dialog.h"
#include "myWidgets/drive_time_entry_form.h"
#include "myWidgets/entry_details_popup.h"
#include "myWidgets/entry_form.h"
#include "myWidgets/officework_entry_form.h"
#include "pages/drive_time_entry_table_screen.h"
#include "pages/officework_entry_table_screen.h"
#include "pages/time_entry_table_screen.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "test_main.h"

#include <QPlainTextEdit>
#include <QStackedWidget>
#include <memory>

using namespace teq;
using namespace teq::test;

namespace {

// Refuses the `nth` request (from 1) whose line starts with `prefix`, and passes every other.
std::function<FaultProxy::Action(const QByteArray&)> failNth(QByteArray prefix, int nth)
{
    // std::function copies what it holds, so the count lives behind a shared pointer and all
    // copies of the rule go on counting together. A plain captured int could not be raised in this
    // lambda either, as its call operator is const.
    auto seen = std::make_shared<int>(0);
    return [prefix, nth, seen](const QByteArray& line) {
        if (!line.startsWith(prefix)) return FaultProxy::Action::Pass;
        // Only matching requests are counted. With nth = 2 the first passes, the second is refused
        // and the third passes again, so a test can save once more without taking the rule away.
        return ++*seen == nth ? FaultProxy::Action::Fail : FaultProxy::Action::Pass;
    };
}

// The error line as a person would see it. isVisible is false while the form itself is closed, so
// a text left in a closed form does not count as shown.
QString writeErrorShown(QWidget* form)
{
    auto* line = form->findChild<QLabel*>(QStringLiteral("writeErrorLine"));
    return line && line->isVisible() ? line->text() : QString();
}

}  // namespace

// The tests share one user, client, service and office work type, and one proxy whose `rule`
// decides about each request line. A test fills in a form, sets a rule just before saving, and
// then compares three things: the error notice, what the form holds, and the rows really stored.
class TestFailedWrites : public QObject {
    Q_OBJECT

    FaultProxy* m_proxy = nullptr;
    TestUser m_user;
    qint64 m_client = 0;
    qint64 m_service = 0;
    QString m_clientName;
    QString m_serviceName;
    QString m_typeName;

    // Answers an array with this user's rows whose note is exactly `note`; its size tells how
    // often something was stored. As the tests share one user, each has to type notes of its own.
    Row storedOf(const QString& table, const QString& note) const
    {
        // The note is percent-encoded because it goes into a URL and contains blanks, in one test
        // also a comma.
        return serviceRows(table, QStringLiteral("employee_id=eq.") + m_user.id + QStringLiteral("&note=eq.")
                                      + QString::fromLatin1(QUrl::toPercentEncoding(note)));
    }

    // Waits for the form to open again after a refused write, with `prefix` and the error both in
    // the notice and in the form.
    template <class Form> Form* reopenedWithError(const QString& prefix)
    {
        Form* form = nullptr;
        const bool shown = waitUntil([&] {
            // Looked up anew on each round, since the form may be closed while the write is under
            // way. Callers compare the result with their own pointer to prove that the same form
            // came back and not a new one.
            form = openDialogOf<Form>();
            return form && writeErrorShown(form).startsWith(prefix);
        });
        if (!shown) return nullptr;
        const QString notice = noticeText(QStringLiteral("errorNotice"));
        // Notice and form must show the same text, and it must go on after the prefix: "Error
        // adding entry: " with no reason behind it is not enough.
        if (notice != writeErrorShown(form) || notice.size() <= prefix.size()) {
            qWarning() << "notice:" << notice << "form:" << writeErrorShown(form);
            return nullptr;
        }
        return form;
    }

    // Declines the question about drive time that comes up when new sessions are saved, and waits
    // until it is gone. It has to be answered before the test can wait for the form to reopen or
    // close.
    static void answerNoToDriveTime()
    {
        auto* ask = waitForDialog<ConfirmDialog>(QStringLiteral("Add Drive Time Entry"));
        QVERIFY(ask);
        click(ask->cancelButton());
        QVERIFY(waitUntil([] { return !openDialogOf<ConfirmDialog>(); }));
    }

private slots:
    void initTestCase()
    {
        // A fixed noon on March 20 keeps the sessions of March 17 and 18, entered below, a few
        // days in the past whenever the tests run.
        Clock::pin(QDateTime(QDate(2025, 3, 20), QTime(12, 0)));
        // The proxy must exist before the app is set up, as the app is given the proxy's address
        // as its backend.
        m_proxy = new FaultProxy;
        testApp(m_proxy->url());
        m_user = createUser(2, QStringLiteral("refused"));
        const QString suffix = uniqueSuffix();
        m_clientName = QStringLiteral("Rita Refused ") + suffix;
        m_serviceName = QStringLiteral("Respite ") + suffix;
        m_typeName = QStringLiteral("Paperwork ") + suffix;
        m_client = makeClient(m_clientName);
        m_service = makeService(QStringLiteral("R") + suffix, m_serviceName);
        makeOfficeworkType(m_typeName);
        allowService(m_client, m_service);
        assignClient(m_user.id, m_client);
        signIn(m_user);
    }

    void cleanupTestCase() { Clock::unpin(); }

    void init()
    {
        // Each test starts with everything passing and sets its own refusal only once its form is
        // filled in.
        m_proxy->rule = [](const QByteArray&) { return FaultProxy::Action::Pass; };
    }

    void cleanup()
    {
        // The refusal is lifted before the dialogs are closed, also when a check stopped the test
        // halfway. The wait then lets the closing finish before the next test opens its own form.
        m_proxy->rule = [](const QByteArray&) { return FaultProxy::Action::Pass; };
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) dialog->reject();
        QTest::qWait(50);
    }

    // Two sessions, the second refused: the first is stored once, the form comes back with the
    // second alone, and saving it again stores it.
    void sessionFormOpensAgainWithWhatWasNotStored()
    {
        auto* screen = showScreen(new TimeEntryTableScreen);
        QVERIFY(waitUntil(
            [&] { return screen->findChild<QStackedWidget*>(QStringLiteral("bodyPages"))->currentIndex() == 1; }));
        clickChild<QPushButton>(screen, QStringLiteral("addSessionButton"));
        auto* form = waitForDialog<EntryForm>();
        QVERIFY(form);
        QVERIFY(waitUntil([&] { return !form->isLoading(); }));
        STEP(chooseInDropDown(form->findChild<TeqDropDownSearch*>(QStringLiteral("clientPicker")), m_clientName));
        const QDate day(2025, 3, 17);
        // The blocks run from 8 to 9 and from 10 to 11 o'clock, so they do not overlap. Field
        // names count the blocks from 0, the typed notes from 1: block 1 holds "refused block 2".
        for (int block = 0; block < 2; ++block) {
            const QString suffix = QStringLiteral("_") + QString::number(block);
            // A new form already has its first block; only the second has to be added.
            if (block > 0) clickChild(form, QStringLiteral("addAnotherServiceButton"));
            STEP(chooseInCombo(form->findChild<QComboBox*>(QStringLiteral("serviceDropDown") + suffix), m_serviceName));
            STEP(pickDateTimeWith(form->findChild<QAbstractButton*>(QStringLiteral("startEditButton") + suffix),
                                  QDateTime(day, QTime(8 + 2 * block, 0))));
            STEP(pickDateTimeWith(form->findChild<QAbstractButton*>(QStringLiteral("endEditButton") + suffix),
                                  QDateTime(day, QTime(9 + 2 * block, 0))));
            QTest::keyClicks(form->findChild<TextField*>(QStringLiteral("noteField") + suffix)->plainTextEdit(),
                             QStringLiteral("refused block ") + QString::number(block + 1));
        }

        // Each session is sent in a request of its own, so refusing the second one leaves the
        // first stored.
        m_proxy->rule = failNth("POST /rest/v1/time_entries", 2);
        clickChild(form, QStringLiteral("saveButton"));
        STEP(answerNoToDriveTime());
        QVERIFY(reopenedWithError<EntryForm>(QStringLiteral("Error saving session: ")) == form);
        saveScreenshot(QStringLiteral("session-form-opened-again"), form);
        // The stored block is gone and the other has moved up to index 0, which is why "refused
        // block 2" is now found in noteField_0.
        QCOMPARE(form->blocks().size(), size_t(1));
        QCOMPARE(form->findChild<TextField*>(QStringLiteral("noteField_0"))->plainTextEdit()->toPlainText(),
                 QStringLiteral("refused block 2"));
        QCOMPARE(form->findChild<TeqDropDownSearch*>(QStringLiteral("clientPicker"))->displayedText(), m_clientName);
        QCOMPARE(storedOf(QStringLiteral("time_entries"), QStringLiteral("refused block 1")).size(), size_t(1));
        QCOMPARE(storedOf(QStringLiteral("time_entries"), QStringLiteral("refused block 2")).size(), size_t(0));

        // The rule is still in place, but this save sends the third matching request, which it
        // lets through.
        clickChild(form, QStringLiteral("saveButton"));
        STEP(answerNoToDriveTime());
        QVERIFY(waitUntil([&] { return !openDialogOf<EntryForm>(); }));
        // Still one row: the second save did not send the first session again.
        QCOMPARE(storedOf(QStringLiteral("time_entries"), QStringLiteral("refused block 1")).size(), size_t(1));
        const Row second = storedOf(QStringLiteral("time_entries"), QStringLiteral("refused block 2"));
        QCOMPARE(second.size(), size_t(1));
        // 10:00 is the start picked for the second block, so its times came back with it and were
        // not mixed up with the 8:00 of the first.
        QVERIFY(second.at(0).at("start_ts") == Row("2025-03-17T10:00:00"));
    }

    // The session was deleted by someone else while its form was open: the update of no row is
    // told, the form comes back with the typed note, and the popup keeps what it showed.
    void editOfADeletedSessionIsNotTakenForSaved()
    {
        showScreen(new TimeEntryTableScreen);  // the window that shows the notices
        const QString id = addSession(m_user.id, m_client, m_service, QStringLiteral("2025-03-18T09:00:00"),
                                      QStringLiteral("2025-03-18T10:00:00"), "before the edit");
        const Row entry =
            serviceRows(QStringLiteral("time_entries"),
                        QStringLiteral("select=*,client:clients(full_name),service:services(name)&id=eq.") + id)
                .at(0);
        // A QPointer turns null if the popup is deleted meanwhile, where a plain pointer would
        // dangle. open() returns at once, unlike exec(), so the test can go on and press the edit
        // button.
        QPointer<EntryDetailsPopup> popup = new EntryDetailsPopup(entry, 2, &testApp().window());
        popup->open();
        clickChild(popup, QStringLiteral("editButton"));
        auto* form = waitForDialog<EntryForm>();
        QVERIFY(form);
        QVERIFY(waitUntil([&] { return !form->isLoading(); }));
        auto* note = form->findChild<TextField*>(QStringLiteral("noteField_0"));
        note->plainTextEdit()->selectAll();
        QTest::keyClicks(note->plainTextEdit(), QStringLiteral("typed after it was gone"));
        // Deleted after the form has loaded and before it is saved. The proxy refuses nothing in
        // this test; the failure comes from an update that finds no row.
        serviceRequest("DELETE", QStringLiteral("/rest/v1/time_entries?id=eq.") + id);

        clickChild(form, QStringLiteral("saveButton"));
        // The reason is part of the prefix here, so that another error while saving is not taken
        // for this one.
        QVERIFY(reopenedWithError<EntryForm>(QStringLiteral("Error saving session: Nothing was saved")) == form);
        QCOMPARE(form->findChild<TextField*>(QStringLiteral("noteField_0"))->plainTextEdit()->toPlainText(),
                 QStringLiteral("typed after it was gone"));
        STEP(cancelDiscarding(form));
        QVERIFY(waitUntil([&] { return !openDialogOf<EntryForm>(); }));
        // Cancelling the form must leave the popup open with the old note, as the typed text was
        // not stored.
        QVERIFY(popup->isVisible());
        QCOMPARE(popup->findChild<QLabel*>(QStringLiteral("noteText"))->text(), QStringLiteral("before the edit"));
        QCOMPARE(storedOf(QStringLiteral("time_entries"), QStringLiteral("typed after it was gone")).size(), size_t(0));
        // The test made this popup itself; cleanup would only reject it. deleteLater puts the
        // deletion off until the event loop runs again.
        popup->deleteLater();
    }

    void officeWorkFormOpensAgainHoldingWhatWasTyped()
    {
        auto* screen = showScreen(new OfficeworkEntryTableScreen);
        clickChild<QPushButton>(screen, QStringLiteral("addEntryButton"));
        auto* form = waitForDialog<OfficeworkEntryForm>();
        QVERIFY(form);
        QVERIFY(waitUntil([&] { return !form->isLoading(); }));
        STEP(chooseInCombo(form->findChild<QComboBox*>(QStringLiteral("officeworkTypeBox")), m_typeName));
        STEP(chooseInCombo(form->findChild<QComboBox*>(QStringLiteral("relevantClientBox")), m_clientName));
        QTest::keyClicks(form->findChild<TextField*>(QStringLiteral("noteField"))->plainTextEdit(),
                         QStringLiteral("office while refused"));

        // The first save is refused and the next one passes, so the same rule serves both clicks
        // on the save button.
        m_proxy->rule = failNth("POST /rest/v1/officework_entries", 1);
        clickChild(form, QStringLiteral("saveButton"));
        QVERIFY(reopenedWithError<OfficeworkEntryForm>(QStringLiteral("Error adding entry: ")) == form);
        // All three inputs are checked, since a form that was reset on reopening could still show
        // the right error.
        QCOMPARE(form->findChild<QComboBox*>(QStringLiteral("officeworkTypeBox"))->currentText(), m_typeName);
        QCOMPARE(form->findChild<QComboBox*>(QStringLiteral("relevantClientBox"))->currentText(), m_clientName);
        QCOMPARE(form->findChild<TextField*>(QStringLiteral("noteField"))->plainTextEdit()->toPlainText(),
                 QStringLiteral("office while refused"));
        QCOMPARE(storedOf(QStringLiteral("officework_entries"), QStringLiteral("office while refused")).size(),
                 size_t(0));

        clickChild(form, QStringLiteral("saveButton"));
        Row stored;
        // The row is stored some time after the click, so it is polled for. The size is compared
        // only after the form has closed, and a second row would fail there.
        QVERIFY(waitUntil([&] {
            stored = storedOf(QStringLiteral("officework_entries"), QStringLiteral("office while refused"));
            return !stored.empty();
        }));
        QVERIFY(waitUntil([&] { return !openDialogOf<OfficeworkEntryForm>(); }));
        QCOMPARE(stored.size(), size_t(1));
        // The client was picked by name but is stored by id. The reopened form thus kept the
        // choice itself, not just its text.
        QVERIFY(stored.at(0).at("relevant_client") == Row(m_client));
    }

    void driveTimeFormOpensAgainHoldingWhatWasTyped()
    {
        auto* screen = showScreen(new DriveTimeEntryTableScreen);
        clickChild<QPushButton>(screen, QStringLiteral("addDriveTimeButton"));
        auto* form = waitForDialog<DriveTimeEntryForm>();
        QVERIFY(form);
        STEP(chooseInCombo(form->findChild<QComboBox*>(QStringLiteral("hoursBox")), QStringLiteral("2")));
        STEP(chooseInCombo(form->findChild<QComboBox*>(QStringLiteral("minutesBox")), QStringLiteral("40")));
        QTest::keyClicks(form->findChild<TextField*>(QStringLiteral("noteField"))->lineEdit(),
                         QStringLiteral("drive while refused"));

        m_proxy->rule = failNth("POST /rest/v1/drive_time_entries", 1);
        clickChild(form, QStringLiteral("saveButton"));
        QVERIFY(reopenedWithError<DriveTimeEntryForm>(QStringLiteral("Error saving entry: ")) == form);
        saveScreenshot(QStringLiteral("drive-time-form-opened-again"), form);
        // Hours and minutes are picked in separate boxes, and both must survive the refused save.
        QCOMPARE(form->hours(), 2);
        QCOMPARE(form->minutes(), 40);
        QCOMPARE(form->findChild<TextField*>(QStringLiteral("noteField"))->text(),
                 QStringLiteral("drive while refused"));

        clickChild(form, QStringLiteral("saveButton"));
        Row stored;
        QVERIFY(waitUntil([&] {
            stored = storedOf(QStringLiteral("drive_time_entries"), QStringLiteral("drive while refused"));
            return !stored.empty();
        }));
        QVERIFY(waitUntil([&] { return !openDialogOf<DriveTimeEntryForm>(); }));
        QCOMPARE(stored.size(), size_t(1));
        // 2 h 40 min are stored as 2 + 40 / 60, about 2.667 hours. QCOMPARE allows doubles a tiny
        // relative difference, so the way through JSON does not matter.
        QCOMPARE(stored.at(0).at("time").get<double>(), 2 + 40 / 60.0);
    }

    // Stored, but the list could not be read back: saying so, without offering to save it twice.
    void storedEntryWhoseReloadFailsIsNotOfferedAgain()
    {
        auto* screen = showScreen(new DriveTimeEntryTableScreen);
        clickChild<QPushButton>(screen, QStringLiteral("addDriveTimeButton"));
        auto* form = waitForDialog<DriveTimeEntryForm>();
        QVERIFY(form);
        // Only the note is typed; the duration stays as the form presets it.
        QTest::keyClicks(form->findChild<TextField*>(QStringLiteral("noteField"))->lineEdit(),
                         QStringLiteral("stored, not reloaded"));
        // Only reading the list is refused, and every time, not just once. The POST that stores
        // the entry passes, so the save succeeds and the reload after it fails.
        m_proxy->rule = [](const QByteArray& line) {
            return line.startsWith("GET /rest/v1/drive_time_entries") ? FaultProxy::Action::Fail
                                                                      : FaultProxy::Action::Pass;
        };
        clickChild(form, QStringLiteral("saveButton"));
        QVERIFY(waitUntil([] {
            return noticeText(QStringLiteral("errorNotice"))
                .startsWith(QStringLiteral("The entry was saved, but reloading the list failed: "));
        }));
        // A form that opened again would do so a little after the notice, so the test waits before
        // it checks that none is there.
        QTest::qWait(300);
        QVERIFY(!openDialogOf<DriveTimeEntryForm>());
        QCOMPARE(storedOf(QStringLiteral("drive_time_entries"), QStringLiteral("stored, not reloaded")).size(),
                 size_t(1));
    }
};

TEQ_TEST_MAIN(TestFailedWrites)
#include "test_failed_writes.moc"
