// "Changed after entry" against the real server: which changes of which entries a range shows,
// the range picker, a deleted entry's popup, and the dashboard's way in.

#include "screen_fixture.h"
#include "myWidgets/date_range_picker.h"
#include "myWidgets/drive_time_entry_details_popup.h"
#include "myWidgets/entry_history_section.h"
#include "myWidgets/officework_entry_details_popup.h"
#include "myWidgets/row_table_model.h"
#include "myWidgets/row_table_view.h"
#include "pages/changed_after_entry_screen.h"
#include "pages/dashboard_page.h"
#include "utils/clock.h"
#include "utils/formats.h"
#include "test_main.h"

#include <QDateEdit>
#include <QLabel>
#include <QScrollBar>
#include <QStackedWidget>

using namespace teq;
using namespace teq::test;

namespace {

// This header asks the server to answer an insert with the stored row; addAs needs it to learn the
// new id.
const QList<QPair<QByteArray, QByteArray>> kRepresentation = {{"Prefer", "return=representation"}};

// Adds the entry with the author's own token, so that the server can tell who entered it. It
// returns a value, which rules out QVERIFY, so a refused insert ends the whole run through qFatal.
QString addAs(const QString& table, const Row& entry, const TestUser& author)
{
    const auto added = request("POST", QStringLiteral("/rest/v1/") + table, QByteArray::fromStdString(entry.dump()),
                               author.accessToken, kRepresentation);
    if (added.status != 201) qFatal("adding failed: %d %s", added.status, added.body.constData());
    return fromStd(added.json().at(0).at("id").get<std::string>());
}

// Null changes send an empty body, as the DELETE call does. No representation is asked for here,
// so success is a 204 without content. A failed check returns from this function only, and the
// calls to it are wrapped in STEP.
void writeAs(const QByteArray& method, const QString& table, const QString& id, const Row& changes,
             const TestUser& author)
{
    const QByteArray body = changes.is_null() ? QByteArray() : QByteArray::fromStdString(changes.dump());
    const auto written =
        request(method, QStringLiteral("/rest/v1/") + table + QStringLiteral("?id=eq.") + id, body, author.accessToken);
    QVERIFY2(written.status == 204, written.body.constData());
}

}  // namespace

// The tests share one employee and one supervisor, and they enter that employee's work on dates
// kept apart: June 2021 in the first test, May 3 in the second. New entries for the same employee
// on those days would change the exact lines and counts expected here. m_screen points to the
// screen of the running test, and the helpers read it, so it has to be set before they are called.
class ChangedAfterEntryScreenTest : public QObject {
    Q_OBJECT

private:
    QString m_suffix;
    TestUser m_employee;
    TestUser m_supervisor;
    QString m_employeeName;
    QString m_supervisorName;
    ChangedAfterEntryScreen* m_screen = nullptr;

    // The lines of the employee's entries, cells joined with " | ".
    QStringList linesShown() const
    {
        RowTableView* table = m_screen->table();
        QStringList lines;
        // A hidden table counts as no lines, so rows left in the model behind a spinner or a
        // message are not taken for shown ones.
        if (!table->isVisibleTo(m_screen)) return lines;
        for (int row = 0; row < table->rowModel()->rowCount(); ++row) {
            // The server may hold entries of other users in the same range. The employee's name
            // ends in this run's suffix, so the comparison is confined to the lines of this run.
            if (table->cellText(row, 2) != m_employeeName) continue;
            QStringList cells;
            for (int column = 0; column < table->rowModel()->columnCount(); ++column)
                cells << table->cellText(row, column);
            // The time of the change is now, whatever the pinned clock says.
            const QDateTime now = QDateTime::currentDateTime();
            // The minute can turn between the change and this check, so the previous minute is
            // accepted as well. Any other time stays in the cell as it is and makes the comparison
            // fail.
            if (cells[3] == formatYMdJm(now) || cells[3] == formatYMdJm(now.addSecs(-60)))
                cells[3] = QStringLiteral("now");
            lines << cells.join(QStringLiteral(" | "));
        }
        return lines;
    }

    bool waitForLines(const QStringList& expected)
    {
        // The lines must match in number and in order, so this checks the sorting too. Waiting for
        // the loading to end keeps a list from before the reload from passing.
        const bool shown = waitUntil([&] { return !m_screen->isLoading() && linesShown() == expected; });
        if (!shown) qWarning() << "shown:" << linesShown() << "expected:" << expected;
        return shown;
    }

    // Gives the row in the whole table, not among the employee's lines, since the caller needs it
    // for a model index. The first match wins, and -1 means there is none.
    int lineOf(const QString& start) const
    {
        RowTableView* table = m_screen->table();
        for (int row = 0; row < table->rowModel()->rowCount(); ++row)
            if (table->cellText(row, 2) == m_employeeName && table->cellText(row, 0) == start) return row;
        return -1;
    }

    void pickRange(const QDate& start, const QDate& end)
    {
        // The range is changed through the button and the dialog, as a user would do it, so the
        // reload after saving is part of what is tested. Callers still have to wait for the new
        // lines.
        click(m_screen->findChild<QPushButton*>(QStringLiteral("rangeButton")));
        auto* picker = waitForDialog<DateRangePickerDialog>();
        QVERIFY(picker);
        picker->startEdit()->setDate(start);
        picker->endEdit()->setDate(end);
        clickChild(picker, QStringLiteral("saveButton"));
    }

private slots:
    void initTestCase()
    {
        // The default range runs from Monday 14 June 2021 to today, Sunday 20 June.
        Clock::pin(QDateTime(QDate(2021, 6, 20), QTime(10, 0)));
        m_suffix = uniqueSuffix();
        // The levels matter: the employee has level 2, and the supervisor has level 3, the lowest
        // that is offered the report on the dashboard.
        m_employee = createUser(2, QStringLiteral("reporter_") + m_suffix);
        m_supervisor = createUser(3, QStringLiteral("reviewer_") + m_suffix);
        m_employeeName = QStringLiteral("Rita Report ") + m_suffix;
        m_supervisorName = QStringLiteral("Rex Review ") + m_suffix;
        // The list shows profile names, so both users get names that carry the suffix; linesShown
        // finds its rows by them.
        nameProfile(m_employee.id, toStd(m_employeeName), toStd(QStringLiteral("reporter_") + m_suffix));
        nameProfile(m_supervisor.id, toStd(m_supervisorName), toStd(QStringLiteral("reviewer_") + m_suffix));
    }

    void cleanupTestCase() { Clock::unpin(); }

    void cleanup()
    {
        // A check that fails midway can leave a popup or the range picker open, which would get in
        // the way of the next test. The short wait afterwards lets the event loop finish closing
        // them.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) dialog->reject();
        QTest::qWait(50);
    }

    // Changed and deleted entries of the range show, newest change first; entries never changed,
    // saved unchanged or of other days do not.
    void showsTheEntriesOfTheRangeChangedAfterEntry()
    {
        const qint64 client = makeClient(QStringLiteral("Report Client ") + m_suffix);
        const qint64 service = makeService(QStringLiteral("R") + m_suffix, QStringLiteral("Report Service"));
        assignClient(m_employee.id, client);
        const qint64 type = makeOfficeworkType(QStringLiteral("Report Type ") + m_suffix);
        const std::string employee = toStd(m_employee.id);
        // The null end and note matter: the later edit of the note is then shown as a change from
        // a dash.
        const auto session = [&](const char* start) {
            return Row{{"employee_id", employee}, {"client", client},  {"service", service},
                       {"start_ts", start},       {"end_ts", nullptr}, {"note", nullptr}};
        };
        const auto office = [&](const char* start) {
            return Row{{"employee_id", employee}, {"officework_type", type}, {"start_ts", start}, {"note", "Filing"}};
        };
        const auto drive = [&](const char* date) {
            return Row{{"employee_id", employee}, {"date", date}, {"time", 1.5}, {"note", nullptr}};
        };
        const QString edited = addAs("time_entries", session("2021-06-15T09:00:00"), m_employee);
        // Never changed after this, so it must not appear. It is also the only entry of June 16,
        // which the test uses further down for a range without lines of this employee.
        addAs("time_entries", session("2021-06-16T09:00:00"), m_employee);
        const QString corrected = addAs("officework_entries", office("2021-06-17T13:00:00"), m_employee);
        const QString earlier = addAs("officework_entries", office("2021-06-10T13:00:00"), m_employee);
        const QString deleted = addAs("drive_time_entries", drive("2021-06-18"), m_employee);
        const QString resaved = addAs("drive_time_entries", drive("2021-06-19"), m_employee);
        // The order of these writes fixes the order of the lines, newest change first: the
        // deletion, the office work, the session. The entry of June 10 is changed first, so it
        // comes last once the range takes it in.
        STEP(writeAs("PATCH", "officework_entries", earlier, {{"note", "Filing, late"}}, m_employee));
        STEP(writeAs("PATCH", "time_entries", edited, {{"note", "Picked up at school"}}, m_employee));
        STEP(writeAs("PATCH", "officework_entries", corrected, {{"stop_ts", "2021-06-17T14:30:00"}}, m_supervisor));
        // Writes the value the entry already has, 1.5, so the request succeeds but must leave no
        // line in the list.
        STEP(writeAs("PATCH", "drive_time_entries", resaved, {{"time", 1.5}}, m_employee));
        STEP(writeAs("DELETE", "drive_time_entries", deleted, nullptr, m_employee));

        signIn(m_supervisor);
        m_screen = showScreen(new ChangedAfterEntryScreen);
        testApp().window().resize(1100, 700);
        QCOMPARE(shownText(m_screen->findChild<QPushButton*>(QStringLiteral("rangeButton"))->text()),
                 QStringLiteral("Range: 6/14/2021 - 6/20/2021"));
        // The time is written with a narrow no-break space before PM; an ordinary space would not
        // match.
        const QString pm = QStringLiteral("\u202FPM");
        const QString driveLine =
            "Drive Time | 6/18/2021 | " + m_employeeName + " | now | " + m_employeeName + " | Deleted";
        // The change was made by the supervisor, so the two names in this line differ: the third
        // cell holds whose entry it is, the fifth who changed it.
        const QString officeLine = "Office Work | 6/17/2021 | " + m_employeeName + " | now | " + m_supervisorName
                                   + " | Stop: — → 6/17/2021 2:30" + pm;
        const QString sessionLine = "Session | 6/15/2021 | " + m_employeeName + " | now | " + m_employeeName
                                    + " | Note: — → Picked up at school";
        QVERIFY(waitForLines({driveLine, officeLine, sessionLine}));

        // An entry whose account is gone, changed by a supervisor and then by no signed-in user.
        const QString orphan = fromStd(insertRows("officework_entries", Row{{"employee_id", nullptr},
                                                                            {"officework_type", type},
                                                                            {"start_ts", "2021-06-14T13:00:00"},
                                                                            {"note", "Kept"}})
                                           .at(0)
                                           .at("id")
                                           .get<std::string>());
        // The new note carries the suffix because this entry has no employee name to find it by.
        // Both changes have the suffix in their text, and orphanLines looks for it there.
        STEP(writeAs("PATCH", "officework_entries", orphan, {{"note", toStd("Kept for " + m_suffix)}}, m_supervisor));
        // Sent without a signed-in user, so there is no author to record and the list has to show
        // Unknown.
        const auto byNoUser =
            serviceRequest("PATCH", "/rest/v1/officework_entries?id=eq." + orphan,
                           QByteArray::fromStdString(Row{{"note", toStd("Closed " + m_suffix)}}.dump()));
        QVERIFY2(byNoUser.status == 204, byNoUser.body.constData());
        click(m_screen->findChild<QPushButton*>(QStringLiteral("rangeButton")));
        auto* sameRange = waitForDialog<DateRangePickerDialog>();
        QVERIFY(sameRange);
        // Saving the picker with its dates untouched makes the screen read the list again, which
        // brings in the changes made since it was opened.
        clickChild(sameRange, QStringLiteral("saveButton"));
        const auto orphanLines = [&] {
            QStringList lines;
            for (int line = 0; line < m_screen->table()->rowModel()->rowCount(); ++line) {
                if (!m_screen->table()->cellText(line, 5).contains(m_suffix)) continue;
                lines << m_screen->table()->cellText(line, 2) + " | " + m_screen->table()->cellText(line, 4) + " | "
                             + m_screen->table()->cellText(line, 5);
            }
            return lines;
        };
        // Each change has a line of its own, so an entry changed twice shows twice, newest first.
        // A dash stands for the missing employee.
        const QStringList expectedOrphan = {"— | Unknown | Note: Kept for " + m_suffix + " → Closed " + m_suffix,
                                            "— | " + m_supervisorName + " | Note: Kept → Kept for " + m_suffix};
        QVERIFY2(waitUntil([&] { return !m_screen->isLoading() && orphanLines() == expectedOrphan; }),
                 qPrintable(orphanLines().join(" / ")));

        // A wider range takes in the office work of 10 June.
        STEP(pickRange(QDate(2021, 6, 1), QDate(2021, 6, 20)));
        const QString earlierLine = "Office Work | 6/10/2021 | " + m_employeeName + " | now | " + m_employeeName
                                    + " | Note: Filing → Filing, late";
        // The line of June 10 is last although the picker now starts before it, because the list
        // is sorted by the time of the change and not by the day of the entry.
        QVERIFY(waitForLines({driveLine, officeLine, sessionLine, earlierLine}));
        saveScreenshot(QStringLiteral("changed_after_entry"));
        STEP(pickRange(QDate(2021, 6, 16), QDate(2021, 6, 16)));
        QVERIFY(waitUntil([&] { return !m_screen->isLoading() && linesShown().isEmpty(); }));
        // Without a line at all the screen says so instead of an empty table.
        auto* message = m_screen->findChild<QLabel*>(QStringLiteral("changedEntriesMessage"));
        // Entries of other users may fall on this day, so the table need not be empty even when
        // the employee has no line. The message is therefore held against the count of all rows.
        QCOMPARE(message->isVisibleTo(m_screen), m_screen->table()->rowModel()->rowCount() == 0);
        if (message->isVisibleTo(m_screen))
            QCOMPARE(message->text(), QStringLiteral("No entry of the selected date range was changed after entry"));

        // The deleted drive time opens on its last version, its history ending with the deletion.
        STEP(pickRange(QDate(2021, 6, 14), QDate(2021, 6, 20)));
        QVERIFY(waitForLines({driveLine, officeLine, sessionLine}));
        RowTableView* table = m_screen->table();
        const int row = lineOf(QStringLiteral("Drive Time"));
        // Item views take mouse events on their viewport, and visualRect answers in its
        // coordinates, so the click goes there and not to the table itself.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                          table->visualRect(table->model()->index(row, 0)).center());
        auto* popup = waitForDialog<DriveTimeEntryDetailsPopup>();
        QVERIFY(popup);
        // The entry itself is gone by now, so the date can only come from what was kept of it.
        QCOMPARE(popup->findChild<QLabel*>(QStringLiteral("dateLabel"))->text(), QStringLiteral("Date: 6/18/2021"));
        auto* history = popup->findChild<EntryHistorySection*>();
        // The history loads after the popup opens, so its lines can be read only once it reports
        // that it is loaded.
        QVERIFY(waitUntil([&] { return history->isLoaded() && history->isVisibleTo(popup); }));
        QStringList lines;
        for (QLabel* line : history->findChildren<QLabel*>(QStringLiteral("historyLine"))) lines << line->text();
        QCOMPARE(lines, (QStringList{QStringLiteral("Deleted"), QStringLiteral("Entered")}));
        saveScreenshot(QStringLiteral("changed_after_entry_deleted_drive_time"), popup);
    }

    // Back from an entry's popup the list reloads where it was, without a spinner in between.
    void anEntrysPopupClosesOntoTheSamePlace()
    {
        const qint64 type = makeOfficeworkType(QStringLiteral("Place Type ") + m_suffix);
        const QString id = addAs("officework_entries",
                                 Row{{"employee_id", toStd(m_employee.id)},
                                     {"officework_type", type},
                                     {"start_ts", "2021-05-03T08:00:00"},
                                     {"note", "draft 0"}},
                                 m_employee);
        const int edits = 40;
        // Each note differs from the one before, draft 0 to draft 1 and so on, so each write
        // leaves one line: 40 changes of a single entry make 40 lines, enough to scroll in a
        // window 500 high.
        for (int edit = 1; edit <= edits; ++edit)
            STEP(writeAs("PATCH", "officework_entries", id, {{"note", toStd(QStringLiteral("draft %1").arg(edit))}},
                         m_employee));
        signIn(m_supervisor);
        m_screen = showScreen(new ChangedAfterEntryScreen);
        testApp().window().resize(1100, 500);
        STEP(pickRange(QDate(2021, 5, 3), QDate(2021, 5, 3)));
        QVERIFY(waitUntil([&] { return !m_screen->isLoading() && linesShown().size() == edits; }));
        RowTableView* table = m_screen->table();
        QScrollBar* scroll = table->verticalScrollBar();
        scroll->setValue(scroll->maximum());
        const int place = scroll->value();
        // Without something to scroll, the comparison of the positions at the end would hold
        // trivially.
        QVERIFY(place > 0);

        // Takes a row just above the lower edge of the viewport, which is in view after scrolling
        // to the end, so the click does not move the list.
        const int row = table->rowAt(table->viewport()->height() - 10);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                          table->visualRect(table->model()->index(row, 0)).center());
        auto* popup = waitForDialog<OfficeworkEntryDetailsPopup>();
        QVERIFY(popup);
        // This change is made while the popup is open. It adds a 41st line, which is how the test
        // can tell that closing the popup really reloaded the list.
        STEP(writeAs("PATCH", "officework_entries", id, {{"note", "final"}}, m_supervisor));
        bool spinnerShown = false;
        // Listens for page changes of the stack and notes whether one hid the table. Looking only
        // before and after would miss a spinner shown briefly in between.
        const auto watch = connect(m_screen->findChild<QStackedWidget*>(), &QStackedWidget::currentChanged, this,
                                   [&] { spinnerShown = spinnerShown || !table->isVisibleTo(m_screen); });
        clickChild(popup, QStringLiteral("closeButton"));
        QVERIFY(waitUntil([&] { return !m_screen->isLoading() && linesShown().size() == edits + 1; }));
        // The lambda holds references to local variables, so the connection must not outlive this
        // function.
        disconnect(watch);
        QVERIFY(!spinnerShown);
        // The new line comes in at the top and makes the list longer, yet the scroll position has
        // to stay where it was and not jump to the start or the new end.
        QCOMPARE(scroll->value(), place);
        QVERIFY(linesShown().first().endsWith(QStringLiteral(" | Note: draft 40 → final")));
    }

    // Only level 3 and up find the report in the dashboard's side panel.
    void theDashboardOffersItFromLevelThree_data()
    {
        // One level below the limit, the limit itself and one above it.
        QTest::addColumn<int>("level");
        QTest::newRow("level 2") << 2;
        QTest::newRow("level 3") << 3;
        QTest::newRow("level 4") << 4;
    }

    void theDashboardOffersItFromLevelThree()
    {
        QFETCH(int, level);
        signIn(createUser(level, QStringLiteral("panel_") + m_suffix));
        auto* page = showScreen(new DashboardPage);
        // The level reaches the page after it is shown; checking the panel earlier could judge it
        // before the user's level is known.
        QVERIFY(waitUntil([&] { return page->badgeLevel() == level; }));
        clickChild<QToolButton>(page, QStringLiteral("drawerButton"));
        QVERIFY(page->isEndDrawerOpen());
        auto* entry = page->findChild<QPushButton*>(QStringLiteral("panelChangedAfterEntry"));
        // The button exists at every level tested and is merely hidden below level 3, so the test
        // looks at its visibility and not at its presence.
        QVERIFY(entry);
        QTest::qWait(100);
        QCOMPARE(entry->isVisibleTo(page), level >= 3);
        // For level 2 there is no button to click, so the test ends with the check that it is
        // hidden.
        if (level < 3) return;
        QCOMPARE(shownText(entry->text()), QStringLiteral("Changed after entry"));
        click(entry);
        auto* screen = waitForTop<ChangedAfterEntryScreen>();
        QVERIFY(screen);
        auto* title = qobject_cast<QLabel*>(screen->titleWidget());
        QVERIFY(title);
        QCOMPARE(title->text(), QStringLiteral("Changed after entry"));
    }
};

TEQ_TEST_MAIN(ChangedAfterEntryScreenTest)
#include "test_changed_after_entry_screen.moc"
