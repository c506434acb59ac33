// The session details popup: what it shows to whom, delete and edit, against the test server.

#include "screen_fixture.h"
#include "myWidgets/confirm_dialog.h"
#include "myWidgets/entry_details_popup.h"
#include "myWidgets/entry_form.h"
#include "myWidgets/icons.h"
#include "myWidgets/teq_badge_button.h"
#include "myWidgets/text_field.h"
#include "pages/time_entry_manager.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "test_main.h"

#include <QLabel>
#include <QPlainTextEdit>

using namespace teq;
using namespace teq::test;

namespace {

// What a test can watch while the popup runs: the pointer turns null when the popup is destroyed,
// and closed turns true once the awaited call has come back.
struct OpenPopup {
    QPointer<EntryDetailsPopup> popup;
    bool closed = false;
};

// The row is taken by value, so the coroutine frame holds its own copy across the suspension. The
// flag is set after the await, which makes it a signal that the popup has finished and not merely
// been hidden.
QCoro::Task<> runPopup(OpenPopup* open, Row entry, int badge)
{
    co_await EntryDetailsPopup::showAndWait(nullptr, std::move(entry), badge);
    open->closed = true;
}

// Embeds the client as an object with full_name and the service as one with name, neither with an
// id. Tests that open the edit form from such a row thus exercise the lookup by name.
const QString kOwnListSelect = QStringLiteral("select=*,client:clients(full_name),service:services(name)");

}  // namespace

class TestEntryDetailsPopup : public QObject {
    Q_OBJECT

private:
    TestUser m_user;
    TestUser m_colleague;
    qint64 m_client = 0;
    qint64 m_service = 0;
    QString m_clientName;
    QString m_serviceName;

    // Starts the coroutine without awaiting it, since the test has to go on clicking while the
    // popup is open, and then waits for the dialog to appear. The pointer may be null if none came
    // up, so each caller checks it first.
    std::unique_ptr<OpenPopup> openPopup(const Row& entry, int badge)
    {
        auto open = std::make_unique<OpenPopup>();
        launch(runPopup(open.get(), entry, badge), QStringLiteral("test popup"));
        open->popup = waitForDialog<EntryDetailsPopup>();
        return open;
    }

    // The select text goes first and the id filter is joined to it with an ampersand, so a caller
    // passes it without a trailing one. If no row has the id, at(0) throws instead of handing back
    // an empty row.
    Row sessionRow(const QString& id, const QString& select = kOwnListSelect)
    {
        return serviceRows(QStringLiteral("time_entries"), select + QStringLiteral("&id=eq.") + id).at(0);
    }

    // Answers empty text both for a label that does not exist and for one that is hidden, so a
    // test can expect an empty string without knowing which way the popup leaves a line out.
    // isVisibleTo asks about the label within the popup, whether or not the popup itself is on
    // screen.
    static QString labelText(QWidget* popup, const QString& name)
    {
        auto* label = popup->findChild<QLabel*>(name);
        return label && label->isVisibleTo(popup) ? label->text() : QString();
    }

private slots:
    void initTestCase()
    {
        // Noon on March 7 puts the February sessions of the tests below in the past, whatever day
        // the tests run. The pin is released in cleanupTestCase.
        Clock::pin(QDateTime(QDate(2025, 3, 7), QTime(12, 0)));
        m_user = createUser(1, QStringLiteral("popper"));
        m_colleague = createUser(1, QStringLiteral("Colleague"));
        const QString suffix = uniqueSuffix();
        m_clientName = QStringLiteral("Cleo Popup ") + suffix;
        m_serviceName = QStringLiteral("Companion ") + suffix;
        m_client = makeClient(m_clientName);
        m_service = makeService(QStringLiteral("P") + suffix, m_serviceName);
        // The pair must be allowed and the client assigned to the user, because
        // editWithSecondBlock picks this service for a second block and saves it through the form.
        allowService(m_client, m_service);
        assignClient(m_user.id, m_client);
        serviceRequest("PATCH", QStringLiteral("/rest/v1/profiles?id=eq.") + m_colleague.id,
                       R"({"full_name": "Colleague Full"})");
        signIn(m_user);
    }

    void cleanupTestCase() { Clock::unpin(); }

    void cleanup()
    {
        // A failed check returns from its test with dialogs still open. Rejecting them here keeps
        // the next test's waitForDialog from finding a leftover one.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) dialog->reject();
        // Runs the event loop for a moment, so that whatever waits for the rejected dialogs can
        // finish before the next test starts.
        QTest::qWait(50);
    }

    // Who sees the employee line, the money and the edit and delete buttons.
    void badgeRules_data()
    {
        QTest::addColumn<bool>("own");
        QTest::addColumn<int>("badge");
        QTest::addColumn<bool>("showsEmployee");
        QTest::addColumn<bool>("showsMoney");
        QTest::addColumn<QString>("actions");  // "plain", "badge" or "none"
        // On a session of one's own the level changes nothing: levels 1 to 3 all get the money
        // line and plain buttons, and no employee line.
        QTest::newRow("own, level 1") << true << 1 << false << true << "plain";
        QTest::newRow("own, level 2") << true << 2 << false << true << "plain";
        QTest::newRow("own, level 3") << true << 3 << false << true << "plain";
        // For a colleague's session the level decides. Level 2 sees whose it is but neither the
        // money nor the buttons; level 3 sees everything and gets badge buttons.
        QTest::newRow("other's, level 2") << false << 2 << true << false << "none";
        QTest::newRow("other's, level 3") << false << 3 << true << true << "badge";
    }

    void badgeRules()
    {
        QFETCH(bool, own);
        QFETCH(int, badge);
        QFETCH(bool, showsEmployee);
        QFETCH(bool, showsMoney);
        QFETCH(QString, actions);
        // The employee object names the colleague in every case and just employee_id changes. The
        // missing employee line of the own rows therefore has to come from comparing employee_id
        // with the signed-in user, not from an absent name.
        const Row entry = {{"id", "5b0c8f2e-0000-4000-8000-0000000000a1"},
                           {"client", {{"full_name", "Dana"}}},
                           {"service", {{"name", "Respite"}}},
                           {"employee_id", toStd(own ? m_user.id : m_colleague.id)},
                           {"start_ts", "2025-03-07T09:05:00"},
                           {"end_ts", nullptr},
                           {"note", "Went to the park"},
                           {"money_spent", 12.5},
                           {"employee", {{"full_name", "Colleague Full"}, {"id", toStd(m_colleague.id)}}}};
        // The popup is built and shown directly, without showAndWait, because this test reads its
        // contents and needs no answer from it.
        EntryDetailsPopup popup(entry, badge);
        popup.show();
        QCOMPARE(labelText(&popup, QStringLiteral("employeeLine")),
                 showsEmployee ? QStringLiteral("Employee: Colleague Full") : QString());
        QCOMPARE(labelText(&popup, QStringLiteral("clientLine")), QStringLiteral("Client: Dana"));
        QCOMPARE(labelText(&popup, QStringLiteral("serviceLine")), QStringLiteral("Service: Respite"));
        QCOMPARE(popup.findChild<QLabel*>(QStringLiteral("noteText"))->text(), QStringLiteral("Went to the park"));
        auto* money = popup.findChild<QLabel*>(QStringLiteral("moneyLine"));
        QCOMPARE(money != nullptr, showsMoney);
        // Checks the end of the line alone, so the wording before the amount is free to change.
        // The stored 12.5 has to appear with two decimals.
        if (money) QVERIFY(money->text().endsWith(QStringLiteral("$12.50")));
        // The receipt icon goes before the money line, and only with it.
        auto* receipt = popup.findChild<QLabel*>(QStringLiteral("moneyIcon"));
        QCOMPARE(receipt != nullptr, showsMoney);
        if (receipt) {
            // The expected icon is drawn at the width of the shown pixmap, so the images can be
            // compared pixel by pixel at whatever size the popup uses.
            QCOMPARE(receipt->pixmap().toImage(),
                     teqIconPixmap(IconName::Receipt, receipt->pixmap().width()).toImage());
            QVERIFY(receipt->isVisible());
            // Both positions are mapped into the popup, since x() is relative to the parent and
            // the two labels need not share one.
            QVERIFY(receipt->mapTo(&popup, QPoint(0, 0)).x() < money->mapTo(&popup, QPoint(0, 0)).x());
        }

        // Looked up as plain widgets because their class depends on the case: an ordinary button
        // for one's own session, a TeqBadgeButton for a colleague's. The casts below then tell
        // which kind was made.
        auto* deleteWidget = popup.findChild<QWidget*>(QStringLiteral("deleteButton"));
        auto* editWidget = popup.findChild<QWidget*>(QStringLiteral("editButton"));
        QVERIFY(popup.findChild<QPushButton*>(QStringLiteral("closeButton")));
        if (actions == "none") {
            QVERIFY(!deleteWidget);
            QVERIFY(!editWidget);
        } else if (actions == "plain") {
            QVERIFY(qobject_cast<QAbstractButton*>(deleteWidget));
            QCOMPARE(shownText(qobject_cast<QAbstractButton*>(editWidget)->text()), QStringLiteral("Edit"));
        } else {
            auto* badgeDelete = qobject_cast<TeqBadgeButton*>(deleteWidget);
            auto* badgeEdit = qobject_cast<TeqBadgeButton*>(editWidget);
            QVERIFY(badgeDelete && badgeEdit);
            // The badge on the button shows the level that the popup was opened with, which is 3
            // in the one row that reaches this branch.
            QCOMPARE(badgeDelete->badgeLevel(), badge);
            QCOMPARE(shownText(badgeEdit->button()->text()), QStringLiteral("Edit"));
        }
    }

    void displayOperations_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("employee");
        QTest::addColumn<QString>("client");
        QTest::addColumn<QString>("service");
        QTest::newRow("embedded objects")
            << R"({"employee": {"full_name": "Eve"}, "client": {"full_name": "Cal"}, "service": {"name": "Sv"}})"
            << "Eve"
            << "Cal"
            << "Sv";
        // A client or service that is not an object is shown as it stands, whether number or text.
        // The absent employee gives the dash.
        QTest::newRow("plain ids") << R"({"client": 7, "service": "12"})"
                                   << "—"
                                   << "7"
                                   << "12";
        QTest::newRow("missing") << R"({"employee": {"full_name": ""}, "client": null})"
                                 << "—"
                                 << "—"
                                 << "—";
        // An id inside an object is no substitute for the name: {"id": 3} gives a dash, although a
        // bare 7 is shown as 7.
        QTest::newRow("objects without names") << R"({"employee": {"id": "x"}, "client": {"id": 3}, "service": {}})"
                                               << "—"
                                               << "—"
                                               << "—";
    }

    void displayOperations()
    {
        QFETCH(QString, entry);
        QFETCH(QString, employee);
        QFETCH(QString, client);
        QFETCH(QString, service);
        const Row row = Row::parse(entry.toStdString());
        // These are static and take the row alone, so no popup has to be opened for them.
        QCOMPARE(EntryDetailsPopup::_getEmployeeDisplay(row), employee);
        QCOMPARE(EntryDetailsPopup::_getClientDisplay(row), client);
        QCOMPARE(EntryDetailsPopup::_getServiceDisplay(row), service);
    }

    // Cancel keeps the popup and the session; Delete removes it and closes the popup.
    void deleteAsksFirst()
    {
        const QString id = addSession(m_user.id, m_client, m_service, QStringLiteral("2025-02-10T09:00:00"),
                                      QStringLiteral("2025-02-10T10:00:00"));
        // Cleared first, since the flag is global and an earlier change may have set it. The two
        // checks of it below then tell the cancelled deletion from the real one.
        needsRebuild = false;
        auto open = openPopup(sessionRow(id), 1);
        QVERIFY(open->popup);

        clickChild(open->popup, QStringLiteral("deleteButton"));
        auto* question = waitForDialog<ConfirmDialog>(QStringLiteral("Confirm Deletion"));
        QVERIFY(question);
        QCOMPARE(question->findChild<QLabel*>(QStringLiteral("dialogText"))->text(),
                 QStringLiteral("Are you sure you want to delete this entry?"));
        QCOMPARE(shownText(question->confirmButton()->text()), QStringLiteral("Delete"));
        click(question->cancelButton());
        // That nothing happens cannot be waited for as a condition, so a deletion or closing
        // started by mistake gets 200 ms to show itself before the checks.
        QTest::qWait(200);
        QVERIFY(!open->closed);
        QVERIFY(open->popup->isVisible());
        // Counted on the server, so this proves that the session itself survived and not just its
        // display.
        QCOMPARE(serviceRows(QStringLiteral("time_entries"), QStringLiteral("id=eq.") + id).size(), size_t(1));
        QVERIFY(!needsRebuild);

        clickChild(open->popup, QStringLiteral("deleteButton"));
        // The second press opens a new question; the pointer from the first one must not be used
        // again after it was answered.
        question = waitForDialog<ConfirmDialog>(QStringLiteral("Confirm Deletion"));
        QVERIFY(question);
        click(question->confirmButton());
        // Waits for the whole popup call to end before the row is counted, so that the count does
        // not race with the delete request.
        QVERIFY(waitUntil([&] { return open->closed; }));
        QCOMPARE(serviceRows(QStringLiteral("time_entries"), QStringLiteral("id=eq.") + id).size(), size_t(0));
        QVERIFY(needsRebuild);
    }

    // Editing with a second block updates the session and adds one; the popup shows the edit.
    void editWithSecondBlock()
    {
        const QString id = addSession(m_user.id, m_client, m_service, QStringLiteral("2025-02-12T09:00:00"),
                                      QStringLiteral("2025-02-12T10:00:00"), "before");
        auto open = openPopup(sessionRow(id), 1);
        QVERIFY(open->popup);

        clickChild(open->popup, QStringLiteral("editButton"));
        auto* form = waitForDialog<EntryForm>();
        QVERIFY(form);
        // The pickers can be read and used once the form has finished loading its lists; checking
        // the client earlier could find it still blank.
        QVERIFY(waitUntil([&] { return !form->isLoading(); }));
        // The own-list row names client and service; the form finds them by name.
        QCOMPARE(form->findChild<TeqDropDownSearch*>(QStringLiteral("clientPicker"))->displayedText(), m_clientName);
        auto* note = form->findChild<TextField*>(QStringLiteral("noteField_0"));
        // Selecting everything makes the typed text replace the note; otherwise the new letters
        // would be added to "before".
        note->plainTextEdit()->selectAll();
        QTest::keyClicks(note->plainTextEdit(), QStringLiteral("after"));
        // Block names count from 0, so the added block's widgets end in _1. Its 13:00 to 14:00
        // lies clear of the first block's 9:00 to 10:00; an overlap would bring the conflict
        // message instead of the drive time question.
        clickChild(form, QStringLiteral("addAnotherServiceButton"));
        STEP(chooseInCombo(form->findChild<QComboBox*>(QStringLiteral("serviceDropDown_1")), m_serviceName));
        STEP(pickDateTimeWith(form->findChild<QAbstractButton*>(QStringLiteral("startEditButton_1")),
                              QDateTime(QDate(2025, 2, 12), QTime(13, 0))));
        STEP(pickDateTimeWith(form->findChild<QAbstractButton*>(QStringLiteral("endEditButton_1")),
                              QDateTime(QDate(2025, 2, 12), QTime(14, 0))));
        clickChild(form, QStringLiteral("saveButton"));

        // Only the added session asks about drive time.
        auto* question = waitForDialog<ConfirmDialog>(QStringLiteral("Add Drive Time Entry"));
        QVERIFY(question);
        // Declining keeps a drive time entry from being stored, which is why exactly two sessions
        // are expected further down.
        click(question->cancelButton());

        auto* noteText = open->popup->findChild<QLabel*>(QStringLiteral("noteText"));
        QVERIFY(waitUntil([&] {
            // The label is looked up again on each poll, so the check also holds if the popup
            // replaces its labels when it shows the edited session.
            noteText = open->popup->findChild<QLabel*>(QStringLiteral("noteText"));
            return noteText && noteText->isVisibleTo(open->popup) && noteText->text() == QStringLiteral("after");
        }));
        QVERIFY(!open->closed);
        QCOMPARE(labelText(open->popup, QStringLiteral("clientLine")), QStringLiteral("Client: ") + m_clientName);

        // The range runs from February 12 up to but not including February 13, which leaves out
        // the sessions that the other tests store on the 10th and 14th. Ordering by start puts the
        // edited 9:00 session at index 0 and the added one at index 1.
        const Row sessions = serviceRows(QStringLiteral("time_entries"),
                                         QStringLiteral("employee_id=eq.") + m_user.id
                                             + QStringLiteral("&start_ts=gte.2025-02-12&start_ts=lt.2025-02-13"
                                                              "&order=start_ts"));
        QCOMPARE(sessions.size(), size_t(2));
        // The same id shows that the session was updated in place and not deleted and stored anew.
        QCOMPARE(fromStd(sessions.at(0).at("id").get<std::string>()), id);
        QVERIFY(sessions.at(0).at("note") == Row("after"));
        QVERIFY(sessions.at(1).at("start_ts") == Row("2025-02-12T13:00:00"));
    }

    // Last, since it signs in another user. A supervisor edits a colleague's session of a client
    // the supervisor does not serve: the form keeps that client and service, and the edit stays
    // with them.
    void supervisorEditKeepsTheSessionsClient()
    {
        const TestUser supervisor = createUser(3, QStringLiteral("overseer"));
        const QString suffix = uniqueSuffix();
        const QString clientName = QStringLiteral("Not Overseen ") + suffix;
        const qint64 client = makeClient(clientName);
        allowService(client, m_service);
        // The client is assigned to the colleague alone. It is therefore not among the
        // supervisor's own clients, and the form has to take it from the session.
        assignClient(m_colleague.id, client);
        const QString id = addSession(m_colleague.id, client, m_service, QStringLiteral("2025-02-14T09:00:00"),
                                      QStringLiteral("2025-02-14T10:00:00"), "colleague's");
        signIn(supervisor);
        // Adds the employee's name and id to the own-list shape, matching the employee object used
        // in badgeRules.
        const QString supervisorShape =
            QStringLiteral("select=*,employee:profiles(full_name,id),client:clients(full_name),service:services(name)");
        auto open = openPopup(sessionRow(id, supervisorShape), 3);
        QVERIFY(open->popup);

        // On a colleague's session the edit control is a TeqBadgeButton, and the click has to go
        // to the button inside it.
        click(open->popup->findChild<TeqBadgeButton*>(QStringLiteral("editButton"))->button());
        auto* form = waitForDialog<EntryForm>();
        QVERIFY(form);
        QVERIFY(waitUntil([&] { return !form->isLoading(); }));
        auto* picker = form->findChild<TeqDropDownSearch*>(QStringLiteral("clientPicker"));
        // A hint in the picker would mean that no client is chosen, as it does for an unknown
        // client in the entry form tests.
        QVERIFY(!picker->showsHint());
        QCOMPARE(picker->displayedText(), clientName);
        QCOMPARE(form->findChild<QComboBox*>(QStringLiteral("serviceDropDown_0"))->currentText(), m_serviceName);
        auto* note = form->findChild<TextField*>(QStringLiteral("noteField_0"));
        note->plainTextEdit()->selectAll();
        QTest::keyClicks(note->plainTextEdit(), QStringLiteral("checked by the supervisor"));
        clickChild(form, QStringLiteral("saveButton"));

        QVERIFY(waitUntil([&] {
            auto* noteText = open->popup->findChild<QLabel*>(QStringLiteral("noteText"));
            return noteText && noteText->text() == QStringLiteral("checked by the supervisor");
        }));
        // Without a select the row comes back with client and service as plain ids, so they can be
        // compared with the numbers directly.
        const Row stored = serviceRows(QStringLiteral("time_entries"), QStringLiteral("id=eq.") + id).at(0);
        QVERIFY(stored.at("client") == Row(client));
        QVERIFY(stored.at("service") == Row(m_service));
        // Saving as the supervisor must not turn the session into the supervisor's own.
        QVERIFY(stored.at("employee_id") == Row(toStd(m_colleague.id)));
        // A failed check above returns before this line and leaves the supervisor signed in, so a
        // test added after this one could run as the wrong user.
        signIn(m_user);
    }
};

TEQ_TEST_MAIN(TestEntryDetailsPopup)
#include "test_entry_details_popup.moc"
