// The payroll and billing summaries against the test server, with figures worked out by hand:
// what each counts, the levels that may open them, the remembered range, export and print.

#include "screen_fixture.h"
#include "report_fixture.h"
#include "myWidgets/date_range_picker.h"
#include "myWidgets/row_table_model.h"
#include "myWidgets/row_table_view.h"
#include "pages/authorization_progress_screen.h"
#include "pages/billing_summary_screen.h"
#include "pages/dashboard_page.h"
#include "pages/payroll_summary_screen.h"
#include "utils/authorization_usage.h"
#include "utils/clock.h"
#include "utils/csv_reader.h"
#include "utils/formats.h"
#include "utils/settings.h"
#include "test_main.h"

#include <QDateEdit>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace teq;
using namespace teq::test;

namespace {

// Reads the cells row by row in the order the table draws them, without the header. An empty table
// gives an empty list, so a comparison covers order, count and text at once.
QList<QStringList> cellsOf(const RowTableView* table)
{
    QList<QStringList> lines;
    for (int row = 0; row < table->rowModel()->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < table->rowModel()->columnCount(); ++column) cells << table->cellText(row, column);
        lines << cells;
    }
    return lines;
}

// Joins an ISO day and a time into one timestamp without a zone: "2025-02-01" and "08:00:00" give
// "2025-02-01T08:00:00".
QString at(const QString& day, const QString& time)
{
    return day + QStringLiteral("T") + time;
}

}  // namespace

// The private helpers write rows straight to the test server and drive the screens through their
// named child widgets; the slots check the outcome. initTestCase sets the suffix and the mileage
// code before the tests run, while the agency, client and service names are filled in by the
// billing test that uses them.
class TestSummaries : public QObject {
    Q_OBJECT

private:
    // Takes the CSV and PDF files of the tests; Qt removes the directory with its contents when
    // the test object is destroyed.
    QTemporaryDir m_files;
    // Ends names, codes and numbers made by this run, so that rows left on the server by earlier
    // runs do not match them.
    QString m_suffix;
    QString m_agencyName;
    QString m_ann;
    QString m_bob;
    QString m_respiteCode;
    QString m_habilitationCode;
    QString m_mileageCode;

    // Stores one time entry directly, with no screen in between. The miles matter only to the
    // mileage authorization, which is why they default to 0.
    void session(const QString& employee, qint64 client, qint64 service, const QString& start, const QString& end,
                 double miles = 0)
    {
        insertRows(QStringLiteral("time_entries"), Row{{"employee_id", toStd(employee)},
                                                       {"client", client},
                                                       {"service", service},
                                                       {"start_ts", toStd(start)},
                                                       {"end_ts", toStd(end)},
                                                       {"miles_w_client", miles}});
    }

    // The approved amount, rate and modifiers are JSON values rather than numbers or strings, so a
    // test can pass nullptr to store a null, as for an authorization without a rate. The run's
    // suffix is added to the PA number here, so callers pass only the prefix.
    void authorize(qint64 client, qint64 service, const QString& pa, const Row& approved, const QString& start,
                   const QString& stop, const Row& rate, const Row& mod1 = nullptr, const Row& mod2 = nullptr)
    {
        insertRows(QStringLiteral("client_services"), Row{{"client_id", client},
                                                          {"service_id", service},
                                                          {"pa_number", toStd(pa + m_suffix)},
                                                          {"approved_hours", approved},
                                                          {"auth_start", toStd(start)},
                                                          {"auth_stop", toStd(stop)},
                                                          {"billing_rate", rate},
                                                          {"mod_1", mod1},
                                                          {"mod_2", mod2}});
    }

    // The member number gets the suffix here, but the name is stored as given, so callers add the
    // suffix to the name themselves.
    qint64 makeClientOf(qint64 agency, const QString& name, const QString& member)
    {
        return idOf(
            insertRows(QStringLiteral("clients"),
                       Row{{"full_name", toStd(name)}, {"agency", agency}, {"member_id", toStd(member + m_suffix)}}));
    }

    // The mileage service has a fixed id; other tests make it too, so an existing one is kept.
    void ensureMileageService()
    {
        // Inserting a row under an explicit id does not move the server's own counter. Fillers are
        // therefore made until the ids handed out reach the fixed one; otherwise a later
        // makeService could be given the same id and fail. At least one filler is made on each
        // run.
        qint64 last = 0;
        while (last < kMileageServiceId)
            last = makeService(QStringLiteral("S0-") + uniqueSuffix(), QStringLiteral("Filler"));
        // With on_conflict=id and ignore-duplicates the request changes nothing when the id is
        // taken, be it by an earlier mileage service or by a filler that landed exactly on it.
        serviceRequest("POST", QStringLiteral("/rest/v1/services?on_conflict=id"),
                       QByteArray::fromStdString(Row{
                           {"id", kMileageServiceId},
                           {"service_code", toStd(QStringLiteral("S12-") + uniqueSuffix())},
                           {"name", "Mileage"}}.dump()),
                       {{"Content-Type", "application/json"}, {"Prefer", "resolution=ignore-duplicates"}});
        // The code is read back instead of remembered from the request, because the row that was
        // kept may carry a different one. The billing test expects this code on the mileage line.
        const Row mileage = serviceRows(QStringLiteral("services"),
                                        QStringLiteral("select=service_code&id=eq.%1").arg(kMileageServiceId));
        // QVERIFY returns from this helper only, not from the slot that called it.
        QVERIFY(!mileage.empty());
        m_mileageCode = textOf(mileage.at(0), "service_code");
    }

    // The first of three days of 2020 to 2023 on which nobody has any entry (the server keeps the
    // rows of earlier runs).
    static QDate unusedDays()
    {
        // Tries random days until all three tables are empty for the span; there is no limit on
        // the attempts, so a server with no free span would keep it looping.
        for (;;) {
            // The offset runs from 0 to 1399, so the latest first day is October 31, 2023, well
            // before the 2025 dates used by the other tests.
            const QDate day = QDate(2020, 1, 1).addDays(QRandomGenerator::global()->bounded(1400));
            const QString from = formatIsoDate(day);
            // The end is exclusive: for a first day of May 1 the queries cover May 1, 2 and 3, and
            // stop before May 4.
            const QString to = formatIsoDate(day.addDays(3));
            const QString starts = QStringLiteral("select=id&start_ts=gte.%1&start_ts=lt.%2").arg(from, to);
            if (serviceRows(QStringLiteral("time_entries"), starts).empty()
                && serviceRows(QStringLiteral("officework_entries"), starts).empty()
                && serviceRows(QStringLiteral("drive_time_entries"),
                               QStringLiteral("select=id&date=gte.%1&date=lt.%2").arg(from, to))
                       .empty())
                return day;
        }
    }

    // Hands the screen back under its own type, so that a test can create, show and keep it in one
    // expression.
    template <class Screen> Screen* open(Screen* screen)
    {
        showScreen(screen);
        testApp().window().resize(1280, 800);
        return screen;
    }

    // Sets the period the way a user does, through the button and its dialog, so the screen's own
    // handling of a saved range is exercised too.
    void pickRange(QWidget* screen, const QDate& start, const QDate& end)
    {
        clickChild(screen, QStringLiteral("rangeButton"));
        auto* picker = waitForDialog<DateRangePickerDialog>();
        // The wait can end without a dialog; stopping here keeps the next lines from using a null
        // pointer.
        QVERIFY(picker);
        picker->startEdit()->setDate(start);
        picker->endEdit()->setDate(end);
        clickChild(picker, QStringLiteral("saveButton"));
    }

    // An absent or hidden label counts as no message, so text left in a hidden label cannot
    // satisfy a test. isVisibleTo asks about visibility within the screen, whether or not the
    // screen itself is on display.
    static QString message(QWidget* screen)
    {
        auto* label = screen->findChild<QLabel*>(QStringLiteral("summaryMessage"));
        return label && label->isVisibleTo(screen) ? label->text() : QString();
    }

    // Gives null when the screen has no such table. The callers use the result unchecked, so the
    // object name has to stay in step with the screens.
    static RowTableView* lines(QWidget* screen)
    {
        return screen->findChild<RowTableView*>(QStringLiteral("summaryLines"));
    }
    static RowTableView* totals(QWidget* screen)
    {
        return screen->findChild<RowTableView*>(QStringLiteral("summaryTotals"));
    }

    // Polls until the table is showing and its cells match exactly, row order included. It returns
    // a bool rather than failing here, so the failure is reported at the line of the calling test.
    static bool waitForLines(QWidget* screen, const QList<QStringList>& expected)
    {
        const bool shown =
            waitUntil([&] { return lines(screen)->isVisibleTo(screen) && cellsOf(lines(screen)) == expected; });
        // The message is logged as well, because a screen may show that instead of its table.
        if (!shown) qWarning() << "shown:" << cellsOf(lines(screen)) << message(screen) << "expected:" << expected;
        return shown;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_files.isValid());
        // Comes first, so that paths asked of QStandardPaths from here on lead to the test
        // locations and not to the user's own files.
        QStandardPaths::setTestModeEnabled(true);
        // A range remembered by an earlier run would replace the one given to the constructor, and
        // the payroll test's first check of "3/4/2025 - 3/10/2025" would fail.
        QFile::remove(reportsStateFilePath());
        testApp();
        m_suffix = uniqueSuffix();
        STEP(ensureMileageService());
    }

    // Runs after each test and each data row, also after a failed one, which may have left a
    // dialog open that would stand in the way of the next.
    void cleanup()
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) dialog->reject();
        // Runs the event loop briefly so that work queued by closing the dialogs is done before
        // the next test begins.
        QTest::qWait(50);
        Clock::unpin();
    }

    // One agency in February 2025. Ann: a respite authorization (10 hours, Jan 15 to Feb 20, $20.00)
    // of which 3 hours went in January, and a habilitation one without rate from Feb 15; Bob: the
    // mileage authorization (100 miles, $0.50) with 50 miles in January, a habilitation one with no
    // approved amount, and one that ended in January.
    void billingSummaryCountsEachAuthorization()
    {
        // Fixes today's date, which the printed page shows as "Printed 3/10/2025".
        Clock::pin(QDateTime(QDate(2025, 3, 10), QTime(9, 0)));
        const TestUser employee = createUser(1, QStringLiteral("biller"));
        m_agencyName = QStringLiteral("Agency ") + m_suffix;
        const qint64 agency = idOf(insertRows(QStringLiteral("funding_agencies"), Row{{"name", toStd(m_agencyName)}}));
        // Carl belongs to this second agency. His February session must add neither a line nor an
        // amount to the summary of the first.
        const qint64 otherAgency = idOf(
            insertRows(QStringLiteral("funding_agencies"), Row{{"name", toStd(QStringLiteral("Other ") + m_suffix)}}));
        m_respiteCode = QStringLiteral("H2014") + m_suffix;
        m_habilitationCode = QStringLiteral("T1019") + m_suffix;
        const qint64 respite = makeService(m_respiteCode, QStringLiteral("Respite"));
        const qint64 habilitation = makeService(m_habilitationCode, QStringLiteral("Habilitation"));
        m_ann = QStringLiteral("Ann ") + m_suffix;
        m_bob = QStringLiteral("Bob ") + m_suffix;
        const qint64 ann = makeClientOf(agency, m_ann, QStringLiteral("MA-"));
        const qint64 bob = makeClientOf(agency, m_bob, QStringLiteral("MB-"));
        const qint64 carl = makeClientOf(otherAgency, QStringLiteral("Carl ") + m_suffix, QStringLiteral("MC-"));

        // Of the 10 approved hours 3 went in January, so 7 are left for the period. The sessions
        // marked below make 2.50 + 5.00 + 3.98 = 11.48, of which 7.00 are billable at $20.00,
        // giving $140.00, and 4.48 are beyond.
        authorize(ann, respite, QStringLiteral("PA-A1-"), 10, "2025-01-15", "2025-02-20", 20, "U1", "HQ");
        session(employee.id, ann, respite, at("2025-01-20", "09:00:00"), at("2025-01-20", "12:00:00"));  // before
        session(employee.id, ann, respite, at("2025-02-01", "08:00:00"), at("2025-02-01", "10:30:00"));  // 2.50
        session(employee.id, ann, respite, at("2025-02-10", "09:00:00"), at("2025-02-10", "14:00:00"));  // 5.00
        // Only whole minutes count: 3 hours 59 minutes are 3.98 hours, while the extra 30 seconds
        // would have made it 3.99.
        session(employee.id, ann, respite, at("2025-02-20", "20:00:00"), at("2025-02-20", "23:59:30"));  // 3.98
        // It starts on the last authorized day but ends after it, and is left out whole rather
        // than cut at midnight; with its 3 hours the line would read 14.48.
        session(employee.id, ann, respite, at("2025-02-20", "22:00:00"), at("2025-02-21", "01:00:00"));  // past stop
        // Sessions on both sides of the usable days check the two limits: February 14 is in the
        // period but before the authorization, March 1 is within the authorization but after the
        // period.
        authorize(ann, habilitation, QStringLiteral("PA-A2-"), 40, "2025-02-15", "2025-06-30", nullptr);
        session(employee.id, ann, habilitation, at("2025-02-14", "09:00:00"), at("2025-02-14", "10:00:00"));  // early
        session(employee.id, ann, habilitation, at("2025-02-15", "09:00:00"), at("2025-02-15", "10:00:00"));  // 1.00
        session(employee.id, ann, habilitation, at("2025-03-01", "09:00:00"), at("2025-03-01", "10:00:00"));  // later

        // A mileage authorization counts the client's miles whatever service the session was for:
        // 30 + 12.5 = 42.50 in February. With 50 of the 100 used in January, 50 remain, so all
        // 42.50 are billable, at $0.50 each $21.25.
        authorize(bob, kMileageServiceId, QStringLiteral("PA-B1-"), 100, "2025-01-01", "2025-12-31", 0.5);
        // With no approved amount nothing is billable: the quarter hour of February 28 appears
        // entirely as beyond approved, with $0.00.
        authorize(bob, habilitation, QStringLiteral("PA-B3-"), nullptr, "2025-02-01", "2025-02-28", 10);
        // Ended the day before the period and so gets no line. Bob's respite hour of February 5
        // has no authorization to count against, yet its 30 miles still go to the mileage line.
        authorize(bob, respite, QStringLiteral("PA-B0-"), 5, "2024-06-01", "2025-01-31", 20);
        session(employee.id, bob, respite, at("2025-01-31", "09:00:00"), at("2025-01-31", "10:00:00"), 50);
        session(employee.id, bob, respite, at("2025-02-05", "09:00:00"), at("2025-02-05", "10:00:00"), 30);
        // Lies late on the last day, which shows that the end date of the period is included in
        // full.
        session(employee.id, bob, habilitation, at("2025-02-28", "23:30:00"), at("2025-02-28", "23:45:00"), 12.5);
        // Starts ten minutes after the period ends; its 99 miles would be plain to see in the
        // mileage total.
        session(employee.id, bob, respite, at("2025-03-01", "00:10:00"), at("2025-03-01", "01:00:00"), 99);

        authorize(carl, respite, QStringLiteral("PA-C1-"), 10, "2025-01-01", "2025-12-31", 20);
        session(employee.id, carl, respite, at("2025-02-03", "09:00:00"), at("2025-02-03", "10:00:00"));

        signIn(createUser(4, QStringLiteral("billing")));
        auto* screen = open(new BillingSummaryScreen);
        // The agencies arrive from the server after the screen is shown, so choosing one has to
        // wait until its name is in the list.
        QVERIFY(waitUntil([&] { return screen->agencyPicker()->findText(m_agencyName) >= 0; }));
        STEP(chooseInCombo(screen->agencyPicker(), m_agencyName));
        STEP(pickRange(screen, QDate(2025, 2, 1), QDate(2025, 2, 28)));
        QCOMPARE(shownText(screen->findChild<QPushButton*>(QStringLiteral("rangeButton"))->text()),
                 QStringLiteral("Period: 2/1/2025 - 2/28/2025"));

        const QString beyond = QStringLiteral("Beyond approved amount, not billable");
        // Lines run by client and then by PA number. The last five columns are the amount used,
        // the part beyond approval, the billable part, the money and the note; a missing rate
        // shows a dash for the money, not $0.00.
        const QList<QStringList> expected{
            {m_ann, "MA-" + m_suffix, "PA-A1-" + m_suffix, m_respiteCode, "U1 HQ", "$20.00", "hours", "11.48", "4.48",
             "7.00", "$140.00", beyond},
            {m_ann, "MA-" + m_suffix, "PA-A2-" + m_suffix, m_habilitationCode, "", "—", "hours", "1.00", "0.00", "1.00",
             "—", "No billing rate"},
            {m_bob, "MB-" + m_suffix, "PA-B1-" + m_suffix, m_mileageCode, "", "$0.50", "miles", "42.50", "0.00",
             "42.50", "$21.25", ""},
            {m_bob, "MB-" + m_suffix, "PA-B3-" + m_suffix, m_habilitationCode, "", "$10.00", "hours", "0.25", "0.25",
             "0.00", "$0.00", beyond},
        };
        QVERIFY(waitForLines(screen, expected));
        // A total has the same twelve columns as a line, with nine left blank, so that its amount
        // stands in column 10 as on the lines above.
        const auto total = [](const QString& name, const QString& amount, const QString& note) {
            return QStringList{"Total: " + name, "", "", "", "", "", "", "", "", "", amount, note};
        };
        // The line without a rate adds no money to Ann's total and is not counted in her note. The
        // agency sums its clients: $140.00 + $21.25 = $161.25, and 1 + 1 lines beyond approved.
        QCOMPARE(cellsOf(totals(screen)),
                 (QList<QStringList>{total(m_ann, "$140.00", "1 line(s) beyond approved"),
                                     total(m_bob, "$21.25", "1 line(s) beyond approved"),
                                     total(m_agencyName, "$161.25", "2 line(s) beyond approved")}));
        saveScreenshot(QStringLiteral("billing_summary"));

        // The export holds the lines, then the totals, under one header.
        const QString path = m_files.filePath(QStringLiteral("billing.csv"));
        STEP(exportCsvTo(screen, path));
        const CsvTable csv = CsvTable::readFile(path);
        // One header, four lines and three totals make eight rows, so the agency's total is in row
        // 7.
        QCOMPARE(csv.rowCount(), qsizetype(1 + 4 + 3));
        QCOMPARE(csv.text(0, 10), QStringLiteral("Billable Amount"));
        // Row 0 of the file is the header, hence the shift by one against the expected lines.
        for (int row = 0; row < expected.size(); ++row)
            for (int column = 0; column < expected[row].size(); ++column)
                QCOMPARE(csv.text(row + 1, column), expected[row][column]);
        QCOMPARE(csv.text(7, 0), "Total: " + m_agencyName);
        QCOMPARE(csv.text(7, 10), QStringLiteral("$161.25"));

        const QString pdf = m_files.filePath(QStringLiteral("billing.pdf"));
        STEP(printPdfTo(screen, pdf));
        const QString text = pdfText(pdf);
        // The page must name the chosen agency and period besides the figures, since on paper
        // there are no controls to read them from.
        for (const QString& expectedText :
             {QStringLiteral("Billing Summary"), "Funding agency: " + m_agencyName + "; Period: 2/1/2025 - 2/28/2025",
              QStringLiteral("Printed 3/10/2025"), QStringLiteral("PA-A1-") + m_suffix, QStringLiteral("$161.25")})
            QVERIFY2(text.contains(expectedText), qPrintable(expectedText + QStringLiteral(" not in:\n") + text));
    }

    // Billing rates are seen from level 4: below it the summary reads nothing and says so, and
    // authorization progress and the dashboard's panel offer it only from level 4.
    void billingSummaryFromLevelFour_data()
    {
        // The two levels on either side of the limit are enough to show where it lies.
        QTest::addColumn<int>("badge");
        QTest::newRow("level 3") << 3;
        QTest::newRow("level 4") << 4;
    }

    void billingSummaryFromLevelFour()
    {
        QFETCH(int, badge);
        signIn(createUser(badge, QStringLiteral("gated")));
        auto* screen = open(new BillingSummaryScreen);
        auto* menu = screen->findChild<QToolButton*>(QStringLiteral("tableMenuButton"));
        if (badge < 4) {
            // The message is awaited first: an empty picker proves something only once the screen
            // has made its decision, as it is also empty while loading.
            QVERIFY(waitUntil(
                [&] { return message(screen) == QStringLiteral("The billing summary is open from level 4."); }));
            QVERIFY(!menu->isEnabled());
            QCOMPARE(screen->agencyPicker()->count(), 0);
        } else {
            QVERIFY(waitUntil([&] { return screen->agencyPicker()->count() > 0; }));
        }

        auto* progress = open(new AuthorizationProgressScreen(0));
        auto* button = progress->findChild<QToolButton*>(QStringLiteral("billingSummaryButton"));
        QVERIFY(button);
        // Waits until the screen knows the level; checked earlier, a button that is merely not
        // shown yet would pass for level 3.
        QVERIFY(waitUntil([&] { return progress->badgeLevel() == badge; }));
        QCOMPARE(button->isVisibleTo(progress), badge >= 4);

        auto* dashboard = open(new DashboardPage);
        QVERIFY(waitUntil([&] { return dashboard->badgeLevel() == badge; }));
        // isVisibleTo also takes the parents up to the dashboard into account, so the drawer is
        // opened before the entry in it is judged.
        dashboard->openEndDrawer();
        auto* entry = dashboard->findChild<QPushButton*>(QStringLiteral("panelBillingSummary"));
        QVERIFY(entry);
        QCOMPARE(entry->isVisibleTo(dashboard), badge >= 4);
        // Below level 4 there is no visible entry to click.
        if (badge < 4) return;
        click(entry);
        QVERIFY(waitForTop<BillingSummaryScreen>());
    }

    // Payroll: the hour totals columns per employee and their sums; the range picked is offered
    // again next time.
    void payrollSummarySumsAndRemembersItsRange()
    {
        // Keeps today at March 10, 2025, the last day of the range handed to the screens below.
        Clock::pin(QDateTime(QDate(2025, 3, 10), QTime(9, 0)));
        const qint64 client = makeClient(QStringLiteral("Payroll Client ") + m_suffix);
        const qint64 service = makeService(QStringLiteral("P") + m_suffix, QStringLiteral("Payroll Service"));
        const qint64 type = makeOfficeworkType(QStringLiteral("Payroll Type ") + m_suffix);
        const TestUser first = createUser(1, QStringLiteral("payA"));
        const TestUser second = createUser(1, QStringLiteral("payB"));
        const QString firstName = QStringLiteral("Pay Ada ") + m_suffix;
        const QString secondName = QStringLiteral("Pay Ben ") + m_suffix;
        nameProfile(first.id, toStd(firstName), nullptr);
        nameProfile(second.id, toStd(secondName), nullptr);
        // Has to be found before the entries below are added. Empty days are what allow exact sums
        // on a server full of other people's rows.
        const QDate day = unusedDays();
        // Offsets 0 to 2 fall inside the range that is picked later; offset 3 is the day after it.
        const auto on = [&](int offset, const char* time) { return at(formatIsoDate(day.addDays(offset)), time); };
        const auto range = [&] { return formatYMd(day) + QStringLiteral(" - ") + formatYMd(day.addDays(2)); };
        // Ada's hours are 2.25 here, 2.50 in the next session and 0.75 of office work, together
        // 5.50. The last argument feeds the money column: 4.5 + 1 = $5.50.
        addSession(first.id, client, service, on(0, "09:00:00"), on(0, "11:15:00"), nullptr, 4.5);
        // Starts on the last day and ends after midnight, yet counts whole, because a session
        // belongs to the day it starts on.
        addSession(first.id, client, service, on(2, "22:00:00"), on(3, "00:30:00"), nullptr, 1);
        // Starts after the range, so neither its hour nor its 7 may appear in any column.
        addSession(first.id, client, service, on(3, "09:00:00"), on(3, "10:00:00"), nullptr, 7);
        addOfficework(first.id, type, nullptr, on(1, "08:00:00"), toStd(on(1, "08:45:00")), nullptr);
        // Drive time has a column of its own and is not added to the 5.50 hours.
        addDriveTime(first.id, toStd(formatIsoDate(day.addDays(1))), 1.25);
        addSession(second.id, client, service, on(1, "13:00:00"), on(1, "14:00:00"), nullptr, 0);
        addDriveTime(second.id, toStd(formatIsoDate(day.addDays(2))), 0.5);

        signIn(createUser(3, QStringLiteral("payroll")));
        // With no remembered range on file, the screen must start with the one given here.
        auto* screen = open(new PayrollSummaryScreen({QDate(2025, 3, 4), QDate(2025, 3, 10)}));
        QCOMPARE(shownText(screen->findChild<QPushButton*>(QStringLiteral("rangeButton"))->text()),
                 QStringLiteral("Range: 3/4/2025 - 3/10/2025"));
        // Lets the first load finish, with lines or with a message, before another range is
        // picked.
        QVERIFY(waitUntil([&] { return lines(screen)->isVisibleTo(screen) || !message(screen).isEmpty(); }));
        STEP(pickRange(screen, day, day.addDays(2)));

        const QStringList firstLine{firstName, "5.50", "2", "1", "1.25", "$5.50"};
        const QStringList secondLine{secondName, "1.00", "1", "0", "0.50", "$0.00"};
        // Looks for the two lines instead of comparing the whole table, since the server holds
        // other employees who may be listed too.
        QVERIFY(waitUntil([&] {
            const auto shown = cellsOf(lines(screen));
            return shown.contains(firstLine) && shown.contains(secondLine);
        }));
        // Everyone else has nothing in these days, so the sums are those of the two.
        QCOMPARE(cellsOf(totals(screen)), (QList<QStringList>{{"Total", "6.50", "3", "1", "1.75", "$5.50"}}));
        saveScreenshot(QStringLiteral("payroll_summary"));

        const QString pdf = m_files.filePath(QStringLiteral("payroll.pdf"));
        STEP(printPdfTo(screen, pdf));
        const QString text = pdfText(pdf);
        for (const QString& expected :
             {QStringLiteral("Payroll Summary"), QStringLiteral("Range: ") + range(), firstName,
              QStringLiteral("Total"), QStringLiteral("6.50"), QStringLiteral("$5.50")})
            QVERIFY2(text.contains(expected), qPrintable(expected + QStringLiteral(" not in:\n") + text));

        // Gets the same starting range as the first screen, but must open on the one picked there;
        // the wait below shows that the lines are loaded for it as well.
        auto* again = open(new PayrollSummaryScreen({QDate(2025, 3, 4), QDate(2025, 3, 10)}));
        QCOMPARE(shownText(again->findChild<QPushButton*>(QStringLiteral("rangeButton"))->text()),
                 QStringLiteral("Range: ") + range());
        QVERIFY(waitUntil([&] { return cellsOf(lines(again)).contains(firstLine); }));
    }

    void payrollSummaryFromLevelThree()
    {
        // Level 2 is just below the limit; the test above opens the same screen with level 3.
        signIn(createUser(2, QStringLiteral("nopayroll")));
        auto* screen = open(new PayrollSummaryScreen({QDate(2025, 3, 4), QDate(2025, 3, 10)}));
        QVERIFY(
            waitUntil([&] { return message(screen) == QStringLiteral("The payroll summary is open from level 3."); }));
    }
};

// The Q_OBJECT class is defined in this source file, so the generated moc code has to be included
// after it.
TEQ_TEST_MAIN(TestSummaries)
#include "test_summaries.moc"
