// A client's goals in the client view and the goals form, against the test server through a
// proxy that records requests and can refuse or hold chosen ones.

#include "screen_fixture.h"
#include "fault_proxy.h"
#include "myWidgets/client_goals_section.h"
#include "myWidgets/goals_entry_form.h"
#include "pages/client_view_screen.h"
#include "pages/time_entry_manager.h"
#include "test_main.h"

#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStackedWidget>

using namespace teq;
using namespace teq::test;

// Drives the goals section of the client view and its entry form with clicks and keys, then
// compares the text on screen, the requests the proxy counted and the rows on the server. Each
// test makes its own client, so rows left by earlier tests don't enter its checks. showGoalsOf
// normally comes first: it sets m_screen, which the lookup helpers dereference without a check,
// and clears the request log just before the goals open. openForm, typeGoals and a click on
// saveButton then carry the edit. Tests that need a refused or delayed answer replace
// m_proxy->rule, and init() puts the pass-all rule back.
class TestClientGoals : public QObject {
    Q_OBJECT

private:
    // Created once in initTestCase, because testApp needs its URL. Tests change its rule, its
    // request log and its held answers, but not the object itself.
    FaultProxy* m_proxy = nullptr;
    // Level 3: sees the button that creates or edits goals.
    TestUser m_supervisor;
    // Level 2: sees the goals, while the button stays hidden.
    TestUser m_employee;
    // A QPointer turns null when the screen is deleted, for instance after another screen replaces
    // it. The helpers below dereference it directly, so call them only after showScreen has set
    // it.
    QPointer<ClientViewScreen> m_screen;

    // The closing & ends the column list, so a read that selects further columns after content
    // doesn't match. As a prefix it can be extended with a client filter, which
    // lateAnswerOfAnotherClientIsDropped does.
    static QByteArray goalsRead() { return QByteArrayLiteral("GET /rest/v1/client_goals?select=content&"); }

    // Assigns the new client to both users, so the same client can be opened at either level.
    qint64 assignedClient(const QString& name)
    {
        // The suffix keeps the name apart from clients that earlier tests or runs left on the
        // server.
        const qint64 client = makeClient(name + QStringLiteral(" ") + uniqueSuffix());
        assignClient(m_supervisor.id, client);
        assignClient(m_employee.id, client);
        return client;
    }

    // Returns what the table holds, whatever the screen shows. These reads don't enter the proxy's
    // count: noGoalsThenCreate calls this before it expects exactly three GETs, all made by the
    // app.
    Row goalsRows(qint64 client) const
    {
        return serviceRows(QStringLiteral("client_goals"), QStringLiteral("client_id=eq.") + QString::number(client));
    }

    // Looked up again on each call, so no stale pointer is kept when a test opens another screen.
    ClientGoalsSection* section() const { return m_screen->findChild<ClientGoalsSection*>(); }
    // Returns the label's text even while another page covers it. Test sectionReady() first, as
    // the waits below do, or text from before a reload may be taken for the answer.
    QString shownContent() const { return section()->findChild<QLabel*>(QStringLiteral("goalsContent"))->text(); }
    QPushButton* editButton() const { return section()->findChild<QPushButton*>(QStringLiteral("editGoalsButton")); }

    // Both parts are needed: the loading flag doesn't tell which page of the stack is in front,
    // and page 1, which holds the goals, could be in front during a reload.
    bool sectionReady() const
    {
        return !section()->isLoading()
               && section()->findChild<QStackedWidget*>(QStringLiteral("goalsPages"))->currentIndex() == 1;
    }

    // Signs in as `user`, opens the client view and shows the goals of `client`.
    void showGoalsOf(const TestUser& user, qint64 client)
    {
        // Signs in only when the user changes. The nullopt test has to stand first: || stops
        // there, so an empty optional is not dereferenced.
        if (teq::supabase().auth().currentUser() == std::nullopt || teq::supabase().auth().currentUser()->id != user.id)
            signIn(user);
        m_screen = showScreen(new ClientViewScreen);
        // The levels match those given to createUser. Waiting for the badge means the user's level
        // has arrived, so a hidden edit button afterwards is a result and not a matter of timing.
        const int badge = user.id == m_supervisor.id ? 3 : 2;
        QVERIFY(waitUntil([&] { return !m_screen->isLoading() && m_screen->badgeLevel() == badge; }));
        QVERIFY(waitUntil([&] { return m_screen->findChildren<QWidget*>(QStringLiteral("clientEntry")).size() > 0; }));
        QWidget* entry = nullptr;
        // Entries are told apart by their clientId property, since the user also has clients from
        // the earlier tests in this panel.
        for (QWidget* candidate : m_screen->endDrawer()->findChildren<QWidget*>(QStringLiteral("clientEntry")))
            if (candidate->property("clientId").toLongLong() == client) entry = candidate;
        // QVERIFY leaves only this helper, not the test, which is why callers wrap the call in
        // STEP.
        QVERIFY(entry);
        auto* title = entry->findChild<QToolButton*>(QStringLiteral("clientEntryTitle"));
        // The title is a toggle. Clicking it while checked would fold the entry and hide the goals
        // item needed next.
        if (!title->isChecked()) click(title);
        // Cleared right before the click, so the counts in the tests start with the read that
        // shows the goals.
        m_proxy->forgetRequests();
        clickChild(entry, QStringLiteral("goalsItem"));
        QVERIFY(waitUntil([&] { return sectionReady(); }));
    }

    // Opens the form only if the button is visible and carries the expected caption. Otherwise it
    // logs the caption found and returns null, so callers must check the result before using the
    // form.
    GoalsEntryForm* openForm(const QString& expectedButton)
    {
        QPushButton* button = editButton();
        if (!button || !button->isVisible() || shownText(button->text()) != expectedButton) {
            qWarning() << "goals button:" << (button ? button->text() : QStringLiteral("none"));
            return nullptr;
        }
        click(button);
        return waitForDialog<GoalsEntryForm>();
    }

    // Replaces the whole text through key events, as a person would, so the field's own input
    // handling runs.
    void typeGoals(GoalsEntryForm* form, const QString& text)
    {
        auto* field = form->findChild<TextField*>(QStringLiteral("goalsField"))->plainTextEdit();
        // The form opens with the stored goals in it, so they are selected and deleted first. With
        // an empty `text` the deletion is the whole edit, which the "saving empty text" row relies
        // on.
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, text);
    }

private slots:
    void initTestCase()
    {
        m_proxy = new FaultProxy;
        testApp(m_proxy->url());
        // The first argument is the level, and showGoalsOf expects the same number on the badge.
        m_supervisor = createUser(3, QStringLiteral("goal-supervisor"));
        m_employee = createUser(2, QStringLiteral("goal-employee"));
    }

    void cleanupTestCase()
    {
        // Replacing the last screen with a blank widget lets the client view go while the
        // application still exists.
        navigator().replaceAll(new QWidget);
        // No event loop runs after the last test, so objects waiting in deleteLater() would stay
        // alive. This call delivers their pending deletions now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Qt Test runs this before each test function and each data row, so a rule set by one test
    // can't reach the next. The request log is left as it is; showGoalsOf clears it.
    void init()
    {
        m_proxy->rule = [](const QByteArray&) { return FaultProxy::Action::Pass; };
    }

    void noGoalsThenCreate()
    {
        const qint64 client = assignedClient(QStringLiteral("Goal New"));
        STEP(showGoalsOf(m_supervisor, client));
        QCOMPARE(shownContent(), QStringLiteral("No goals defined for this client."));
        // One read and no more: opening the goals must not fetch them twice.
        QCOMPARE(m_proxy->count(goalsRead()), 1);

        GoalsEntryForm* form = openForm(QStringLiteral("Create Goals"));
        QVERIFY(form);
        QCOMPARE(form->windowTitle(), QStringLiteral("Client Goals"));
        QCOMPARE(shownText(form->findChild<TextField*>(QStringLiteral("goalsField"))->label()->text()),
                 QStringLiteral("Goals"));
        typeGoals(form, QStringLiteral("Walk to the store alone."));
        saveScreenshot(QStringLiteral("goals_form"), form);
        clickChild(form, QStringLiteral("saveButton"));
        QVERIFY(waitForNotice(QStringLiteral("notice"), QStringLiteral("Client goals saved successfully.")));
        // The notice and the section's reload are separate events, so the new text is waited for
        // instead of being compared at once.
        QVERIFY(
            waitUntil([&] { return sectionReady() && shownContent() == QStringLiteral("Walk to the store alone."); }));
        // The caption follows the content: with goals present, "Create Goals" has become "Edit
        // Goals".
        QCOMPARE(shownText(editButton()->text()), QStringLiteral("Edit Goals"));
        saveScreenshot(QStringLiteral("goals_section"));
        // No row existed, so the save inserts one. savedText covers the other branch, where a row
        // exists and is patched.
        QCOMPARE(m_proxy->count("POST /rest/v1/client_goals"), 1);
        const Row rows = goalsRows(client);
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(textOf(rows.at(0), "content"), QStringLiteral("Walk to the store alone."));
        // One read to show, one inside the save, one to show the saved text.
        QCOMPARE(m_proxy->count("GET /rest/v1/client_goals"), 3);
    }

    void savedText_data()
    {
        // toString() of a null variant is an empty string, so the comparisons in savedText handle
        // both kinds of row without goals in the same way.
        QTest::addColumn<QVariant>("stored");  // null: a row with null content
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("empty row is updated, not duplicated") << QVariant(QString()) << "Create Goals"
                                                              << "Cook a meal."
                                                              << "Cook a meal.";
        QTest::newRow("null content counts as none") << QVariant() << "Create Goals"
                                                     << "Ride the bus."
                                                     << "Ride the bus.";
        // Emptying the goals keeps the row: savedText still expects one PATCH and one row, now
        // with "" as its content.
        QTest::newRow("saving empty text over goals") << QVariant(QStringLiteral("Old goals")) << "Edit Goals"
                                                      << ""
                                                      << "No goals defined for this client.";
    }

    // In each case the client has a row before the form opens, so a save must update that row even
    // if the screen offered "Create Goals".
    void savedText()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, button);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        const qint64 client = assignedClient(QStringLiteral("Goal Row"));
        // A null variant is stored as a null content, anything else as its text.
        insertRows(QStringLiteral("client_goals"),
                   Row{{"client_id", client}, {"content", stored.isNull() ? Row() : Row(toStd(stored.toString()))}});
        STEP(showGoalsOf(m_supervisor, client));
        QCOMPARE(shownContent(),
                 stored.toString().isEmpty() ? QStringLiteral("No goals defined for this client.") : stored.toString());

        GoalsEntryForm* form = openForm(button);
        QVERIFY(form);
        // The field holds the stored text itself, not the "No goals defined" sentence shown for an
        // empty one.
        QCOMPARE(form->findChild<TextField*>(QStringLiteral("goalsField"))->text(), stored.toString());
        typeGoals(form, typed);
        clickChild(form, QStringLiteral("saveButton"));
        QVERIFY(waitForNotice(QStringLiteral("notice"), QStringLiteral("Client goals saved successfully.")));
        QVERIFY(waitUntil([&] { return sectionReady() && shownContent() == shown; }));
        // A POST here would leave the client with a second row, since the first exists although it
        // may look like "no goals" on screen.
        QCOMPARE(m_proxy->count("POST /rest/v1/client_goals"), 0);
        QCOMPARE(m_proxy->count("PATCH /rest/v1/client_goals"), 1);
        const Row rows = goalsRows(client);
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(textOf(rows.at(0), "content"), typed);
    }

    void cancelWritesNothing()
    {
        const qint64 client = assignedClient(QStringLiteral("Goal Cancel"));
        STEP(showGoalsOf(m_supervisor, client));
        GoalsEntryForm* form = openForm(QStringLiteral("Create Goals"));
        QVERIFY(form);
        typeGoals(form, QStringLiteral("never saved"));
        STEP(cancelDiscarding(form));
        QVERIFY(waitUntil([] { return !openDialogOf<GoalsEntryForm>(); }));
        // A request that should not happen can't be waited for, so this gives a stray one time to
        // reach the proxy before the counts.
        QTest::qWait(50);
        QCOMPARE(m_proxy->count("POST /rest/v1/client_goals"), 0);
        // Still the one read from showGoalsOf: closing the form without saving doesn't reload the
        // section.
        QCOMPARE(m_proxy->count(goalsRead()), 1);
        QVERIFY(goalsRows(client).empty());
    }

    void levelTwoSeesGoalsWithoutButton()
    {
        const qint64 client = assignedClient(QStringLiteral("Goal Read"));
        insertRows(QStringLiteral("client_goals"), Row{{"client_id", client}, {"content", "Read only goals"}});
        STEP(showGoalsOf(m_employee, client));
        QCOMPARE(shownContent(), QStringLiteral("Read only goals"));
        // Meaningful only because showGoalsOf has already waited for badge level 2.
        QVERIFY(!editButton()->isVisible());
    }

    void failedReadShowsNoGoals()
    {
        const qint64 client = assignedClient(QStringLiteral("Goal Unread"));
        insertRows(QStringLiteral("client_goals"), Row{{"client_id", client}, {"content", "hidden by the fault"}});
        // Set before showGoalsOf, since the read happens inside it. Only the read of the goals
        // fails; the clients and the user's level still load, so the panel can be used.
        m_proxy->rule = [](const QByteArray& line) {
            return line.startsWith(goalsRead()) ? FaultProxy::Action::Fail : FaultProxy::Action::Pass;
        };
        STEP(showGoalsOf(m_supervisor, client));
        QCOMPARE(shownContent(), QStringLiteral("No goals defined for this client."));
        QVERIFY(editButton()->isVisible());
        // A failed read looks the same as a client without goals, although a row is stored here.
        QCOMPARE(shownText(editButton()->text()), QStringLiteral("Create Goals"));
    }

    void failedSaveKeepsTheFormOpen()
    {
        const qint64 client = assignedClient(QStringLiteral("Goal Fail"));
        STEP(showGoalsOf(m_supervisor, client));
        GoalsEntryForm* form = openForm(QStringLiteral("Create Goals"));
        QVERIFY(form);
        // Set once the form is open, and only for the insert, so the read inside the save still
        // passes and the save gets as far as its POST.
        m_proxy->rule = [](const QByteArray& line) {
            return line.startsWith("POST /rest/v1/client_goals") ? FaultProxy::Action::Fail : FaultProxy::Action::Pass;
        };
        typeGoals(form, QStringLiteral("Typed with care"));
        clickChild(form, QStringLiteral("saveButton"));
        // Only the fixed start of the message is compared, because the rest describes the
        // particular failure.
        QVERIFY(waitUntil([&] {
            return noticeText(QStringLiteral("errorNotice")).startsWith(QStringLiteral("Error saving goals: "));
        }));
        QVERIFY(form->isVisible());
        // The saving state must end after a failure too, or Save could not be pressed again below.
        QVERIFY(!form->isSaving());
        QCOMPARE(form->findChild<TextField*>(QStringLiteral("goalsField"))->text(), QStringLiteral("Typed with care"));
        QVERIFY(goalsRows(client).empty());

        // Second attempt from the same form without retyping. One row at the end shows that the
        // refused attempt left nothing behind.
        m_proxy->rule = [](const QByteArray&) { return FaultProxy::Action::Pass; };
        clickChild(form, QStringLiteral("saveButton"));
        QVERIFY(waitForNotice(QStringLiteral("notice"), QStringLiteral("Client goals saved successfully.")));
        QVERIFY(waitUntil([&] { return sectionReady() && shownContent() == QStringLiteral("Typed with care"); }));
        QCOMPARE(goalsRows(client).size(), size_t(1));
    }

    void savingShowsSpinnerInPlaceOfSave()
    {
        const qint64 client = assignedClient(QStringLiteral("Goal Slow"));
        STEP(showGoalsOf(m_supervisor, client));
        GoalsEntryForm* form = openForm(QStringLiteral("Create Goals"));
        QVERIFY(form);
        m_proxy->rule = [](const QByteArray& line) {
            return line.startsWith("POST /rest/v1/client_goals") ? FaultProxy::Action::Hold : FaultProxy::Action::Pass;
        };
        typeGoals(form, QStringLiteral("Slow save"));
        clickChild(form, QStringLiteral("saveButton"));
        // A held request means the save is under way and can't finish, so the saving state can be
        // examined without a race.
        QVERIFY(waitUntil([&] { return m_proxy->heldCount() == 1; }));
        QVERIFY(form->isSaving());
        // findChild also finds hidden widgets, so the button is still there and its visibility is
        // what counts.
        QVERIFY(!form->findChild<QPushButton*>(QStringLiteral("saveButton"))->isVisible());
        m_proxy->release();
        QVERIFY(waitUntil([] { return !openDialogOf<GoalsEntryForm>(); }));
        QVERIFY(waitUntil([&] { return sectionReady() && shownContent() == QStringLiteral("Slow save"); }));
    }

    void lateAnswerOfAnotherClientIsDropped()
    {
        const qint64 first = assignedClient(QStringLiteral("Goal First"));
        const qint64 second = assignedClient(QStringLiteral("Goal Second"));
        // Different texts for the two clients, so the label tells whose answer was used.
        insertRows(QStringLiteral("client_goals"), Row{{"client_id", first}, {"content", "first goals"}});
        insertRows(QStringLiteral("client_goals"), Row{{"client_id", second}, {"content", "second goals"}});
        // Extends the read's prefix with the first client's filter, so that client's goals are
        // held while the second client's pass.
        const QByteArray heldRead = goalsRead() + "client_id=eq." + QByteArray::number(first);
        m_proxy->rule = [heldRead](const QByteArray& line) {
            return line.startsWith(heldRead) ? FaultProxy::Action::Hold : FaultProxy::Action::Pass;
        };
        // showGoalsOf can't be used here: it waits until the section is ready, which doesn't
        // happen while the first read is held.
        if (!teq::supabase().auth().currentUser() || teq::supabase().auth().currentUser()->id != m_supervisor.id)
            signIn(m_supervisor);
        m_screen = showScreen(new ClientViewScreen);
        QVERIFY(waitUntil([&] { return !m_screen->isLoading(); }));
        for (const qint64 client : {first, second}) {
            for (QWidget* entry : m_screen->endDrawer()->findChildren<QWidget*>(QStringLiteral("clientEntry")))
                if (entry->property("clientId").toLongLong() == client) {
                    // Choosing an item closes the panel, so it is opened again for the second
                    // client.
                    m_screen->openEndDrawer();
                    auto* title = entry->findChild<QToolButton*>(QStringLiteral("clientEntryTitle"));
                    if (!title->isChecked()) click(title);
                    clickChild(entry, QStringLiteral("goalsItem"));
                    break;
                }
            // The second client is chosen only once the first read is at the proxy. Otherwise the
            // two requests might not overlap and nothing would arrive late.
            if (client == first) QVERIFY(waitUntil([&] { return m_proxy->heldCount() == 1; }));
        }
        QVERIFY(waitUntil([&] { return sectionReady() && shownContent() == QStringLiteral("second goals"); }));
        m_proxy->release();
        QTest::qWait(100);  // the held answer arrives and must be dropped
        QCOMPARE(shownContent(), QStringLiteral("second goals"));
        // The selection must stay with the second client too, not just the text.
        QCOMPARE(m_screen->selectedClientId(), second);
    }
};

TEQ_TEST_MAIN(TestClientGoals)
#include "test_client_goals.moc"
