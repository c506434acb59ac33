// "My Time Entries" driven as a person uses it, against the test server.

#include "screen_fixture.h"
#include "myWidgets/chip.h"
#include "myWidgets/confirm_dialog.h"
#include "myWidgets/date_range_picker.h"
#include "myWidgets/entry_details_popup.h"
#include "myWidgets/entry_form.h"
#include "myWidgets/filter_by_client_dialogue.h"
#include "myWidgets/row_table_model.h"
#include "myWidgets/row_table_view.h"
#include "myWidgets/text_field.h"
#include "pages/time_entry_manager.h"
#include "pages/time_entry_table_screen.h"
#include "utils/clock.h"
#include "utils/debug_log.h"
#include "utils/formats.h"
#include "test_main.h"

#include <QDateEdit>
#include <QLabel>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTabBar>
#include <QWidgetAction>

using namespace teq;
using namespace teq::test;

// The tests share one signed-in user, two clients and three sessions that initTestCase stores
// once. A test opens its own screen, drives it through the helpers below and reads the result back
// from the Note column. The stored sessions are the common baseline, so a test that needs further
// rows uses a user of its own or deletes what it added, and a test that signs in as someone else
// signs m_user in again at its end.
class TestTimeEntryTableScreen : public QObject {
    Q_OBJECT

private:
    // Owner of the three baseline sessions. The expected note lists hold only while this user is
    // signed in.
    TestUser m_user;
    qint64 m_clientA = 0;
    qint64 m_clientB = 0;
    qint64 m_service = 0;
    QString m_clientAName;
    QString m_clientBName;
    QString m_serviceName;
    // Owned here and not by a parent widget, so cleanup can destroy the screen at a fixed point.
    // The look-up helpers dereference it and need openScreen to have run first.
    std::unique_ptr<TimeEntryTableScreen> m_screen;

    // Builds a new screen for the user signed in at that moment, so signIn has to come first. The
    // outcome of the wait is not reported; the tests check the list themselves afterwards.
    TimeEntryTableScreen* openScreen()
    {
        m_screen = std::make_unique<TimeEntryTableScreen>();
        m_screen->resize(900, 700);
        m_screen->show();
        waitUntil([&] { return !showsSpinner(); });
        return m_screen.get();
    }

    // Page 0 of the "bodyPages" stack counts as loading. The waits in these tests rest on that
    // index, so reordering the pages of the stack would break them.
    bool showsSpinner() const
    {
        return m_screen->findChild<QStackedWidget*>(QStringLiteral("bodyPages"))->currentIndex() == 0;
    }

    RowTableView* table() const { return m_screen->findChild<RowTableView*>(QStringLiteral("timeEntryTable")); }

    // The notes of the listed rows, top to bottom; empty when "No Time Entries Found" shows.
    QStringList shownNotes() const
    {
        // The label decides, not the row count, so rows the model may still hold are not read
        // while the empty message shows. isVisibleTo leaves out whether the screen itself is on
        // display.
        if (m_screen->findChild<QLabel*>(QStringLiteral("noTimeEntriesLabel"))->isVisibleTo(m_screen.get())) return {};
        QStringList notes;
        // Column 4 is "Note", the last of the five headers checked in listsOwnSessionsNewestFirst.
        // A session without a note gives "—", so it still takes a place in the list.
        for (int row = 0; row < table()->rowModel()->rowCount(); ++row) notes << table()->cellText(row, 4);
        return notes;
    }

    // Waits until the list shows these notes (after a fetch the store answers in its own time).
    bool waitForNotes(const QStringList& notes)
    {
        // The spinner is asked first, so rows are not compared during a load. If the expected
        // notes are already on show, this can succeed before a new fetch begins; where a filter
        // leaves the notes unchanged, the test needs a further check, such as the chip text.
        const bool shown = waitUntil([&] { return !showsSpinner() && shownNotes() == notes; });
        // QVERIFY would only report that the result was false; this prints both lists to show
        // which rows differ.
        if (!shown) qWarning() << "shown:" << shownNotes() << "expected:" << notes;
        return shown;
    }

    // Fires the action directly, without opening the menu that holds it.
    void triggerMenuItem(const QString& name)
    {
        auto* action = m_screen->findChild<QWidgetAction*>(name);
        // A failed check returns from this helper only, not from the test that called it.
        QVERIFY2(action, qPrintable(name));
        action->trigger();
    }

    // The green check beside a filter menu item.
    bool filterCheckShown(const QString& name) const
    {
        // The check label is found by the action's name plus "Check", for example
        // "filterByClientActionCheck", inside the widget the action shows. An unset filter is
        // recognised by an empty pixmap, not by a hidden label.
        auto* action = m_screen->findChild<QWidgetAction*>(name);
        auto* check = action->defaultWidget()->findChild<QLabel*>(name + QStringLiteral("Check"));
        return !check->pixmap().isNull();
    }

    Chip* chip(const QString& name) const { return m_screen->findChild<Chip*>(name); }

    // The search text has to narrow the list to exactly one client, whose full name is then
    // compared before the click. The click on the row is the choice; no separate save button is
    // pressed.
    void chooseClientFilter(const QString& search, const QString& name)
    {
        triggerMenuItem(QStringLiteral("filterByClientAction"));
        auto* dialog = waitForDialog<FilterByClientDialogue>();
        QVERIFY(dialog);
        // Typing starts only after the clients have arrived, so the count below is taken from a
        // filled list.
        QVERIFY(waitUntil([&] { return !dialog->isLoading(); }));
        QTest::keyClicks(dialog->findChild<TextField*>(QStringLiteral("searchClientsField"))->lineEdit(), search);
        auto* list = dialog->findChild<QListWidget*>(QStringLiteral("clientList"));
        QCOMPARE(list->count(), 1);
        QCOMPARE(list->item(0)->text(), name);
        // Item views take mouse events on their viewport, and visualItemRect is given in viewport
        // coordinates, so the two belong together.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    }

    // Sets the two date fields instead of clicking days in the calendar. The start must not lie
    // after the end, because the picker disables its save button for such a range.
    void chooseDateRange(const QDate& start, const QDate& end)
    {
        triggerMenuItem(QStringLiteral("selectDateRangeAction"));
        auto* picker = waitForDialog<DateRangePickerDialog>();
        QVERIFY(picker);
        picker->startEdit()->setDate(start);
        picker->endEdit()->setDate(end);
        clickChild(picker, QStringLiteral("saveButton"));
    }

private slots:
    void initTestCase()
    {
        // Pinned before anything else, so that "today" is 20 March 2025. The sessions of these
        // tests, from 3 to 18 March, then lie in the past, and the range picker, which ends at
        // today, can reach them.
        Clock::pin(QDateTime(QDate(2025, 3, 20), QTime(12, 0)));
        m_user = createUser(1, QStringLiteral("lister"));
        // One suffix for all names of this run keeps them apart from names already in the store,
        // so searches and comparisons meet these clients only.
        const QString suffix = uniqueSuffix();
        m_clientAName = QStringLiteral("Alma List ") + suffix;
        m_clientBName = QStringLiteral("Bert List ") + suffix;
        m_serviceName = QStringLiteral("Habilitation ") + suffix;
        m_clientA = makeClient(m_clientAName);
        m_clientB = makeClient(m_clientBName);
        m_service = makeService(QStringLiteral("L") + suffix, m_serviceName);
        allowService(m_clientA, m_service);
        allowService(m_clientB, m_service);
        assignClient(m_user.id, m_clientA);
        assignClient(m_user.id, m_clientB);
        // The three sessions are stored oldest first, the reverse of the order the list must show.
        // Their lengths give the expected hours: 9:00 to 11:30 is 2.50, and 9:00 to 9:45 is 45 /
        // 60 = 0.75.
        addSession(m_user.id, m_clientA, m_service, QStringLiteral("2025-03-03T09:00:00"),
                   QStringLiteral("2025-03-03T10:00:00"), "Alpha walk");
        addSession(m_user.id, m_clientB, m_service, QStringLiteral("2025-03-05T09:00:00"),
                   QStringLiteral("2025-03-05T11:30:00"), "beta shopping");
        // Stored without a note on purpose: this is the row that appears as "—".
        addSession(m_user.id, m_clientA, m_service, QStringLiteral("2025-03-10T09:00:00"),
                   QStringLiteral("2025-03-10T09:45:00"));
        signIn(m_user);
    }

    // The screen goes first, so it is destroyed while the clock is still pinned.
    void cleanupTestCase()
    {
        m_screen.reset();
        Clock::unpin();
    }

    // Runs after each test, also after a failed one that left a dialog open. Dialogs are rejected
    // first, then the event loop runs for 50 ms so that code waiting for their answer can go on
    // while the screen still exists, and only then is the screen destroyed.
    void cleanup()
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) dialog->reject();
        QTest::qWait(50);
        m_screen.reset();
    }

    // The expected order is 10, 5 and 3 March, which also shows that the store's insertion order
    // is not simply passed on.
    void listsOwnSessionsNewestFirst()
    {
        openScreen();
        QVERIFY(waitForNotes({QStringLiteral("—"), QStringLiteral("beta shopping"), QStringLiteral("Alpha walk")}));
        const QStringList headers{"When", "Client", "Service", "Hours Worked", "Note"};
        // This order also fixes the column numbers that the cellText calls rely on.
        for (int column = 0; column < headers.size(); ++column)
            QCOMPARE(table()->rowModel()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(),
                     headers[column]);
        // The gap before "AM" is a narrow no-break space; a plain space in the expected text would
        // make the comparison fail.
        QCOMPARE(table()->cellText(0, 0),
                 QStringLiteral("3/10/2025 9:00") + QChar(kNarrowNoBreakSpace) + QStringLiteral("AM"));
        QCOMPARE(table()->cellText(0, 1), m_clientAName);
        QCOMPARE(table()->cellText(0, 2), m_serviceName);
        QCOMPARE(table()->cellText(0, 3), QStringLiteral("0.75"));
        QCOMPARE(table()->cellText(1, 3), QStringLiteral("2.50"));
        QVERIFY(!chip(QStringLiteral("dateFilterChip"))->isVisibleTo(m_screen.get()));
    }

    // The title bar: with level 1 the second tab is "Drive-Time"; from level 2 "Office Work" joins.
    void tabsFollowTheBadge_data()
    {
        // QFETCH finds these columns by name and type, so both must match the test function below.
        QTest::addColumn<int>("badge");
        QTest::addColumn<QStringList>("tabs");
        QTest::newRow("level 1") << 1 << QStringList{"Direct Services", "Drive-Time"};
        QTest::newRow("level 2") << 2 << QStringList{"Direct Services", "Office Work", "Drive-Time"};
    }

    void tabsFollowTheBadge()
    {
        QFETCH(int, badge);
        QFETCH(QStringList, tabs);
        // m_user already has level 1, so only the other level needs a new user.
        const TestUser user = badge == 1 ? m_user : createUser(badge, QStringLiteral("tabber"));
        signIn(user);
        openScreen();
        // Tabs depend on the badge, so they are read only once the badge level has arrived and the
        // list has loaded.
        QVERIFY(waitUntil([&] { return m_screen->badgeLevel() == badge && !showsSpinner(); }));
        QTabBar* bar = m_screen->tabBar();
        QStringList shown;
        for (int index = 0; index < bar->count(); ++index) shown << shownText(bar->tabText(index));
        QCOMPARE(shown, tabs);
        QCOMPARE(bar->currentIndex(), 0);
        // Later tests expect the baseline sessions, which belong to m_user.
        signIn(m_user);
    }

    void searchInNotes()
    {
        openScreen();
        QVERIFY(waitForNotes({"—", "beta shopping", "Alpha walk"}));
        auto* toggle = m_screen->findChild<QToolButton*>(QStringLiteral("searchToggleButton"));
        QCOMPARE(toggle->toolTip(), QStringLiteral("Search Note Contents (Ctrl+F)"));
        click(toggle);
        QVERIFY(m_screen->isSearchMode());
        QCOMPARE(toggle->toolTip(), QStringLiteral("Cancel Search"));
        auto* field = m_screen->findChild<QLineEdit*>(QStringLiteral("searchField"));
        QVERIFY(field->isVisibleTo(m_screen.get()));
        QCOMPARE(field->placeholderText(), QStringLiteral("Search by note..."));

        // Capitals find "Alpha walk", so the search ignores case. The list is compared without a
        // wait: the search must narrow the rows while the keys arrive, not through a later fetch.
        QTest::keyClicks(field, QStringLiteral("ALPHA"));
        QCOMPARE(shownNotes(), QStringList{"Alpha walk"});
        // Enter with a text only takes the focus away.
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(m_screen->isSearchMode());

        field->clear();
        QTest::keyClicks(field, QStringLiteral("zzz"));
        // A search without a match ends in the same empty message as a list without sessions.
        QVERIFY(shownNotes().isEmpty());
        QVERIFY(m_screen->findChild<QLabel*>(QStringLiteral("noTimeEntriesLabel"))->isVisibleTo(m_screen.get()));

        // Cancelling empties the search and brings every row back.
        click(toggle);
        QVERIFY(!m_screen->isSearchMode());
        QCOMPARE(field->text(), QString());
        QCOMPARE(shownNotes(), (QStringList{"—", "beta shopping", "Alpha walk"}));

        // Enter with nothing typed leaves search mode.
        click(toggle);
        // The field is empty here because the cancel above cleared it; with text in it, Enter
        // would have kept search mode on.
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(!m_screen->isSearchMode());
    }

    // One screen goes through all steps, and each step starts from the filters the one before it
    // left. Changing the order changes the expected notes.
    void filtersAndChips()
    {
        openScreen();
        QVERIFY(waitForNotes({"—", "beta shopping", "Alpha walk"}));

        // Typed in capitals although the stored name begins with "Bert", so the client search has
        // to ignore case too.
        STEP(chooseClientFilter(QStringLiteral("BERT"), m_clientBName));
        QVERIFY(waitForNotes({"beta shopping"}));
        QCOMPARE(chip(QStringLiteral("clientFilterChip"))->text(), QStringLiteral("Client: ") + m_clientBName);
        QVERIFY(chip(QStringLiteral("clientFilterChip"))->isVisibleTo(m_screen.get()));
        QVERIFY(filterCheckShown(QStringLiteral("filterByClientAction")));
        QVERIFY(!filterCheckShown(QStringLiteral("selectDateRangeAction")));

        // Client and range together: only that client's sessions in the range.
        STEP(chooseDateRange(QDate(2025, 3, 4), QDate(2025, 3, 10)));
        // The notes are the same before and after this range is set, so the chip text is what
        // shows that the range has arrived. The range 4 to 10 March also covers the other client's
        // session of 10 March; if the client filter were lost, "—" would join the list.
        QVERIFY(waitUntil([&] {
            return chip(QStringLiteral("dateFilterChip"))->text() == QStringLiteral("Date: 3/4/2025 - 3/10/2025");
        }));
        QVERIFY(waitForNotes({"beta shopping"}));
        QVERIFY(filterCheckShown(QStringLiteral("selectDateRangeAction")));

        // Clearing the date chip keeps the client filter.
        QCOMPARE(chip(QStringLiteral("dateFilterChip"))->clearButton()->toolTip(), QStringLiteral("Clear Date Filter"));
        click(chip(QStringLiteral("dateFilterChip"))->clearButton());
        QVERIFY(waitForNotes({"beta shopping"}));
        // The list cannot tell whether the date filter is gone, since this client has one session
        // with or without it. The two filters are therefore asked directly.
        QVERIFY(!m_screen->dateRangeFilter());
        QVERIFY(m_screen->clientFilter());

        // Clearing the client chip keeps the date range.
        STEP(chooseDateRange(QDate(2025, 3, 1), QDate(2025, 3, 5)));
        QVERIFY(waitForNotes({"beta shopping"}));
        QCOMPARE(chip(QStringLiteral("clientFilterChip"))->clearButton()->toolTip(),
                 QStringLiteral("Clear Client Filter"));
        click(chip(QStringLiteral("clientFilterChip"))->clearButton());
        // The range 1 to 5 March takes in the sessions of 3 and 5 March and leaves out the one of
        // 10 March. The last day counts as a whole: its session starts at 9:00 and is still
        // listed.
        QVERIFY(waitForNotes({"beta shopping", "Alpha walk"}));
        QVERIFY(m_screen->dateRangeFilter());
        QVERIFY(!chip(QStringLiteral("clientFilterChip"))->isVisibleTo(m_screen.get()));

        // "Clear Filters" ends every filter and the search.
        click(m_screen->findChild<QToolButton*>(QStringLiteral("searchToggleButton")));
        QTest::keyClicks(m_screen->findChild<QLineEdit*>(QStringLiteral("searchField")), QStringLiteral("walk"));
        triggerMenuItem(QStringLiteral("clearFiltersAction"));
        // Three rows can return only if both the range and the search text are gone: "walk" alone
        // would leave one row, the range alone two.
        QVERIFY(waitForNotes({"—", "beta shopping", "Alpha walk"}));
        QVERIFY(!m_screen->isSearchMode());
        QVERIFY(!chip(QStringLiteral("dateFilterChip"))->isVisibleTo(m_screen.get()));
    }

    void cancelledFilterDialogChangesNothing()
    {
        openScreen();
        QVERIFY(waitForNotes({"—", "beta shopping", "Alpha walk"}));
        triggerMenuItem(QStringLiteral("filterByClientAction"));
        auto* dialog = waitForDialog<FilterByClientDialogue>();
        QVERIFY(dialog);
        // Clicked without waiting for the clients to load, so Cancel has to work during loading as
        // well.
        clickChild(dialog, QStringLiteral("cancelButton"));
        triggerMenuItem(QStringLiteral("selectDateRangeAction"));
        auto* picker = waitForDialog<DateRangePickerDialog>();
        QVERIFY(picker);
        clickChild(picker, QStringLiteral("cancelButton"));
        // There is no change to wait for, so the event loop gets a fixed time in which a wrongly
        // applied filter could show itself.
        QTest::qWait(100);
        QVERIFY(!m_screen->clientFilter());
        QVERIFY(!m_screen->dateRangeFilter());
        QCOMPARE(shownNotes(), (QStringList{"—", "beta shopping", "Alpha walk"}));
    }

    // Three blocks: three maps reach the store one after another, each with its own question.
    void addThreeSessionsInOneForm()
    {
        // A new user keeps the baseline of m_user at three sessions, and starts at zero rows, so
        // the row counts below equal the question numbers.
        const TestUser adder = createUser(1, QStringLiteral("adder"));
        assignClient(adder.id, m_clientA);
        signIn(adder);
        openScreen();
        QVERIFY(waitUntil([&] { return !showsSpinner(); }));
        QVERIFY(shownNotes().isEmpty());

        clickChild<QPushButton>(m_screen.get(), QStringLiteral("addSessionButton"));
        auto* form = waitForDialog<EntryForm>();
        QVERIFY(form);
        QVERIFY(waitUntil([&] { return !form->isLoading(); }));
        STEP(chooseInDropDown(form->findChild<TeqDropDownSearch*>(QStringLiteral("clientPicker")), m_clientAName));
        // The form opens with one service block; two clicks make three, and their fields carry the
        // suffixes _0, _1 and _2.
        clickChild(form, QStringLiteral("addAnotherServiceButton"));
        clickChild(form, QStringLiteral("addAnotherServiceButton"));
        for (int block = 0; block < 3; ++block) {
            const QString suffix = QStringLiteral("_") + QString::number(block);
            // Blocks start at 8:00, 10:00 and 12:00 and last 3600 seconds each, so they do not
            // overlap and the last one ends at 13:00.
            const QDateTime start(QDate(2025, 3, 18), QTime(8 + 2 * block, 0));
            STEP(chooseInCombo(form->findChild<QComboBox*>(QStringLiteral("serviceDropDown") + suffix), m_serviceName));
            STEP(
                pickDateTimeWith(form->findChild<QAbstractButton*>(QStringLiteral("startEditButton") + suffix), start));
            STEP(pickDateTimeWith(form->findChild<QAbstractButton*>(QStringLiteral("endEditButton") + suffix),
                                  start.addSecs(3600)));
            auto* note = form->findChild<TextField*>(QStringLiteral("noteField") + suffix);
            QTest::keyClicks(note->plainTextEdit(), QStringLiteral("block ") + QString::number(block + 1));
        }
        clickChild(form, QStringLiteral("saveButton"));

        for (int question = 1; question <= 3; ++question) {
            auto* ask = waitForDialog<ConfirmDialog>(QStringLiteral("Add Drive Time Entry"));
            QVERIFY2(ask, qPrintable(QStringLiteral("question %1").arg(question)));
            // Read from the store and not from the screen, because the save is still waiting for
            // an answer at this point.
            const Row stored =
                serviceRows(QStringLiteral("time_entries"), QStringLiteral("employee_id=eq.") + adder.id);
            QCOMPARE(int(stored.size()), question);  // one session is written before each question
            // Declining must add no row of its own: the next round expects exactly one more.
            click(ask->cancelButton());
            // Waits until this very dialog is gone; otherwise the next round could find it again
            // and take it for the next question.
            QVERIFY(waitUntil([&] { return openDialogOf<ConfirmDialog>() != ask; }));
        }
        QVERIFY(waitForNotes({"block 3", "block 2", "block 1"}));
        // Ascending start order makes position 0 the 8:00 block and position 2 the 12:00 block.
        const Row stored = serviceRows(QStringLiteral("time_entries"), QStringLiteral("employee_id=eq.") + adder.id
                                                                           + QStringLiteral("&order=start_ts"));
        QVERIFY(stored.at(0).at("start_ts") == Row("2025-03-18T08:00:00"));
        QVERIFY(stored.at(2).at("end_ts") == Row("2025-03-18T13:00:00"));
        signIn(m_user);
    }

    void cancelledFormAddsNothing()
    {
        openScreen();
        QVERIFY(waitForNotes({"—", "beta shopping", "Alpha walk"}));
        // Older lines are dropped first, so the wait below can only be met by a line written in
        // this test.
        clearDebugLogLines();
        clickChild<QPushButton>(m_screen.get(), QStringLiteral("addSessionButton"));
        auto* form = waitForDialog<EntryForm>();
        QVERIFY(form);
        clickChild(form, QStringLiteral("cancelButton"));
        QVERIFY(waitUntil(
            [] { return debugLogLines().contains(QStringLiteral("No data returned from EntryForm dialog.")); }));
    }

    // A delete from the details popup reloads the list with the filter that is shown.
    void popupDeleteReloadsFilteredList()
    {
        // The newest session of this client, so it lands in row 0 above "beta shopping". The test
        // deletes it again through the popup, which restores the baseline.
        const QString id = addSession(m_user.id, m_clientB, m_service, QStringLiteral("2025-03-12T09:00:00"),
                                      QStringLiteral("2025-03-12T10:00:00"), "to delete");
        openScreen();
        STEP(chooseClientFilter(QStringLiteral("bert"), m_clientBName));
        QVERIFY(waitForNotes({"to delete", "beta shopping"}));

        const QRect firstRow = table()->visualRect(table()->model()->index(0, 0));
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, firstRow.center());
        auto* popup = waitForDialog<EntryDetailsPopup>();
        QVERIFY(popup);
        // Makes sure the popup holds the added session before the delete button is pressed, so
        // that no baseline row is removed by mistake.
        QVERIFY(popup->entryData().at("id") == Row(toStd(id)));
        clickChild(popup, QStringLiteral("deleteButton"));
        auto* question = waitForDialog<ConfirmDialog>(QStringLiteral("Confirm Deletion"));
        QVERIFY(question);
        click(question->confirmButton());
        // Had the reload dropped the client filter, "—" and "Alpha walk" would be listed as well.
        QVERIFY(waitForNotes({"beta shopping"}));
        // The list has already been reloaded, so no request for a rebuild may be left standing.
        QVERIFY(!needsRebuild);
    }
};

// The class uses Q_OBJECT inside a source file, so the generated moc file has to be included after
// it.
TEQ_TEST_MAIN(TestTimeEntryTableScreen)
#include "test_time_entry_table_screen.moc"
