// The clients screen over the real server: the surname sort and the search, what an edit and a
// deletion write, what a refusal or a failed combination write tells the user.

#include "admin_screens_fixture.h"
#include "pages/edit_clients_screen.h"
#include "utils/debug_log.h"
#include "test_main.h"

#include <QCheckBox>
#include <QLabel>
#include <QPointer>

using namespace teq;
using namespace teq::test;

namespace {

// These numbers are the table's column positions, counted from 0 (ActionColumn is 2), and go
// straight to rowShowing, columnTexts and rowButton. They must keep the order in which the screen
// lays out its columns.
enum Column { IdColumn, NameColumn, ActionColumn };

}  // namespace

// Each test makes its own clients under a unique suffix, opens a new screen, works it through its
// widgets, and then compares the result with rows that serviceRows reads apart from the screen.
// The signed-in supervisor, the agency and the three services are made once and shared, so a test
// must not change or delete them. adminProxy() counts the requests sent and failRequests() makes
// chosen ones fail. Both hold state beyond one test, which is why init() resets them.
class EditClientsScreenTest : public QObject {
    Q_OBJECT

    TestUser m_supervisor;
    // Stays 0 until initTestCase() has inserted the agency; rows refer to the agency by this id.
    qint64 m_agency = 0;
    // Kept beside the id because the dialog's agency combo is chosen by the text it shows.
    QString m_agencyName;
    // Made in the order A, B, C. The expected lists below are written in that order and compared
    // with ids sorted upwards, so they rely on A < B < C.
    qint64 m_serviceA = 0, m_serviceB = 0, m_serviceC = 0;

    // Shows a new screen and waits for its first load. Whatever a test wants in that first list
    // has to be inserted before this call; a row inserted afterwards is unknown to the screen
    // until it reloads.
    EditClientsScreen* openScreen()
    {
        auto* screen = showScreen(new EditClientsScreen);
        waitUntil([&] { return !screen->isLoading() && screen->table()->isVisible(); });
        return screen;
    }

    // Gives the client an agency from the start. The dialog does not close on "Save" without one,
    // so a client that is to be edited and saved needs it.
    qint64 makeAgencyClient(const QString& name)
    {
        return idOf(insertRows(QStringLiteral("clients"), Row{{"full_name", toStd(name)}, {"agency", m_agency}}));
    }

    // Goes through the visible field, so the table is filtered the way it is for a user and not by
    // a call into the model.
    void search(EditClientsScreen* screen, const QString& text)
    {
        typeInto(fieldOf(screen, QStringLiteral("searchClientsField")), text);
    }

    // Opens the client's dialog through the edit icon of its row.
    ClientDialog* editClient(EditClientsScreen* screen, const QString& name)
    {
        // Names carry a unique suffix, so this search leaves the one row that is wanted.
        search(screen, name);
        int row = -1;
        // The condition also stores the row it found: it stays negative while the name is not
        // shown, and holds the index once it is. The index is used at once, since another search
        // or a reload can move the row.
        waitUntil([&] { return (row = rowShowing(screen->table(), NameColumn, name)) >= 0; });
        click(rowButton(screen->table(), row, ActionColumn, QStringLiteral("editClientButton")));
        return waitForDialog<ClientDialog>(QStringLiteral("Edit Client"));
    }

    // The boxes carry the service id in their object name, so a service with id 12 is found as
    // "serviceCheck_12" whatever its label says. The result is null if the dialog has no such box.
    QCheckBox* serviceBox(ClientDialog* dialog, qint64 serviceId)
    {
        return dialog->findChild<QCheckBox*>(QStringLiteral("serviceCheck_%1").arg(serviceId));
    }

    // Reads the client's stored combinations from the server, not from the dialog. The query sorts
    // by service_id, so the result can be compared with a plain list.
    QList<qint64> storedServicesOf(qint64 client)
    {
        QList<qint64> ids;
        // A row without a service_id would be added as 0, which makes the comparison fail instead
        // of hiding the row.
        for (const Row& row :
             serviceRows(QStringLiteral("client_service_locks"),
                         QStringLiteral("select=service_id&order=service_id&client_id=eq.%1").arg(client)))
            ids << integerOf(row, "service_id").value_or(0);
        return ids;
    }

    // A failing QVERIFY returns from this helper only, not from the test, so callers run it
    // through STEP. It ends when the client dialog has closed, which does not yet tell whether the
    // server accepted the deletion; the callers check that.
    void deleteThroughDialog(EditClientsScreen* screen, const QString& name)
    {
        auto* dialog = editClient(screen, name);
        QVERIFY(dialog);
        clickChild(dialog, QStringLiteral("deleteClientButton"));
        // The question appears only after the delete button was clicked, and the client dialog is
        // gone only once it has been answered with yes.
        answerConfirm(QStringLiteral("Confirm Delete"), true);
        QVERIFY(waitUntil([] { return !openDialogOf<ClientDialog>(); }));
    }

private slots:
    // Qt Test runs this once, before the first test. The supervisor has to exist before the
    // sign-in at the end, and the screens opened later work in that session.
    void initTestCase()
    {
        m_supervisor = createUser(3, QStringLiteral("clients-supervisor"));
        m_agencyName = QStringLiteral("Agency ") + uniqueSuffix();
        m_agency = idOf(insertRows(QStringLiteral("funding_agencies"), Row{{"name", toStd(m_agencyName)}}));
        // One suffix serves all three services, which differ by their leading letters, so repeated
        // runs against the same server do not meet each other's codes.
        const QString tag = uniqueSuffix();
        m_serviceA = makeService(QStringLiteral("CA") + tag, QStringLiteral("Alpha ") + tag);
        m_serviceB = makeService(QStringLiteral("CB") + tag, QStringLiteral("Beta ") + tag);
        m_serviceC = makeService(QStringLiteral("CC") + tag, QStringLiteral("Gamma ") + tag);
        signInThroughProxy(m_supervisor);
    }

    // Qt Test runs this before each test function and again before each data row. Without it, a
    // failure set by one test, such as the one for POST on client_service_locks, would also hit
    // the next, and the exact counts of requests and log lines would include earlier ones.
    void init()
    {
        failRequests({});
        adminProxy().forgetRequests();
        clearDebugLogLines();
    }

    // Character codes put capitals before small letters: 'L' is 76, 'Z' is 90 and 'a' is 97. The
    // surnames therefore come out as Lee, Zed, adams, where a sort that ignores case would put
    // adams first.
    void sortsBySurnameByCharacterCodes()
    {
        const QString tag = uniqueSuffix();
        // The suffix stands in the middle of the name so that the surname stays the last word.
        for (const QString& name :
             {QStringLiteral("Ann %1 Lee"), QStringLiteral("bob %1 adams"), QStringLiteral("Carl %1 Zed")})
            makeClient(name.arg(tag));
        auto* screen = openScreen();
        search(screen, tag);
        // Only these three names contain the suffix, so clients left by other tests cannot get in
        // between them.
        QVERIFY(waitUntil([&] { return columnTexts(screen->table(), NameColumn).size() == 3; }));
        QCOMPARE(columnTexts(screen->table(), NameColumn),
                 QStringList({QStringLiteral("Ann %1 Lee").arg(tag), QStringLiteral("Carl %1 Zed").arg(tag),
                              QStringLiteral("bob %1 adams").arg(tag)}));
    }

    void searchIgnoresCaseAndClearingShowsEveryone()
    {
        const QString lee = QStringLiteral("Ann Lee ") + uniqueSuffix();
        const QString other = QStringLiteral("Carl Zed ") + uniqueSuffix();
        makeClient(lee);
        makeClient(other);
        auto* screen = openScreen();
        // Taken before any search, as the number of rows that clearing the search has to bring
        // back.
        const qsizetype everyone = columnTexts(screen->table(), NameColumn).size();
        // A QPointer turns null when its button is destroyed. The comparison at the end would thus
        // notice a rebuilt button even if the new one were created at the same address.
        QPointer<QToolButton> otherEdit = rowButton(screen->table(), rowShowing(screen->table(), NameColumn, other),
                                                    ActionColumn, QStringLiteral("editClientButton"));
        QVERIFY(otherEdit);
        // Typed in capitals while the client is stored as "Ann Lee ...", so the row stays only if
        // case is ignored.
        search(screen, QStringLiteral("LEE"));
        QVERIFY(rowShowing(screen->table(), NameColumn, lee) >= 0);
        QCOMPARE(rowShowing(screen->table(), NameColumn, other), -1);
        // The server may hold further clients from other tests, so all names still shown are
        // checked, not only the two made here.
        for (const QString& name : columnTexts(screen->table(), NameColumn))
            QVERIFY2(name.toLower().contains(QStringLiteral("lee")), qPrintable(name));
        // The checks that follow do not wait: by the time this click has been handled, the field
        // has to be empty, the clear button hidden and all rows back.
        clickChild(screen, QStringLiteral("clearSearchButton"));
        QCOMPARE(fieldOf(screen, QStringLiteral("searchClientsField"))->text(), QString());
        QVERIFY(!screen->findChild<QToolButton*>(QStringLiteral("clearSearchButton"))->isVisible());
        QCOMPARE(columnTexts(screen->table(), NameColumn).size(), everyone);
        QVERIFY(rowShowing(screen->table(), NameColumn, other) >= 0);
        // Searching hides rows and shows them again; their buttons are not built anew each time.
        QCOMPARE(rowButton(screen->table(), rowShowing(screen->table(), NameColumn, other), ActionColumn,
                           QStringLiteral("editClientButton")),
                 otherEdit.data());
    }

    // Adds a client through the floating button and follows it into both tables: its own row in
    // clients and one row per ticked service in client_service_locks.
    void addingWritesTheClientAndItsTickedServices()
    {
        const QString name = QStringLiteral("New Client ") + uniqueSuffix();
        auto* screen = openScreen();
        click(screen->floatingButton());
        auto* dialog = waitForDialog<ClientDialog>(QStringLiteral("Add Client"));
        QVERIFY(dialog);
        // A client that is not stored yet cannot be deleted, so the button must not exist here at
        // all; merely being hidden would fail this check.
        QVERIFY(!dialog->findChild<QToolButton*>(QStringLiteral("deleteClientButton")));
        // Two spaces before the name and one after it. The search and the exact match on full_name
        // below use the bare name, so they succeed only if the name was stored trimmed.
        typeInto(fieldOf(dialog, QStringLiteral("clientNameField")), QStringLiteral("  ") + name + QStringLiteral(" "));
        chooseInCombo(dialog->findChild<QComboBox*>(QStringLiteral("fundingAgencyCombo")), m_agencyName);
        // Services A and C are ticked and B is left out, so writing every service would fail as
        // well as writing none.
        tick(serviceBox(dialog, m_serviceA));
        tick(serviceBox(dialog, m_serviceC));
        clickChild(dialog, QStringLiteral("saveButton"));
        search(screen, name);
        // The stored rows are read without a further wait, so the client and its services have to
        // be written before the new row shows in the table.
        QVERIFY(waitUntil([&] { return rowShowing(screen->table(), NameColumn, name) >= 0; }));
        const Row stored =
            serviceRows(QStringLiteral("clients"), QStringLiteral("select=id,agency&full_name=eq.") + name);
        QCOMPARE(stored.size(), size_t(1));
        QCOMPARE(integerOf(stored[0], "agency"), std::optional<qint64>(m_agency));
        QCOMPARE(storedServicesOf(idOf(stored)), QList<qint64>({m_serviceA, m_serviceC}));
    }

    // "Member ID" is optional and stored trimmed; a blank one is stored as none.
    void memberIdIsStoredTrimmedOrNone_data()
    {
        QTest::addColumn<QString>("before");  // "-": the client has none
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");  // "-": none
        // "%1" becomes the test's own suffix, because member ids must be unique. With the suffix
        // 7f, "  M7f " is typed and "M7f" is expected in the table.
        QTest::newRow("added with one") << ""
                                        << "  M%1 "
                                        << "M%1";
        QTest::newRow("added without") << ""
                                       << ""
                                       << "-";
        QTest::newRow("edited to another") << "E%1"
                                           << "F%1"
                                           << "F%1";
        // The client starts with an id and three spaces are typed over it. The save has to remove
        // the stored id, not leave it or write the spaces.
        QTest::newRow("edited to blank") << "E%1"
                                         << "   "
                                         << "-";
    }

    // An empty "before" takes the path through "Add Client"; any other value is inserted with the
    // client first and then changed through "Edit Client". Both paths meet at the member id field
    // and share the save and the final check.
    void memberIdIsStoredTrimmedOrNone()
    {
        QFETCH(QString, before);
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        const QString tag = uniqueSuffix();
        const QString name = QStringLiteral("Member ") + tag;
        // Inserted before the screen opens, so that its first load already contains the client and
        // its member id.
        if (!before.isEmpty())
            insertRows(QStringLiteral("clients"),
                       Row{{"full_name", toStd(name)}, {"agency", m_agency}, {"member_id", toStd(before.arg(tag))}});
        auto* screen = openScreen();
        ClientDialog* dialog = nullptr;
        if (before.isEmpty()) {
            click(screen->floatingButton());
            dialog = waitForDialog<ClientDialog>(QStringLiteral("Add Client"));
            QVERIFY(dialog);
            typeInto(fieldOf(dialog, QStringLiteral("clientNameField")), name);
            chooseInCombo(dialog->findChild<QComboBox*>(QStringLiteral("fundingAgencyCombo")), m_agencyName);
        } else {
            dialog = editClient(screen, name);
            QVERIFY(dialog);
            QCOMPARE(fieldOf(dialog, QStringLiteral("memberIdField"))->text(), before.arg(tag));
        }
        QCOMPARE(shownText(fieldOf(dialog, QStringLiteral("memberIdField"))->label()->text()),
                 QStringLiteral("Member ID"));
        typeInto(fieldOf(dialog, QStringLiteral("memberIdField")), typed.arg(tag));
        clickChild(dialog, QStringLiteral("saveButton"));
        // Closing only shows that the dialog accepted the input. The write may still be under way,
        // so the stored row is polled below.
        QVERIFY(waitUntil([] { return !openDialogOf<ClientDialog>(); }));
        Row rows;
        // The value is part of the condition, not only the row count. An edited client has its row
        // from the start, so waiting for one row would stop at once with the old "E..." id.
        QVERIFY(waitUntil([&] {
            rows = serviceRows(QStringLiteral("clients"), QStringLiteral("select=member_id&full_name=eq.") + name);
            return rows.size() == 1
                   && (stored == "-" ? !hasValue(rows[0], "member_id")
                                     : textOf(rows[0], "member_id") == stored.arg(tag));
        }));
    }

    // Member ids are unique: one another client has is refused in the dialog, which stays open
    // with what was typed; one taken since the list was read is refused by the database.
    void duplicateMemberIdIsRefused_data()
    {
        QTest::addColumn<bool>("takenMeanwhile");
        QTest::newRow("known to the screen") << false;
        QTest::newRow("taken since the list was read") << true;
    }

    // The same member id is entered in both rows; what differs is whether the screen's list
    // contains its holder. If it does, the dialog refuses without sending anything. If not, the
    // save is sent and the database refuses it.
    void duplicateMemberIdIsRefused()
    {
        QFETCH(bool, takenMeanwhile);
        const QString tag = uniqueSuffix();
        const QString holder = QStringLiteral("Holder ") + tag;
        const QString memberId = QStringLiteral("D") + tag;
        const QString name = QStringLiteral("Second ") + tag;
        const Row holderRow{{"full_name", toStd(holder)}, {"agency", m_agency}, {"member_id", toStd(memberId)}};
        // The place of this insert relative to openScreen() makes the case: before it, the loaded
        // list contains the holder; after it, the screen has no way to know of it.
        if (!takenMeanwhile) insertRows(QStringLiteral("clients"), holderRow);
        auto* screen = openScreen();
        if (takenMeanwhile) insertRows(QStringLiteral("clients"), holderRow);
        click(screen->floatingButton());
        // The dialog may be destroyed after it closes, and it is looked at again after the last
        // save. The QPointer then reads as null instead of pointing to freed memory.
        QPointer<ClientDialog> dialog = waitForDialog<ClientDialog>(QStringLiteral("Add Client"));
        QVERIFY(dialog);
        typeInto(fieldOf(dialog, QStringLiteral("clientNameField")), name);
        chooseInCombo(dialog->findChild<QComboBox*>(QStringLiteral("fundingAgencyCombo")), m_agencyName);
        typeInto(fieldOf(dialog, QStringLiteral("memberIdField")), memberId);
        // Counting starts anew right before the save, so the counts below leave out what opening
        // the screen has read.
        adminProxy().forgetRequests();
        clickChild(dialog, QStringLiteral("saveButton"));
        // The two refusals also differ in their text: the database one can only name the id, while
        // the dialog knows the holder and names it in the error under the field.
        if (takenMeanwhile) {
            QVERIFY(
                waitForNotice(QStringLiteral("errorNotice"),
                              QStringLiteral("Could not save client: Member ID %1 is already used by another client.")
                                  .arg(memberId)));
        } else {
            // There is nothing to wait for when nothing should happen, so pending events are run
            // once to give a wrongly started save the chance to show.
            QCoreApplication::processEvents();
            QVERIFY(dialog->isVisible());
            QCOMPARE(fieldOf(dialog, QStringLiteral("memberIdField"))->errorText(),
                     QStringLiteral("Member ID %1 is already used by %2.").arg(memberId, holder));
            QCOMPARE(adminProxy().count("POST"), 0);
            saveScreenshot(QStringLiteral("client_dialog_member_id_taken"), dialog);
            // Another id saves what was typed.
            typeInto(fieldOf(dialog, QStringLiteral("memberIdField")), memberId + QStringLiteral("b"));
            // The error has to go as soon as the text changes, before the next save.
            QCOMPARE(fieldOf(dialog, QStringLiteral("memberIdField"))->errorText(), QString());
            clickChild(dialog, QStringLiteral("saveButton"));
            QVERIFY(waitUntil([&] { return dialog.isNull() || !dialog->isVisible(); }));
        }
        Row saved;
        // After a database refusal there is no new row to wait for, so the wait is for the reload:
        // the first read of clients since the counter was reset. Only then does an empty result
        // mean that nothing was saved. In the other case it polls until the client is stored.
        QVERIFY(waitUntil([&] {
            saved = serviceRows(QStringLiteral("clients"), QStringLiteral("select=member_id&full_name=eq.") + name);
            return takenMeanwhile ? adminProxy().countReads("GET /rest/v1/clients") == 1 : saved.size() == 1;
        }));
        if (takenMeanwhile)
            QVERIFY(saved.empty());
        else
            QCOMPARE(textOf(saved[0], "member_id"), memberId + QStringLiteral("b"));
    }

    // The client starts with A and B. Unticking A and ticking C has to send one DELETE and one
    // POST and leave B alone; deleting all and writing them anew would break the counts or the
    // result.
    void editingWritesExactlyTheChangedCombinations()
    {
        const QString name = QStringLiteral("Edit Me ") + uniqueSuffix();
        const qint64 client = makeAgencyClient(name);
        allowService(client, m_serviceA);
        allowService(client, m_serviceB);
        auto* screen = openScreen();
        auto* dialog = editClient(screen, name);
        QVERIFY(dialog);
        QVERIFY(serviceBox(dialog, m_serviceA)->isChecked());
        QVERIFY(!serviceBox(dialog, m_serviceC)->isChecked());
        // tick() clicks the box, so on one that is already ticked, as A is, it takes the tick
        // away.
        tick(serviceBox(dialog, m_serviceA));
        tick(serviceBox(dialog, m_serviceC));
        adminProxy().forgetRequests();
        clickChild(dialog, QStringLiteral("saveButton"));
        // The list is read again after the writes, so once that read is seen the counts below are
        // final.
        QVERIFY(waitUntil([] { return adminProxy().countReads("GET /rest/v1/clients") == 1; }));
        QCOMPARE(adminProxy().count("DELETE /rest/v1/client_service_locks"), 1);
        QCOMPARE(adminProxy().count("POST /rest/v1/client_service_locks"), 1);
        QCOMPARE(storedServicesOf(client), QList<qint64>({m_serviceB, m_serviceC}));
    }

    // The dialog closes only with an agency; a name blank after trimming then writes nothing.
    void incompleteSavesWriteNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("chooseAgency");
        QTest::addColumn<bool>("dialogStays");
        // The name is filled in, so the missing agency alone keeps the dialog open.
        QTest::newRow("no agency") << "Nameless Agency" << false << true;
        // The agency is chosen, so the dialog closes, yet the name trims to nothing and no client
        // may be written.
        QTest::newRow("name of spaces") << "   " << true << false;
    }

    // Tries each incomplete input with "Save" and checks two things apart from each other: whether
    // the dialog stays, and that no POST is sent either way.
    void incompleteSavesWriteNothing()
    {
        QFETCH(QString, name);
        QFETCH(bool, chooseAgency);
        QFETCH(bool, dialogStays);
        auto* screen = openScreen();
        click(screen->floatingButton());
        auto* dialog = waitForDialog<ClientDialog>(QStringLiteral("Add Client"));
        QVERIFY(dialog);
        typeInto(fieldOf(dialog, QStringLiteral("clientNameField")), name);
        if (chooseAgency)
            chooseInCombo(dialog->findChild<QComboBox*>(QStringLiteral("fundingAgencyCombo")), m_agencyName);
        // With a service ticked, a save that skipped the client but still wrote its services would
        // show in the count as well.
        tick(serviceBox(dialog, m_serviceA));
        adminProxy().forgetRequests();
        clickChild(dialog, QStringLiteral("saveButton"));
        QCoreApplication::processEvents();
        QCOMPARE(dialog->isVisible(), dialogStays);
        // The dialog that stays holds typed input, so it is left by way of cancelDiscarding() and
        // not by a plain click on "Cancel".
        if (dialogStays) STEP(cancelDiscarding(dialog));
        QVERIFY(waitUntil([] { return !openDialogOf<ClientDialog>(); }));
        // Runs events once more after the dialog has closed, so that a save started by the closing
        // is counted.
        QCoreApplication::processEvents();
        QCOMPARE(adminProxy().count("POST"), 0);
    }

    // "Delete" of "Confirm Delete" is drawn red; "Cancel" is not.
    void confirmDeleteButtonIsRed()
    {
        const QString name = QStringLiteral("Red Delete ") + uniqueSuffix();
        makeAgencyClient(name);
        auto* screen = openScreen();
        auto* dialog = editClient(screen, name);
        QVERIFY(dialog);
        clickChild(dialog, QStringLiteral("deleteClientButton"));
        auto* question = waitForDialog<ConfirmDialog>(QStringLiteral("Confirm Delete"));
        QVERIFY(question);
        // Judges the button by its drawn pixels, so it does not matter whether a style sheet, a
        // palette or painting code sets the colour.
        const auto hasRedInk = [](QWidget* button) {
            const QImage drawn = button->grab().toImage();
            for (int y = 0; y < drawn.height(); ++y)
                for (int x = 0; x < drawn.width(); ++x) {
                    const QColor pixel = drawn.pixelColor(x, y);
                    // One strongly red pixel is enough, so red lettering counts as well as a red
                    // background. A pixel of (200, 40, 40) passes; white (255, 255, 255) and grey
                    // (120, 120, 120) do not, their green and blue being too high.
                    if (pixel.red() > 150 && pixel.green() < 90 && pixel.blue() < 90) return true;
                }
            return false;
        };
        QCOMPARE(shownText(question->confirmButton()->text()), QStringLiteral("Delete"));
        QVERIFY(hasRedInk(question->confirmButton()));
        QVERIFY(!hasRedInk(question->cancelButton()));
        saveScreenshot(QStringLiteral("confirm_delete_client"), question);
        // Cancelling the question leaves the client dialog open beneath it. Both are closed in
        // turn, so that no dialog is left for the next test to find.
        click(question->cancelButton());
        QVERIFY(waitUntil([] { return !openDialogOf<ConfirmDialog>(); }));
        clickChild(dialog, QStringLiteral("cancelButton"));
        QVERIFY(waitUntil([] { return !openDialogOf<ClientDialog>(); }));
    }

    // Gives the client one row in each of the three dependent tables, deletes it on the screen,
    // and expects all four tables to hold nothing of it.
    void deletingAClientTakesItsCombinationsAssignmentsAndGoals()
    {
        const QString name = QStringLiteral("Leaving ") + uniqueSuffix();
        const qint64 client = makeAgencyClient(name);
        allowService(client, m_serviceA);
        assignClient(m_supervisor.id, client);
        insertRows(QStringLiteral("client_goals"), Row{{"client_id", client}, {"content", "goals"}});
        auto* screen = openScreen();
        STEP(deleteThroughDialog(screen, name));
        // Both parts are needed: a row that is missing while the list is still loading would not
        // show that the client is gone.
        QVERIFY(waitUntil([&] { return rowShowing(screen->table(), NameColumn, name) < 0 && !screen->isLoading(); }));
        QVERIFY(serviceRows(QStringLiteral("clients"), QStringLiteral("select=id&id=eq.%1").arg(client)).empty());
        QVERIFY(storedServicesOf(client).isEmpty());
        QVERIFY(serviceRows(QStringLiteral("employee_clients"),
                            QStringLiteral("select=client_id&client_id=eq.%1").arg(client))
                    .empty());
        QVERIFY(
            serviceRows(QStringLiteral("client_goals"), QStringLiteral("select=client_id&client_id=eq.%1").arg(client))
                .empty());
        // The screen sends no request of its own for the combinations; they have to disappear on
        // the server along with the client.
        QCOMPARE(adminProxy().count("DELETE /rest/v1/client_service_locks"), 0);
    }

    // Sessions, office work and authorizations keep their client: the refusal is shown and the
    // client keeps its combinations.
    void deletingAReferencedClientChangesNothing_data()
    {
        // The value is the name of the table that will refer to the client. It picks the branch of
        // the test and also goes into the name of the screenshot.
        QTest::addColumn<QString>("reference");
        QTest::newRow("session") << "time_entries";
        QTest::newRow("office work") << "officework_entries";
        QTest::newRow("authorization") << "client_services";
    }

    // Puts one referring row in place, tries the deletion, and expects the client, its combination
    // and its row on the screen to be there afterwards.
    void deletingAReferencedClientChangesNothing()
    {
        QFETCH(QString, reference);
        const QString name = QStringLiteral("Kept ") + uniqueSuffix();
        const qint64 client = makeAgencyClient(name);
        allowService(client, m_serviceA);
        if (reference == QStringLiteral("time_entries")) {
            addSession(m_supervisor.id, client, m_serviceA, QStringLiteral("2025-03-07T09:00:00.000"),
                       QStringLiteral("2025-03-07T10:00:00.000"));
        } else if (reference == QStringLiteral("officework_entries")) {
            // The office work entry refers to a type, so the type has to be inserted first.
            const qint64 type = idOf(insertRows(QStringLiteral("officework_types"), Row{{"name", "Admin test"}}));
            insertRows(reference, Row{{"employee_id", toStd(m_supervisor.id)},
                                      {"officework_type", type},
                                      {"relevant_client", client},
                                      {"start_ts", "2025-03-07T09:00:00.000"},
                                      {"note", "x"}});
        } else {
            insertRows(reference, Row{{"client_id", client},
                                      {"service_id", m_serviceA},
                                      {"pa_number", toStd(name)},
                                      {"approved_hours", 1}});
        }
        auto* screen = openScreen();
        STEP(deleteThroughDialog(screen, name));
        // Only the beginning of the notice is compared; what follows the colon is not fixed here,
        // as the refusal comes from a different table in each data row.
        QVERIFY(waitUntil([] {
            return noticeText(QStringLiteral("errorNotice")).startsWith(QStringLiteral("Could not delete client: "));
        }));
        saveScreenshot(QStringLiteral("refused_delete_") + reference);
        QCOMPARE(serviceRows(QStringLiteral("clients"), QStringLiteral("select=id&id=eq.%1").arg(client)).size(),
                 size_t(1));
        // Guards the order of a deletion: if the screen removed the combinations before the
        // client, a refused deletion would leave the client without them.
        QCOMPARE(storedServicesOf(client), QList<qint64>({m_serviceA}));
        QVERIFY(waitUntil([&] { return !screen->isLoading() && rowShowing(screen->table(), NameColumn, name) >= 0; }));
    }

    // Lets only the write of the combination fail. The notice has to name the client and the
    // service by name and code, and the log has to hold one line about it.
    void aFailedCombinationWriteIsNamed()
    {
        const QString name = QStringLiteral("Partly Saved ") + uniqueSuffix();
        const qint64 client = makeAgencyClient(name);
        auto* screen = openScreen();
        auto* dialog = editClient(screen, name);
        QVERIFY(dialog);
        tick(serviceBox(dialog, m_serviceB));
        // Set only now, when the dialog is already open, and limited to POST on this one table, so
        // that reading the combinations and saving the client itself still go through.
        failRequests("POST /rest/v1/client_service_locks");
        clickChild(dialog, QStringLiteral("saveButton"));
        // Name and code are read back from the server, so the expected text is built from what is
        // stored and not from the arguments given to makeService().
        const Row service = serviceRows(QStringLiteral("services"),
                                        QStringLiteral("select=name,service_code&id=eq.%1").arg(m_serviceB));
        QVERIFY(waitForNotice(QStringLiteral("errorNotice"),
                              QStringLiteral("Could not save these services of %1: %2 (%3)")
                                  .arg(name, textOf(service[0], "name"), textOf(service[0], "service_code"))));
        QVERIFY(debugLogLines().filter(QStringLiteral("Error inserting client service lock: ")).size() == 1);
        QVERIFY(storedServicesOf(client).isEmpty());
    }

    // When the client's combinations cannot be read, the dialog must not open: it would show every
    // service unticked, as if the client had none.
    void aFailedCombinationReadOpensNoDialog()
    {
        const QString name = QStringLiteral("Unreadable ") + uniqueSuffix();
        makeAgencyClient(name);
        auto* screen = openScreen();
        search(screen, name);
        QVERIFY(waitUntil([&] { return rowShowing(screen->table(), NameColumn, name) >= 0; }));
        // Set after the list has loaded, since the combinations are read when the edit icon is
        // clicked.
        failRequests("GET /rest/v1/client_service_locks");
        click(rowButton(screen->table(), rowShowing(screen->table(), NameColumn, name), ActionColumn,
                        QStringLiteral("editClientButton")));
        QVERIFY(waitUntil([] { return adminProxy().count("GET /rest/v1/client_service_locks") == 1; }));
        // The counted request only shows that the read was tried. The log line shows that its
        // failure has been dealt with, and only then does the absence of a dialog say anything.
        QVERIFY(waitUntil([] { return !debugLogLines().filter(QStringLiteral("Editing a client")).isEmpty(); }));
        QVERIFY(!openDialogOf<ClientDialog>());
    }
};

// The included .moc file holds the meta-object code of the class above. It is needed because a
// class with Q_OBJECT is defined in this source file and not in a header; without it the program
// does not link.
TEQ_TEST_MAIN(EditClientsScreenTest)
#include "test_edit_clients_screen.moc"
