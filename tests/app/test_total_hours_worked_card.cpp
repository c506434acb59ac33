// The weekly hours card: where the week begins, the three sums over the stores' rows, and the card
// on a real dashboard loading, refreshing and reloading when a screen above it closes.

#include "screen_fixture.h"
#include "myWidgets/screen_scaffold.h"
#include "myWidgets/total_hours_worked_card.h"
#include "pages/dashboard_page.h"
#include "pages/time_entry_manager.h"
#include "utils/clock.h"
#include "utils/formats.h"
#include "test_main.h"

#include <QToolButton>

using namespace teq;
using namespace teq::test;

// Tests the weekly sums in two ways. The data-driven cases call the card's static calculation
// functions on hand-built rows, while the two dashboard scenarios insert rows on the test server,
// sign in and read the labels of the card they find on the page. The pinned clock is the state
// they share: each test pins it before anything works out the week, so the fixed dates in the rows
// keep their meaning. The metatype declared here lets a Row travel through a QFETCH column.
Q_DECLARE_METATYPE(teq::test::Row)

namespace {

// Daylight saving started on Sunday 9 March 2025 at 02:00 and ended on Sunday 2 November 2025
// at 02:00 in the tests' zone (America/Chicago).
const QDateTime kWednesdayOfDstWeek(QDate(2025, 3, 12), QTime(12, 0));
// The week of this day begins on 2 March and is over before the clocks change, so its cases test
// the plain rules without that extra hour.
const QDateTime kWednesdayBefore(QDate(2025, 3, 5), QTime(12, 0));
// These two ids appear only in the hand-built rows; the dashboard scenarios use the ids of users
// they create.
const QString kMe = QStringLiteral("0b0c8f2e-0000-4000-8000-000000000001");
const QString kColleague = QStringLiteral("0b0c8f2e-0000-4000-8000-000000000002");

// An empty text becomes a JSON null, which lets a table of QString columns describe an entry that
// has not ended.
Row timestampOrNone(const QString& text)
{
    return text.isEmpty() ? Row(nullptr) : Row(toStd(text));
}

}  // namespace

class TotalHoursWorkedCardTest : public QObject {
    Q_OBJECT

    TestUser m_user;
    TestUser m_colleague;
    qint64 m_client = 0;
    qint64 m_service = 0;

    // The cards are looked up only after the time entries card exists, because the page may still
    // be building them when showScreen() returns. The page is returned whether or not the wait
    // succeeded.
    DashboardPage* openDashboard()
    {
        auto* page = showScreen(new DashboardPage);
        waitUntil([&] { return page->findChild<QWidget*>("timeEntriesCard") != nullptr; });
        return page;
    }

    QString addOfficework(const QString& start, const QString& stop)
    {
        const Row rows =
            insertRows("officework_entries",
                       Row{{"employee_id", toStd(m_user.id)}, {"start_ts", toStd(start)}, {"stop_ts", toStd(stop)}});
        return fromStd(rows.at(0).at("id").get<std::string>());
    }

    // The date is a Row and not a QString so that a caller can pass nullptr for an undated entry.
    void addDriveTime(const QString& employeeId, const Row& date, double hours)
    {
        insertRows("drive_time_entries", Row{{"employee_id", toStd(employeeId)}, {"date", date}, {"time", hours}});
    }

private slots:
    // Runs once, before the first test. The client has to exist before it can be assigned, and the
    // sessions inserted later refer to both m_client and m_service.
    void initTestCase()
    {
        m_user = createUser(1, "weekly");
        m_colleague = createUser(1, "weeklymate");
        m_client = makeClient("Weekly Client " + uniqueSuffix());
        m_service = makeService("W" + uniqueSuffix(), "Weekly Service");
        assignClient(m_user.id, m_client);
        assignClient(m_colleague.id, m_client);
    }

    // Qt runs this after every test function and every data row, failed ones included, so a pinned
    // time cannot leak into the next case.
    void cleanup() { Clock::unpin(); }

    // Each row pairs a moment with the Sunday on or before it. Saturday 8 March 23:59 goes back
    // six days to 2 March, and Friday 2 January 2026 goes back five, to 28 December 2025.
    void weekBeginsAtSundayMidnight_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDate>("sunday");
        QTest::newRow("Sunday counts from today") << QDateTime(QDate(2025, 3, 2), QTime(15, 0)) << QDate(2025, 3, 2);
        QTest::newRow("Sunday just after midnight")
            << QDateTime(QDate(2025, 3, 2), QTime(0, 0, 1)) << QDate(2025, 3, 2);
        QTest::newRow("Monday") << QDateTime(QDate(2025, 3, 3), QTime(8, 0)) << QDate(2025, 3, 2);
        QTest::newRow("Saturday night") << QDateTime(QDate(2025, 3, 8), QTime(23, 59)) << QDate(2025, 3, 2);
        // Only 11 hours separate this noon from midnight, since 02:00 to 03:00 was skipped. Taking
        // off 12 elapsed hours would give Saturday 23:00.
        QTest::newRow("daylight saving starts, Sunday noon")
            << QDateTime(QDate(2025, 3, 9), QTime(12, 0)) << QDate(2025, 3, 9);
        QTest::newRow("daylight saving starts, Wednesday") << kWednesdayOfDstWeek << QDate(2025, 3, 9);
        QTest::newRow("daylight saving starts, Saturday")
            << QDateTime(QDate(2025, 3, 15), QTime(9, 0)) << QDate(2025, 3, 9);
        // The opposite case: the week holds an extra hour, so taking off 6 days and 9 hours of
        // elapsed time would stop at Sunday 01:00 instead of 00:00.
        QTest::newRow("daylight saving ends, Saturday")
            << QDateTime(QDate(2025, 11, 8), QTime(9, 0)) << QDate(2025, 11, 2);
        QTest::newRow("across the new year") << QDateTime(QDate(2026, 1, 2), QTime(9, 0)) << QDate(2025, 12, 28);
    }

    void weekBeginsAtSundayMidnight()
    {
        QFETCH(QDateTime, now);
        QFETCH(QDate, sunday);
        Clock::pin(now);
        // Comparing whole QDateTime values checks the time of day as well as the date.
        QCOMPARE(getLastSunday(), QDateTime(sunday, QTime(0, 0)));
    }

    // Sessions and office work are summed alike; each case runs through both sums.
    void sessionAndOfficeworkHours_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("employee");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        // The expected sum is the text formatHours() gives, with two decimals, so no
        // floating-point values are compared.
        QTest::addColumn<QString>("hours");
        // The start alone decides the week. The hour after midnight is not split off, so the
        // result is 0.00 and not 1.00.
        QTest::newRow("Saturday 23:00 to Sunday 01:00 is last week's")
            << kWednesdayBefore << kMe << "2025-03-01T23:00:00"
            << "2025-03-02T01:00:00"
            << "0.00";
        QTest::newRow("starting Sunday 00:00 counts") << kWednesdayBefore << kMe << "2025-03-02T00:00:00"
                                                      << "2025-03-02T01:30:00"
                                                      << "1.50";
        // Only whole minutes count: 119 / 60 = 1.983, shown as 1.98. The full 7199 seconds would
        // have shown as 2.00.
        QTest::newRow("1 h 59 min 59 s counts 119 minutes") << kWednesdayBefore << kMe << "2025-03-04T09:00:00"
                                                            << "2025-03-04T10:59:59"
                                                            << "1.98";
        QTest::newRow("without an end adds nothing") << kWednesdayBefore << kMe << "2025-03-04T09:00:00"
                                                     << ""
                                                     << "0.00";
        // Now is Wednesday and the entry is on Saturday, so the sum has no upper limit at the
        // present moment. The timestamps also carry milliseconds, which must parse like those
        // without.
        QTest::newRow("later this week still counts") << kWednesdayBefore << kMe << "2025-03-08T09:00:00.000"
                                                      << "2025-03-08T09:45:00.000"
                                                      << "0.75";
        QTest::newRow("another employee's adds nothing") << kWednesdayBefore << kColleague << "2025-03-04T09:00:00"
                                                         << "2025-03-04T10:00:00"
                                                         << "0.00";
        // Going back 84 elapsed hours from Wednesday noon lands exactly on Saturday 23:00, so a
        // week start found that way would wrongly take this entry in.
        QTest::newRow("daylight saving week: Saturday 23:00 is last week's")
            << kWednesdayOfDstWeek << kMe << "2025-03-08T23:00:00"
            << "2025-03-09T01:00:00"
            << "0.00";
        // A start equal to the beginning of the week is included. The entry ends before the clocks
        // jump at 02:00, so it is a plain hour.
        QTest::newRow("daylight saving week: Sunday 00:00 counts")
            << kWednesdayOfDstWeek << kMe << "2025-03-09T00:00:00"
            << "2025-03-09T01:00:00"
            << "1.00";
    }

    void sessionAndOfficeworkHours()
    {
        QFETCH(QDateTime, now);
        QFETCH(QString, employee);
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QString, hours);
        Clock::pin(now);
        // The two kinds of row differ in the key of their end: end_ts for sessions, stop_ts for
        // office work. The same instants are put under both.
        const Row session = Row::array(
            {Row{{"employee_id", toStd(employee)}, {"start_ts", toStd(start)}, {"end_ts", timestampOrNone(end)}}});
        const Row officework = Row::array(
            {Row{{"employee_id", toStd(employee)}, {"start_ts", toStd(start)}, {"stop_ts", timestampOrNone(end)}}});
        QCOMPARE(formatHours(TotalHoursWorkedCard::_calculateTimeEntryHours(session, kMe)), hours);
        QCOMPARE(formatHours(TotalHoursWorkedCard::_calculateOfficeworkHours(officework, kMe)), hours);
    }

    void driveHours_data()
    {
        QTest::addColumn<Row>("entry");
        QTest::addColumn<QString>("hours");
        // Takes the fields by value and adds the employee, so each row below spells out only the
        // date and time it is about.
        const auto mine = [](Row fields) {
            fields["employee_id"] = toStd(kMe);
            return fields;
        };
        QTest::newRow("dated Sunday of this week") << mine({{"date", "2025-03-09"}, {"time", 1.5}}) << "1.50";
        QTest::newRow("dated the Saturday before") << mine({{"date", "2025-03-08"}, {"time", 1.5}}) << "0.00";
        // There is no upper bound on the date, and the time is an integer here where other rows
        // use fractions or text.
        QTest::newRow("dated next week still counts") << mine({{"date", "2025-03-20"}, {"time", 2}}) << "2.00";
        QTest::newRow("without a date always counts") << mine({{"date", nullptr}, {"time", 0.25}}) << "0.25";
        // A missing key is a different case from a null value in JSON, and both have to be
        // accepted as undated.
        QTest::newRow("with no date key always counts") << mine({{"time", 0.5}}) << "0.50";
        QTest::newRow("without a time adds nothing") << mine({{"date", "2025-03-10"}, {"time", nullptr}}) << "0.00";
        QTest::newRow("time as text") << mine({{"date", "2025-03-10"}, {"time", "0.75"}}) << "0.75";
        // The employee is checked even for undated entries; otherwise these 3 hours would count.
        QTest::newRow("another employee's undated")
            << Row{{"employee_id", toStd(kColleague)}, {"date", nullptr}, {"time", 3}} << "0.00";
    }

    void driveHours()
    {
        QFETCH(Row, entry);
        QFETCH(QString, hours);
        Clock::pin(kWednesdayOfDstWeek);
        QCOMPARE(formatHours(TotalHoursWorkedCard::_calculateDriveHours(Row::array({entry}), kMe)), hours);
    }

    // The card on the dashboard loads the user's rows once it shows, sums only this week's,
    // reloads on "Refresh", and ignores another employee's rows that another screen loaded.
    void cardShowsTheWeekOfRealRows()
    {
        // Pinned before the dashboard opens, so that the card's first load already uses the week
        // of 9 March.
        Clock::pin(kWednesdayOfDstWeek);
        // Worked hours: 1.5 from this session plus 0.75 of office work make 2.25, as the Saturday
        // session is left out. Drive time: 0.5 plus the undated 0.25 make 0.75, without the 4
        // hours of 7 March.
        addSession(m_user.id, m_client, m_service, "2025-03-10T09:00:00", "2025-03-10T10:30:00");
        addSession(m_user.id, m_client, m_service, "2025-03-08T23:00:00", "2025-03-09T01:00:00");
        addOfficework("2025-03-11T08:00:00", "2025-03-11T08:45:00");
        addDriveTime(m_user.id, "2025-03-10", 0.5);
        addDriveTime(m_user.id, nullptr, 0.25);
        addDriveTime(m_user.id, "2025-03-07", 4);
        addSession(m_colleague.id, m_client, m_service, "2025-03-11T13:00:00", "2025-03-11T17:00:00");

        signIn(m_user);
        DashboardPage* page = openDashboard();
        auto* card = page->findChild<TotalHoursWorkedCard*>();
        QVERIFY(card);
        // The rows arrive asynchronously, so the labels are polled until they show the sums.
        QVERIFY(waitUntil([&] { return labelText(card, "workedHours") == "2.25"; }));
        QVERIFY(waitUntil([&] { return labelText(card, "driveHours") == "0.75"; }));
        QCOMPARE(labelText(card, "workedSince"), QString("Since 3/9/2025"));
        QCOMPARE(labelText(card, "driveSince"), QString("Since 3/9/2025"));
        auto* refresh = card->findChild<QToolButton*>("refreshButton");
        QCOMPARE(refresh->toolTip(), QString("Refresh"));

        // One more hour is added on the server, so the refreshed sum is 2.25 + 1 = 3.25.
        addSession(m_user.id, m_client, m_service, "2025-03-12T08:00:00", "2025-03-12T09:00:00");
        click(refresh);
        QVERIFY(waitUntil([&] { return labelText(card, "workedHours") == "3.25"; }));

        // As the client view does: the session store now holds the client's sessions of everyone.
        TimeEntryManager& sessions = myApp().store<TimeEntryManager>();
        awaitVoid(sessions.fetchClientEntries(m_client));
        // Three sessions of the user, including the one from last week, and one of the colleague.
        // Without the filter by employee the card would now show 3.25 + 4 = 7.25.
        QCOMPARE(int(sessions.entries().size()), 4);
        QCOMPARE(labelText(card, "workedHours"), QString("3.25"));
    }

    // Whatever a screen pushed over the dashboard loaded, the dashboard reloads the user's rows
    // when that screen has been closed.
    void dashboardReloadsWhenAScreenAboveCloses()
    {
        Clock::pin(kWednesdayOfDstWeek);
        // A user of its own, because m_user may already have drive time from the test above, which
        // would change the sums.
        const TestUser user = createUser(1, "weeklyback");
        addDriveTime(user.id, "2025-03-11", 1);
        signIn(user);
        DashboardPage* page = openDashboard();
        auto* card = page->findChild<TotalHoursWorkedCard*>();
        QVERIFY(waitUntil([&] { return labelText(card, "driveHours") == "1.00"; }));

        auto* above = new ScreenScaffold;
        above->setTitle("Above");
        navigator().push(above);
        // Added while the dashboard is covered and already loaded, so 1 + 2 = 3.00 can appear only
        // after a new load.
        addDriveTime(user.id, "2025-03-12", 2);
        QVERIFY(waitUntil([&] { return above->backButton()->isVisible(); }));
        click(above->backButton());
        QVERIFY(waitUntil([&] { return navigator().top() == page; }));
        QVERIFY(waitUntil([&] { return labelText(card, "driveHours") == "3.00"; }));
        // The reload has to fill the existing card, not replace it with a new one.
        QCOMPARE(page->findChild<TotalHoursWorkedCard*>(), card);
    }
};

// The test class is declared in a .cpp file, so its moc output has to be included here, after the
// class.
TEQ_TEST_MAIN(TotalHoursWorkedCardTest)
#include "test_total_hours_worked_card.moc"
