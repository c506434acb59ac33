// The service types screen and its dialog over the real server: the order by code, what an edit
// and a cancel send, the validators, and what a refused delete leaves.

#include "admin_screens_fixture.h"
#include "myWidgets/card.h"
#include "myWidgets/service_types_edit_dialog.h"
#include "pages/dashboard_page.h"
#include "pages/service_types_screen.h"
#include "utils/formats.h"
#include "utils/service_types_manager.h"
#include "test_main.h"

#include <QHeaderView>
#include <QLineEdit>

using namespace teq;
using namespace teq::test;

namespace {

// Works the service types screen and its dialog as a level-3 user whose requests pass through a
// recording proxy. The tests put services straight into the database, open the screen, find rows
// by service id and press the buttons, then check the table, the dialog's messages, the stored
// rows and the requests the proxy saw. The user is signed in once for the whole class, while init
// clears the proxy's failure rule and its log before each test function. Tests that count requests
// clear the log again after the screen has loaded, so that its own reads are left out.
enum Column { CodeColumn, NameColumn, CreatedColumn, ActionsColumn };

}  // namespace

class ServiceTypesScreenTest : public QObject {
    Q_OBJECT

    TestUser m_supervisor;

    // Returns once the shared store has finished loading and the table is visible, so that callers
    // can clear the proxy's log without a late read of the list landing in it.
    ServiceTypesScreen* openScreen()
    {
        auto* screen = showScreen(new ServiceTypesScreen);
        waitUntil([&] { return !myApp().store<ServiceTypesManager>().isLoading() && screen->table()->isVisible(); });
        return screen;
    }

    // The row of the service with this id, once the table shows it.
    int rowOf(ServiceTypesScreen* screen, qint64 id)
    {
        // Stays -1 when the wait runs out, so callers compare with 0 or go on to a check that
        // fails. The index holds until the next sort or reload, which is why the tests ask again
        // instead of keeping it.
        int found = -1;
        waitUntil([&] {
            auto* model = screen->table()->rowModel();
            for (int row = 0; row < model->size(); ++row)
                if (integerOf(model->rowAt(row), "id") == id) found = row;
            return found >= 0;
        });
        return found;
    }

    // Looks the row up by id, presses the edit button drawn in its actions column and waits for
    // the dialog. The callers check the returned pointer before they use it.
    ServiceTypesEditDialog* openEditDialogOf(ServiceTypesScreen* screen, qint64 id)
    {
        click(rowButton(screen->table(), rowOf(screen, id), ActionsColumn, QStringLiteral("editServiceButton")));
        return waitForDialog<ServiceTypesEditDialog>(QStringLiteral("Edit Service"));
    }

private slots:
    void initTestCase()
    {
        // Runs once for the class, so the tests share this user and its session.
        m_supervisor = createUser(3, QStringLiteral("service-types-supervisor"));
        signInThroughProxy(m_supervisor);
    }

    void init()
    {
        // A failure rule set by one test must not reach the next, and neither may its logged
        // requests, which would upset the counts.
        failRequests({});
        adminProxy().forgetRequests();
    }

    // Sorted by a clicked header, each row's buttons still act on the service drawn in that row.
    void sortedRowsKeepTheirButtons()
    {
        const QString suffix = uniqueSuffix();
        // Code and name order are opposites here: "A1-" with "Zeta" comes first by code, "Z9-"
        // with "Alpha" first by name. The click on the header therefore has to swap the two rows.
        const qint64 zeta = makeService(QStringLiteral("A1-") + suffix, QStringLiteral("Zeta ") + suffix);
        const qint64 alpha = makeService(QStringLiteral("Z9-") + suffix, QStringLiteral("Alpha ") + suffix);
        auto* screen = openScreen();
        QVERIFY(rowOf(screen, zeta) < rowOf(screen, alpha));
        QHeaderView* header = screen->table()->horizontalHeader();
        // Mouse positions are relative to the header's viewport, so the point is taken from where
        // the name section is drawn: 10 pixels in from its left edge and halfway down.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(NameColumn) + 10, header->height() / 2));
        const int row = rowOf(screen, alpha);
        QVERIFY(row < rowOf(screen, zeta));
        QCOMPARE(screen->table()->cellText(row, NameColumn), QStringLiteral("Alpha ") + suffix);
        auto* dialog = openEditDialogOf(screen, alpha);
        QVERIFY(dialog);
        // The dialog must hold the code of the service now drawn in the row. A button still tied
        // to the order before the sort would open another one.
        QCOMPARE(fieldOf(dialog, QStringLiteral("serviceCodeField"))->lineEdit()->text(),
                 QStringLiteral("Z9-") + suffix);
        dialog->reject();
    }

    void listsByCodeWithTheirCreationTime()
    {
        // Codes are unique, so each run gives these its own ending; the order is the first letters'.
        const QString suffix = uniqueSuffix();
        // Created in the order S5110, A100, S0215, so neither creation order nor its reverse can
        // pass for the order by code: A100, S0215, S5110.
        const qint64 late = makeService(QStringLiteral("S5110-") + suffix, QStringLiteral("Late"));
        const qint64 first = makeService(QStringLiteral("A100-") + suffix, QStringLiteral("First"));
        const qint64 middle = makeService(QStringLiteral("S0215-") + suffix, QStringLiteral("Middle"));
        auto* screen = openScreen();
        // Services from other tests may stand between these three, so the rows are compared with
        // each other and not with fixed positions.
        const int a = rowOf(screen, first), b = rowOf(screen, middle), c = rowOf(screen, late);
        QVERIFY2(a < b && b < c, qPrintable(QStringLiteral("%1 %2 %3").arg(a).arg(b).arg(c)));
        QCOMPARE(screen->table()->cellText(a, CodeColumn), QStringLiteral("A100-") + suffix);
        QCOMPARE(screen->table()->cellText(a, NameColumn), QStringLiteral("First"));
        // The expected text is built from the stored time. With this format, five past three in
        // the afternoon of March 7, 2025 reads "3/07/2025 3:05 PM".
        const Row stored =
            serviceRows(QStringLiteral("services"), QStringLiteral("select=created_at&id=eq.%1").arg(first));
        QCOMPARE(screen->table()->cellText(a, CreatedColumn),
                 parseIsoLenient(textOf(stored[0], "created_at")).toString(QStringLiteral("M/dd/yyyy h:mm AP")));
    }

    void addingThroughThePlusButtonListsTheService()
    {
        const QString code = QStringLiteral("N") + uniqueSuffix();
        auto* screen = openScreen();
        click(screen->floatingButton());
        auto* dialog = waitForDialog<ServiceTypesEditDialog>(QStringLiteral("Add Service"));
        QVERIFY(dialog);
        // Two spaces before the code and one after it must be trimmed away, since the table and
        // the database are both searched for the bare code.
        typeInto(fieldOf(dialog, QStringLiteral("serviceCodeField")),
                 QStringLiteral("  ") + code + QStringLiteral(" "));
        typeInto(fieldOf(dialog, QStringLiteral("serviceNameField")), QStringLiteral("New Service"));
        clickChild(dialog, QStringLiteral("saveButton"));
        QVERIFY(waitUntil([&] { return rowShowing(screen->table(), CodeColumn, code) >= 0; }));
        const Row stored =
            serviceRows(QStringLiteral("services"), QStringLiteral("select=name&service_code=eq.") + code);
        QCOMPARE(stored.size(), size_t(1));
        QCOMPARE(textOf(stored[0], "name"), QStringLiteral("New Service"));
    }

    void editSendsOnlyCodeAndName()
    {
        const qint64 id = makeService(QStringLiteral("E") + uniqueSuffix(), QStringLiteral("Before"));
        const Row before =
            serviceRows(QStringLiteral("services"), QStringLiteral("select=created_at&id=eq.%1").arg(id));
        auto* screen = openScreen();
        auto* dialog = openEditDialogOf(screen, id);
        QVERIFY(dialog);
        typeInto(fieldOf(dialog, QStringLiteral("serviceNameField")), QStringLiteral("After"));
        clickChild(dialog, QStringLiteral("saveButton"));
        // Waits until the proxy has seen the update, because its body is examined next.
        QVERIFY(waitUntil([&] { return adminProxy().count("PATCH /rest/v1/services") == 1; }));
        const Row body = Row::parse(adminProxy().lastBody("PATCH /rest/v1/services").toStdString());
        // Two keys, the code and the name, leave no room for created_at or the id in what is sent.
        QCOMPARE(body.size(), size_t(2));
        QVERIFY(body.contains("service_code") && body.contains("name"));
        // The row is looked up again on each try, as the list may be reloaded while waiting.
        QVERIFY(waitUntil(
            [&] { return screen->table()->cellText(rowOf(screen, id), NameColumn) == QStringLiteral("After"); }));
        const Row after = serviceRows(QStringLiteral("services"), QStringLiteral("select=created_at&id=eq.%1").arg(id));
        // The creation time must come through the edit unchanged.
        QCOMPARE(fromStd(after.dump()), fromStd(before.dump()));
    }

    void cancelWritesNothingAndDoesNotFetch()
    {
        auto* screen = openScreen();
        // Drops the requests made by opening the screen, so that the count at the end covers the
        // dialog alone.
        adminProxy().forgetRequests();
        click(screen->floatingButton());
        auto* dialog = waitForDialog<ServiceTypesEditDialog>(QStringLiteral("Add Service"));
        QVERIFY(dialog);
        // Something is typed so that the cancel has input to throw away.
        typeInto(fieldOf(dialog, QStringLiteral("serviceCodeField")), QStringLiteral("C1"));
        STEP(cancelDiscarding(dialog));
        QVERIFY(waitUntil([] { return !openDialogOf<ServiceTypesEditDialog>(); }));
        // Lets work queued by the closing dialog run before the log is read. The log must then be
        // empty, reads included.
        QCoreApplication::processEvents();
        QCOMPARE(adminProxy().requestLines.size(), 0);
    }

    // Blank or spaces only: the field shows its message and the dialog stays, writing nothing.
    void validatorsRefuseBlankFields_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("codeError");
        QTest::addColumn<QString>("nameError");
        const QString codeMessage = QStringLiteral("Please enter a service code");
        const QString nameMessage = QStringLiteral("Please enter a service name");
        QTest::newRow("both empty") << ""
                                    << "" << codeMessage << nameMessage;
        // One bad field per row from here on: the other field is filled properly and must show no
        // message.
        QTest::newRow("code of spaces") << "   "
                                        << "Name" << codeMessage << "";
        QTest::newRow("name of spaces") << "C2"
                                        << "  "
                                        << "" << nameMessage;
    }

    void validatorsRefuseBlankFields()
    {
        QFETCH(QString, code);
        QFETCH(QString, name);
        QFETCH(QString, codeError);
        QFETCH(QString, nameError);
        auto* screen = openScreen();
        adminProxy().forgetRequests();
        click(screen->floatingButton());
        auto* dialog = waitForDialog<ServiceTypesEditDialog>(QStringLiteral("Add Service"));
        QVERIFY(dialog);
        typeInto(fieldOf(dialog, QStringLiteral("serviceCodeField")), code);
        typeInto(fieldOf(dialog, QStringLiteral("serviceNameField")), name);
        clickChild(dialog, QStringLiteral("saveButton"));
        // Read straight after the click without waiting, so the messages have to be set while the
        // click is handled.
        QCOMPARE(fieldOf(dialog, QStringLiteral("serviceCodeField"))->errorText(), codeError);
        QCOMPARE(fieldOf(dialog, QStringLiteral("serviceNameField"))->errorText(), nameError);
        QVERIFY(dialog->isVisible());
        clickChild(dialog, QStringLiteral("cancelButton"));
        QCOMPARE(adminProxy().count("POST /rest/v1/services"), 0);
    }

    // A code another service has is refused in the dialog; a service keeps its own code.
    void theDialogRefusesACodeAlreadyUsed_data()
    {
        QTest::addColumn<bool>("editing");  // else adding
        QTest::addColumn<bool>("otherCode");  // the other service's code, else the edited one's own
        QTest::addColumn<bool>("refused");
        // Adding with the own code is not a separate row, because the service to be edited already
        // holds it and it would be a used code too.
        QTest::newRow("adding with a used code") << false << true << true;
        QTest::newRow("editing to another service's code") << true << true << true;
        QTest::newRow("editing, keeping its own code") << true << false << false;
    }

    void theDialogRefusesACodeAlreadyUsed()
    {
        QFETCH(bool, editing);
        QFETCH(bool, otherCode);
        QFETCH(bool, refused);
        const QString suffix = uniqueSuffix();
        const QString used = QStringLiteral("UC") + suffix;
        const QString own = QStringLiteral("OC") + suffix;
        makeService(used, QStringLiteral("Holder"));
        const qint64 edited = makeService(own, QStringLiteral("Edited"));
        auto* screen = openScreen();
        // Called for its wait: the list must contain the new services before a dialog opens, or
        // the dialog could not know that the code is used.
        rowOf(screen, edited);
        adminProxy().forgetRequests();
        ServiceTypesEditDialog* dialog = nullptr;
        if (editing) {
            dialog = openEditDialogOf(screen, edited);
        } else {
            click(screen->floatingButton());
            dialog = waitForDialog<ServiceTypesEditDialog>(QStringLiteral("Add Service"));
        }
        QVERIFY(dialog);
        // The leading space shows that the code is trimmed before it is compared with the others.
        typeInto(fieldOf(dialog, QStringLiteral("serviceCodeField")), QStringLiteral(" ") + (otherCode ? used : own));
        typeInto(fieldOf(dialog, QStringLiteral("serviceNameField")), QStringLiteral("Renamed"));
        clickChild(dialog, QStringLiteral("saveButton"));
        if (refused) {
            QCOMPARE(fieldOf(dialog, QStringLiteral("serviceCodeField"))->errorText(),
                     QStringLiteral("Another service already uses this code"));
            QVERIFY(dialog->isVisible());
            clickChild(dialog, QStringLiteral("cancelButton"));
            QCoreApplication::processEvents();
            // Adding would send a POST and editing a PATCH, so the sum covers both kinds of
            // refused row.
            QCOMPARE(adminProxy().count("POST /rest/v1/services") + adminProxy().count("PATCH /rest/v1/services"), 0);
        } else {
            // Keeping its own code, the service must not be taken for its own duplicate, and the
            // new name reaches the table.
            QVERIFY(waitUntil([&] {
                return screen->table()->cellText(rowOf(screen, edited), NameColumn) == QStringLiteral("Renamed");
            }));
        }
        // Whether refused or saved, exactly one service holds the used code afterwards.
        QCOMPARE(serviceRows(QStringLiteral("services"), QStringLiteral("select=id&service_code=eq.") + used).size(),
                 size_t(1));
    }

    // A code taken after the list was read: the database refuses it and the screen says why.
    void theDatabaseRefusesACodeTakenMeanwhile()
    {
        const QString code = QStringLiteral("TM") + uniqueSuffix();
        auto* screen = openScreen();
        click(screen->floatingButton());
        auto* dialog = waitForDialog<ServiceTypesEditDialog>(QStringLiteral("Add Service"));
        QVERIFY(dialog);
        // Inserted after the screen has read its list and the dialog is open, so the dialog's own
        // check does not find the code and the save goes on to the database.
        makeService(code, QStringLiteral("First"));
        typeInto(fieldOf(dialog, QStringLiteral("serviceCodeField")), code);
        typeInto(fieldOf(dialog, QStringLiteral("serviceNameField")), QStringLiteral("Second"));
        clickChild(dialog, QStringLiteral("saveButton"));
        QVERIFY(waitUntil([&] {
            return noticeText(QStringLiteral("errorNotice"))
                   == QStringLiteral("Could not save service: The service code %1 is already used by another service.")
                          .arg(code);
        }));
        const Row stored =
            serviceRows(QStringLiteral("services"), QStringLiteral("select=name&service_code=eq.") + code);
        // One row, still named "First": the second service was neither added nor written over the
        // first.
        QCOMPARE(stored.size(), size_t(1));
        QCOMPARE(textOf(stored[0], "name"), QStringLiteral("First"));
    }

    void deletingAnUnusedServiceRemovesIt()
    {
        const QString code = QStringLiteral("D") + uniqueSuffix();
        const qint64 id = makeService(code, QStringLiteral("Unused"));
        auto* screen = openScreen();
        click(rowButton(screen->table(), rowOf(screen, id), ActionsColumn, QStringLiteral("deleteServiceButton")));
        answerConfirm(QStringLiteral("Confirm Delete"), true);
        // Searched with rowShowing, which gives a negative number for a code not in the table.
        // rowOf would wait for the row to appear.
        QVERIFY(waitUntil([&] { return rowShowing(screen->table(), CodeColumn, code) < 0; }));
        // The row's disappearance from the table is not enough, so the database is asked as well.
        QVERIFY(serviceRows(QStringLiteral("services"), QStringLiteral("select=id&id=eq.%1").arg(id)).empty());
    }

    // A service that a session or an authorization uses stays, and the user is told why.
    void deletingAServiceInUseIsReported_data()
    {
        QTest::addColumn<bool>("bySession");
        QTest::newRow("session") << true;
        QTest::newRow("authorization") << false;
    }

    void deletingAServiceInUseIsReported()
    {
        QFETCH(bool, bySession);
        const QString code = QStringLiteral("U") + uniqueSuffix();
        const qint64 id = makeService(code, QStringLiteral("Used"));
        const qint64 client = makeClient(QStringLiteral("Service User"));
        // Either a session or an authorization row comes to refer to the service, and each must be
        // enough to keep it.
        if (bySession)
            addSession(m_supervisor.id, client, id, QStringLiteral("2025-03-07T09:00:00.000"),
                       QStringLiteral("2025-03-07T10:00:00.000"));
        else
            insertRows(
                QStringLiteral("client_services"),
                Row{{"client_id", client}, {"service_id", id}, {"pa_number", toStd(code)}, {"approved_hours", 1}});
        auto* screen = openScreen();
        click(rowButton(screen->table(), rowOf(screen, id), ActionsColumn, QStringLiteral("deleteServiceButton")));
        answerConfirm(QStringLiteral("Confirm Delete"), true);
        // Just the beginning is compared, since the rest of the notice gives the reason, which may
        // differ between the two cases.
        QVERIFY(waitUntil([] {
            return noticeText(QStringLiteral("errorNotice")).startsWith(QStringLiteral("Could not delete service: "));
        }));
        // The service must still be listed after the refused delete, as well as stored.
        QVERIFY(rowOf(screen, id) >= 0);
        QCOMPARE(serviceRows(QStringLiteral("services"), QStringLiteral("select=id&id=eq.%1").arg(id)).size(),
                 size_t(1));
    }

    void cancellingTheDeleteKeepsTheService()
    {
        const qint64 id = makeService(QStringLiteral("K") + uniqueSuffix(), QStringLiteral("Kept"));
        auto* screen = openScreen();
        adminProxy().forgetRequests();
        click(rowButton(screen->table(), rowOf(screen, id), ActionsColumn, QStringLiteral("deleteServiceButton")));
        answerConfirm(QStringLiteral("Confirm Delete"), false);
        QCoreApplication::processEvents();
        // Counted without a path, so that a delete sent to another table would show up too.
        QCOMPARE(adminProxy().count("DELETE"), 0);
    }

    void aFailedSaveIsReportedAndTheListReloads()
    {
        const qint64 id = makeService(QStringLiteral("F") + uniqueSuffix(), QStringLiteral("Stored"));
        auto* screen = openScreen();
        // Set after the list has loaded and limited to updates, so the reload that follows the
        // failed save can still read the services.
        failRequests("PATCH /rest/v1/services");
        auto* dialog = openEditDialogOf(screen, id);
        QVERIFY(dialog);
        typeInto(fieldOf(dialog, QStringLiteral("serviceNameField")), QStringLiteral("Lost"));
        // Cleared just before the save, so the single read counted below is the one the failed
        // save caused.
        adminProxy().forgetRequests();
        clickChild(dialog, QStringLiteral("saveButton"));
        QVERIFY(waitUntil([] {
            return noticeText(QStringLiteral("errorNotice")).startsWith(QStringLiteral("Could not save service: "));
        }));
        QVERIFY(waitUntil([] { return adminProxy().countReads("GET /rest/v1/services") == 1; }));
        // The table must show the stored name after the reload, not "Lost", which did not reach
        // the database.
        QVERIFY(waitUntil(
            [&] { return screen->table()->cellText(rowOf(screen, id), NameColumn) == QStringLiteral("Stored"); }));
    }

    void theDashboardCardOpensTheScreen()
    {
        auto* page = showScreen(new DashboardPage);
        QWidget* card = nullptr;
        // The lambda keeps the pointer it finds, so after a successful wait card is set and
        // visible and can be used below.
        QVERIFY(waitUntil([&] {
            return (card = page->findChild<QWidget*>(QStringLiteral("serviceTypesCard"))) && card->isVisible();
        }));
        auto* face = card->findChild<Card*>();
        QVERIFY(face);
        // The press goes to the Card inside the named widget, at its centre in the Card's own
        // coordinates.
        QTest::mouseClick(face, Qt::LeftButton, {}, face->rect().center());
        QVERIFY(waitForTop<ServiceTypesScreen>());
    }
};

TEQ_TEST_MAIN(ServiceTypesScreenTest)
#include "test_service_types_screen.moc"
