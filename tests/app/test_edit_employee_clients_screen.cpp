// The assignments screen over the real server: "Select All" over the matching clients only, what
// a save sends, and the renamed employee after the reload.

#include "admin_screens_fixture.h"
#include "pages/edit_employee_clients_screen.h"
#include "test_main.h"

#include <QCheckBox>
#include <QSet>

using namespace teq;
using namespace teq::test;

namespace {

// This table has no id column, so the name is column 0 here. A row's id has to be taken from the
// model's row instead, as the test of the nameless employee does.
enum Column { NameColumn, ActionColumn };

}  // namespace

// Each test makes its own employee and clients, ticks or unticks client boxes in the employee
// dialog, and saves through saveAndWaitForReload(). It then compares the requests the proxy
// counted and the pairs stored in employee_clients with what the ticks should have caused. The
// dialog lists all clients on the server, including those of other tests, so expectations are tied
// to unique suffixes or worked out from the boxes shown.
class EditEmployeeClientsScreenTest : public QObject {
    Q_OBJECT

    TestUser m_supervisor;

    // Employees and clients have to be made before this call, as the tests take them from the
    // first load without asking for another.
    EditEmployeeClientsScreen* openScreen()
    {
        auto* screen = showScreen(new EditEmployeeClientsScreen);
        waitUntil([&] { return !screen->isLoading() && screen->table()->isVisible(); });
        return screen;
    }

    // An employee with a name of its own, so its row can be found.
    TestUser makeEmployee(const QString& name)
    {
        const TestUser employee = createUser(1, QStringLiteral("assignee"));
        const auto renamed = serviceRequest("PATCH", QStringLiteral("/rest/v1/profiles?id=eq.") + employee.id,
                                            QByteArray::fromStdString(Row{{"full_name", toStd(name)}}.dump()));
        // This function returns a value, so QVERIFY, which leaves with a bare return, cannot be
        // used here. qFatal ends the whole run instead, with the server's answer in the message.
        if (renamed.status >= 300) qFatal("naming the employee failed: %s", renamed.body.constData());
        return employee;
    }

    // Finds the row by its shown name among all employees, without a search. The wait stores the
    // row it found, so the index is the one from the last look at the table.
    EmployeeDialog* editEmployee(EditEmployeeClientsScreen* screen, const QString& name)
    {
        int row = -1;
        waitUntil([&] { return (row = rowShowing(screen->table(), NameColumn, name)) >= 0; });
        click(rowButton(screen->table(), row, ActionColumn, QStringLiteral("editEmployeeButton")));
        return waitForDialog<EmployeeDialog>(QStringLiteral("Edit Employee"));
    }

    // The client id is part of the box's object name; the "Select All" test reads it back out of
    // that name.
    QCheckBox* clientBox(EmployeeDialog* dialog, qint64 client)
    {
        return dialog->findChild<QCheckBox*>(QStringLiteral("clientCheck_%1").arg(client));
    }

    // Reads the stored assignments from the server. A set is returned, so the order of the rows
    // does not matter to the comparisons.
    QSet<qint64> assignedTo(const QString& employeeId)
    {
        QSet<qint64> ids;
        for (const Row& row : serviceRows(QStringLiteral("employee_clients"),
                                          QStringLiteral("select=client_id&employee_id=eq.") + employeeId))
            ids.insert(integerOf(row, "client_id").value_or(0));
        return ids;
    }

    // Saves, and waits until the list has been read again; counts the requests from here.
    void saveAndWaitForReload(EmployeeDialog* dialog)
    {
        // Must come before the click. Opening the screen has read the profiles already, and with
        // that read still counted the wait below could end before the save has begun.
        adminProxy().forgetRequests();
        clickChild(dialog, QStringLiteral("saveButton"));
        // The reload follows the writes, so the tests can check counts and stored pairs right
        // after this. A failure here leaves only this helper, which is why callers use STEP.
        QVERIFY(waitUntil([] { return adminProxy().countReads("GET /rest/v1/profiles") == 1; }));
    }

private slots:
    void initTestCase()
    {
        m_supervisor = createUser(3, QStringLiteral("assignments-supervisor"));
        signInThroughProxy(m_supervisor);
    }

    // Lifts the failure set by an earlier test and empties the request counts before each test.
    void init()
    {
        failRequests({});
        adminProxy().forgetRequests();
    }

    // The list tells people apart as the employees view does: full name, else username, else "Unknown".
    void employeesWithoutFullNameAreListedByUsername()
    {
        // Has a username but no full name, so it has to be listed by the username. The second user
        // gets neither and falls through to "Unknown".
        const TestUser handle = createUser(1, QStringLiteral("handle-only"));
        const QString username = QStringLiteral("handle_") + uniqueSuffix();
        nameProfile(handle.id, nullptr, toStd(username));
        const TestUser nameless = createUser(1, QStringLiteral("nameless"));
        nameProfile(nameless.id, nullptr, nullptr);
        auto* screen = openScreen();
        QVERIFY(waitUntil([&] { return rowShowing(screen->table(), NameColumn, username) >= 0; }));
        RowTableModel* model = screen->table()->rowModel();
        int namelessRow = -1;
        // "Unknown" may stand in several rows, so this employee's row is found by its profile id
        // in the model and not by its text.
        for (int row = 0; row < model->rowCount(); ++row)
            if (textOf(model->rowAt(row), "id") == nameless.id) namelessRow = row;
        QVERIFY(namelessRow >= 0);
        QCOMPARE(screen->table()->cellText(namelessRow, NameColumn), QStringLiteral("Unknown"));
        // The dialog of such a row edits the full name, which it does not have yet.
        auto* dialog = editEmployee(screen, username);
        QVERIFY(dialog);
        // The field has to be empty here: if the username shown in the list were filled in, a save
        // could store it as the full name.
        QCOMPARE(fieldOf(dialog, QStringLiteral("employeeNameField"))->text(), QString());
        clickChild(dialog, QStringLiteral("cancelButton"));
    }

    // "ann" matches Ann and, ignoring case, JOANNA. Bob is assigned but hidden and has to keep his
    // tick; Carl is hidden and unassigned and has to stay so.
    void selectAllChangesOnlyTheMatchingClients()
    {
        const QString tag = uniqueSuffix();
        const qint64 ann = makeClient(QStringLiteral("Ann ") + tag);
        const qint64 joanna = makeClient(QStringLiteral("JOANNA ") + tag);
        const qint64 bob = makeClient(QStringLiteral("Bob ") + tag);
        const qint64 carl = makeClient(QStringLiteral("Carl ") + tag);
        const QString name = QStringLiteral("Select All ") + tag;
        const TestUser employee = makeEmployee(name);
        assignClient(employee.id, bob);
        auto* screen = openScreen();
        auto* dialog = editEmployee(screen, name);
        QVERIFY(dialog);
        auto* selectAll = dialog->findChild<QCheckBox*>(QStringLiteral("selectAllCheck"));
        QVERIFY(!selectAll->isChecked());
        typeInto(fieldOf(dialog, QStringLiteral("searchClientsField")), QStringLiteral("ann"));
        QVERIFY(!clientBox(dialog, ann)->isHidden() && !clientBox(dialog, joanna)->isHidden());
        QVERIFY(clientBox(dialog, bob)->isHidden() && clientBox(dialog, carl)->isHidden());
        tick(selectAll);
        QVERIFY(clientBox(dialog, ann)->isChecked() && clientBox(dialog, joanna)->isChecked());
        // "Select All" counts as ticked when all matching clients are, although the hidden Carl is
        // not.
        QVERIFY(selectAll->isChecked());
        // Unticking one matching client unticks "Select All".
        tick(clientBox(dialog, joanna));
        QVERIFY(!selectAll->isChecked());
        tick(selectAll);
        // The dialog lists every client of the server; those matching ann are the shown ones.
        QSet<qint64> expected{bob};
        // Clients of other tests may match "ann" too and were ticked along with these, so the
        // expected set is collected from all boxes still shown, each checked against the search
        // text.
        for (QCheckBox* box : dialog->findChildren<QCheckBox*>())
            if (box != selectAll && !box->isHidden()) {
                QVERIFY2(shownText(box->text()).toLower().contains(QStringLiteral("ann")), qPrintable(box->text()));
                // The id is the part after the underscore: "clientCheck_42" gives 42.
                expected.insert(box->objectName().section(QLatin1Char('_'), 1).toLongLong());
            }
        STEP(saveAndWaitForReload(dialog));
        QCOMPARE(assignedTo(employee.id), expected);
        QVERIFY(!expected.contains(carl));
    }

    // A client's name is shown as written, its '&' no mnemonic, and found by what it says.
    void namesWithAnAmpersandShowAsWritten()
    {
        const QString tag = uniqueSuffix();
        const QString written = QStringLiteral("AT&T Smith & Sons ") + tag;
        const qint64 client = makeClient(written);
        const QString name = QStringLiteral("Ampersand ") + tag;
        makeEmployee(name);
        auto* screen = openScreen();
        auto* dialog = editEmployee(screen, name);
        QVERIFY(dialog);
        // Typed in small letters and with a single '&', as a user would; the search has to compare
        // with the name as written, not with a label in which '&' is escaped.
        typeInto(fieldOf(dialog, QStringLiteral("searchClientsField")), QStringLiteral("at&t smith"));
        QVERIFY(!clientBox(dialog, client)->isHidden());
        QCOMPARE(shownText(clientBox(dialog, client)->text()), written);
        clickChild(dialog, QStringLiteral("cancelButton"));
    }

    void aSearchMatchingNothingShowsSelectAllUnticked()
    {
        const QString name = QStringLiteral("Nobody Matches ") + uniqueSuffix();
        makeEmployee(name);
        auto* screen = openScreen();
        auto* dialog = editEmployee(screen, name);
        QVERIFY(dialog);
        typeInto(fieldOf(dialog, QStringLiteral("searchClientsField")),
                 QStringLiteral("no client is called ") + uniqueSuffix());
        auto* selectAll = dialog->findChild<QCheckBox*>(QStringLiteral("selectAllCheck"));
        // No matching client is not the same as all of them being ticked, so an empty result must
        // not tick the box.
        QVERIFY(!selectAll->isChecked());
        for (QCheckBox* box : dialog->findChildren<QCheckBox*>())
            QVERIFY2(box == selectAll || !box->isVisible(), qPrintable(box->text()));
        // Clicks near the left edge at half height, where the check mark is drawn. With nothing to
        // select, the box has to stay unticked even after a real click.
        QTest::mouseClick(selectAll, Qt::LeftButton, {}, QPoint(8, selectAll->height() / 2));
        QVERIFY(!selectAll->isChecked());
        clickChild(dialog, QStringLiteral("cancelButton"));
    }

    // The name changes and the ticks do not. One PATCH and no request for employee_clients may go
    // out, and the stored assignment has to survive.
    void anUnchangedSaveSendsOnlyTheNameAndTheListShowsIt()
    {
        const QString tag = uniqueSuffix();
        const qint64 client = makeClient(QStringLiteral("Kept ") + tag);
        const QString name = QStringLiteral("Old Name ") + tag;
        const TestUser employee = makeEmployee(name);
        assignClient(employee.id, client);
        auto* screen = openScreen();
        auto* dialog = editEmployee(screen, name);
        QVERIFY(dialog);
        const QString renamed = QStringLiteral("New Name ") + tag;
        // The spaces around the name must not reach the list: below, the row is looked up by the
        // bare name.
        typeInto(fieldOf(dialog, QStringLiteral("employeeNameField")),
                 QStringLiteral(" ") + renamed + QStringLiteral(" "));
        STEP(saveAndWaitForReload(dialog));
        // The name is written to employees while the list is read from profiles, so the new name
        // in the table also shows that the change arrives there.
        QCOMPARE(adminProxy().count("PATCH /rest/v1/employees"), 1);
        QCOMPARE(adminProxy().count("POST /rest/v1/employee_clients"), 0);
        QCOMPARE(adminProxy().count("DELETE /rest/v1/employee_clients"), 0);
        QVERIFY(waitUntil([&] { return rowShowing(screen->table(), NameColumn, renamed) >= 0; }));
        QCOMPARE(rowShowing(screen->table(), NameColumn, name), -1);
        QCOMPARE(assignedTo(employee.id), QSet<qint64>({client}));
    }

    void untickingOneDeletesExactlyThatPair()
    {
        const QString tag = uniqueSuffix();
        const qint64 first = makeClient(QStringLiteral("First ") + tag);
        const qint64 second = makeClient(QStringLiteral("Second ") + tag);
        const QString name = QStringLiteral("Untick ") + tag;
        const TestUser employee = makeEmployee(name);
        assignClient(employee.id, first);
        assignClient(employee.id, second);
        auto* screen = openScreen();
        auto* dialog = editEmployee(screen, name);
        QVERIFY(dialog);
        // The first client is assigned and its box ticked, so this click takes the tick away; the
        // second is not touched and must remain the only one stored.
        tick(clientBox(dialog, first));
        STEP(saveAndWaitForReload(dialog));
        QCOMPARE(adminProxy().count("DELETE /rest/v1/employee_clients"), 1);
        QCOMPARE(adminProxy().count("POST /rest/v1/employee_clients"), 0);
        QCOMPARE(assignedTo(employee.id), QSet<qint64>({second}));
    }

    // Nothing after the failed write is sent; the user is told and the list reloads.
    void aFailedAssignmentWriteIsReported()
    {
        const QString tag = uniqueSuffix();
        const qint64 first = makeClient(QStringLiteral("Fail First ") + tag);
        const qint64 second = makeClient(QStringLiteral("Fail Second ") + tag);
        const QString name = QStringLiteral("Failing ") + tag;
        const TestUser employee = makeEmployee(name);
        auto* screen = openScreen();
        auto* dialog = editEmployee(screen, name);
        QVERIFY(dialog);
        tick(clientBox(dialog, first));
        tick(clientBox(dialog, second));
        // Set after the dialog has opened, and only for adding assignments, so that loading,
        // saving the name and reloading still work.
        failRequests("POST /rest/v1/employee_clients");
        STEP(saveAndWaitForReload(dialog));
        // Read without waiting, so the notice has to be up by the time the list is read again.
        QVERIFY(noticeText(QStringLiteral("errorNotice")).startsWith(QStringLiteral("Could not save employee: ")));
        QCOMPARE(adminProxy().count("POST /rest/v1/employee_clients"), 1);
        QVERIFY(assignedTo(employee.id).isEmpty());
    }
};

TEQ_TEST_MAIN(EditEmployeeClientsScreenTest)
#include "test_edit_employee_clients_screen.moc"
