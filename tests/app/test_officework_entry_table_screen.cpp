// "Office Work Entries" driven as a person uses it, against the test server.

#include "screen_fixture.h"
#include "myWidgets/chip.h"
#include "myWidgets/confirm_dialog.h"
#include "myWidgets/date_range_picker.h"
#include "myWidgets/filter_chip_row.h"
#include "myWidgets/filter_by_client_dialogue.h"
#include "myWidgets/officework_entry_details_popup.h"
#include "myWidgets/officework_entry_form.h"
#include "myWidgets/officework_type_filter_dialog.h"
#include "myWidgets/row_table_model.h"
#include "myWidgets/row_table_view.h"
#include "myWidgets/text_field.h"
#include "pages/officework_entry_table_screen.h"
#include "utils/clock.h"
#include "utils/debug_log.h"
#include "utils/officework_entry_manager.h"
#include "test_main.h"

#include <QDateEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QWidgetAction>

using namespace teq;
using namespace teq::test;

// Each test opens a new screen over the same stored entries and reads lists, chips and dialogs
// back through the widgets' object names. Sign-in and entries are shared, so a test that changes
// them has to put them back.
class OfficeworkEntryTableScreenTest : public QObject {
    Q_OBJECT

private:
    TestUser m_user;
    QString m_clientName;
    QString m_typeName;
    QString m_otherTypeName;
    qint64 m_type = 0;
    // The start time marks the entry that the popup test adds. No fixture entry starts then, so
    // cleanup() can delete by it without touching the others.
    const QString m_changedStart = QStringLiteral("2025-03-03T10:00:00");
    // The screen opened last. The helpers below use it without a null check, so a test calls
    // openScreen() before anything else that reads the screen.
    OfficeworkEntryTableScreen* m_screen = nullptr;

    OfficeworkEntryTableScreen* openScreen()
    {
        m_screen = showScreen(new OfficeworkEntryTableScreen);
        testApp().window().resize(900, 700);
        return m_screen;
    }

    // Page 0 of the stack is the spinner; the list or its empty text is on another page.
    bool showsSpinner() const
    {
        return m_screen->findChild<QStackedWidget*>(QStringLiteral("bodyPages"))->currentIndex() == 0;
    }

    RowTableView* table() const { return m_screen->findChild<RowTableView*>(QStringLiteral("officeworkEntryTable")); }

    // The notes of the listed rows, top to bottom; empty when the empty text shows.
    QStringList shownNotes() const
    {
        // isVisibleTo() asks whether the label is hidden within the screen, whether or not the
        // window itself is on display.
        if (m_screen->findChild<QLabel*>(QStringLiteral("noOfficeworkEntriesLabel"))->isVisibleTo(m_screen)) return {};
        QStringList notes;
        // Column 3 is the note, as the header test below confirms. An entry without one reads "—".
        for (int row = 0; row < table()->rowModel()->rowCount(); ++row) notes << table()->cellText(row, 3);
        return notes;
    }

    // Waits for exactly these notes in this order. The spinner must be gone too, since rows of the
    // previous fetch could match while the next is still running. On failure both lists are
    // logged.
    bool waitForNotes(const QStringList& notes)
    {
        const bool shown = waitUntil([&] { return !showsSpinner() && shownNotes() == notes; });
        if (!shown) qWarning() << "shown:" << shownNotes() << "expected:" << notes;
        return shown;
    }

    // The menu's actions carry their value as object name, so an item can be triggered without
    // opening the menu.
    void chooseMenuItem(const QString& value)
    {
        auto* action = m_screen->findChild<QWidgetAction*>(value);
        // A failed check returns from this helper only and does not by itself stop the calling
        // test.
        QVERIFY2(action, qPrintable(value));
        action->trigger();
    }

    // A missing chip and a hidden one both give an empty text, which the tests take to mean that
    // the filter is not set.
    QString chipText(const QString& name) const
    {
        auto* chip = m_screen->findChild<Chip*>(name);
        return chip && chip->isVisibleTo(m_screen) ? chip->text() : QString();
    }

    bool waitForChip(const QString& name, const QString& text)
    {
        const bool shown = waitUntil([&] { return chipText(name) == text; });
        if (!shown) qWarning() << name << "shows" << chipText(name) << "expected" << text;
        return shown;
    }

    void clearChip(const QString& name) { clickChild<QToolButton>(m_screen->findChild<Chip*>(name), "clearButton"); }

    void chooseDateRange(const QDate& start, const QDate& end)
    {
        chooseMenuItem(QStringLiteral("date_range"));
        // The action returns while its dialog is still open, so the dialog is looked for
        // afterwards.
        auto* picker = waitForDialog<DateRangePickerDialog>();
        QVERIFY(picker);
        picker->startEdit()->setDate(start);
        picker->endEdit()->setDate(end);
        clickChild(picker, QStringLiteral("saveButton"));
    }

    void chooseClient(const QString& name)
    {
        chooseMenuItem(QStringLiteral("client_filter"));
        auto* dialog = waitForDialog<FilterByClientDialogue>();
        QVERIFY(dialog);
        // The client list is filled only after loading, and searching it earlier would find
        // nothing.
        QVERIFY(waitUntil([&] { return !dialog->isLoading(); }));
        auto* list = dialog->findChild<QListWidget*>(QStringLiteral("clientList"));
        const auto items = list->findItems(name, Qt::MatchExactly);
        QVERIFY(!items.isEmpty());
        // Items are not widgets, so the click goes to the list's viewport, at the item's place in
        // viewport coordinates.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(items.first()).center());
    }

    void chooseType(const QString& name)
    {
        chooseMenuItem(QStringLiteral("officework_type_filter"));
        auto* dialog = waitForDialog<OfficeworkTypeFilterDialog>();
        QVERIFY(dialog);
        QListWidget* list = nullptr;
        // The list is looked up anew on each try, because it may not exist, be visible or hold the
        // types until they have loaded.
        QVERIFY(waitUntil([&] {
            list = dialog->findChild<QListWidget*>();
            return list && list->isVisible() && !list->findItems(name, Qt::MatchExactly).isEmpty();
        }));
        const auto items = list->findItems(name, Qt::MatchExactly);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(items.first()).center());
    }

    void openSearch() { click(m_screen->findChild<QToolButton*>(QStringLiteral("searchToggleButton"))); }

    QLineEdit* searchField() const { return m_screen->findChild<QLineEdit*>(QStringLiteral("searchField")); }

private slots:
    void initTestCase()
    {
        // With the clock pinned to 3/20/2025, an entry added through the form has a known date and
        // sorts above the fixture's, the newest of which is from 3/12.
        Clock::pin(QDateTime(QDate(2025, 3, 20), QTime(12, 0)));
        m_user = createUser(2, QStringLiteral("officer"));
        // Makes the names unique to this run, so an exact search for a client or type does not hit
        // rows left by others.
        const QString suffix = uniqueSuffix();
        m_clientName = QStringLiteral("Cora Office ") + suffix;
        const qint64 client = makeClient(m_clientName);
        assignClient(m_user.id, client);
        m_typeName = QStringLiteral("Reports ") + suffix;
        m_otherTypeName = QStringLiteral("Phone ") + suffix;
        const qint64 type = m_type = makeOfficeworkType(m_typeName);
        const qint64 otherType = makeOfficeworkType(m_otherTypeName);
        // Newest first: c (no stop), b (90 minutes, no note), a (in the first week of March).
        addOfficework(m_user.id, type, client, "2025-03-02T09:00:00", "2025-03-02T10:20:59", "Monthly REPORT");
        // No client and no note. 8:00 to 9:30 is the 1.50 hours checked below.
        addOfficework(m_user.id, otherType, nullptr, "2025-03-04T08:00:00", "2025-03-04T09:30:00", nullptr);
        // Without a stop it has no hours to show, and a date range never lists it.
        addOfficework(m_user.id, type, nullptr, "2025-03-12T13:00:00", nullptr, "weekly calls");
        // Stops one second after 3/8 0:00, just too late for a range that ends on 3/7. It is
        // inserted last but listed second, which shows that the list goes by start time.
        addOfficework(m_user.id, otherType, client, "2025-03-06T09:00:00", "2025-03-08T00:00:01", "late stop");
        signIn(m_user);
    }

    void cleanupTestCase() { Clock::unpin(); }

    // Runs after each test, also after a failed one, which may have left dialogs open or its entry
    // stored.
    void cleanup()
    {
        // A dialog left open could be taken by the next test's waitForDialog() for its own.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) dialog->reject();
        // Gives the event loop time to finish closing the dialogs before the next test begins.
        QTest::qWait(50);
        // The entry a test changes through its popup goes, so that the next test lists the fixture's.
        serviceRequest("DELETE", QStringLiteral("/rest/v1/officework_entries?employee_id=eq.") + m_user.id
                                     + QStringLiteral("&start_ts=eq.") + m_changedStart);
    }

    void listsOwnEntriesNewestFirst()
    {
        openScreen();
        QVERIFY(waitForNotes({"weekly calls", "late stop", "—", "Monthly REPORT"}));
        // The order matters beyond the titles: the cellText() calls address the columns by these
        // positions.
        const QStringList headers{"Officework Type", "Date", "Hours Worked", "Note"};
        for (int column = 0; column < headers.size(); ++column)
            QCOMPARE(table()->rowModel()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(),
                     headers[column]);
        QCOMPARE(table()->cellText(0, 0), m_typeName);
        QCOMPARE(table()->cellText(0, 1), QStringLiteral("3/12/2025"));
        QCOMPARE(table()->cellText(0, 2), kNoValue);  // no stop
        QCOMPARE(table()->cellText(2, 2), QStringLiteral("1.50"));  // 90 minutes
        // Seconds are dropped before dividing: 80 whole minutes / 60 = 1.33. Counting the 59
        // seconds would give 1.35.
        QCOMPARE(table()->cellText(3, 2), QStringLiteral("1.33"));  // 1 h 20 min 59 s
        QVERIFY(chipText("dateFilterChip").isEmpty());
    }

    void searchFindsNotesInAnyCase()
    {
        openScreen();
        QVERIFY(waitForNotes({"weekly calls", "late stop", "—", "Monthly REPORT"}));
        openSearch();
        QVERIFY(searchField()->hasFocus());
        // Typed in small letters, while the stored note has REPORT in capitals.
        QTest::keyClicks(searchField(), "report");
        QVERIFY(waitForNotes({"Monthly REPORT"}));
        // The keys are added to what is there, so the search text is now "reportzzz" and matches
        // nothing.
        QTest::keyClicks(searchField(), "zzz");
        QVERIFY(waitForNotes({}));
        QVERIFY(m_screen->findChild<QLabel*>("noOfficeworkEntriesLabel")->isVisible());
        QCOMPARE(m_screen->findChild<QLabel*>("noOfficeworkEntriesLabel")->text(),
                 QStringLiteral("No office work entries found."));
        // Enter with text only drops the focus; the cancel icon empties and leaves.
        QTest::keyClick(searchField(), Qt::Key_Return);
        QVERIFY(!searchField()->hasFocus());
        // One button both opens and cancels the search; its tooltip tells which of the two the
        // next click will do.
        auto* toggle = m_screen->findChild<QToolButton*>("searchToggleButton");
        QCOMPARE(toggle->toolTip(), QStringLiteral("Cancel Search"));
        click(toggle);
        QVERIFY(waitForNotes({"weekly calls", "late stop", "—", "Monthly REPORT"}));
        QCOMPARE(toggle->toolTip(), QStringLiteral("Search Note Contents (Ctrl+F)"));
        QVERIFY(searchField()->text().isEmpty());
    }

    void eachFilterShowsItsChipAndClearingOneKeepsTheOthers()
    {
        openScreen();
        QVERIFY(waitForNotes({"weekly calls", "late stop", "—", "Monthly REPORT"}));

        // Starts on or after 3/1 0:00 and stops on or before 3/8 0:00: not the late stop, not the open entry.
        STEP(chooseDateRange(QDate(2025, 3, 1), QDate(2025, 3, 7)));
        // Both remaining entries lie wholly in the range: 3/2 and 3/4.
        QVERIFY(waitForNotes({"—", "Monthly REPORT"}));
        QVERIFY(waitForChip("dateFilterChip", QStringLiteral("Date Range: 3/1/2025 to 3/7/2025")));

        STEP(chooseType(m_typeName));
        // "—" goes because it has the other type. "weekly calls" has the right type but is still
        // kept out by the range.
        QVERIFY(waitForNotes({"Monthly REPORT"}));
        QVERIFY(waitForChip("typeFilterChip", QStringLiteral("Officework Type: ") + m_typeName));

        STEP(chooseClient(m_clientName));
        QVERIFY(waitForNotes({"Monthly REPORT"}));
        // The client does not change the list, since "Monthly REPORT" has that client, so the chip
        // is what proves that the filter was taken.
        QVERIFY(waitForChip("clientFilterChip", QStringLiteral("Relevant Client: ") + m_clientName));

        // Without the client: type and range still apply.
        clearDebugLogLines();
        STEP(clearChip("clientFilterChip"));
        // Clearing the client leaves the list the same as well. This log line is the evidence that
        // a fetch with just type and range was made.
        const QString typeAndRange = QStringLiteral("Fetched 1 officework entries for type %1 in date range "
                                                    "2025-03-01 00:00:00.000 to 2025-03-07 00:00:00.000.")
                                         .arg(m_type);
        QVERIFY(waitUntil([&] { return debugLogLines().contains(typeAndRange); }));
        QVERIFY(waitForNotes({"Monthly REPORT"}));
        QVERIFY(chipText("clientFilterChip").isEmpty());
        QVERIFY(!chipText("typeFilterChip").isEmpty());

        STEP(clearChip("dateFilterChip"));
        // Without the range the open entry "weekly calls" returns, while the type still holds back
        // the other two.
        QVERIFY(waitForNotes({"weekly calls", "Monthly REPORT"}));
        STEP(clearChip("typeFilterChip"));
        QVERIFY(waitForNotes({"weekly calls", "late stop", "—", "Monthly REPORT"}));
        // With the last filter gone the whole row of chips disappears, not just the chip.
        QVERIFY(!m_screen->findChild<FilterChipRow*>()->isVisible());
    }

    void clientFilterNeverListsEntriesWithoutAClient()
    {
        openScreen();
        STEP(chooseClient(m_clientName));
        // "weekly calls" and "—" were stored without a client and must not appear.
        QVERIFY(waitForNotes({"late stop", "Monthly REPORT"}));
    }

    void clearFiltersClosesTheSearchAndListsEverything()
    {
        openScreen();
        STEP(chooseType(m_otherTypeName));
        QVERIFY(waitForNotes({"late stop", "—"}));
        openSearch();
        QTest::keyClicks(searchField(), "late");
        // The search works within the filtered list: the type leaves two entries and the text one
        // of them.
        QVERIFY(waitForNotes({"late stop"}));
        chooseMenuItem(QStringLiteral("clear_filters"));
        QVERIFY(waitForNotes({"weekly calls", "late stop", "—", "Monthly REPORT"}));
        QVERIFY(!searchField()->isVisible());
        // Nothing is searched, so the field holds nothing either: opened again it lists everything.
        QCOMPARE(searchField()->text(), QString());
        // Opening the search again would bring back a leftover text and narrow the list, so this
        // checks the field and the list together.
        openSearch();
        QVERIFY(searchField()->isVisible());
        QVERIFY(waitForNotes({"weekly calls", "late stop", "—", "Monthly REPORT"}));
    }

    // After an edit or a delete in the popup the list still shows what the chips say.
    void popupWritesKeepTheChipFilters_data()
    {
        QTest::addColumn<bool>("deleteIt");
        QTest::addColumn<QStringList>("notes");
        // The edited entry keeps its place: it starts on 3/3, between those of 3/4 and 3/2.
        QTest::newRow("edit") << false << QStringList{"—", "edited in popup", "Monthly REPORT"};
        QTest::newRow("delete") << true << QStringList{"—", "Monthly REPORT"};
    }

    void popupWritesKeepTheChipFilters()
    {
        QFETCH(bool, deleteIt);
        QFETCH(QStringList, notes);
        // Stored before the screen opens, so the first fetch already includes it. It lies inside
        // the range chosen next.
        addOfficework(m_user.id, m_type, nullptr, m_changedStart, "2025-03-03T11:00:00", "to change");
        openScreen();
        STEP(chooseDateRange(QDate(2025, 3, 1), QDate(2025, 3, 7)));
        QVERIFY(waitForNotes({"—", "to change", "Monthly REPORT"}));

        // Row 1 is "to change", as the list just checked shows.
        const QRect secondRow = table()->visualRect(table()->model()->index(1, 0));
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, secondRow.center());
        // Closing may delete the popup, and a QPointer then turns null, so the later checks do not
        // touch a dead object.
        QPointer<OfficeworkEntryDetailsPopup> popup = waitForDialog<OfficeworkEntryDetailsPopup>();
        QVERIFY(popup);
        if (deleteIt) {
            clickChild(popup, QStringLiteral("deleteButton"));
            auto* question = waitForDialog<ConfirmDialog>(QStringLiteral("Confirm Deletion"));
            QVERIFY(question);
            click(question->confirmButton());
        } else {
            clickChild(popup, QStringLiteral("editButton"));
            QPointer<OfficeworkEntryForm> form = waitForDialog<OfficeworkEntryForm>();
            QVERIFY(form);
            QVERIFY(waitUntil([&] { return !form->isLoading(); }));
            auto* note = form->findChild<TextField*>(QStringLiteral("noteField"))->plainTextEdit();
            // Typing replaces the old note only because all of it is selected first.
            note->selectAll();
            QTest::keyClicks(note, "edited in popup");
            clickChild(form, QStringLiteral("saveButton"));
            QVERIFY(waitUntil([&] { return form.isNull() || !form->isVisible(); }));
            // The store now holds the unfiltered list; the popup shows the stored values.
            QVERIFY(waitUntil([&] { return shownNotes().size() > 3; }));
            clickChild(popup, QStringLiteral("closeButton"));
        }
        QVERIFY(waitUntil([&] { return popup.isNull() || !popup->isVisible(); }));
        // The delete path closes the popup by itself, the edit path through its close button; both
        // must end in the filtered list.
        QVERIFY(waitForNotes(notes));
        QVERIFY(waitForChip("dateFilterChip", QStringLiteral("Date Range: 3/1/2025 to 3/7/2025")));
    }

    // Last: these change the rows the tests above list.
    void addedEntryIsListedAndDeletedThroughItsPopup()
    {
        openScreen();
        QVERIFY(waitForNotes({"weekly calls", "late stop", "—", "Monthly REPORT"}));
        click(m_screen->findChild<QPushButton*>(QStringLiteral("addEntryButton")));
        QPointer<OfficeworkEntryForm> form = waitForDialog<OfficeworkEntryForm>();
        QVERIFY(form);
        QVERIFY(waitUntil([&] { return !form->isLoading(); }));
        STEP(chooseInCombo(form->findChild<QComboBox*>(QStringLiteral("officeworkTypeBox")), m_otherTypeName));
        QTest::keyClicks(form->findChild<TextField*>(QStringLiteral("noteField"))->plainTextEdit(), "added today");
        clickChild(form, QStringLiteral("saveButton"));
        // The form takes its date from the pinned clock, 3/20, so the new entry comes first.
        QVERIFY(waitForNotes({"added today", "weekly calls", "late stop", "—", "Monthly REPORT"}));
        QCOMPARE(table()->cellText(0, 0), m_otherTypeName);
        QCOMPARE(table()->cellText(0, 1), QStringLiteral("3/20/2025"));

        const QRect firstRow = table()->visualRect(table()->model()->index(0, 0));
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, firstRow.center());
        QPointer<OfficeworkEntryDetailsPopup> popup = waitForDialog<OfficeworkEntryDetailsPopup>();
        QVERIFY(popup);
        clickChild(popup, QStringLiteral("deleteButton"));
        QPointer<ConfirmDialog> question = waitForDialog<ConfirmDialog>(QStringLiteral("Confirm Deletion"));
        QVERIFY(question);
        click(question->cancelButton());
        // Waits until the first question is deleted, so that the next search for this title finds
        // the new one.
        QVERIFY(waitUntil([&] { return question.isNull(); }));
        QVERIFY(popup->isVisible());
        // Cancelling the question leaves both the popup and the entry as they were.
        QCOMPARE(shownNotes().first(), QStringLiteral("added today"));

        clickChild(popup, QStringLiteral("deleteButton"));
        question = waitForDialog<ConfirmDialog>(QStringLiteral("Confirm Deletion"));
        QVERIFY(question);
        click(question->confirmButton());
        QVERIFY(waitUntil([&] { return popup.isNull() || !popup->isVisible(); }));
        // Deleting the added entry also brings back the list the other tests start from.
        QVERIFY(waitForNotes({"weekly calls", "late stop", "—", "Monthly REPORT"}));
    }

    // Office work is recorded from level 2: the backend refuses a level-1 user's entry.
    void refusedAddIsReported()
    {
        // This user has no entries, so the list is empty both before and after the refused add.
        signIn(createUser(1, QStringLiteral("nooffice")));
        openScreen();
        QVERIFY(waitForNotes({}));
        click(m_screen->findChild<QPushButton*>(QStringLiteral("addEntryButton")));
        QPointer<OfficeworkEntryForm> form = waitForDialog<OfficeworkEntryForm>();
        QVERIFY(form);
        QVERIFY(waitUntil([&] { return !form->isLoading(); }));
        STEP(chooseInCombo(form->findChild<QComboBox*>(QStringLiteral("officeworkTypeBox")), m_typeName));
        clickChild(form, QStringLiteral("saveButton"));
        // The refusal comes from the server, so the notice appears only after the answer has
        // arrived.
        QVERIFY(waitUntil([] { return noticeText(QStringLiteral("errorNotice")).startsWith("Error adding entry: "); }));
        QVERIFY(noticeText(QStringLiteral("errorNotice")).contains("row-level security"));
        QVERIFY(waitForNotes({}));
        // The form opens again holding what was chosen; Cancel leaves nothing stored.
        QVERIFY(waitUntil([&] { return form && form->isVisible(); }));
        QCOMPARE(form->findChild<QComboBox*>(QStringLiteral("officeworkTypeBox"))->currentText(), m_typeName);
        clickChild(form, QStringLiteral("cancelButton"));
        QVERIFY(waitUntil([] { return !openDialogOf<OfficeworkEntryForm>(); }));
        // initTestCase() signs in just once, so the usual user has to be put back here.
        signIn(m_user);
    }
};

TEQ_TEST_MAIN(OfficeworkEntryTableScreenTest)
#include "test_officework_entry_table_screen.moc"
