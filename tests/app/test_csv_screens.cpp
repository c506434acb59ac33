// The three authorization CSV screens driven as an administrator uses them: open the screen,
// press "Select CSV File", type a real file's path into the file dialog, read the preview, press
// "Apply" or "Cancel", read the report and the stored authorizations.

#include "csv_screen_fixture.h"
#include "fault_proxy.h"
#include "myWidgets/confirm_dialog.h"
#include "myWidgets/row_table_model.h"
#include "myWidgets/row_table_view.h"
#include "pages/auth_csv_update_screen.h"
#include "pages/csv_update_billing_rate_screen.h"
#include "pages/csv_update_screen.h"
#include "utils/debug_log.h"
#include "test_main.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <map>

using namespace teq;
using namespace teq::test;

namespace {

// Drives the import, update and billing-rate screens through a FaultProxy placed between the app
// and the test server, and compares what the report says, what the server stores and how many
// requests went out. init() makes a new client, service and pa_number prefix before every test
// function and data row, then empties the proxy's log, so the counts cover the screen under test.
// Arranging and checking go through service helpers that bypass the proxy, so they neither add to
// the counts nor obey its rule. A test therefore arranges rows, sets a rule, runs a file and reads
// all three results.
const QString kColumns =
    QStringLiteral("pa_number,client_id,service_id,approved_hours,auth_start,auth_stop,mod_1,mod_2,billing_rate");

// Made at the first call, from initTestCase(), rather than during static initialization, and not
// deleted, so no destructor runs at exit after the application object is gone. All tests share
// this one instance: a rule, a refusal or a held request left behind would reach the next test,
// which is why init() and cleanup() both reset it.
FaultProxy& proxy()
{
    static auto* instance = new FaultProxy;
    return *instance;
}

// The import finds a client by its member_id, so this is what makes a {M} cell resolve. Nothing is
// returned; init() reads the new row's id back by the same member_id.
void makeClientWithMember(const QString& name, const QString& memberId)
{
    insertRows(QStringLiteral("clients"), Row{{"full_name", toStd(name)}, {"member_id", toStd(memberId)}});
}

// Stores an authorization directly, without a CSV run. The caller's fields are merged over the
// three identifying columns, and columns given in neither place are left to the table, which the
// tests then read back as null.
void makeAuthorization(const QString& paNumber, qint64 clientId, qint64 serviceId, const Row& fields)
{
    Row row{{"pa_number", toStd(paNumber)}, {"client_id", clientId}, {"service_id", serviceId}};
    // update() lets a key in `fields` win over the same key in `row`, so a caller could even
    // replace the client or service.
    row.update(fields);
    insertRows(QStringLiteral("client_services"), row);
}

// The stored authorizations whose pa_number starts with `prefix`, in pa_number order, with the
// columns the screens write.
Row storedAuthorizations(const QString& prefix)
{
    // The server reads * in a like filter as "anything after this", so the prefix itself is
    // percent-encoded and the star is not. The order matters to callers that pick rows by
    // position, such as stored[0] and stored[1], and to comparisons with a JSON array.
    return serviceRows(QStringLiteral("client_services"),
                       QStringLiteral("select=pa_number,approved_hours,auth_start,auth_stop,mod_1,mod_2,billing_rate"
                                      "&pa_number=like.%1*&order=pa_number")
                           .arg(QString::fromLatin1(QUrl::toPercentEncoding(prefix))));
}

// The approved hours of those authorizations, by pa_number.
std::map<QString, int> storedHoursOf(const QString& prefix)
{
    // For tests with whole hours: get<int>() would turn 7.5 into 7 and throws on a null. Keying by
    // pa_number lets a test build its expectation in file order and still compare whole maps with
    // ==.
    std::map<QString, int> hours;
    for (const Row& row : storedAuthorizations(prefix))
        hours[textOf(row, "pa_number")] = row["approved_hours"].get<int>();
    return hours;
}

// The Prefer header of the last such request, "<none>" when it had none.
QByteArray preferOf(const QByteArray& requestLine)
{
    return proxy().lastHeader(requestLine, "Prefer").value_or("<none>");
}

// Numbers compare by value (40 equals 40.0), unlike their JSON text.
void compareJson(const Row& actual, const Row& expected)
{
    // Arrays compare by position, so both sides must be in pa_number order. A failed QVERIFY2
    // returns from this helper alone: the test is marked as failed, but its next statements still
    // run.
    QVERIFY2(actual == expected, (actual.dump() + "\n   is not\n" + expected.dump()).c_str());
}

// The preview's lines, each its cells joined by " | ", and its summary last.
QStringList previewLines(CsvRunScreen* screen)
{
    // Reads the cells as the view shows them, so arrows and dashes such as "20 → 25" are part of
    // the text. An empty cell still leaves its separator, which is why some expected lines end in
    // " | ". The summary comes from a label outside the table and is appended so that one list
    // comparison covers both.
    RowTableView* table = previewOf(screen);
    QStringList lines;
    for (int row = 0; row < table->rowModel()->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < table->rowModel()->columnCount(); ++column) cells << table->cellText(row, column);
        lines << cells.join(QStringLiteral(" | "));
    }
    lines << screen->findChild<QLabel*>(QStringLiteral("previewSummary"))->text();
    return lines;
}

// Sets columns of a stored authorization with the service key, as another administrator would.
void changeAuthorization(const QString& paNumber, const Row& fields)
{
    // Goes to the server behind the app's back, between the preview and "Apply". A refused change
    // stops the whole test program through qFatal, because the case would otherwise test an
    // authorization that had not changed at all.
    const auto result =
        serviceRequest("PATCH", "/rest/v1/client_services?pa_number=eq." + QUrl::toPercentEncoding(paNumber),
                       QByteArray::fromStdString(fields.dump()), {{"Content-Type", "application/json"}});
    if (result.status >= 300)
        qFatal("changing %s failed: %d %s", qPrintable(paNumber), result.status, result.body.constData());
}

}  // namespace

// The temporary directory and the administrator last for the whole run, while the prefix, codes
// and ids below are replaced by init(). Test files and expected texts are written with {P}, {M}
// and {S} in place of those changing values, and place() fills them in just before use.
class CsvScreensTest : public QObject {
    Q_OBJECT

private:
    // Holds the CSV files of all tests and is deleted with its contents when the test object goes.
    QTemporaryDir m_files;
    // Created once, at level 4, but signed in again by init(), because
    // levelThreeCannotChangeAuthorizations() leaves another user signed in.
    TestUser m_admin;
    // Unique per test function, so runs and cases never see each other's rows.
    QString m_prefix;
    // The member_id of this test's client and, below it, the code of its service: the values a
    // file names. The ids further down are what the server stores for them.
    QString m_member;
    QString m_service;
    // Needed where a test stores an authorization without the import, and where it checks the ids
    // the import sent.
    qint64 m_clientId = 0;
    qint64 m_serviceId = 0;

    // Works on its own copy of the text. Just the exact marks are replaced, so JSON braces around
    // them survive: [{"pa_number":"{P}1"}] with the prefix CSV-7- becomes
    // [{"pa_number":"CSV-7-1"}]. The mark {Z} is not known here; billingRateUpdate() replaces it
    // itself.
    QString place(QString text) const
    {
        return text.replace(QStringLiteral("{P}"), m_prefix)
            .replace(QStringLiteral("{M}"), m_member)
            .replace(QStringLiteral("{S}"), m_service);
    }

    // Writes the bytes as given, which lets a test write text that is not UTF-8; placeholders must
    // already be replaced by the caller. The unique suffix keeps two files of one name apart, and
    // the QFile closes on return, so the content is on disk before the path is used.
    QString writeFile(const QByteArray& content, const QString& name = QStringLiteral("authorizations.csv"))
    {
        const QString path = m_files.filePath(uniqueSuffix() + name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
        file.write(content);
        return path;
    }

    // Answers the question asked on leaving a run: "Stop and Leave" or "Keep Running".
    static void answerLeave(bool stop)
    {
        // Waits for the dialog to be gone before returning, so that a second question in the same
        // test is not mistaken for this one. The checks return from this function alone, so
        // callers wrap the call in STEP.
        auto* dialog = waitForDialog<ConfirmDialog>(QStringLiteral("Stop the CSV Run?"));
        QVERIFY(dialog);
        QCOMPARE(shownText(dialog->confirmButton()->text()), QStringLiteral("Stop and Leave"));
        QCOMPARE(shownText(dialog->cancelButton()->text()), QStringLiteral("Keep Running"));
        click(stop ? dialog->confirmButton() : dialog->cancelButton());
        QVERIFY(waitUntil([] { return !openDialogOf<ConfirmDialog>(); }));
    }

    // Maps the screenKind column of the data tables to a shown screen. A number other than 0 or 1
    // gives the billing-rate screen.
    static CsvRunScreen* makeScreen(int screenKind)
    {
        if (screenKind == 0) return showScreen(new AuthCSVUpdateScreen);
        if (screenKind == 1) return showScreen(new CSVUpdateScreen);
        return showScreen(new CSVUpdateBillingRateScreen);
    }

    // Goes from text to the finished report, answering the preview on the way. A test that has to
    // act at the preview uses openText() instead.
    void runText(CsvRunScreen* screen, const QString& content) { runFile(screen, writeFile(place(content).toUtf8())); }

    // Stops once the file is opened, leaving the preview unanswered. The caller goes on with
    // answerPreview() and waitForReport().
    void openText(CsvRunScreen* screen, const QString& content)
    {
        openFile(screen, writeFile(place(content).toUtf8()));
    }

private slots:
    // The first testApp() call carries the proxy's address, so the app's requests pass through it
    // from the start. The calls made later in the tests give no address.
    void initTestCase()
    {
        QVERIFY(m_files.isValid());
        testApp(proxy().url());
        m_admin = createUser(4, QStringLiteral("csv-admin"));
    }

    // Runs before each data row as well as each plain test, so a case starts with a prefix under
    // which nothing is stored.
    void init()
    {
        // Signing in and arranging come first and forgetRequests() after them, so that their
        // traffic is not counted as the screen's.
        signIn(m_admin);
        m_prefix = QStringLiteral("CSV-%1-").arg(uniqueSuffix());
        m_member = QStringLiteral("M%1").arg(uniqueSuffix());
        m_service = QStringLiteral("S%1").arg(uniqueSuffix());
        makeClientWithMember(QStringLiteral("CSV client ") + m_member, m_member);
        // insertRows() is not asked for the id here, so it is looked up by the member_id, which is
        // new for this test and so names one client.
        m_clientId = idOf(serviceRows(QStringLiteral("clients"), QStringLiteral("select=id&member_id=eq.") + m_member));
        m_serviceId = makeService(m_service, QStringLiteral("CSV service ") + m_service);
        proxy().rule = [](const QByteArray&) { return FaultProxy::Action::Pass; };
        proxy().forgetRequests();
        // One test looks for lines in the debug log; without this it could find those of an
        // earlier run.
        clearDebugLogLines();
    }

    // Also runs after a failed test, which may have stopped with requests held or the server
    // refused. The rule is set back before release(), so that a request arriving right after the
    // release is not held again.
    void cleanup()
    {
        proxy().setRefusing(false);
        proxy().rule = [](const QByteArray&) { return FaultProxy::Action::Pass; };
        proxy().release();
    }

    // Row numbers in the reports count the header as row 1, so the first data row is row 2. The
    // usual request count of 3 is one client look-up, one service look-up and one insert for the
    // whole file. The duplicate case expects 6: the two look-ups, the refused insert of three
    // rows, and then three inserts of one row.
    void importWritesOneAuthorizationPerRow_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("report");
        QTest::addColumn<QString>("stored");  // JSON of the stored rows, in pa_number order
        QTest::addColumn<int>("requests");  // look-ups and inserts sent for the file

        const QString header = QStringLiteral(
            "pa_number,member_id,service_code,approved_hours,auth_start,auth_stop,mod_1,mod_2,billing_rate\n");
        // A file with a header and no rows is a normal run of zero rows, unlike the next case,
        // where even the header is missing and the run ends with a message of its own.
        QTest::newRow("header only") << header << "Processed 0 rows: 0 inserted, 0 failed.\n"
                                     << "[]" << 0;
        QTest::newRow("empty file") << ""
                                    << "CSV file is empty.\n"
                                    << "[]" << 0;
        // Header names are matched with their case, so Member_ID leaves member_id missing. That
        // refuses the whole file before a row is looked at, hence no requests and no "Processed"
        // line.
        QTest::newRow("Member_ID is not member_id") << "pa_number,Member_ID,service_code,approved_hours,auth_start,"
                                                       "auth_stop,mod_1,mod_2,billing_rate\n{P}1,{M},{S},40,,,,,\n"
                                                    << "CSV file missing required headers.\n"
                                                    << "[]" << 0;
        // Columns are found by header name, not position, and the extra "note" column is ignored.
        // Fractions are kept: 40.5 hours and a rate of 75.5.
        QTest::newRow("every column, in another order")
            << "billing_rate,mod_2,mod_1,auth_stop,auth_start,approved_hours,service_code,member_id,pa_number,note\n"
               "75.5,U2,U1,2023-12-31,2023-01-01,40.5,{S},{M},{P}1,ignored\n"
            << "Processed 1 rows: 1 inserted, 0 failed.\n"
            << R"([{"pa_number":"{P}1","approved_hours":40.5,"auth_start":"2023-01-01","auth_stop":"2023-12-31","mod_1":"U1","mod_2":"U2","billing_rate":75.5}])"
            << 3;
        // chopped(1) takes off the header's line feed so that CR LF can take its place. The cells
        // show what is accepted: 4e1 reads as 40, a date with a midnight time is stored as the
        // date, blanks around {M} are dropped, and a billing_rate of one blank counts as empty and
        // is stored as null.
        QTest::newRow("blanks around cells, CR LF, empty mod_1 and billing_rate")
            << header.chopped(1) + "\r\n{P}1, {M} ,{S},4e1,2023-01-01T00:00:00,,,U2, \r\n"
            << "Processed 1 rows: 1 inserted, 0 failed.\n"
            << R"([{"pa_number":"{P}1","approved_hours":40,"auth_start":"2023-01-01","auth_stop":null,"mod_1":null,"mod_2":"U2","billing_rate":null}])"
            << 3;
        // The byte-order mark must not become part of the first header name, or pa_number would be
        // missing. The quoted "a,b" stays one cell with its comma.
        QTest::newRow("byte-order mark and quoted cells")
            << QString(QChar(0xFEFF)) + header + "\"{P}1\",\"{M}\",{S},\"8\",,,\"a,b\",,\n"
            << "Processed 1 rows: 1 inserted, 0 failed.\n"
            << R"([{"pa_number":"{P}1","approved_hours":8,"auth_start":null,"auth_stop":null,"mod_1":"a,b","mod_2":null,"billing_rate":null}])"
            << 3;
        // Skipped rows count as processed but as neither inserted nor failed: 6 processed is 5
        // skipped and 1 inserted. Row 6 shows that empty approved_hours is reported like text that
        // is not a number.
        QTest::newRow("skipped rows say why and are counted")
            << header
                   + "{P}1,{M},{S},forty,,,,,\n,{M},{S},1,,,,,\n{P}3,,{S},1,,,,,\n{P}4,{M},,1,,,,,\n{P}5,{M},{S},,,,,,"
                     "\n{P}6,{M},{S},6,,,,,\n"
            << "Row 2 skipped: approved_hours is not a number\nRow 3 skipped: empty pa_number\n"
               "Row 4 skipped: empty member_id\nRow 5 skipped: empty service_code\n"
               "Row 6 skipped: approved_hours is not a number\nProcessed 6 rows: 1 inserted, 0 failed.\n"
            << R"([{"pa_number":"{P}6","approved_hours":6,"auth_start":null,"auth_stop":null,"mod_1":null,"mod_2":null,"billing_rate":null}])"
            << 3;
        // Row 2 has neither a known member nor a known service and reports the client alone,
        // because that is checked first; row 3 gets past the client and reports the service. The 2
        // requests are one look-up of each kind, with nothing left to insert.
        QTest::newRow("unknown member and service reports only the client")
            << header + "{P}1,no-{M},no-{S},1,,,,,\n{P}2,{M},no-{S},1,,,,,\n"
            << "Row 2 error: No client found with member_id no-{M}\nRow 3 error: No service found with service_code "
               "no-{S}\n"
               "Processed 2 rows: 0 inserted, 2 failed.\n"
            << "[]" << 2;
        // A currency sign, a decimal comma and plain letters each skip the row. The value 21,40 is
        // quoted so that its comma does not split the cell. An empty rate is different: the import
        // accepts it and stores null.
        QTest::newRow("a billing rate that is not a number skips its row")
            << header
                   + "{P}1,{M},{S},1,,,,,$21.40\n{P}2,{M},{S},2,,,,,\"21,40\"\n{P}3,{M},{S},3,,,,,abc\n{P}4,{M},{S},4,,"
                     ",,,21.40\n"
            << "Row 2 skipped: billing_rate is not a number\nRow 3 skipped: billing_rate is not a number\n"
               "Row 4 skipped: billing_rate is not a number\nProcessed 4 rows: 1 inserted, 0 failed.\n"
            << R"([{"pa_number":"{P}4","approved_hours":4,"auth_start":null,"auth_stop":null,"mod_1":null,"mod_2":null,"billing_rate":21.4}])"
            << 3;
        // Blank lines after the last row are dropped before counting, so 1 row is processed. A
        // blank line with a row after it is counted, as the last case of this table shows.
        QTest::newRow("blank lines at the end are no rows")
            << header + "{P}1,{M},{S},1,,,,,\n\n"
            << "Processed 1 rows: 1 inserted, 0 failed.\n"
            << R"([{"pa_number":"{P}1","approved_hours":1,"auth_start":null,"auth_stop":null,"mod_1":null,"mod_2":null,"billing_rate":null}])"
            << 3;
        // Rows holding nothing but commas or blanks are dropped at the end of the file in the same
        // way as bare line ends.
        QTest::newRow("spreadsheet's empty rows at the end, CR LF")
            << header.chopped(1) + "\r\n{P}1,{M},{S},1,,,,,\r\n,,,,,,,,\r\n \r\n\r\n"
            << "Processed 1 rows: 1 inserted, 0 failed.\n"
            << R"([{"pa_number":"{P}1","approved_hours":1,"auth_start":null,"auth_stop":null,"mod_1":null,"mod_2":null,"billing_rate":null}])"
            << 3;
        // Row 2 has cells for the first two columns alone, and the message names service_code, the
        // first column without one. This counts as a failure, not a skip.
        QTest::newRow("a short row fails and the run goes on")
            << header + "{P}1,{M}\n{P}2,{M},{S},2,,,,,\n"
            << "Row 2 error: 2 cell(s), none under service_code\nProcessed 2 rows: 1 inserted, 1 failed.\n"
            << R"([{"pa_number":"{P}2","approved_hours":2,"auth_start":null,"auth_stop":null,"mod_1":null,"mod_2":null,"billing_rate":null}])"
            << 3;
        // Covers both a wrong format, 1/1/2023, and a well-formed date that is not in the
        // calendar, 2023-02-30. Row 3 has a good start and a bad stop, so both columns are
        // checked. The third row alone is inserted, with no start and a stop date.
        QTest::newRow("a date that is not a date fails its row before any lookup")
            << header
                   + "{P}1,{M},{S},1,1/1/"
                     "2023,,,,\n{P}2,{M},{S},1,2023-01-01,2023-02-30,,,\n{P}3,{M},{S},3,,2023-06-30,,,\n"
            << "Row 2 error: Invalid date 1/1/2023\nRow 3 error: Invalid date 2023-02-30\nProcessed 3 rows: 1 "
               "inserted, 2 failed.\n"
            << R"([{"pa_number":"{P}3","approved_hours":3,"auth_start":null,"auth_stop":"2023-06-30","mod_1":null,"mod_2":null,"billing_rate":null}])"
            << 3;
        // The rows go as one insert, which is refused; each row then goes alone.
        QTest::newRow("duplicate pa_number fails its row and the run goes on")
            << header + "{P}1,{M},{S},1,,,,,\n{P}1,{M},{S},2,,,,,\n{P}3,{M},{S},3,,,,,\n"
            << "Row 3 insert error: duplicate key value violates unique constraint \"client_services_pa_number_key\"\n"
               "Processed 3 rows: 2 inserted, 1 failed.\n"
            << R"([{"pa_number":"{P}1","approved_hours":1,"auth_start":null,"auth_stop":null,"mod_1":null,"mod_2":null,"billing_rate":null},)"
               R"({"pa_number":"{P}3","approved_hours":3,"auth_start":null,"auth_stop":null,"mod_1":null,"mod_2":null,"billing_rate":null}])"
            << 6;
        // A blank line that has a row after it keeps its place: it is row 3, is counted in the 3
        // processed rows and is reported as skipped. Dropping it would shift the numbers of the
        // rows below away from what a spreadsheet shows.
        QTest::newRow("a blank line between rows is skipped")
            << header + "{P}1,{M},{S},1,,,,,\n\n{P}3,{M},{S},3,,,,,\n"
            << "Row 3 skipped: blank line\nProcessed 3 rows: 2 inserted, 0 failed.\n"
            << R"([{"pa_number":"{P}1","approved_hours":1,"auth_start":null,"auth_stop":null,"mod_1":null,"mod_2":null,"billing_rate":null},)"
               R"({"pa_number":"{P}3","approved_hours":3,"auth_start":null,"auth_stop":null,"mod_1":null,"mod_2":null,"billing_rate":null}])"
            << 3;
    }

    // Runs one file and compares the report, the stored rows and the number of requests. The last
    // catches a change that still stores the right rows but looks up or inserts them one by one.
    void importWritesOneAuthorizationPerRow()
    {
        QFETCH(QString, file);
        QFETCH(QString, report);
        QFETCH(QString, stored);
        QFETCH(int, requests);
        auto* screen = showScreen(new AuthCSVUpdateScreen);
        STEP(runText(screen, file));
        QCOMPARE(reportOf(screen), place(report));
        // place() runs on the expected JSON before it is parsed, since the marks stand inside its
        // strings.
        compareJson(storedAuthorizations(m_prefix), Row::parse(toStd(place(stored))));
        // The checks above read through the service helpers, so they do not add to these counts.
        QCOMPARE(proxy().countReads("GET /rest/v1/clients") + proxy().countReads("GET /rest/v1/services")
                     + proxy().count("POST /rest/v1/client_services"),
                 requests);
    }

    // The extra first column "x" moves the others by one, so the log must show pa_number at index
    // 1 and member_id at 2, counted from zero. With the columns in their usual order a fixed
    // position would pass unnoticed.
    void importSendsTheRowAndLogsTheColumns()
    {
        auto* screen = showScreen(new AuthCSVUpdateScreen);
        STEP(runText(screen,
                     "x,pa_number,member_id,service_code,approved_hours,auth_start,auth_stop,mod_1,mod_2,billing_rate\n"
                     ",{P}1,{M},{S},40,2023-01-01,2023-12-31,U1,,85\n"));
        QCOMPARE(reportOf(screen), QStringLiteral("Processed 1 rows: 1 inserted, 0 failed.\n"));
        // Compares the body as text, so the order of the keys and the form of the numbers (40.0,
        // 85.0) count too, unlike in compareJson(). The empty mod_2 cell must be sent as null, and
        // one row goes as a plain object rather than an array.
        QCOMPARE(
            QString::fromUtf8(proxy().lastBody("POST /rest/v1/client_services")),
            place(
                R"({"pa_number":"{P}1","client_id":%1,"service_id":%2,"approved_hours":40.0,"auth_start":"2023-01-01","auth_stop":"2023-12-31","mod_1":"U1","mod_2":null,"billing_rate":85.0})")
                .arg(m_clientId)
                .arg(m_serviceId));
        // An empty Prefer value means the inserted row is not asked back, unlike an update, which
        // asks for return=representation.
        QCOMPARE(preferOf("POST /rest/v1/client_services"), QByteArray(""));
        QVERIFY(debugLogLines().contains(QStringLiteral("paNumberIndex: 1")));
        QVERIFY(debugLogLines().contains(QStringLiteral("memberIdIndex: 2")));
    }

    // Each case gives the rows of both authorizations afterwards, including one the file does not
    // name, so a write to the wrong row shows up.
    void updateSetsHoursAndDates_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("report");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("requests");  // updates sent

        // Before each case: {P}12345 and {P}67890 with 10 hours from 2022-01-01 to 2022-12-31.
        const QString before =
            R"("approved_hours":10,"auth_start":"2022-01-01","auth_stop":"2022-12-31","mod_1":null,"mod_2":null,"billing_rate":null)";
        const QString header = QStringLiteral("pa_number,approved_hours,auth_start,auth_stop\n");
        // An empty date cell clears the stored date rather than leaving it: 67890 goes from a
        // start of 2022-01-01 to null.
        QTest::newRow("the help text's example clears 67890's start")
            << header + "{P}12345,40,2023-01-01,2023-12-31\n{P}67890,20,,2023-06-30\n"
            << "Processed 2 rows: 2 updated, 0 failed.\n"
            << R"([{"pa_number":"{P}12345","approved_hours":40,"auth_start":"2023-01-01","auth_stop":"2023-12-31","mod_1":null,"mod_2":null,"billing_rate":null},)"
               R"({"pa_number":"{P}67890","approved_hours":20,"auth_start":null,"auth_stop":"2023-06-30","mod_1":null,"mod_2":null,"billing_rate":null}])"
            << 2;
        // Five columns in another order, one of them unknown, with blanks around two cells. The
        // file does not name 67890, so it must keep all its old values.
        QTest::newRow("CR LF, blanks and columns in another order")
            << "auth_stop,pa_number,extra,auth_start,approved_hours\r\n2023-12-31 , {P}12345 ,x,,7.5\r\n"
            << "Processed 1 rows: 1 updated, 0 failed.\n"
            << R"([{"pa_number":"{P}12345","approved_hours":7.5,"auth_start":null,"auth_stop":"2023-12-31","mod_1":null,"mod_2":null,"billing_rate":null},)"
               R"({"pa_number":"{P}67890",)"
                   + before + "}]"
            << 1;
        // With auth_stop missing from the header nothing is sent, not even the columns that are
        // there.
        QTest::newRow("missing header") << "pa_number,approved_hours,auth_start\n{P}12345,1,\n"
                                        << "CSV file missing required headers.\n"
                                        << R"([{"pa_number":"{P}12345",)" + before + R"(},{"pa_number":"{P}67890",)"
                                               + before + "}]"
                                        << 0;
        // Rows 2 and 3 are skipped and rows 4 and 5 fail, hence "0 updated, 2 failed" of 4. No
        // request goes out for {P}00000 either: the preview found no such authorization, and the
        // row is reported without trying an update.
        QTest::newRow("skipped, unknown and undated rows are reported")
            << header + "{P}12345,,2023-01-01,\n,5,,\n{P}00000,5,,\n{P}67890,5,2023-13-01,\n"
            << "Row 2 skipped: approved_hours is not a number\nRow 3 skipped: empty pa_number\n"
               "Row 4 error: No rows updated for pa_number {P}00000\nRow 5 error: Invalid date 2023-13-01\n"
               "Processed 4 rows: 0 updated, 2 failed.\n"
            << R"([{"pa_number":"{P}12345",)" + before + R"(},{"pa_number":"{P}67890",)" + before + "}]" << 0;
        // Five lines follow the header but 3 rows are processed: two updates and the blank line
        // between them. The two blank lines at the end are dropped.
        QTest::newRow("a blank line between rows is skipped, those at the end are no rows")
            << header + "{P}12345,40,,\n\n{P}67890,20,,\n\n\n"
            << "Row 3 skipped: blank line\nProcessed 3 rows: 2 updated, 0 failed.\n"
            << R"([{"pa_number":"{P}12345","approved_hours":40,"auth_start":null,"auth_stop":null,"mod_1":null,"mod_2":null,"billing_rate":null},)"
               R"({"pa_number":"{P}67890","approved_hours":20,"auth_start":null,"auth_stop":null,"mod_1":null,"mod_2":null,"billing_rate":null}])"
            << 2;
    }

    // Both authorizations start with the same hours and dates, so whatever differs afterwards
    // comes from the file.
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
        // In a case without updates there is no PATCH whose header could be read, and the last
        // request would be one of another kind.
        if (requests > 0) {
            QCOMPARE(preferOf("PATCH /rest/v1/client_services"), QByteArray(",return=representation"));
            // The written rows come back with the columns written, not every column.
            QVERIFY(QByteArray::fromPercentEncoding(proxy().requestLines.last())
                        .contains("select=pa_number,approved_hours,auth_start,auth_stop&"));
        }
    }

    // The proxy refuses the update of {P}1 and lets the rest through. The stored hours must then
    // be 1, as before, for the refused row and 22 for the one after it.
    void updateReportsARefusedRowAndGoesOn()
    {
        makeAuthorization(m_prefix + "1", m_clientId, m_serviceId, Row{{"approved_hours", 1}});
        makeAuthorization(m_prefix + "2", m_clientId, m_serviceId, Row{{"approved_hours", 2}});
        const QByteArray refused =
            "PATCH /rest/v1/client_services?pa_number=eq." + QUrl::toPercentEncoding(m_prefix + "1", "*");
        // The rule takes its own copy of `refused`, because the shared proxy keeps the rule until
        // cleanup(), after this function's locals are gone. The "&" added to the line ends the
        // value, so {P}1 does not also match a longer number such as {P}12.
        proxy().rule = [refused](const QByteArray& line) {
            return line.startsWith(refused + "&") ? FaultProxy::Action::Fail : FaultProxy::Action::Pass;
        };
        auto* screen = showScreen(new CSVUpdateScreen);
        STEP(runText(screen, "pa_number,approved_hours,auth_start,auth_stop\n{P}1,11,,\n{P}2,22,,\n"));
        QCOMPARE(reportOf(screen),
                 QStringLiteral("Row 2 error: injected failure\nProcessed 2 rows: 1 updated, 1 failed.\n"));
        const Row stored = storedAuthorizations(m_prefix);
        compareJson(stored[0]["approved_hours"], Row(1));
        compareJson(stored[1]["approved_hours"], Row(22));
    }

    // The four expected rates belong, in this order, to {P}1, {P}2, the all-digit number with
    // leading zeros and the same number without them. {Z} in a file stands for the one with zeros.
    void billingRateUpdate_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("report");
        QTest::addColumn<QString>("rates");  // billing_rate of {P}1, {P}2 and the all-digit pair
        QTest::addColumn<int>("requests");

        const QString header = QStringLiteral("pa_number,billing_rate\n");
        // Quoted and bare numbers read alike, and 75.0 is compared by value with 75.
        QTest::newRow("the help text's example, as written") << header + "{P}1,75.0\n{P}2,\"85.0\"\n"
                                                             << "Processed 2 rows: 2 updated, 0 failed.\n"
                                                             << "[75,85,null,null]" << 2;
        // Both rows name the same authorization, so the second one's 13 is what stays. The fourth
        // rate must remain null: it belongs to the number without zeros, which a numeric reading
        // would have updated instead.
        QTest::newRow("leading zeros stay: 00123 is not 123, quoted or not")
            << header + "{Z},12.5\n\"{Z}\",13\n"
            << "Processed 2 rows: 2 updated, 0 failed.\n"
            << "[null,null,13,null]" << 2;
        // A row that matches nothing counts as failed. It was known from the preview, so one
        // update goes out, the one for {P}2.
        QTest::newRow("a pa_number that matches nothing fails")
            << header + "{P}nothing,5\n{P}2,6\n"
            << "Row 2 error: No rows updated for pa_number {P}nothing\nProcessed 2 rows: 1 updated, 1 failed.\n"
            << "[null,6,null,null]" << 1;
        // An empty rate skips the row here, while the import stores null for it. Row 5 shows that
        // blanks around both cells are dropped: " 9 " is stored as 9.
        QTest::newRow("skipped rows say why")
            << "billing_rate,pa_number\r\nabc,{P}1\r\n5,\r\n,{P}2\r\n 9 , {P}2 \r\n"
            << "Row 2 skipped: billing_rate is not a number\nRow 3 skipped: empty pa_number\n"
               "Row 4 skipped: billing_rate is not a number\nProcessed 4 rows: 1 updated, 0 failed.\n"
            << "[null,9,null,null]" << 1;
        // This screen's message names the two headers it needs, unlike the one the other two
        // screens give.
        QTest::newRow("missing header") << "pa_number,rate\n{P}1,5\n"
                                        << "CSV file missing required headers (pa_number and/or billing_rate).\n"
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
        // With digits of 123456789 this is 00123456789, which reads as the same number but is
        // another pa_number. Both are stored, so a wrong match would change a row the test can
        // see.
        const QString zeros = QStringLiteral("00") + digits;
        for (const QString& paNumber : {m_prefix + "1", m_prefix + "2", zeros, digits})
            makeAuthorization(paNumber, m_clientId, m_serviceId, Row{{"approved_hours", 1}});
        auto* screen = showScreen(new CSVUpdateBillingRateScreen);
        STEP(runText(screen, QString(file).replace(QStringLiteral("{Z}"), zeros)));
        QCOMPARE(reportOf(screen), place(report));
        // The query by prefix returns {P}1 and {P}2 in order. The two all-digit numbers do not
        // start with the prefix, so they are fetched separately and appended in the order the data
        // table gives its rates.
        Row stored = storedAuthorizations(m_prefix);
        stored.push_back(storedAuthorizations(zeros)[0]);
        stored.push_back(
            serviceRows(QStringLiteral("client_services"), "select=billing_rate&pa_number=eq." + digits)[0]);
        Row storedRates = Row::array();
        for (const Row& row : stored) storedRates.push_back(row["billing_rate"]);
        compareJson(storedRates, Row::parse(toStd(rates)));
        // Rates are written where level 4 reads them, and come back alone with their pa_number.
        QCOMPARE(proxy().count("PATCH /rest/v1/authorization_rates"), requests);
        // A rate written through client_services might store the same value, so the rows alone
        // would not show which way it went.
        QCOMPARE(proxy().count("PATCH /rest/v1/client_services"), 0);
        if (requests > 0) {
            QCOMPARE(preferOf("PATCH /rest/v1/authorization_rates"), QByteArray(",return=representation"));
            QVERIFY(QByteArray::fromPercentEncoding(proxy().requestLines.last())
                        .contains("select=pa_number,billing_rate&"));
        }
    }

    // Every case stores the same authorizations and reports the same lines, in file order, as
    // sending the rows one after another: a file of many batches with refused rows inside them.
    void importInBatchesReportsAsOneByOne()
    {
        // Stored before the run and absent from the expected inserts, so rows 400 and 401 below
        // run into something the file did not add.
        makeAuthorization(m_prefix + "stored", m_clientId, m_serviceId, Row{{"approved_hours", 99}});
        QString file = QStringLiteral(
            "pa_number,member_id,service_code,approved_hours,auth_start,auth_stop,mod_1,mod_2,billing_rate\n");
        // The loop builds the file, the report and the stored map side by side, using the rule
        // that the first row to name a pa_number wins and later ones fail.
        QString report;
        std::map<QString, int> stored{{m_prefix + "stored", 99}};
        int inserted = 0, failed = 0;
        const int rows = 700;
        for (int index = 0; index < rows; ++index) {
            // Index 0 is row 2, because the header is row 1.
            const int number = index + 2;
            QString pa = m_prefix + QString::number(index);
            // Index 193 takes the number 193 - 3 * 1 = 190 and index 290 takes 290 - 3 * 2 = 284.
            // The distance grows by 3 each time, so the duplicates do not all lie equally far
            // back. Index 96 keeps its own number, as 96 / 97 is 0.
            if (index % 97 == 96)
                pa = m_prefix
                     + QString::number(index - 3 * (index / 97));  // an earlier row's, maybe in an earlier batch
            // Two neighbouring rows name the authorization stored before the run, so both are
            // refused by the server and not because of another row in the file.
            if (index == 400 || index == 401) pa = m_prefix + "stored";
            if (index == 300) {
                file += "\n";
                report += QStringLiteral("Row %1 skipped: blank line\n").arg(number);
            } else if (index % 50 == 7) {
                // A skipped row does not enter `stored`, so its pa_number would still be free for
                // a later row.
                file += pa + "," + m_member + "," + m_service + ",x,,,,,\n";
                report += QStringLiteral("Row %1 skipped: approved_hours is not a number\n").arg(number);
            } else if (index % 71 == 5) {
                file += pa + ",no-" + m_member + "," + m_service + ",1,,,,,\n";
                report +=
                    QStringLiteral("Row %1 error: No client found with member_id no-%2\n").arg(number).arg(m_member);
                ++failed;
            } else if (stored.count(pa)) {
                // The server refuses this row, so the stored hours stay those of the first row
                // with this pa_number.
                file += pa + "," + m_member + "," + m_service + "," + QString::number(index) + ",,,,,\n";
                report += QStringLiteral("Row %1 insert error: duplicate key value violates unique constraint "
                                         "\"client_services_pa_number_key\"\n")
                              .arg(number);
                ++failed;
            } else {
                file += pa + "," + m_member + "," + m_service + "," + QString::number(index) + ",,,,,\n";
                // The hours are the row's own index, so a stored value tells which row wrote it.
                stored[pa] = index;
                ++inserted;
            }
        }
        // By the conditions above that is 700 rows: 15 skipped (14 with bad hours and the blank
        // line), 18 failed (10 without a client and 8 duplicates) and 667 inserted.
        report += QStringLiteral("Processed %1 rows: %2 inserted, %3 failed.\n").arg(rows).arg(inserted).arg(failed);

        auto* screen = showScreen(new AuthCSVUpdateScreen);
        STEP(runFile(screen, writeFile(file.toUtf8())));
        QCOMPARE(reportOf(screen), report);
        // Compares whole maps, so an authorization too many is found as well as a missing or a
        // wrong one.
        QVERIFY(storedHoursOf(m_prefix) == stored);
        // One insert per row would take 675 requests, the 667 that succeed and the 8 duplicates.
        // Staying under 350 shows that rows still go together although some batches are refused.
        QVERIFY2(proxy().count("POST /rest/v1/client_services") < rows / 2,
                 qPrintable(QString::number(proxy().count("POST /rest/v1/client_services"))));
    }

    // Many updates at once, and the same lines and stored values as one after another: a refused
    // row, a pa_number that names nothing, skipped rows and one authorization named many times.
    void updatesAtOnceReportAsOneByOne()
    {
        // Far fewer authorizations than rows, so that many rows meet on the same one.
        const int keys = 40;
        Row arranged = Row::array();
        for (int key = 0; key < keys; ++key)
            arranged.push_back(Row{{"pa_number", toStd(m_prefix + QString::number(key))},
                                   {"client_id", m_clientId},
                                   {"service_id", m_serviceId},
                                   {"approved_hours", 1}});
        insertRows(QStringLiteral("client_services"), arranged);
        // Every update of this authorization is refused, so its expected hours stay at the 1 it
        // was stored with.
        const QString refusedKey = m_prefix + "13";
        const QByteArray refused =
            "PATCH /rest/v1/client_services?pa_number=eq." + QUrl::toPercentEncoding(refusedKey, "*") + "&";
        // Captured by copy, since the proxy holds the rule longer than this function's locals
        // live.
        proxy().rule = [refused](const QByteArray& line) {
            return line.startsWith(refused) ? FaultProxy::Action::Fail : FaultProxy::Action::Pass;
        };

        QString file = QStringLiteral("pa_number,approved_hours,auth_start,auth_stop\n");
        QString report;
        std::map<QString, int> stored;
        for (int key = 0; key < keys; ++key) stored[m_prefix + QString::number(key)] = 1;
        int updated = 0, failed = 0;
        const int rows = 200;
        for (int index = 0; index < rows; ++index) {
            const int number = index + 2;
            // Every third row goes to {P}0 and the others are spread over the 40 numbers, so {P}0
            // gets a long chain of updates while the rest run beside it.
            const QString pa = index % 3 == 0 ? m_prefix + "0" : m_prefix + QString::number(index % keys);
            if (index % 29 == 4) {
                // Checked first, so index 120, which also meets the next condition, is a skipped
                // row and not one that matches nothing.
                file += pa + ",,,\n";
                report += QStringLiteral("Row %1 skipped: approved_hours is not a number\n").arg(number);
            } else if (index % 37 == 9) {
                file += m_prefix + "none" + QString::number(index) + ",5,,\n";
                report += QStringLiteral("Row %1 error: No rows updated for pa_number %2none%3\n")
                              .arg(number)
                              .arg(m_prefix)
                              .arg(index);
                ++failed;
            } else if (pa == refusedKey) {
                file += pa + "," + QString::number(index) + ",,\n";
                report += QStringLiteral("Row %1 error: injected failure\n").arg(number);
                ++failed;
            } else {
                file += pa + "," + QString::number(index) + ",,\n";
                // Overwritten by each later row, so the map ends with the last one in file order.
                // For {P}0 that is index 198; an older update arriving late would leave a smaller
                // number.
                stored[pa] = index;
                ++updated;
            }
        }
        // For 200 rows this comes to 184 updated, 9 failed (5 that match nothing and 4 refused)
        // and 7 skipped.
        report += QStringLiteral("Processed %1 rows: %2 updated, %3 failed.\n").arg(rows).arg(updated).arg(failed);

        auto* screen = showScreen(new CSVUpdateScreen);
        STEP(runFile(screen, writeFile(file.toUtf8())));
        QCOMPARE(reportOf(screen), report);
        QVERIFY(storedHoursOf(m_prefix) == stored);
    }

    // The updates of one authorization go one after another, in file order, while the others pass.
    void updatesOfOnePaNumberKeepFileOrder()
    {
        // Rows for this one number alternate with rows for six others, giving 12 in all. The proxy
        // holds the updates of this number and passes the rest.
        const QString key = m_prefix + "A";
        makeAuthorization(key, m_clientId, m_serviceId, Row{{"approved_hours", 0}});
        QString file = QStringLiteral("pa_number,approved_hours,auth_start,auth_stop\n");
        const int updates = 6;
        for (int index = 1; index <= updates; ++index) {
            makeAuthorization(m_prefix + "B" + QString::number(index), m_clientId, m_serviceId,
                              Row{{"approved_hours", 0}});
            file += key + "," + QString::number(index) + ",,\n" + m_prefix + "B" + QString::number(index) + ",7,,\n";
        }
        const QByteArray ofKey =
            "PATCH /rest/v1/client_services?pa_number=eq." + QUrl::toPercentEncoding(key, "*") + "&";
        // Stays in force through the whole loop below, so each update freed by release() is
        // followed by one that is held in turn.
        proxy().rule = [ofKey](const QByteArray& line) {
            return line.startsWith(ofKey) ? FaultProxy::Action::Hold : FaultProxy::Action::Pass;
        };
        auto* screen = showScreen(new CSVUpdateScreen);
        // Opens and applies the file step by step, because a call that waits for the finished
        // report would not return while updates are held.
        clickChild(screen, QStringLiteral("selectCsvFileButton"));
        STEP(chooseFile(waitForDialog<QFileDialog>(), writeFile(file.toUtf8())));
        STEP(answerPreview(screen));
        // On pass `index`, exactly that many updates of the number have been sent and one of them
        // is unanswered. If two were sent together, the count would run ahead of the index.
        for (int index = 1; index <= updates; ++index) {
            QVERIFY(waitUntil([&] { return proxy().heldCount() == 1 && proxy().count(ofKey) == index; }));
            QTest::qWait(100);  // time in which an update sent too early would arrive
            QCOMPARE(proxy().count(ofKey), index);
            QCOMPARE(proxy().heldCount(), 1);
            proxy().release();
        }
        QVERIFY(waitUntil([&] { return !screen->isBusy(); }));
        QCOMPARE(reportOf(screen), QStringLiteral("Processed 12 rows: 12 updated, 0 failed.\n"));
        // The hours in the bodies are the file's own sequence, so they prove the order of sending,
        // which a count alone would not.
        QList<int> sent;
        for (const auto& [line, body] : proxy().requests)
            if (line.startsWith(ofKey)) sent << int(Row::parse(body.toStdString())["approved_hours"].get<double>());
        QCOMPARE(sent, (QList<int>{1, 2, 3, 4, 5, 6}));
        // The last row of the file decides what stays stored, here 6.
        compareJson(storedAuthorizations(key)[0]["approved_hours"], Row(updates));
    }

    // Before anything is written the screen shows what the file would do, row by row; "Apply"
    // then writes exactly that. Before each case {P}1 holds 10 hours from 2022-01-01 to
    // 2022-12-31 at a rate of 20, and {P}2 the same hours without a rate.
    void previewShowsWhatApplyWrites_data()
    {
        QTest::addColumn<int>("screenKind");  // 0 import, 1 update, 2 billing rate
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("preview");  // the lines and the summary
        QTest::addColumn<QString>("report");
        QTest::addColumn<QString>("stored");

        // The authorization as it stands before the run, reused in the expected results of cases
        // that leave it alone or change just its rate.
        const QString one =
            R"({"pa_number":"{P}1","approved_hours":10,"auth_start":"2022-01-01","auth_stop":"2022-12-31","mod_1":null,"mod_2":null,"billing_rate":20})";
        const QString two =
            R"({"pa_number":"{P}2","approved_hours":10,"auth_start":"2022-01-01","auth_stop":"2022-12-31","mod_1":null,"mod_2":null,"billing_rate":null})";
        // The preview foresees both kinds of duplicate: row 2 names a stored number and row 4 one
        // that row 3 adds. "Apply" still reports them in the server's words. The summary and the
        // report agree: 1 to add, 3 failing and 1 skipped.
        QTest::newRow("import")
            << 0
            << "pa_number,member_id,service_code,approved_hours,auth_start,auth_stop,mod_1,mod_2,billing_rate\n"
               "{P}1,{M},{S},1,,,,,\n{P}5,{M},{S},2,2023-01-01,,U1,,5\n{P}5,{M},{S},3,,,,,\n{P}7,no-{M},{S},4,,,,,\n,{"
               "M},{S},5,,,,,\n"
            << QStringList{"2 | {P}1 | Fails: pa_number {P}1 is stored already | {M} | {S} | 1 |  |  |  |  | ",
                           "3 | {P}5 | Adds | {M} | {S} | 2 | 2023-01-01 |  | U1 |  | 5",
                           "4 | {P}5 | Fails: pa_number {P}5 is added by row 3 | {M} | {S} | 3 |  |  |  |  | ",
                           "5 | {P}7 | Fails: No client found with member_id no-{M} | no-{M} | {S} | 4 |  |  |  |  | ",
                           "6 |  | Skipped: empty pa_number | {M} | {S} | 5 |  |  |  |  | ",
                           "1 rows to add, 3 would fail, 1 skipped"}
            << "Row 2 insert error: duplicate key value violates unique constraint \"client_services_pa_number_key\"\n"
               "Row 4 insert error: duplicate key value violates unique constraint \"client_services_pa_number_key\"\n"
               "Row 5 error: No client found with member_id no-{M}\nRow 6 skipped: empty pa_number\n"
               "Processed 5 rows: 1 inserted, 3 failed.\n"
            << "[" + one + "," + two
                   + R"(,{"pa_number":"{P}5","approved_hours":2,"auth_start":"2023-01-01","auth_stop":null,"mod_1":"U1","mod_2":null,"billing_rate":5}])";
        // The second row of {P}1 starts from what the first leaves.
        QTest::newRow("update")
            << 1
            << "pa_number,approved_hours,auth_start,auth_stop\n{P}1,40,2023-01-01,2022-12-31\n{P}1,41,,\n{P}none,5,,\n{"
               "P}2,x,,\n{P}2,5,2023-13-01,\n"
            << QStringList{"2 | {P}1 | Changes | 10 → 40 | 2022-01-01 → 2023-01-01 | 2022-12-31",
                           "3 | {P}1 | Changes | 40 → 41 | 2023-01-01 → — | 2022-12-31 → —",
                           "4 | {P}none | Matches nothing |  |  | ",
                           "5 | {P}2 | Skipped: approved_hours is not a number |  |  | ",
                           "6 | {P}2 | Fails: Invalid date 2023-13-01 |  |  | ",
                           "1 authorizations to change, 1 rows match nothing, 1 would fail, 1 skipped"}
            << "Row 4 error: No rows updated for pa_number {P}none\nRow 5 skipped: approved_hours is not a number\n"
               "Row 6 error: Invalid date 2023-13-01\nProcessed 5 rows: 2 updated, 2 failed.\n"
            << R"([{"pa_number":"{P}1","approved_hours":41,"auth_start":null,"auth_stop":null,"mod_1":null,"mod_2":null,"billing_rate":20},)"
                   + two + "]";
        // Row 6 gives 30.50 where row 3 would already have left 30.5, so it shows "No change", yet
        // it is written and counted among the 3 updated. The summary counts 2 authorizations, not
        // 3 rows. In the expected JSON billing_rate comes last, so replacing "null}" changes the
        // rate and not the nulls before it.
        QTest::newRow("billing rate")
            << 2 << "pa_number,billing_rate\n{P}1,25\n{P}2,30.5\n{P}none,5\n{P}1,abc\n{P}2,30.50\n"
            << QStringList{"2 | {P}1 | Changes | 20 → 25",
                           "3 | {P}2 | Changes | — → 30.5",
                           "4 | {P}none | Matches nothing | ",
                           "5 | {P}1 | Skipped: billing_rate is not a number | ",
                           "6 | {P}2 | No change | 30.5",
                           "2 authorizations to change, 1 rows match nothing, 1 rows change nothing, 1 skipped"}
            << "Row 4 error: No rows updated for pa_number {P}none\nRow 5 skipped: billing_rate is not a number\n"
               "Processed 5 rows: 3 updated, 1 failed.\n"
            << "[" + QString(one).replace("20}", "25}") + "," + QString(two).replace("null}", "30.5}") + "]";
    }

    // Takes one file through preview and "Apply", checking the stored rows and the report on both
    // sides of the answer.
    void previewShowsWhatApplyWrites()
    {
        QFETCH(int, screenKind);
        QFETCH(QString, file);
        QFETCH(QStringList, preview);
        QFETCH(QString, report);
        QFETCH(QString, stored);
        const Row period{{"approved_hours", 10}, {"auth_start", "2022-01-01"}, {"auth_stop", "2022-12-31"}};
        // A copy with a rate added, so the two authorizations differ just in billing_rate: 20 for
        // {P}1 and none for {P}2.
        Row rated = period;
        rated["billing_rate"] = 20;
        makeAuthorization(m_prefix + "1", m_clientId, m_serviceId, rated);
        makeAuthorization(m_prefix + "2", m_clientId, m_serviceId, period);
        // Taken before the file is opened, as the yardstick that the preview changes nothing.
        const Row before = storedAuthorizations(m_prefix);
        auto* screen = makeScreen(screenKind);

        STEP(openText(screen, file));
        QVERIFY(previewShown(screen));
        // `preview` is this test's own copy, so its marks can be replaced in place.
        for (QString& line : preview) line = place(line);
        QCOMPARE(previewLines(screen), preview);
        saveScreenshot(QStringLiteral("csv-preview-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'));
        // The preview only reads.
        compareJson(storedAuthorizations(m_prefix), before);
        // Counted by method without a path, so a write to some other table would be noticed too.
        QCOMPARE(proxy().count("POST") + proxy().count("PATCH") + proxy().count("DELETE"), 0);
        QVERIFY(reportOf(screen).isEmpty());

        STEP(answerPreview(screen));
        STEP(waitForReport(screen));
        QCOMPARE(reportOf(screen), place(report));
        compareJson(storedAuthorizations(m_prefix), Row::parse(toStd(place(stored))));
    }

    // A row whose authorization changed between the preview and "Apply" is not written and is
    // reported; the other rows are written as shown.
    void rowChangedSincePreviewIsLeftAlone_data()
    {
        QTest::addColumn<int>("screenKind");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("meanwhile");  // JSON set on {P}1; null deletes it; a pa_number inserts that
        QTest::addColumn<QString>("report");
        QTest::addColumn<QString>("stored");

        // The %1 is the row number, filled in once for each row expected to be left alone.
        const QString changed = "Row %1 error: pa_number {P}1 changed since the preview\n";
        const QString two =
            R"({"pa_number":"{P}2","approved_hours":%1,"auth_start":"2022-01-01","auth_stop":"2022-12-31","mod_1":null,"mod_2":null,"billing_rate":%2})";
        const QString header = QStringLiteral("pa_number,approved_hours,auth_start,auth_stop\n");
        // {P}1 was previewed with 10 hours and holds 12 by the time of "Apply", so its 12 stays
        // and the file's 40 is not written. {P}2 is unchanged since the preview and gets its 50.
        QTest::newRow("hours changed")
            << 1 << header + "{P}1,40,2022-01-01,2022-12-31\n{P}2,50,2022-01-01,2022-12-31\n"
            << R"({"approved_hours":12})" << QString(changed).arg(2) + "Processed 2 rows: 1 updated, 1 failed.\n"
            << R"([{"pa_number":"{P}1","approved_hours":12,"auth_start":"2022-01-01","auth_stop":"2022-12-31","mod_1":null,"mod_2":null,"billing_rate":null},)"
                   + two.arg(50).arg("null") + "]";
        // Rows 2 and 4 name the same authorization. As row 2 is not written, row 4 has not got the
        // starting point its preview line was based on, so it fails as well and the 10 hours stay.
        QTest::newRow("a date cleared, and the later row of the same authorization")
            << 1
            << header + "{P}1,40,2022-01-01,2022-12-31\n{P}2,50,2022-01-01,2022-12-31\n{P}1,41,2022-01-01,2022-12-31\n"
            << R"({"auth_stop":null})"
            << QString(changed).arg(2) + QString(changed).arg(4) + "Processed 3 rows: 1 updated, 2 failed.\n"
            << R"([{"pa_number":"{P}1","approved_hours":10,"auth_start":"2022-01-01","auth_stop":null,"mod_1":null,"mod_2":null,"billing_rate":null},)"
                   + two.arg(50).arg("null") + "]";
        // The JSON null makes the test delete {P}1. A vanished authorization is reported as
        // changed, not as a pa_number that matches nothing.
        QTest::newRow("deleted") << 1 << header + "{P}1,40,,\n{P}2,50,2022-01-01,2022-12-31\n"
                                 << "null" << QString(changed).arg(2) + "Processed 2 rows: 1 updated, 1 failed.\n"
                                 << "[" + two.arg(50).arg("null") + "]";
        // Only the rate is compared: other columns changing meanwhile do not stop a new rate.
        QTest::newRow("billing rate changed")
            << 2 << "pa_number,billing_rate\n{P}1,25\n{P}2,30\n"
            << R"({"billing_rate":21})" << QString(changed).arg(2) + "Processed 2 rows: 1 updated, 1 failed.\n"
            << R"([{"pa_number":"{P}1","approved_hours":10,"auth_start":"2022-01-01","auth_stop":"2022-12-31","mod_1":null,"mod_2":null,"billing_rate":21},)"
                   + two.arg(10).arg(30) + "]";
        // The hours go from 10 to 12 in the meantime. The new rate of 25 is still written and the
        // 12 hours stay.
        QTest::newRow("billing rate, hours changed")
            << 2 << "pa_number,billing_rate\n{P}1,25\n"
            << R"({"approved_hours":12})"
            << "Processed 1 rows: 1 updated, 0 failed.\n"
            << R"([{"pa_number":"{P}1","approved_hours":12,"auth_start":"2022-01-01","auth_stop":"2022-12-31","mod_1":null,"mod_2":null,"billing_rate":25},)"
                   + two.arg(10).arg("null") + "]";
        // Matched nothing when previewed: not updated, though the pa_number exists by Apply.
        QTest::newRow("update, pa_number added since")
            << 1 << header + "{P}7,40,2022-01-01,2022-12-31\n"
            << "\"{P}7\""
            << "Row 2 error: No rows updated for pa_number {P}7\nProcessed 1 rows: 0 updated, 1 failed.\n"
            << R"([{"pa_number":"{P}1","approved_hours":10,"auth_start":"2022-01-01","auth_stop":"2022-12-31","mod_1":null,"mod_2":null,"billing_rate":null},)"
                   + two.arg(10).arg("null")
                   + R"(,{"pa_number":"{P}7","approved_hours":99,"auth_start":null,"auth_stop":null,"mod_1":null,"mod_2":null,"billing_rate":null}])";
        // {P}8 is free at the preview and taken by the time of "Apply". The import reports this
        // through the server's unique constraint, not as a change since the preview, and {P}9 is
        // still added.
        QTest::newRow("import, pa_number taken")
            << 0
            << "pa_number,member_id,service_code,approved_hours,auth_start,auth_stop,mod_1,mod_2,billing_rate\n{P}8,{M}"
               ",{S},1,,,,,\n{P}9,{M},{S},2,,,,,\n"
            << "\"{P}8\""
            << "Row 2 insert error: duplicate key value violates unique constraint \"client_services_pa_number_key\"\n"
               "Processed 2 rows: 1 inserted, 1 failed.\n"
            << R"([{"pa_number":"{P}1","approved_hours":10,"auth_start":"2022-01-01","auth_stop":"2022-12-31","mod_1":null,"mod_2":null,"billing_rate":null},)"
                   + two.arg(10).arg("null")
                   + R"(,{"pa_number":"{P}8","approved_hours":99,"auth_start":null,"auth_stop":null,"mod_1":null,"mod_2":null,"billing_rate":null})"
                     R"(,{"pa_number":"{P}9","approved_hours":2,"auth_start":null,"auth_stop":null,"mod_1":null,"mod_2":null,"billing_rate":null}])";
    }

    // The change is made after previewShown() and before answerPreview(). Earlier it would be part
    // of the preview, later it would race with the writes.
    void rowChangedSincePreviewIsLeftAlone()
    {
        QFETCH(int, screenKind);
        QFETCH(QString, file);
        QFETCH(QString, meanwhile);
        QFETCH(QString, report);
        QFETCH(QString, stored);
        const Row period{{"approved_hours", 10}, {"auth_start", "2022-01-01"}, {"auth_stop", "2022-12-31"}};
        makeAuthorization(m_prefix + "1", m_clientId, m_serviceId, period);
        makeAuthorization(m_prefix + "2", m_clientId, m_serviceId, period);
        auto* screen = makeScreen(screenKind);
        STEP(openText(screen, file));
        QVERIFY(previewShown(screen));

        // The JSON type chooses what happens: an object changes columns of {P}1, a string stores a
        // new authorization of that number, and null deletes {P}1.
        const Row change = Row::parse(toStd(place(meanwhile)));
        if (change.is_object()) {
            changeAuthorization(m_prefix + "1", change);
        } else if (change.is_string()) {
            // The 99 hours differ from the 40 and the 1 in the files, so the stored row shows
            // whether the run overwrote it.
            makeAuthorization(textOf(change), m_clientId, m_serviceId, Row{{"approved_hours", 99}});
        } else {
            const auto result = serviceRequest("DELETE", "/rest/v1/client_services?pa_number=eq."
                                                             + QUrl::toPercentEncoding(m_prefix + "1"));
            QVERIFY(result.status < 300);
        }
        STEP(answerPreview(screen));
        STEP(waitForReport(screen));
        QCOMPARE(reportOf(screen), place(report));
        compareJson(storedAuthorizations(m_prefix), Row::parse(toStd(place(stored))));
    }

    // "Cancel" at the preview, or leaving the screen there, writes nothing and asks nothing.
    void cancelAtThePreviewWritesNothing_data()
    {
        QTest::addColumn<int>("screenKind");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("report");
        // The blank line between the two rows counts here too: 3 rows, none tried.
        QTest::newRow("import") << 0
                                << "pa_number,member_id,service_code,approved_hours,auth_start,auth_stop,mod_1,mod_2,"
                                   "billing_rate\n{P}8,{M},{S},1,,,,,\n\n{P}9,{M},{S},2,,,,,\n"
                                << "Cancelled.\nProcessed 0 of 3 rows: 0 inserted, 0 failed; 3 not tried.\n";
        QTest::newRow("update") << 1 << "pa_number,approved_hours,auth_start,auth_stop\n{P}1,40,,\n{P}2,50,,\n"
                                << "Cancelled.\nProcessed 0 of 2 rows: 0 updated, 0 failed; 2 not tried.\n";
        // {P}none matches nothing, but after a cancel it is counted as not tried, not as failed.
        QTest::newRow("billing rate") << 2 << "pa_number,billing_rate\n{P}1,25\n{P}none,30\n"
                                      << "Cancelled.\nProcessed 0 of 2 rows: 0 updated, 0 failed; 2 not tried.\n";
    }

    void cancelAtThePreviewWritesNothing()
    {
        QFETCH(int, screenKind);
        QFETCH(QString, file);
        QFETCH(QString, report);
        makeAuthorization(m_prefix + "1", m_clientId, m_serviceId, Row{{"approved_hours", 10}});
        makeAuthorization(m_prefix + "2", m_clientId, m_serviceId, Row{{"approved_hours", 10}});
        const Row before = storedAuthorizations(m_prefix);
        // The update screen always lies at the bottom. The other two are pushed on top of it, so
        // that the back arrow has a screen to return to; the update case uses this one itself and
        // leaves out the back-arrow part.
        auto* under = showScreen(new CSVUpdateScreen);
        CsvRunScreen* screen = under;
        if (screenKind != 1) {
            screen =
                screenKind == 0 ? static_cast<CsvRunScreen*>(new AuthCSVUpdateScreen) : new CSVUpdateBillingRateScreen;
            navigator().push(screen);
        }

        STEP(openText(screen, file));
        STEP(answerPreview(screen, false));
        STEP(waitForReport(screen));
        QCOMPARE(reportOf(screen), report);
        QVERIFY(reportTableOf(screen)->isVisible());

        // A second file, left by the back arrow at its preview.
        if (screenKind != 1) {
            STEP(openText(screen, file));
            QVERIFY(previewShown(screen));
            // Becomes null once the screen is deleted, which the wait below relies on; a plain
            // pointer would dangle.
            QPointer<CsvRunScreen> left = screen;
            clickChild(screen, QStringLiteral("backButton"));
            QVERIFY(waitUntil([&] { return !left; }));
            // At the preview nothing is being written yet, so leaving must not ask whether to stop
            // the run.
            QVERIFY(!openDialogOf<ConfirmDialog>());
            QCOMPARE(qobject_cast<CSVUpdateScreen*>(navigator().top()), under);
        }
        // Gives a write sent late, after the cancel or the departure, time to reach the proxy
        // before the counts are read.
        QTest::qWait(200);
        QCOMPARE(proxy().count("POST") + proxy().count("PATCH") + proxy().count("DELETE"), 0);
        compareJson(storedAuthorizations(m_prefix), before);
    }

    // The preview's reads failing ends the run before anything is written.
    void failedPreviewReadWritesNothing()
    {
        makeAuthorization(m_prefix + "1", m_clientId, m_serviceId, Row{{"approved_hours", 10}});
        // Refuses reads of both places that hold authorizations or their rates, so one rule serves
        // all three screens. Look-ups of clients and services still pass.
        proxy().rule = [](const QByteArray& line) {
            return line.startsWith("GET /rest/v1/client_services")
                           || line.startsWith("GET /rest/v1/authorization_rates")
                       ? FaultProxy::Action::Fail
                       : FaultProxy::Action::Pass;
        };
        // All three screens run under the same rule. The last one's data row, like the others,
        // stays untried, so each report reads "0 of 1" with its own verb.
        for (int screenKind : {0, 1, 2}) {
            auto* screen = makeScreen(screenKind);
            const QString file = screenKind == 0   ? "pa_number,member_id,service_code,approved_hours,auth_start,auth_"
                                                     "stop,mod_1,mod_2,billing_rate\n{P}8,{M},{S},1,,,,,\n"
                                 : screenKind == 1 ? "pa_number,approved_hours,auth_start,auth_stop\n{P}1,40,,\n"
                                                   : "pa_number,billing_rate\n{P}1,25\n";
            STEP(runText(screen, file));
            QCOMPARE(
                reportOf(screen),
                QStringLiteral("Exception: injected failure\nProcessed 0 of 1 rows: 0 %1, 0 failed; 1 not tried.\n")
                    .arg(screenKind == 0 ? "inserted" : "updated"));
        }
        QCOMPARE(proxy().count("POST") + proxy().count("PATCH"), 0);
        // The rule that refuses these reads is still set; this check works because it does not go
        // through the proxy.
        compareJson(storedAuthorizations(m_prefix)[0]["approved_hours"], Row(10));
    }

    // A pa_number is the file's text: leading zeros stay, quoted or not.
    void importKeepsPaNumberAsWritten()
    {
        // Nine digits, the first not a zero, so that the number without its leading "00" is a
        // different text that is easy to look for.
        const QString digits = QString::number(100000000 + QRandomGenerator::global()->bounded(800000000));
        auto* screen = showScreen(new AuthCSVUpdateScreen);
        // The first pa_number is quoted, the second is not and has a 1 added at the end. Both
        // start with "00" and the digits, so one query by prefix returns the two, the shorter
        // first.
        STEP(runText(screen,
                     "pa_number,member_id,service_code,approved_hours,auth_start,auth_stop,mod_1,mod_2,billing_rate\n"
                     "\"00"
                         + digits + "\",{M},{S},1,,,,,\n00" + digits + "1,{M},{S},2,,,,,\n"));
        QCOMPARE(reportOf(screen), QStringLiteral("Processed 2 rows: 2 inserted, 0 failed.\n"));
        compareJson(storedAuthorizations("00" + digits)[0]["approved_hours"], Row(1));
        compareJson(storedAuthorizations("00" + digits)[1]["approved_hours"], Row(2));
        // Had the zeros been dropped on the way, the stored numbers would start with the bare
        // digits and be found here.
        QVERIFY(storedAuthorizations(digits).empty());
    }

    // An update names one authorization exactly: neighbours whose numbers start the same way,
    // or read as the same number, stay as they were.
    void updatesChangeOnlyTheNamedAuthorization_data()
    {
        QTest::addColumn<bool>("billingRate");
        QTest::addColumn<bool>("quoted");
        QTest::newRow("hours, unquoted") << false << false;
        QTest::newRow("hours, quoted") << false << true;
        QTest::newRow("billing rate, unquoted") << true << false;
        QTest::newRow("billing rate, quoted") << true << true;
    }

    void updatesChangeOnlyTheNamedAuthorization()
    {
        QFETCH(bool, billingRate);
        QFETCH(bool, quoted);
        const QString digits = QString::number(100000000 + QRandomGenerator::global()->bounded(800000000));
        const QString named = "00" + digits;
        // The first two read as the same number as `named`; the last two begin with it. An update
        // that compares numbers, or filters by prefix, would change at least one of them.
        const QStringList neighbours{digits, "0" + digits, named + "0", named + "1"};
        for (const QString& paNumber : QStringList{named} + neighbours)
            makeAuthorization(paNumber, m_clientId, m_serviceId, Row{{"approved_hours", 1}});
        const QString cell = quoted ? "\"" + named + "\"" : named;
        auto* screen = billingRate ? static_cast<CsvRunScreen*>(showScreen(new CSVUpdateBillingRateScreen))
                                   : static_cast<CsvRunScreen*>(showScreen(new CSVUpdateScreen));
        STEP(runText(screen, billingRate ? "pa_number,billing_rate\n" + cell + ",9\n"
                                         : "pa_number,approved_hours,auth_start,auth_stop\n" + cell + ",9,,\n"));
        QCOMPARE(reportOf(screen), QStringLiteral("Processed 1 rows: 1 updated, 0 failed.\n"));
        const char* column = billingRate ? "billing_rate" : "approved_hours";
        // Asks for the exact pa_number, because a query by prefix would return the longer
        // neighbours as well.
        const auto valueOf = [&](const QString& paNumber) {
            return serviceRows(QStringLiteral("client_services"), "select=*&pa_number=eq." + paNumber)[0][column];
        };
        compareJson(valueOf(named), Row(9));
        // The neighbours were stored with 1 hour and no rate, so untouched means null for a rate
        // and 1 for the hours.
        for (const QString& paNumber : neighbours) compareJson(valueOf(paNumber), billingRate ? Row() : Row(1));
    }

    // While a run writes, a bar counts its rows; Cancel lets the writes under way finish, sends
    // nothing after them, and the report counts what was written and what was not tried.
    void cancelStopsAfterTheWritesUnderWay_data()
    {
        QTest::addColumn<int>("screenKind");  // 0 import, 1 update, 2 billing rate
        QTest::addColumn<int>("rows");
        // One insert carries many rows, so the import needs far more of them than the updates for
        // some to be still unsent when Cancel is pressed.
        QTest::newRow("import") << 0 << 1000;
        QTest::newRow("update") << 1 << 30;
        QTest::newRow("billing rate") << 2 << 30;
    }

    void cancelStopsAfterTheWritesUnderWay()
    {
        QFETCH(int, screenKind);
        QFETCH(int, rows);
        QString file;
        QByteArray writes;
        CsvRunScreen* screen = nullptr;
        // An import needs no stored authorizations, whereas the updates below must have rows to
        // match or the preview would rule them out and nothing would be sent.
        if (screenKind == 0) {
            file = "pa_number,member_id,service_code,approved_hours,auth_start,auth_stop,mod_1,mod_2,billing_rate\n";
            for (int index = 0; index < rows; ++index) file += m_prefix + QString::number(index) + ",{M},{S},5,,,,,\n";
            writes = "POST /rest/v1/client_services";
            screen = showScreen(new AuthCSVUpdateScreen);
        } else {
            Row arranged = Row::array();
            for (int index = 0; index < rows; ++index)
                arranged.push_back(Row{{"pa_number", toStd(m_prefix + QString::number(index))},
                                       {"client_id", m_clientId},
                                       {"service_id", m_serviceId},
                                       {"approved_hours", 1}});
            insertRows(QStringLiteral("client_services"), arranged);
            file = screenKind == 1 ? "pa_number,approved_hours,auth_start,auth_stop\n" : "pa_number,billing_rate\n";
            for (int index = 0; index < rows; ++index)
                file += m_prefix + QString::number(index) + (screenKind == 1 ? ",5,,\n" : ",5\n");
            // Names the request this screen writes with; it is used both to hold the writes and to
            // count them.
            writes = screenKind == 1 ? "PATCH /rest/v1/client_services" : "PATCH /rest/v1/authorization_rates";
            screen = screenKind == 1 ? static_cast<CsvRunScreen*>(showScreen(new CSVUpdateScreen))
                                     : static_cast<CsvRunScreen*>(showScreen(new CSVUpdateBillingRateScreen));
        }
        // Just the writes are held, so the preview's reads pass and the run stops in the middle of
        // its first writes.
        proxy().rule = [writes](const QByteArray& line) {
            return line.startsWith(writes) ? FaultProxy::Action::Hold : FaultProxy::Action::Pass;
        };
        // Done step by step, since waiting for the report would not end while the writes are held.
        clickChild(screen, QStringLiteral("selectCsvFileButton"));
        STEP(chooseFile(waitForDialog<QFileDialog>(), writeFile(place(file).toUtf8())));
        STEP(answerPreview(screen));
        QVERIFY(waitUntil([&] { return proxy().heldCount() > 0; }));
        QTest::qWait(200);  // every write the run keeps under way is sent
        // Fixed before Cancel, so that a later insert would make the final count larger than this.
        const int underWay = proxy().heldCount();

        auto* bar = screen->findChild<QProgressBar*>(QStringLiteral("progressBar"));
        auto* cancel = screen->findChild<QPushButton*>(QStringLiteral("cancelRunButton"));
        QVERIFY(bar->isVisible() && cancel->isVisible());
        QCOMPARE(bar->maximum(), rows);
        // Writes under way do not move the bar: with the first ones still unanswered it stands at
        // 0.
        QCOMPARE(bar->text(), QStringLiteral("0 of %1 rows").arg(rows));
        click(cancel);
        QVERIFY(!cancel->isEnabled());
        // From here on the proxy lets everything through, so a write sent after Cancel would be
        // answered and stored, and the checks below would find it.
        proxy().rule = [](const QByteArray&) { return FaultProxy::Action::Pass; };
        proxy().release();
        QVERIFY(waitUntil([&] { return !screen->isBusy(); }));
        QVERIFY(!bar->isVisible());

        // Written rows are known by the file's value of 5. The arranged rows began with 1 hour and
        // no rate, so they cannot be taken for written ones.
        int written = 0;
        for (const Row& row : storedAuthorizations(m_prefix))
            if (row[screenKind == 2 ? "billing_rate" : "approved_hours"] == Row(5)) ++written;
        // Both limits matter: at least one write was under way when Cancel was pressed, and some
        // rows were left. With 0 or all rows written the case would prove nothing about stopping.
        QVERIFY2(written > 0 && written < rows, qPrintable(QString::number(written)));
        // Nothing went out after the writes under way: one insert, or one update per row written.
        QCOMPARE(proxy().count(writes), screenKind == 0 ? underWay : written);
        const QString verb = screenKind == 0 ? QStringLiteral("inserted") : QStringLiteral("updated");
        // %1 stands twice in the text and one arg() fills both. With 4 of 30 rows written, it
        // reads "Processed 4 of 30 rows: 4 updated, 0 failed; 26 not tried."
        QCOMPARE(reportOf(screen),
                 QStringLiteral("Cancelled.\nProcessed %1 of %2 rows: %1 %3, 0 failed; %4 not tried.\n")
                     .arg(written)
                     .arg(rows)
                     .arg(verb)
                     .arg(rows - written));
    }

    // Leaving mid-run (the back arrow or closing the window) asks first; going on changes nothing,
    // stopping lets the writes under way finish and then leaves.
    void leavingMidRunAsksFirst()
    {
        const int rows = 30;
        Row arranged = Row::array();
        QString file = QStringLiteral("pa_number,billing_rate\n");
        for (int index = 0; index < rows; ++index) {
            arranged.push_back(Row{{"pa_number", toStd(m_prefix + QString::number(index))},
                                   {"client_id", m_clientId},
                                   {"service_id", m_serviceId},
                                   {"approved_hours", 1}});
            file += m_prefix + QString::number(index) + ",5\n";
        }
        insertRows(QStringLiteral("client_services"), arranged);
        // Holds the rate updates so that the run is still busy through all three attempts to
        // leave.
        proxy().rule = [](const QByteArray& line) {
            return line.startsWith("PATCH /rest/v1/authorization_rates") ? FaultProxy::Action::Hold
                                                                         : FaultProxy::Action::Pass;
        };
        // Opens the billing-rate screen by its button on the update screen, which then lies
        // beneath it and must be on top again at the end.
        auto* update = showScreen(new CSVUpdateScreen);
        clickChild(update, QStringLiteral("billingRateUpdateButton"));
        // A guarded pointer, because the screen is deleted in the middle of this test and its
        // going is what the test waits for.
        QPointer<CSVUpdateBillingRateScreen> billing = waitForTop<CSVUpdateBillingRateScreen>();
        QVERIFY(billing);
        clickChild(billing.data(), QStringLiteral("selectCsvFileButton"));
        STEP(chooseFile(waitForDialog<QFileDialog>(), writeFile(file.toUtf8())));
        STEP(answerPreview(billing.data()));
        QVERIFY(waitUntil([&] { return proxy().heldCount() > 0; }));

        // Closing the window must ask the same question as the back arrow. After "Keep Running"
        // the window is still there and the run goes on.
        testApp().window().close();
        STEP(answerLeave(false));
        QVERIFY(testApp().window().isVisible());
        clickChild(billing.data(), QStringLiteral("backButton"));
        STEP(answerLeave(false));
        QCOMPARE(qobject_cast<CSVUpdateBillingRateScreen*>(navigator().top()), billing.data());
        QVERIFY(billing->isBusy());

        // This time the answer is to stop. The screen stays on top while its writes are
        // unanswered, and goes once they have been released.
        clickChild(billing.data(), QStringLiteral("backButton"));
        STEP(answerLeave(true));
        QCOMPARE(qobject_cast<CSVUpdateBillingRateScreen*>(navigator().top()),
                 billing.data());  // until the writes are answered
        proxy().rule = [](const QByteArray&) { return FaultProxy::Action::Pass; };
        proxy().release();
        QVERIFY(waitUntil([&] { return !billing; }));
        QCOMPARE(qobject_cast<CSVUpdateScreen*>(navigator().top()), update);
        QTest::qWait(300);  // time in which a run that went on would send the next row
        // The arranged rows have no rate, so those holding 5 were written by this run. Comparing
        // their number with the updates sent shows that none followed the ones under way and that
        // none under way was lost.
        int written = 0;
        for (const Row& row : storedAuthorizations(m_prefix)) written += row["billing_rate"] == Row(5) ? 1 : 0;
        QVERIFY2(written > 0 && written < rows, qPrintable(QString::number(written)));
        QCOMPARE(proxy().count("PATCH /rest/v1/authorization_rates"), written);
    }

    // A server that cannot be reached ends the run: the rows it refused are named, the rest are
    // counted as not tried.
    void unreachableServerEndsTheRunWithItsCounts()
    {
        makeAuthorization(m_prefix + "1", m_clientId, m_serviceId, Row{{"approved_hours", 1}});
        // Shown while the server can still be reached and kept under the import screen, so it is
        // ready for the second half after pop().
        auto* update = showScreen(new CSVUpdateScreen);
        auto* import = new AuthCSVUpdateScreen;
        navigator().push(import);
        QString updates = QStringLiteral("pa_number,approved_hours,auth_start,auth_stop\n");
        // All 20 rows name {P}1, so their updates have to go one at a time and just the first can
        // have been sent when the connection fails.
        for (int index = 0; index < 20; ++index) updates += m_prefix + "1," + QString::number(index) + ",,\n";
        // Refused from the start, so the import already fails at the preview's reads and neither
        // of its rows is tried.
        proxy().setRefusing(true);
        STEP(runText(import,
                     "pa_number,member_id,service_code,approved_hours,auth_start,auth_stop,mod_1,mod_2,billing_rate\n"
                     "{P}2,{M},{S},1,,,,,\n{P}3,{M},{S},1,,,,,\n"));
        // Read before pop() takes the screen away.
        const QString importReport = reportOf(import);
        navigator().pop();
        proxy().setRefusing(false);
        // The server answers while the file is opened, because the preview needs its reads;
        // otherwise this half would end like the import above.
        STEP(openFile(update, writeFile(updates.toUtf8())));
        proxy().setRefusing(true);  // after the preview's reads
        STEP(answerPreview(update));
        STEP(waitForReport(update));
        const QString updateReport = reportOf(update);
        proxy().setRefusing(false);

        // The address in the message differs from run to run, so that part may be anything up to
        // the end of the line. The anchors make sure no further line stands before or after these
        // two.
        QVERIFY2(QRegularExpression(QStringLiteral("^Exception: Could not reach the server at [^\n]*\n"
                                                   "Processed 0 of 2 rows: 0 inserted, 0 failed; 2 not tried.\n$"))
                     .match(importReport)
                     .hasMatch(),
                 qPrintable(importReport));
        // The updates of one pa_number go one at a time: the first fails, none follows.
        QVERIFY2(QRegularExpression(QStringLiteral("^Row 2 error: Could not reach the server at [^\n]*\n"
                                                   "Processed 1 of 20 rows: 0 updated, 1 failed; 19 not tried.\n$"))
                     .match(updateReport)
                     .hasMatch(),
                 qPrintable(updateReport));
        // The refused update must not have reached the server: the 1 hour is still there, not the
        // first row's 0.
        compareJson(storedAuthorizations(m_prefix)[0]["approved_hours"], Row(1));
    }

    void cancelledDialogLeavesAnEmptyReport()
    {
        auto* screen = showScreen(new CSVUpdateScreen);
        // A run of a file without rows leaves "Processed 0 rows" on the screen, so there is an old
        // report that can be cleared.
        STEP(runText(screen, "pa_number,approved_hours,auth_start,auth_stop\n"));
        QVERIFY(!reportOf(screen).isEmpty());
        clickChild(screen, QStringLiteral("selectCsvFileButton"));
        auto* dialog = waitForDialog<QFileDialog>();
        QVERIFY(dialog);
        // The old report goes as soon as the button is pressed, not when a file has been chosen.
        // Closing the dialog therefore leaves the report empty and does not bring the old one
        // back.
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
        // The byte E9 would have to be followed by continuation bytes in UTF-8, but a comma comes
        // next. The text goes to writeFile() as bytes, since a QString would have been encoded
        // correctly.
        const QString path = writeFile("pa_number,approved_hours,auth_start,auth_stop\nP\xE9,1,,\n");
        STEP(runFile(screen, path));
        // The file is refused as a whole, with its path in the message and no "Processed" line,
        // because no rows could be read.
        QCOMPARE(reportOf(screen), QStringLiteral("Exception: %1 is not UTF-8 text.\n").arg(path));
    }

    void titleBarOpensTheOtherTwoScreens()
    {
        auto* screen = showScreen(new CSVUpdateScreen);
        QCOMPARE(screen->findChild<QLabel*>(QStringLiteral("titleLabel"))->text(), QStringLiteral("CSV Update"));
        clickChild(screen, QStringLiteral("billingRateUpdateButton"));
        auto* billing = waitForTop<CSVUpdateBillingRateScreen>();
        QVERIFY(billing);
        QCOMPARE(billing->findChild<QLabel*>(QStringLiteral("titleLabel"))->text(),
                 QStringLiteral("CSV Billing Rate Update"));
        // Going back must return to the same update screen, since `screen` is used again for the
        // second button.
        clickChild(billing, QStringLiteral("backButton"));
        QVERIFY(waitForTop<CSVUpdateScreen>());
        clickChild(screen, QStringLiteral("authorizationImportButton"));
        auto* import = waitForTop<AuthCSVUpdateScreen>();
        QVERIFY(import);
        QCOMPARE(import->findChild<QLabel*>(QStringLiteral("titleLabel"))->text(),
                 QStringLiteral("CSV Authorization Update"));
        QCOMPARE(import->findChild<QLabel*>(QStringLiteral("warningText"))->text(),
                 QStringLiteral("WARNING: Use this tool only if you know what you are doing!"));
    }

    // Whatever a screen offers, the server keeps authorizations from anyone below level 4.
    void levelThreeCannotChangeAuthorizations()
    {
        // Stored with the service helpers before the user changes, as the level 3 user signed in
        // next could not add it.
        makeAuthorization(m_prefix + "1", m_clientId, m_serviceId, Row{{"approved_hours", 1}});
        signIn(createUser(3, QStringLiteral("csv-supervisor")));

        auto* import = showScreen(new AuthCSVUpdateScreen);
        STEP(runText(import,
                     "pa_number,member_id,service_code,approved_hours,auth_start,auth_stop,mod_1,mod_2,billing_rate\n"
                     "{P}2,{M},{S},1,,,,,\n"));
        // The insert is refused with an error from the server's row-level security, which the
        // report passes on for the row.
        QCOMPARE(reportOf(import),
                 QStringLiteral(
                     "Row 2 insert error: new row violates row-level security policy for table \"client_services\"\n"
                     "Processed 1 rows: 0 inserted, 1 failed.\n"));

        auto* update = showScreen(new CSVUpdateScreen);
        STEP(runText(update, "pa_number,approved_hours,auth_start,auth_stop\n{P}1,99,2023-01-01,\n"));
        // An update is not refused with an error but changes no rows, so the report reads as it
        // does for a pa_number that does not exist. The billing-rate screen below gives the same
        // lines.
        QCOMPARE(reportOf(update),
                 place("Row 2 error: No rows updated for pa_number {P}1\nProcessed 1 rows: 0 updated, 1 failed.\n"));

        auto* billing = showScreen(new CSVUpdateBillingRateScreen);
        STEP(runText(billing, "pa_number,billing_rate\n{P}1,99\n"));
        QCOMPARE(reportOf(billing),
                 place("Row 2 error: No rows updated for pa_number {P}1\nProcessed 1 rows: 0 updated, 1 failed.\n"));

        // Exactly one authorization with its first values: {P}2 was not added, and neither the
        // hours nor the rate of {P}1 became 99.
        compareJson(
            storedAuthorizations(m_prefix),
            Row::parse(toStd(place(
                R"([{"pa_number":"{P}1","approved_hours":1,"auth_start":null,"auth_stop":null,"mod_1":null,"mod_2":null,"billing_rate":null}])"))));
    }
};

TEQ_TEST_MAIN(CsvScreensTest)
#include "test_csv_screens.moc"
