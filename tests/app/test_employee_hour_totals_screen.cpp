// Employee hour totals against the real server: what is counted in the range, the range picker,
// the table's cells, and a failed read.

#include "screen_fixture.h"
#include "fault_proxy.h"
#include "myWidgets/date_range_picker.h"
#include "myWidgets/row_table_model.h"
#include "myWidgets/row_table_view.h"
#include "pages/employee_hour_totals_screen.h"
#include "utils/clock.h"
#include "test_main.h"

#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>

using namespace teq;
using namespace teq::test;

namespace {

// "start end money" for a session ("-" for none), "start stop" for office work, "date time" for drive time.
struct Entries {
    // Each session string splits on single spaces into exactly three parts, because store() reads
    // parts[0] to parts[2] without checking the length. A missing end or missing money must be
    // written as "-".
    QStringList sessions;
    // Two parts, of which only the stop may be "-", since the start goes to the server
    // unconverted.
    QStringList office;
    QStringList drive;
};

// Turns the "-" placeholder of the data tables into a JSON null. An empty string is not a
// placeholder and stays an empty string, which the blank full name case relies on.
Row noneOr(const QString& text)
{
    return text == "-" ? Row(nullptr) : Row(toStd(text));
}

}  // namespace

// Lets QTest keep Entries in a QVariant for addColumn and QFETCH. It has to stand at global scope,
// outside the unnamed namespace, and before the first use.
Q_DECLARE_METATYPE(Entries)

class EmployeeHourTotalsScreenTest : public QObject {
    Q_OBJECT

private:
    // The app is pointed at this proxy's URL, so a test can fail chosen requests by changing its
    // rule.
    FaultProxy* m_proxy = nullptr;
    // Client, service and office work type are created once and shared by all tests. Tests stay
    // apart because each data row and each test stores entries for an employee of its own.
    qint64 m_client = 0;
    qint64 m_service = 0;
    qint64 m_officeType = 0;
    // Set by openScreen() and read by the helpers below without a null check, so a test opens the
    // screen before using any of them.
    EmployeeHourTotalsScreen* m_screen = nullptr;

    void openScreen()
    {
        m_screen = showScreen(new EmployeeHourTotalsScreen);
        testApp().window().resize(900, 700);
    }

    RowTableView* table() const { return m_screen->findChild<RowTableView*>(QStringLiteral("hourTotalsTable")); }

    // Empty while the label is hidden, so comparing the result with an empty string also checks
    // that no message is left on display.
    QString message() const
    {
        auto* label = m_screen->findChild<QLabel*>(QStringLiteral("hourTotalsMessage"));
        return label->isVisibleTo(m_screen) ? label->text() : QString();
    }

    // The cells of the employee's line, or empty while it is not shown.
    QStringList lineOf(const QString& name) const
    {
        // isVisibleTo() asks whether the table is hidden within the screen, so rows left in a
        // hidden table do not count as shown.
        if (!table()->isVisibleTo(m_screen)) return {};
        for (int row = 0; row < table()->rowModel()->rowCount(); ++row) {
            if (table()->cellText(row, 0) != name) continue;
            QStringList cells;
            for (int column = 0; column < table()->rowModel()->columnCount(); ++column)
                cells << table()->cellText(row, column);
            return cells;
        }
        return {};
    }

    // The Employee cell of the line of this profile id, or empty while it is not shown.
    QString nameShownFor(const QString& id) const
    {
        // Looks the line up by id because the shown name may be shared, as with several employees
        // listed as "Unknown".
        if (!table()->isVisibleTo(m_screen)) return {};
        for (int row = 0; row < table()->rowModel()->rowCount(); ++row)
            if (textOf(table()->rowModel()->rowAt(row), "employee_id") == id) return table()->cellText(row, 0);
        return {};
    }

    // Polls until the whole line matches, name included, so lines still showing an earlier load
    // are waited out. On a timeout it logs what was shown instead, along with any message on the
    // screen.
    bool waitForLine(const QString& name, const QStringList& expected)
    {
        const bool shown = waitUntil([&] { return lineOf(name) == expected; });
        if (!shown) qWarning() << "shown:" << lineOf(name) << message() << "expected:" << expected;
        return shown;
    }

    // Writes the entries straight to the server for this employee. Call it before openScreen() or
    // before the load that is meant to count them.
    void store(const QString& employee, const Entries& entries)
    {
        for (const QString& session : entries.sessions) {
            const QStringList parts = session.split(' ');
            // The end and the money may be null, which is how open sessions and sessions without
            // an amount are made.
            insertRows(QStringLiteral("time_entries"),
                       Row{{"employee_id", toStd(employee)},
                           {"client", m_client},
                           {"service", m_service},
                           {"start_ts", toStd(parts[0])},
                           {"end_ts", noneOr(parts[1])},
                           {"money_spent", parts[2] == "-" ? Row(nullptr) : Row(parts[2].toDouble())}});
        }
        for (const QString& office : entries.office) {
            const QStringList parts = office.split(' ');
            addOfficework(employee, m_officeType, nullptr, parts[0], noneOr(parts[1]), nullptr);
        }
        for (const QString& drive : entries.drive) {
            const QStringList parts = drive.split(' ');
            addDriveTime(employee, toStd(parts[0]), parts[1].toDouble());
        }
    }

    // Goes through the button and the dialog as a user would. A failing QVERIFY returns only from
    // this helper and not from the calling test, so the calls are wrapped in STEP.
    void pickRange(const QDate& start, const QDate& end)
    {
        click(m_screen->findChild<QPushButton*>(QStringLiteral("rangeButton")));
        auto* picker = waitForDialog<DateRangePickerDialog>();
        QVERIFY(picker);
        QCOMPARE(picker->windowTitle(), QStringLiteral("Select Date Range"));
        QCOMPARE(shownText(picker->findChild<QPushButton*>(QStringLiteral("saveButton"))->text()),
                 QStringLiteral("Apply"));
        picker->startEdit()->setDate(start);
        picker->endEdit()->setDate(end);
        clickChild(picker, QStringLiteral("saveButton"));
    }

    static QString rangeText(const EmployeeHourTotalsScreen* screen)
    {
        return shownText(screen->findChild<QPushButton*>(QStringLiteral("rangeButton"))->text());
    }

private slots:
    // QTest runs this once before all tests. The proxy must exist before the app is set up with
    // its URL, and the clock is pinned before any screen works out its default range.
    void initTestCase()
    {
        m_proxy = new FaultProxy;
        testApp(m_proxy->url());
        // A Wednesday: the default range runs from Thursday 6 March to today, 12 March.
        Clock::pin(QDateTime(QDate(2025, 3, 12), QTime(10, 0)));
        m_client = makeClient(QStringLiteral("Totals Client ") + uniqueSuffix());
        m_service = makeService(QStringLiteral("HT") + uniqueSuffix(), QStringLiteral("Totals Service"));
        m_officeType = makeOfficeworkType(QStringLiteral("Totals Type ") + uniqueSuffix());
        signIn(createUser(3, QStringLiteral("supervisor")));
    }

    // Runs after each test and each data row. It restores the pass-through rule even when
    // failedReadShowsTheError() stops early at a failed check, so later tests do not inherit its
    // failure.
    void cleanup()
    {
        m_proxy->rule = [](const QByteArray&) { return FaultProxy::Action::Pass; };
    }

    void cleanupTestCase() { Clock::unpin(); }

    void defaultRangeCountsWhatFallsInIt_data()
    {
        QTest::addColumn<Entries>("entries");
        QTest::addColumn<QStringList>("totals");  // Total Hours, Sessions, Office Work, Drive Time, Money Spent

        // Both end days belong to the range: 1 hour from midnight on the 6th and 1.5 hours late on
        // the 12th make 2.50, and 10 + 2.5 makes $12.50.
        QTest::newRow("sessions on the first and last of the seven days")
            << Entries{{"2025-03-06T00:00:00 2025-03-06T01:00:00 10", "2025-03-12T22:00:00 2025-03-12T23:30:00 2.5"},
                       {},
                       {}}
            << QStringList{"2.50", "2", "0", "0.00", "$12.50"};
        // The first session ends inside the range but starts an hour before it, so the start
        // decides. The second starts at the first moment after the range, and the third has no
        // end. Their money is left out as well.
        QTest::newRow("before the range, after it, or without end: not counted")
            << Entries{{"2025-03-05T23:00:00 2025-03-06T00:30:00 1", "2025-03-13T00:00:00 2025-03-13T00:30:00 1",
                        "2025-03-10T09:00:00 - 1"},
                       {},
                       {}}
            << QStringList{"0.00", "0", "0", "0.00", "$0.00"};
        // Sessions of 90 and 60 minutes and office work of 135 minutes make 285 minutes, or 4.75
        // hours. The start at 23:59:59.5 checks that the day's last half second still belongs to
        // the range.
        QTest::newRow("started on the last day, counted however late it ends")
            << Entries{{"2025-03-12T23:00:00 2025-03-13T00:30:00 1", "2025-03-12T23:59:59.5 2025-03-13T01:00:00 0"},
                       {"2025-03-12T22:00:00 2025-03-13T00:15:00"},
                       {}}
            << QStringList{"4.75", "2", "1", "0.00", "$1.00"};
        // Seconds are dropped per session: 1:59:59 gives 119 minutes and 59 seconds give 0, so 119
        // / 60 shows as 1.98. Adding the seconds up first would give 7258 seconds, shown as 2.02.
        QTest::newRow("whole minutes of each session")
            << Entries{{"2025-03-10T09:00:00 2025-03-10T10:59:59 0", "2025-03-11T09:00:00 2025-03-11T09:00:59 0"},
                       {},
                       {}}
            << QStringList{"1.98", "2", "0", "0.00", "$0.00"};
        // The null money must neither fail the load nor drop the session, whose hour and count
        // remain.
        QTest::newRow("missing money adds nothing but the session counts")
            << Entries{{"2025-03-10T09:00:00 2025-03-10T10:00:00 -"}, {}, {}}
            << QStringList{"1.00", "1", "0", "0.00", "$0.00"};
        // The finished entry gives 90 minutes, or 1.50 hours. The open one is missing from the
        // office count too, not only from the hours.
        QTest::newRow("office work with a stop counted, without one not")
            << Entries{{}, {"2025-03-07T08:00:00 2025-03-07T09:30:00", "2025-03-08T08:00:00 -"}, {}}
            << QStringList{"1.50", "0", "1", "0.00", "$0.00"};
        // Only the 6th and the 12th fall in the range, so drive time is 1.25 + 0.5 = 1.75. Total
        // hours stay at the session's 1.00.
        QTest::newRow("drive time apart from total hours, by date in range")
            << Entries{{"2025-03-10T09:00:00 2025-03-10T10:00:00 0"},
                       {},
                       {"2025-03-06 1.25", "2025-03-12 0.5", "2025-03-13 4", "2025-03-05 4"}}
            << QStringList{"1.00", "1", "0", "1.75", "$0.00"};
        QTest::newRow("an employee without entries is listed with zeros")
            << Entries{} << QStringList{"0.00", "0", "0", "0.00", "$0.00"};
    }

    void defaultRangeCountsWhatFallsInIt()
    {
        QFETCH(Entries, entries);
        QFETCH(QStringList, totals);
        // A new employee for each data row keeps the entries of earlier rows out of these totals.
        const TestUser employee = createUser(1, QStringLiteral("counted"));
        const QString name = QStringLiteral("Counted ") + uniqueSuffix();
        nameProfile(employee.id, toStd(name), nullptr);
        store(employee.id, entries);

        STEP(openScreen());
        // Seven days counting today: with the clock pinned to 12 March the range starts six days
        // earlier, on the 6th.
        QCOMPARE(rangeText(m_screen), QStringLiteral("Range: 3/6/2025 - 3/12/2025"));
        // The name is column 0, followed by the five totals in the order of the data table.
        QVERIFY(waitForLine(name, QStringList{name} + totals));
        QCOMPARE(table()->model()->headerData(5, Qt::Horizontal).toString(), QStringLiteral("Money Spent"));
    }

    // The first day from midnight and the last day up to its final minute are counted, and the
    // session on 4 February is not. Hours are 120 + 59 whole minutes = 179 minutes, shown as 2.98.
    void pickedRangeCountsItsDays()
    {
        const TestUser employee = createUser(1, QStringLiteral("ranged"));
        const QString name = QStringLiteral("Ranged ") + uniqueSuffix();
        nameProfile(employee.id, toStd(name), nullptr);
        store(employee.id,
              Entries{{"2025-02-01T00:00:00 2025-02-01T02:00:00 3", "2025-02-03T23:00:00 2025-02-03T23:59:59 0",
                       "2025-02-04T09:00:00 2025-02-04T10:00:00 0"},
                      {},
                      {"2025-02-03 0.75"}});
        STEP(openScreen());
        // All entries lie in February, so the default range shows zeros. The changed line after
        // picking can then only come from a new load.
        QVERIFY(waitForLine(name, {name, "0.00", "0", "0", "0.00", "$0.00"}));
        STEP(pickRange(QDate(2025, 2, 1), QDate(2025, 2, 3)));
        QVERIFY(waitForLine(name, {name, "2.98", "2", "0", "0.75", "$3.00"}));
        QCOMPARE(rangeText(m_screen), QStringLiteral("Range: 2/1/2025 - 2/3/2025"));
    }

    // Every entry belongs to the week its start falls in, also an evening shift that ends at or
    // after midnight of the week's last day: four weekly totals add up to the four weeks at once.
    void weeksAddUpToTheRangeCoveringThem()
    {
        const TestUser employee = createUser(1, QStringLiteral("weekly"));
        const QString name = QStringLiteral("Weekly ") + uniqueSuffix();
        nameProfile(employee.id, toStd(name), nullptr);
        // Weeks from Sunday 2 February to Saturday 1 March 2025.
        store(employee.id,
              Entries{{"2025-02-02T00:00:00 2025-02-02T02:00:00 1", "2025-02-08T22:00:00 2025-02-09T00:00:00 2",
                       "2025-02-15T23:00:00 2025-02-16T01:30:00 4", "2025-02-22T23:30:00 2025-02-23T00:30:00 8",
                       "2025-03-01T23:00:00 2025-03-02T03:00:00 16", "2025-02-01T23:00:00 2025-02-02T01:00:00 32",
                       "2025-03-02T00:00:00 2025-03-02T01:00:00 64"},
                      {"2025-02-08T23:00:00 2025-02-09T00:45:00", "2025-02-22T21:00:00 2025-02-23T00:00:00",
                       "2025-03-01T22:30:00 2025-03-02T00:00:00"},
                      {"2025-02-08 0.5", "2025-02-09 0.25", "2025-03-01 1", "2025-03-02 8"}});
        STEP(openScreen());
        // Waits for the first load to list the employee before the range is changed.
        QVERIFY(waitUntil([&] { return !lineOf(name).isEmpty(); }));

        // The session amounts are powers of two, so each sum tells which sessions were counted:
        // $3.00 can only be 1 + 2. The sessions worth 32 and 64 lie just outside the four weeks
        // and must not appear in any total.
        const QStringList weeks[] = {{name, "5.75", "2", "1", "0.50", "$3.00"},
                                     {name, "2.50", "1", "0", "0.25", "$4.00"},
                                     {name, "4.00", "1", "1", "0.00", "$8.00"},
                                     {name, "5.50", "1", "1", "1.00", "$16.00"}};
        double sums[5] = {};
        for (int week = 0; week < 4; ++week) {
            // Gives the Sundays 2, 9, 16 and 23 February; six days later is the Saturday that
            // closes each week.
            const QDate sunday = QDate(2025, 2, 2).addDays(7 * week);
            STEP(pickRange(sunday, sunday.addDays(6)));
            QVERIFY2(waitForLine(name, weeks[week]), qPrintable(QStringLiteral("week %1").arg(week + 1)));
            for (int column = 0; column < 5; ++column)
                sums[column] += QString(weeks[week][column + 1]).remove(u'$').toDouble();
        }
        STEP(pickRange(QDate(2025, 2, 2), QDate(2025, 3, 1)));
        // Formats the sums as the cells show them: two decimals for hours, drive time and money,
        // none for the two counts.
        const QStringList whole{name,
                                QString::number(sums[0], 'f', 2),
                                QString::number(int(sums[1])),
                                QString::number(int(sums[2])),
                                QString::number(sums[3], 'f', 2),
                                QStringLiteral("$") + QString::number(sums[4], 'f', 2)};
        QVERIFY(waitForLine(name, whole));
        // Checks the sums against fixed values, so a slip in the weekly expectations cannot pass
        // unnoticed. The hours are 5.75 + 2.50 + 4.00 + 5.50 = 17.75.
        QCOMPARE(whole, (QStringList{name, "17.75", "5", "3", "1.75", "$31.00"}));
    }

    // Two people without a full name never read the same: the username stands in for it.
    void employeesAreNamedByFullNameElseUsername_data()
    {
        QTest::addColumn<QString>("fullName");  // "-" for none
        QTest::addColumn<QString>("username");  // "-" for none
        QTest::addColumn<QString>("shown");  // "*" for the full name, "@" for the username
        QTest::newRow("full name") << "Fay Full"
                                   << "fay"
                                   << "*";
        QTest::newRow("username only") << "-"
                                       << "only"
                                       << "@";
        QTest::newRow("blank full name") << ""
                                         << "blank"
                                         << "@";
        QTest::newRow("neither") << "-"
                                 << "-"
                                 << "Unknown";
    }

    void employeesAreNamedByFullNameElseUsername()
    {
        QFETCH(QString, fullName);
        QFETCH(QString, username);
        QFETCH(QString, shown);
        const TestUser employee = createUser(1, QStringLiteral("named"));
        const QString suffix = uniqueSuffix();
        // "-" and the empty string are passed on without a suffix, since a suffix would turn a
        // missing or blank name into a real one. Other names get it to be unique.
        const QString full = fullName == "-" || fullName.isEmpty() ? fullName : fullName + QStringLiteral(" ") + suffix;
        const QString user = username == "-" ? username : username + QStringLiteral("_") + suffix;
        nameProfile(employee.id, noneOr(full), noneOr(user));
        store(employee.id, Entries{{"2025-03-10T09:00:00 2025-03-10T10:00:00 0"}, {}, {}});

        STEP(openScreen());
        // The suffix is only known at run time, so the data table names the expected text by a
        // marker: "*" and "@" pick the name just built, and anything else is taken literally.
        const QString expected = shown == "*" ? full : shown == "@" ? user : shown;
        QVERIFY(waitUntil([&] { return nameShownFor(employee.id) == expected; }));
    }

    // A right-aligned column has its header over its values, not left of them.
    void headersAlignWithTheirValues()
    {
        const TestUser employee = createUser(1, QStringLiteral("aligned"));
        const QString name = QStringLiteral("Aligned ") + uniqueSuffix();
        nameProfile(employee.id, toStd(name), nullptr);
        STEP(openScreen());
        // Row 0 must exist before its alignment is read below.
        QVERIFY(waitForLine(name, {name, "0.00", "0", "0", "0.00", "$0.00"}));
        QAbstractItemModel* model = table()->model();
        for (int column = 0; column < model->columnCount(); ++column) {
            const auto header = model->headerData(column, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>();
            const auto cell = model->data(model->index(0, column), Qt::TextAlignmentRole).value<Qt::Alignment>();
            // The mask leaves only the horizontal flags, so header and cell may differ in vertical
            // alignment.
            QCOMPARE(header & Qt::AlignHorizontal_Mask, cell & Qt::AlignHorizontal_Mask);
        }
        // Matching alone would also hold if both sides were left-aligned, so the money column is
        // checked for right alignment itself.
        QCOMPARE(model->headerData(5, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight,
                 Qt::AlignRight);
        // Drawn so: the header's text ends near the section's right edge.
        QHeaderView* header = table()->horizontalHeader();
        const QImage drawn = header->grab().toImage();
        const int left = header->sectionViewportPosition(5);
        const int width = header->sectionSize(5);
        // Looks for a pixel with lightness below 100 on the 0 to 255 scale, which counts as text.
        // The column at "to" is not scanned.
        auto inkIn = [&](int from, int to) {
            for (int x = from; x < to; ++x)
                for (int y = 0; y < drawn.height(); ++y)
                    if (drawn.pixelColor(x, y).lightness() < 100) return true;
            return false;
        };
        // Scans the last quarter of the section: for one starting at 600 and 100 wide, x runs from
        // 675 to 699.
        QVERIFY(inkIn(left + width * 3 / 4, left + width));
        saveScreenshot(QStringLiteral("employee_hour_totals"));
    }

    // A failed read says so in place of the table; the range button still leads to a new load.
    void failedReadShowsTheError()
    {
        // Only the office work read fails while the other requests pass, so a single failed read
        // must be enough to replace the table with the error.
        m_proxy->rule = [](const QByteArray& line) {
            return line.startsWith("GET /rest/v1/officework_entries") ? FaultProxy::Action::Fail
                                                                      : FaultProxy::Action::Pass;
        };
        STEP(openScreen());
        QVERIFY(waitUntil([&] { return message().startsWith(QStringLiteral("Error: ")); }));
        QVERIFY(!table()->isVisibleTo(m_screen));

        // The rule has to be lifted before the range is picked, or the new load would fail in the
        // same way.
        m_proxy->rule = [](const QByteArray&) { return FaultProxy::Action::Pass; };
        STEP(pickRange(QDate(2025, 3, 1), QDate(2025, 3, 12)));
        QVERIFY(waitUntil([&] { return table()->isVisibleTo(m_screen) && table()->rowModel()->rowCount() > 0; }));
        QCOMPARE(message(), QString());
    }

    // The aggregation's own rules on rows the backend cannot hold (ids without a profile).
    void aggregationOrdersAndNamesEmployees()
    {
        // Covers money that is text, an entry without an employee and an employee id that has no
        // profile.
        const Row sessions = Row::parse(R"([
            {"employee_id": "b", "start_ts": "2025-03-10T09:00:00", "end_ts": "2025-03-10T10:00:00", "money_spent": "x"},
            {"employee_id": null, "start_ts": "2025-03-10T09:00:00", "end_ts": "2025-03-10T10:00:00", "money_spent": 5},
            {"employee_id": "ghost", "start_ts": "2025-03-10T09:00:00", "end_ts": "2025-03-10T09:30:00", "money_spent": 1}])");
        const Row office = Row::parse(
            R"([{"employee_id": "a", "start_ts": "2025-03-10T09:00:00", "stop_ts": "2025-03-10T09:15:00"}])");
        // "b" already has a session and gets a null time, which must add 0. "c" enters the result
        // through drive time alone.
        const Row drive = Row::parse(R"([{"employee_id": "b", "time": null}, {"employee_id": "c", "time": 2}])");
        const Row profiles = Row::parse(R"([{"id": "a", "full_name": "Ann"}, {"id": "idle", "full_name": "Ida"},
            {"id": "b", "full_name": "Bob"}, {"id": "c", "full_name": null}])");
        // Called directly on hand-made rows, so neither a screen nor the server takes part.
        const std::vector<Row> rows = EmployeeHourTotalsScreen::_aggregate(sessions, office, drive, profiles);

        QStringList order;
        for (const Row& row : rows) order << textOf(row, "employee_id") + "=" + textOf(row, "full_name");
        // Employees come in the order they are first met: sessions give b and ghost, office work
        // gives a, drive time adds c, and idle follows from the profiles. The null employee id
        // produces no line.
        QCOMPARE(order, (QStringList{"b=Bob", "ghost=Unknown", "a=Ann", "c=Unknown", "idle=Ida"}));
        // Comparing the dumped text also fixes the key order and the number types: 1.0 and 0.0 are
        // floating point, while the counts are integers.
        QCOMPARE(rows[0].dump(), R"({"employee_id":"b","full_name":"Bob","total_hours":1.0,"session_count":1,)"
                                 R"("office_count":0,"drive_time":0.0,"money_spent_total":0.0})");
        // Ann's 15 minutes of office work are 0.25 hours.
        QCOMPARE(rows[2].at("total_hours").get<double>(), 0.25);
    }
};

// The moc output is included after the class because a Q_OBJECT class declared in a .cpp file
// needs its meta-object code compiled in the same file.
TEQ_TEST_MAIN(EmployeeHourTotalsScreenTest)
#include "test_employee_hour_totals_screen.moc"
