// The three authorization CSV screens driven as an administrator uses them: open the screen,
// press "Select CSV File", type a real file's path into the file dialog, read the report and the
// stored authorizations.

#include "account_screens_fixture.h"
#include "fault_proxy.h"
#include "pages/auth_csv_update_screen.h"
#include "pages/csv_update_billing_rate_screen.h"
#include "pages/csv_update_screen.h"
#include "utils/debug_log.h"
#include "test_main.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPlainTextEdit>
#include <QTemporaryDir>

using namespace teq;
using namespace teq::test;

namespace {

const QString kColumns = QStringLiteral("pa_number,client_id,service_id,approved_hours,auth_start,auth_stop,mod_1,mod_2,billing_rate");

FaultProxy& proxy()
{
    // Created on first use and kept until the process ends. All tests share it, so a rule or
    // request count left by one would reach the next if init() did not reset both.
    static auto* instance = new FaultProxy;
    return *instance;
}

void makeClientWithMember(const QString& name, const QString& memberId)
{
    insertRows(QStringLiteral("clients"), Row{{"full_name", toStd(name)}, {"member_id", toStd(memberId)}});
}

void makeAuthorization(const QString& paNumber, qint64 clientId, qint64 serviceId, const Row& fields)
{
    // The three keys go in first and `fields` is merged over them, so a caller may override them.
    // Columns that are not given are left out of the insert rather than sent as null.
    Row row{{"pa_number", toStd(paNumber)}, {"client_id", clientId}, {"service_id", serviceId}};
    row.update(fields);
    insertRows(QStringLiteral("client_services"), row);
}

// The stored authorizations whose pa_number starts with `prefix`, in pa_number order, with the
// columns the screens write.
Row storedAuthorizations(const QString& prefix)
{
    // The `*` is PostgREST's wildcard for `like`. The fixed order lets callers compare the whole
    // array and index it, so with the rows {P}1 and {P}2 stored, [0] is {P}1.
    return serviceRows(QStringLiteral("client_services"),
                       QStringLiteral("select=pa_number,approved_hours,auth_start,auth_stop,mod_1,mod_2,billing_rate"
                                      "&pa_number=like.%1*&order=pa_number")
                           .arg(QString::fromLatin1(QUrl::toPercentEncoding(prefix))));
}

// The Prefer header of the last such request, "<none>" when it had none.
QByteArray preferOf(const QByteArray& requestLine)
{
    return proxy().lastHeader(requestLine, "Prefer").value_or("<none>");
}

// Numbers compare by value (40 equals 40.0), unlike their JSON text.
void compareJson(const Row& actual, const Row& expected)
{
    // On failure QVERIFY2 returns from this helper alone: the test is marked failed, but its
    // caller carries on with the next line.
    QVERIFY2(actual == expected, (actual.dump() + "\n   is not\n" + expected.dump()).c_str());
}

QString reportOf(CsvRunScreen* screen)
{
    return screen->findChild<QPlainTextEdit*>(QStringLiteral("reportText"))->toPlainText();
}

}  // namespace

// Each case writes a file, runs it through a real screen and then checks three things: the report
// text, the stored rows and the requests the proxy saw. Case texts hold {P}, {M} and {S}, which
// place() fills in, because the real values are made anew in init() while the data tables are
// fixed text.
class CsvScreensTest : public QObject {
    Q_OBJECT

private:
    // Holds every CSV file the tests write; the directory is deleted together with the test
    // object.
    QTemporaryDir m_files;
    TestUser m_admin;
    // Unique per test function, so runs and cases never see each other's rows.
    QString m_prefix;
    // The codes a CSV file carries for the client and the service. m_clientId and m_serviceId are
    // the database ids that the import must find for them.
    QString m_member;
    QString m_service;
    qint64 m_clientId = 0;
    qint64 m_serviceId = 0;

    QString place(QString text) const
    {
        // `text` is taken by value because replace() edits in place. The same call fills the file,
        // the expected report and the expected JSON, so "{P}1" means the same pa_number in all
        // three.
        return text.replace(QStringLiteral("{P}"), m_prefix)
            .replace(QStringLiteral("{M}"), m_member)
            .replace(QStringLiteral("{S}"), m_service);
    }

    QString writeFile(const QByteArray& content, const QString& name = QStringLiteral("authorizations.csv"))
    {
        // The suffix gives each call its own file, so a second write in one test does not
        // overwrite the first. The content is raw bytes, which lets a test write text that is not
        // UTF-8. The QFile closes, and so flushes, when the function returns.
        const QString path = m_files.filePath(uniqueSuffix() + name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
        file.write(content);
        return path;
    }

    // Puts the path into the dialog's file name field, as a person pastes it, and presses "Open".
    static void chooseFile(QFileDialog* dialog, const QString& path)
    {
        // Callers may pass the result of waitForDialog() straight in, so the pointer is checked
        // here before use.
        QVERIFY(dialog);
        // "fileNameEdit" and "buttonBox" are the object names inside Qt's own dialog. A native
        // file dialog has no such child widgets, so these lookups would fail with one.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        name->setText(path);
        auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        QVERIFY(buttons);
        click(buttons->button(QDialogButtonBox::Open));
        // Waits until the dialog is gone, so that a later search for an open file dialog cannot
        // find this one.
        QVERIFY(waitUntil([&] { return !openDialogOf<QFileDialog>(); }));
    }

    // Presses "Select CSV File", types `path` into the file dialog and waits for the run to end.
    void runFile(CsvRunScreen* screen, const QString& path)
    {
        clickChild(screen, QStringLiteral("selectCsvFileButton"));
        auto* dialog = waitForDialog<QFileDialog>();
        QVERIFY(dialog);
        QCOMPARE(dialog->objectName(), QStringLiteral("csvFileDialog"));
        QCOMPARE(dialog->nameFilters(), QStringList{QStringLiteral("CSV files (*.csv)")});
        STEP(chooseFile(dialog, path));
        // Not being busy is not enough, since that is also true before the run begins. The report
        // is emptied when the dialog opens, so text in it means this run has written something,
        // not an earlier one.
        QVERIFY(waitUntil([&] { return !screen->isBusy() && !reportOf(screen).isEmpty(); }, 60000));
        QVERIFY(screen->findChild<QPushButton*>(QStringLiteral("selectCsvFileButton"))->isEnabled());
    }

    void runText(CsvRunScreen* screen, const QString& content)
    {
        // Placeholders are filled in before encoding, so the file holds the final values as UTF-8.
        runFile(screen, writeFile(place(content).toUtf8()));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_files.isValid());
        // The app is given the proxy's address instead of the server's, which is what lets tests
        // count, hold or fail its requests.
        testApp(proxy().url());
        m_admin = createUser(4, QStringLiteral("csv-admin"));
    }

    void init()
    {
        // Qt Test calls this before every data row, not just once per test function, so each case
        // has its own client, service and prefix.
        signIn(m_admin);
        m_prefix = QStringLiteral("CSV-%1-").arg(uniqueSuffix());
        m_member = QStringLiteral("M%1").arg(uniqueSuffix());
        m_service = QStringLiteral("S%1").arg(uniqueSuffix());
        makeClientWithMember(QStringLiteral("CSV client ") + m_member, m_member);
        // makeClientWithMember() returns nothing, so the id is read back through the unique
        // member_id.
        m_clientId = idOf(serviceRows(QStringLiteral("clients"), QStringLiteral("select=id&member_id=eq.") + m_member));
        m_serviceId = makeService(m_service, QStringLiteral("CSV service ") + m_service);
        // An earlier test may have ended, or failed, with a rule that holds or fails requests.
        // Requests and log lines are cleared last, after sign-in and setup, so the counts cover
        // the test's own actions.
        proxy().rule = [](const QByteArray&) { return FaultProxy::Action::Pass; };
        proxy().forgetRequests();
        clearDebugLogLines();
    }

    void importWritesOneAuthorizationPerRow_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("report");
        QTest::addColumn<QString>("stored");   // JSON of the stored rows, in pa_number order
        // A row that is imported costs three: one client lookup, one service lookup and one
        // insert. The numbers below add up from that.
        QTest::addColumn<int>("requests");    // lookups and inserts sent for the file

        const QString header = QStringLiteral("pa_number,member_id,service_code,approved_hours,auth_start,auth_stop,mod_1,mod_2,billing_rate\n");
        QTest::newRow("header only") << header << "Processed 0 rows: 0 inserted, 0 failed.\n" << "[]" << 0;
        QTest::newRow("empty file") << "" << "CSV file is empty.\n" << "[]" << 0;
        // Header names are case-sensitive, and a missing one refuses the whole file before any
        // request is sent.
        QTest::newRow("Member_ID is not member_id")
            << "pa_number,Member_ID,service_code,approved_hours,auth_start,auth_stop,mod_1,mod_2,billing_rate\n{P}1,{M},{S},40,,,,,\n"
            << "CSV file missing required headers.\n" << "[]" << 0;
        // Columns are found by header name, not position, and the extra "note" column is ignored.
        QTest::newRow("every column, in another order")
            << "billing_rate,mod_2,mod_1,auth_stop,auth_start,approved_hours,service_code,member_id,pa_number,note\n"
               "75.5,U2,U1,2023-12-31,2023-01-01,40.5,{S},{M},{P}1,ignored\n"
            << "Processed 1 rows: 1 inserted, 0 failed.\n"
            << R"([{"pa_number":"{P}1","approved_hours":40.5,"auth_start":"2023-01-01","auth_stop":"2023-12-31","mod_1":"U1","mod_2":"U2","billing_rate":75.5}])"
            << 3;
        // chopped(1) removes the header's LF so that CR LF can take its place. The row shows the
        // conversions: 4e1 is stored as 40, the time is dropped from the date and empty cells
        // become null. A billing_rate of "abc" also becomes null, whereas a bad approved_hours
        // skips the row.
        QTest::newRow("blanks around cells, CR LF, empty mod_1, billing abc")
            << header.chopped(1) + "\r\n{P}1, {M} ,{S},4e1,2023-01-01T00:00:00,,,U2,abc\r\n"
            << "Processed 1 rows: 1 inserted, 0 failed.\n"
            << R"([{"pa_number":"{P}1","approved_hours":40,"auth_start":"2023-01-01","auth_stop":null,"mod_1":null,"mod_2":"U2","billing_rate":null}])"
            << 3;
        QTest::newRow("byte-order mark and quoted cells")
            << QString(QChar(0xFEFF)) + header + "\"{P}1\",\"{M}\",{S},\"8\",,,\"a,b\",,\n"
            << "Processed 1 rows: 1 inserted, 0 failed.\n"
            << R"([{"pa_number":"{P}1","approved_hours":8,"auth_start":null,"auth_stop":null,"mod_1":"a,b","mod_2":null,"billing_rate":null}])"
            << 3;
        // Row numbers count the header as row 1, so the first data row is "Row 2". Skipped rows
        // are part of the processed total but not of the failed one: 6 processed, 1 inserted, 0
        // failed leaves 5 skipped. They send nothing, so the 3 requests belong to the last row.
        QTest::newRow("skipped rows say why and are counted")
            << header + "{P}1,{M},{S},forty,,,,,\n,{M},{S},1,,,,,\n{P}3,,{S},1,,,,,\n{P}4,{M},,1,,,,,\n{P}5,{M},{S},,,,,,\n{P}6,{M},{S},6,,,,,\n"
            << "Row 2 skipped: approved_hours is not a number\nRow 3 skipped: empty pa_number\n"
               "Row 4 skipped: empty member_id\nRow 5 skipped: empty service_code\n"
               "Row 6 skipped: approved_hours is not a number\nProcessed 6 rows: 1 inserted, 0 failed.\n"
            << R"([{"pa_number":"{P}6","approved_hours":6,"auth_start":null,"auth_stop":null,"mod_1":null,"mod_2":null,"billing_rate":null}])"
            << 3;
        // The first row stops at the client lookup, which is one request. The second finds its
        // client and stops at the service, which is two more. Neither reaches the insert, so the
        // total is 3.
        QTest::newRow("unknown member and service reports only the client")
            << header + "{P}1,no-{M},no-{S},1,,,,,\n{P}2,{M},no-{S},1,,,,,\n"
            << "Row 2 error: No client found with member_id no-{M}\nRow 3 error: No service found with service_code no-{S}\n"
               "Processed 2 rows: 0 inserted, 2 failed.\n"
            << "[]" << 3;
        // Unlike a bad number, a bad date counts as failed rather than skipped. Both bad rows send
        // nothing, including the second, where just the stop date is wrong, so the 3 requests come
        // from the good row.
        QTest::newRow("a date that is not a date fails its row before any lookup")
            << header + "{P}1,{M},{S},1,1/1/2023,,,,\n{P}2,{M},{S},1,2023-01-01,2023-02-30,,,\n{P}3,{M},{S},3,,2023-06-30,,,\n"
            << "Row 2 error: Invalid date 1/1/2023\nRow 3 error: Invalid date 2023-02-30\nProcessed 3 rows: 1 inserted, 2 failed.\n"
            << R"([{"pa_number":"{P}3","approved_hours":3,"auth_start":null,"auth_stop":"2023-06-30","mod_1":null,"mod_2":null,"billing_rate":null}])"
            << 3;
        // A refused insert ends the run: the third row is not tried, and the report holds the
        // exception without a summary line. The first insert is not rolled back. Requests are 3
        // for the first row and 3 for the second, whose insert was sent and refused.
        QTest::newRow("duplicate pa_number ends the run and keeps the first")
            << header + "{P}1,{M},{S},1,,,,,\n{P}1,{M},{S},2,,,,,\n{P}3,{M},{S},3,,,,,\n"
            << "Exception: duplicate key value violates unique constraint \"client_services_pa_number_key\"\n"
            << R"([{"pa_number":"{P}1","approved_hours":1,"auth_start":null,"auth_stop":null,"mod_1":null,"mod_2":null,"billing_rate":null}])"
            << 6;
        // The blank line is a row with one empty cell. Its pa_number is empty, yet the report
        // names the missing member_id and not an empty pa_number, so the missing cell takes
        // precedence over the skip. With the header as row 1 it is row 3.
        QTest::newRow("a blank line ends the run and keeps earlier rows")
            << header + "{P}1,{M},{S},1,,,,,\n\n{P}3,{M},{S},3,,,,,\n"
            << "Exception: Row 3 has 1 cell(s), none under member_id.\n"
            << R"([{"pa_number":"{P}1","approved_hours":1,"auth_start":null,"auth_stop":null,"mod_1":null,"mod_2":null,"billing_rate":null}])"
            << 3;
    }

    void importWritesOneAuthorizationPerRow()
    {
        QFETCH(QString, file);
        QFETCH(QString, report);
        QFETCH(QString, stored);
        QFETCH(int, requests);
        auto* screen = showScreen(new AuthCSVUpdateScreen);
        STEP(runText(screen, file));
        QCOMPARE(reportOf(screen), place(report));
        compareJson(storedAuthorizations(m_prefix), Row::parse(toStd(place(stored))));
        // The proxy counts by the start of the request line, so the three kinds are added up to
        // give the file's total.
        QCOMPARE(proxy().count("GET /rest/v1/clients") + proxy().count("GET /rest/v1/services")
                     + proxy().count("POST /rest/v1/client_services"),
                 requests);
    }

    void importSendsTheRowAndLogsTheColumns()
    {
        auto* screen = showScreen(new AuthCSVUpdateScreen);
        // The leading "x" column moves every index up by one. The logged indexes 1 and 2 can
        // therefore come only from looking up the headers, not from fixed positions.
        STEP(runText(screen, "x,pa_number,member_id,service_code,approved_hours,auth_start,auth_stop,mod_1,mod_2,billing_rate\n"
                             ",{P}1,{M},{S},40,2023-01-01,2023-12-31,U1,,85\n"));
        QCOMPARE(reportOf(screen), QStringLiteral("Processed 1 rows: 1 inserted, 0 failed.\n"));
        // The body is compared as text, so key order and number form count: 40 goes out as 40.0.
        // The empty mod_2 is sent as null instead of being left out.
        QCOMPARE(QString::fromUtf8(proxy().lastBody("POST /rest/v1/client_services")),
                 place(R"({"pa_number":"{P}1","client_id":%1,"service_id":%2,"approved_hours":40.0,"auth_start":"2023-01-01","auth_stop":"2023-12-31","mod_1":"U1","mod_2":null,"billing_rate":85.0})")
                     .arg(m_clientId).arg(m_serviceId));
        // The header is sent but empty, so the insert does not ask for the stored row back, unlike
        // the updates.
        QCOMPARE(preferOf("POST /rest/v1/client_services"), QByteArray(""));
        QVERIFY(debugLogLines().contains(QStringLiteral("paNumberIndex: 1")));
        QVERIFY(debugLogLines().contains(QStringLiteral("memberIdIndex: 2")));
    }

    void updateSetsHoursAndDates_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("report");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("requests");   // updates sent

        // Before each case: {P}12345 and {P}67890 with 10 hours from 2022-01-01 to 2022-12-31.
        const QString before = R"("approved_hours":10,"auth_start":"2022-01-01","auth_stop":"2022-12-31","mod_1":null,"mod_2":null,"billing_rate":null)";
        const QString header = QStringLiteral("pa_number,approved_hours,auth_start,auth_stop\n");
        // An empty date cell clears the stored date instead of leaving it alone: 67890 loses its
        // start of 2022-01-01.
        QTest::newRow("the help text's example clears 67890's start")
            << header + "{P}12345,40,2023-01-01,2023-12-31\n{P}67890,20,,2023-06-30\n"
            << "Processed 2 rows: 2 updated, 0 failed.\n"
            << R"([{"pa_number":"{P}12345","approved_hours":40,"auth_start":"2023-01-01","auth_stop":"2023-12-31","mod_1":null,"mod_2":null,"billing_rate":null},)"
               R"({"pa_number":"{P}67890","approved_hours":20,"auth_start":null,"auth_stop":"2023-06-30","mod_1":null,"mod_2":null,"billing_rate":null}])"
            << 2;
        // 67890 is not in the file and must keep its earlier values, which shows that the update
        // touches just the row it names.
        QTest::newRow("CR LF, blanks and columns in another order")
            << "auth_stop,pa_number,extra,auth_start,approved_hours\r\n2023-12-31 , {P}12345 ,x,,7.5\r\n"
            << "Processed 1 rows: 1 updated, 0 failed.\n"
            << R"([{"pa_number":"{P}12345","approved_hours":7.5,"auth_start":null,"auth_stop":"2023-12-31","mod_1":null,"mod_2":null,"billing_rate":null},)"
               R"({"pa_number":"{P}67890",)" + before + "}]"
            << 1;
        QTest::newRow("missing header") << "pa_number,approved_hours,auth_start\n{P}12345,1,\n"
                                        << "CSV file missing required headers.\n"
                                        << R"([{"pa_number":"{P}12345",)" + before + R"(},{"pa_number":"{P}67890",)" + before + "}]"
                                        << 0;
        // Of the four rows two are skipped and two fail. The unknown pa_number accounts for the
        // single request: the server accepts the update but changes nothing, and that is reported
        // as an error. The bad date fails before anything is sent.
        QTest::newRow("skipped, unknown and undated rows are reported")
            << header + "{P}12345,,2023-01-01,\n,5,,\n{P}00000,5,,\n{P}67890,5,2023-13-01,\n"
            << "Row 2 skipped: approved_hours is not a number\nRow 3 skipped: empty pa_number\n"
               "Row 4 error: No rows updated for pa_number {P}00000\nRow 5 error: Invalid date 2023-13-01\n"
               "Processed 4 rows: 0 updated, 2 failed.\n"
            << R"([{"pa_number":"{P}12345",)" + before + R"(},{"pa_number":"{P}67890",)" + before + "}]"
            << 1;
        // The first row's update stays although the run ends at the blank line; its empty date
        // cells have cleared both dates.
        QTest::newRow("a blank line ends the run and keeps earlier updates")
            << header + "{P}12345,40,,\n\n{P}67890,20,,\n"
            << "Exception: Row 3 has 1 cell(s), none under approved_hours.\n"
            << R"([{"pa_number":"{P}12345","approved_hours":40,"auth_start":null,"auth_stop":null,"mod_1":null,"mod_2":null,"billing_rate":null},)"
               R"({"pa_number":"{P}67890",)" + before + "}]"
            << 1;
    }

    void updateSetsHoursAndDates()
    {
        QFETCH(QString, file);
        QFETCH(QString, report);
        QFETCH(QString, stored);
        QFETCH(int, requests);
        const Row period{{"approved_hours", 10}, {"auth_start", "2022-01-01"}, {"auth_stop", "2022-12-31"}};
        makeAuthorization(m_prefix + "12345", m_clientId, m_serviceId, period);
        makeAuthorization(m_prefix + "67890", m_clientId, m_serviceId, period);
        auto* screen = showScreen(new CSVUpdateScreen);
        STEP(runText(screen, file));
        QCOMPARE(reportOf(screen), place(report));
        compareJson(storedAuthorizations(m_prefix), Row::parse(toStd(place(stored))));
        QCOMPARE(proxy().count("PATCH /rest/v1/client_services"), requests);
        // With no update sent there is no header to compare, and last() on an empty list is not
        // allowed.
        if (requests > 0) {
            // Asking for the changed rows back is how a screen can tell an update that matched
            // nothing from one that worked. The leading comma is part of the value as sent.
            QCOMPARE(preferOf("PATCH /rest/v1/client_services"), QByteArray(",return=representation"));
            // This looks at the newest request the proxy recorded, so it must still be the update.
            // A request sent through the proxy between the run and this line would break the
            // check.
            QVERIFY(proxy().requestLines.last().contains("select=*"));
        }
    }

    void updateReportsARefusedRowAndGoesOn()
    {
        makeAuthorization(m_prefix + "1", m_clientId, m_serviceId, Row{{"approved_hours", 1}});
        makeAuthorization(m_prefix + "2", m_clientId, m_serviceId, Row{{"approved_hours", 2}});
        // The proxy sees the request line as sent, so the pa_number has to be percent-encoded here
        // in the same way.
        const QByteArray refused = "PATCH /rest/v1/client_services?pa_number=eq." + QUrl::toPercentEncoding(m_prefix + "1", "*");
        // `refused` is captured by value because the rule stays in the proxy after this function
        // has returned, until init() replaces it.
        proxy().rule = [refused](const QByteArray& line) {
            // The added "&" ends the pa_number, so the rule for {P}1 would not also hit a longer
            // one such as {P}10.
            return line.startsWith(refused + "&") ? FaultProxy::Action::Fail : FaultProxy::Action::Pass;
        };
        auto* screen = showScreen(new CSVUpdateScreen);
        STEP(runText(screen, "pa_number,approved_hours,auth_start,auth_stop\n{P}1,11,,\n{P}2,22,,\n"));
        // A refused update fails its own row and the run goes on, unlike a refused insert in the
        // import, which ends it.
        QCOMPARE(reportOf(screen), QStringLiteral("Row 2 error: injected failure\nProcessed 2 rows: 1 updated, 1 failed.\n"));
        const Row stored = storedAuthorizations(m_prefix);
        compareJson(stored[0]["approved_hours"], Row(1));
        compareJson(stored[1]["approved_hours"], Row(22));
    }

    void billingRateUpdate_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("report");
        QTest::addColumn<QString>("rates");   // billing_rate of {P}1, {P}2 and the all-digit pair
        QTest::addColumn<int>("requests");

        const QString header = QStringLiteral("pa_number,billing_rate\n");
        QTest::newRow("the help text's example, as written")
            << header + "{P}1,75.0\n{P}2,\"85.0\"\n" << "Processed 2 rows: 2 updated, 0 failed.\n" << "[75,85,null,null]" << 2;
        // Both rows name the number with the zeros, so it takes 12.5 and then 13, and 13 remains.
        // The number without zeros stays null; reading the cell as a number would have changed
        // that one instead.
        QTest::newRow("leading zeros stay: 00123 is not 123, quoted or not")
            << header + "{Z},12.5\n\"{Z}\",13\n" << "Processed 2 rows: 2 updated, 0 failed.\n" << "[null,null,13,null]" << 2;
        QTest::newRow("a pa_number that matches nothing fails")
            << header + "{P}nothing,5\n{P}2,6\n"
            << "Row 2 error: No rows updated for pa_number {P}nothing\nProcessed 2 rows: 1 updated, 1 failed.\n"
            << "[null,6,null,null]" << 2;
        // Here billing_rate is required, so "abc" and an empty cell skip the row, while the import
        // stores null for them. Only the last row, with blanks around both cells, sends an update.
        QTest::newRow("skipped rows say why")
            << "billing_rate,pa_number\r\nabc,{P}1\r\n5,\r\n,{P}2\r\n 9 , {P}2 \r\n"
            << "Row 2 skipped: billing_rate is not a number\nRow 3 skipped: empty pa_number\n"
               "Row 4 skipped: billing_rate is not a number\nProcessed 4 rows: 1 updated, 0 failed.\n"
            << "[null,9,null,null]" << 1;
        QTest::newRow("missing header")
            << "pa_number,rate\n{P}1,5\n" << "CSV file missing required headers (pa_number and/or billing_rate).\n"
            << "[null,null,null,null]" << 0;
    }

    void billingRateUpdate()
    {
        QFETCH(QString, file);
        QFETCH(QString, report);
        QFETCH(QString, rates);
        QFETCH(int, requests);
        // An all-digit pa_number with leading zeros, beside the one a number reading would turn it into.
        const QString digits = QString::number(100000000 + QRandomGenerator::global()->bounded(800000000));
        // `digits` lies between 100000000 and 899999999, so it has nine digits and no leading
        // zero, and this one has eleven. As numbers the two are equal; as text they differ.
        const QString zeros = QStringLiteral("00") + digits;
        for (const QString& paNumber : {m_prefix + "1", m_prefix + "2", zeros, digits})
            makeAuthorization(paNumber, m_clientId, m_serviceId, Row{{"approved_hours", 1}});
        auto* screen = showScreen(new CSVUpdateBillingRateScreen);
        // The fetched text is copied because replace() edits in place. {Z} is filled in here since
        // place() does not know it; runText() does the others.
        STEP(runText(screen, QString(file).replace(QStringLiteral("{Z}"), zeros)));
        QCOMPARE(reportOf(screen), place(report));
        Row stored = storedAuthorizations(m_prefix);
        // Appended in the order of the expected rates: {P}1, {P}2, the number with zeros, then the
        // one without.
        stored.push_back(storedAuthorizations(zeros)[0]);
        stored.push_back(serviceRows(QStringLiteral("client_services"), "select=billing_rate&pa_number=eq." + digits)[0]);
        Row storedRates = Row::array();
        for (const Row& row : stored) storedRates.push_back(row["billing_rate"]);
        compareJson(storedRates, Row::parse(toStd(rates)));
        QCOMPARE(proxy().count("PATCH /rest/v1/client_services"), requests);
        if (requests > 0)
            QCOMPARE(preferOf("PATCH /rest/v1/client_services"), QByteArray(",return=representation"));
    }

    void showsRowProgressWhileARequestIsHeld()
    {
        makeAuthorization(m_prefix + "1", m_clientId, m_serviceId, Row{{"approved_hours", 1}});
        makeAuthorization(m_prefix + "2", m_clientId, m_serviceId, Row{{"approved_hours", 1}});
        // Every update is stopped at the proxy, which keeps the screen in mid-run for as long as
        // the checks need.
        proxy().rule = [](const QByteArray& line) {
            return line.startsWith("PATCH /rest/v1/client_services") ? FaultProxy::Action::Hold : FaultProxy::Action::Pass;
        };
        auto* screen = showScreen(new CSVUpdateBillingRateScreen);
        clickChild(screen, QStringLiteral("selectCsvFileButton"));
        // The third row has no pa_number and sends nothing, but it still counts in the "of 3" of
        // the progress text.
        STEP(chooseFile(waitForDialog<QFileDialog>(), writeFile(place("pa_number,billing_rate\n{P}1,1\n{P}2,2\n,3\n").toUtf8())));

        auto* progress = screen->findChild<QLabel*>(QStringLiteral("progressText"));
        auto* button = screen->findChild<QPushButton*>(QStringLiteral("selectCsvFileButton"));
        QVERIFY(waitUntil([&] { return proxy().heldCount() == 1; }));
        QVERIFY(progress->isVisible());
        // Progress counts data rows from 1, while the report counts the header too. The same last
        // row is row 3 here and "Row 4" in the report below.
        QCOMPARE(progress->text(), QStringLiteral("Row 1 of 3"));
        QVERIFY(!button->isEnabled());
        proxy().release();
        // Both conditions are needed: the held request shows that the second update has arrived,
        // and the text shows that the screen has moved on to it.
        QVERIFY(waitUntil([&] { return proxy().heldCount() == 1 && progress->text() == QStringLiteral("Row 2 of 3"); }));
        // The rule changes before the release, so that no later update can be held and leave the
        // run waiting.
        proxy().rule = [](const QByteArray&) { return FaultProxy::Action::Pass; };
        proxy().release();
        QVERIFY(waitUntil([&] { return !screen->isBusy(); }));
        QVERIFY(!progress->isVisible());
        QCOMPARE(reportOf(screen), QStringLiteral("Row 4 skipped: empty pa_number\nProcessed 3 rows: 2 updated, 0 failed.\n"));
    }

    void closingTheScreenMidRunStopsAfterTheRequestAtHand()
    {
        makeAuthorization(m_prefix + "1", m_clientId, m_serviceId, Row{{"approved_hours", 1}});
        makeAuthorization(m_prefix + "2", m_clientId, m_serviceId, Row{{"approved_hours", 1}});
        proxy().rule = [](const QByteArray& line) {
            return line.startsWith("PATCH /rest/v1/client_services") ? FaultProxy::Action::Hold : FaultProxy::Action::Pass;
        };
        auto* update = showScreen(new CSVUpdateScreen);
        clickChild(update, QStringLiteral("billingRateUpdateButton"));
        // A QPointer turns null when the screen is deleted, which is what the wait after
        // "backButton" looks for. A plain pointer would be left dangling.
        QPointer<CSVUpdateBillingRateScreen> billing = waitForTop<CSVUpdateBillingRateScreen>();
        QVERIFY(billing);
        clickChild(billing.data(), QStringLiteral("selectCsvFileButton"));
        STEP(chooseFile(waitForDialog<QFileDialog>(), writeFile(place("pa_number,billing_rate\n{P}1,5\n{P}2,6\n").toUtf8())));
        QVERIFY(waitUntil([&] { return proxy().heldCount() == 1; }));

        clickChild(billing.data(), QStringLiteral("backButton"));
        QVERIFY(waitUntil([&] { return !billing; }));
        // Updates pass again before the held one is released. A run that wrongly went on could
        // then send {P}2, and both the request count and the stored rate would show it.
        proxy().rule = [](const QByteArray&) { return FaultProxy::Action::Pass; };
        proxy().release();
        // The screen is gone, so the stored row is polled to learn that the update already under
        // way was completed.
        QVERIFY(waitUntil([&] { return storedAuthorizations(m_prefix)[0]["billing_rate"] == Row(5); }));
        QTest::qWait(300);   // time in which a run that went on would send the next row
        QCOMPARE(proxy().count("PATCH /rest/v1/client_services"), 1);
        // An empty Row is JSON null, the rate {P}2 had from the start.
        compareJson(storedAuthorizations(m_prefix)[1]["billing_rate"], Row());
        QCOMPARE(qobject_cast<CSVUpdateScreen*>(navigator().top()), update);
    }

    void cancelledDialogLeavesAnEmptyReport()
    {
        auto* screen = showScreen(new CSVUpdateScreen);
        // A file with just a header is enough to fill the report, so that its clearing can be seen
        // afterwards.
        STEP(runText(screen, "pa_number,approved_hours,auth_start,auth_stop\n"));
        QVERIFY(!reportOf(screen).isEmpty());
        clickChild(screen, QStringLiteral("selectCsvFileButton"));
        auto* dialog = waitForDialog<QFileDialog>();
        QVERIFY(dialog);
        // The old report goes as soon as the dialog is open, before a file is chosen. runFile()
        // depends on this to recognise the end of a new run.
        QVERIFY(reportOf(screen).isEmpty());
        QTest::keyClick(dialog, Qt::Key_Escape);
        QVERIFY(waitUntil([&] { return !openDialogOf<QFileDialog>(); }));
        QVERIFY(!screen->isBusy());
        QVERIFY(reportOf(screen).isEmpty());
        QCOMPARE(proxy().count("PATCH"), 0);
    }

    void unreadableFileIsAnException()
    {
        auto* screen = showScreen(new CSVUpdateScreen);
        // The bytes go to writeFile() directly, because runText() would encode the text as valid
        // UTF-8. E9 followed by a comma is not a valid sequence.
        const QString path = writeFile("pa_number,approved_hours,auth_start,auth_stop\nP\xE9,1,,\n");
        STEP(runFile(screen, path));
        QCOMPARE(reportOf(screen), QStringLiteral("Exception: %1 is not UTF-8 text.\n").arg(path));
    }

    void titleBarOpensTheOtherTwoScreens()
    {
        auto* screen = showScreen(new CSVUpdateScreen);
        QCOMPARE(screen->findChild<QLabel*>(QStringLiteral("titleLabel"))->text(), QStringLiteral("CSV Update"));
        clickChild(screen, QStringLiteral("billingRateUpdateButton"));
        auto* billing = waitForTop<CSVUpdateBillingRateScreen>();
        QVERIFY(billing);
        QCOMPARE(billing->findChild<QLabel*>(QStringLiteral("titleLabel"))->text(), QStringLiteral("CSV Billing Rate Update"));
        clickChild(billing, QStringLiteral("backButton"));
        QVERIFY(waitForTop<CSVUpdateScreen>());
        // Going back leads to the same CSVUpdateScreen object, so `screen` is still valid for the
        // second button.
        clickChild(screen, QStringLiteral("authorizationImportButton"));
        auto* import = waitForTop<AuthCSVUpdateScreen>();
        QVERIFY(import);
        QCOMPARE(import->findChild<QLabel*>(QStringLiteral("titleLabel"))->text(), QStringLiteral("CSV Authorization Update"));
        QCOMPARE(import->findChild<QLabel*>(QStringLiteral("warningText"))->text(),
                 QStringLiteral("WARNING: Use this tool only if you know what you are doing!"));
    }

    // Whatever a screen offers, the server keeps authorizations from anyone below level 4.
    void levelThreeCannotChangeAuthorizations()
    {
        makeAuthorization(m_prefix + "1", m_clientId, m_serviceId, Row{{"approved_hours", 1}});
        // Replaces the administrator's session that init() opened; the authorization above is
        // already stored by then.
        signIn(createUser(3, QStringLiteral("csv-supervisor")));

        auto* import = showScreen(new AuthCSVUpdateScreen);
        STEP(runText(import, "pa_number,member_id,service_code,approved_hours,auth_start,auth_stop,mod_1,mod_2,billing_rate\n"
                             "{P}2,{M},{S},1,,,,,\n"));
        // Row-level security refuses an insert with an error, so the import ends with an
        // exception.
        QCOMPARE(reportOf(import),
                 QStringLiteral("Exception: new row violates row-level security policy for table \"client_services\"\n"));

        auto* update = showScreen(new CSVUpdateScreen);
        STEP(runText(update, "pa_number,approved_hours,auth_start,auth_stop\n{P}1,99,2023-01-01,\n"));
        // For an update PostgreSQL leaves out the rows the user may not change instead of raising
        // an error. The request succeeds with no rows, and the screen reports it just like an
        // unknown pa_number.
        QCOMPARE(reportOf(update), place("Row 2 error: No rows updated for pa_number {P}1\nProcessed 1 rows: 0 updated, 1 failed.\n"));

        auto* billing = showScreen(new CSVUpdateBillingRateScreen);
        STEP(runText(billing, "pa_number,billing_rate\n{P}1,99\n"));
        QCOMPARE(reportOf(billing), place("Row 2 error: No rows updated for pa_number {P}1\nProcessed 1 rows: 0 updated, 1 failed.\n"));

        // One comparison covers all three attempts: {P}2 was not added, and {P}1 still has its 1
        // hour, no dates and no rate.
        compareJson(storedAuthorizations(m_prefix),
                    Row::parse(toStd(place(R"([{"pa_number":"{P}1","approved_hours":1,"auth_start":null,"auth_stop":null,"mod_1":null,"mod_2":null,"billing_rate":null}])"))));
    }
};

TEQ_TEST_MAIN(CsvScreensTest)
#include "test_csv_screens.moc"
