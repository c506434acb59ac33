// The keyboard: Enter submits sign-in, registration and the chat bar (Shift+Enter breaks the
// line); in the list screens Ctrl+N opens the add form, Ctrl+F the search, F5 reloads, Enter or
// Space opens the current row and Tab leaves the table; Escape closes a form as "Cancel" does.
// Each shortcut is named in its button's tooltip.

#include "screen_fixture.h"
#include "myWidgets/drive_time_entry_form.h"
#include "myWidgets/entry_form.h"
#include "myWidgets/officework_entry_form.h"
#include "myWidgets/screen_scaffold.h"
#include "myWidgets/spinner.h"
#include "pages/chat_page.h"
#include "pages/dashboard_page.h"
#include "pages/drive_time_entry_table_screen.h"
#include "pages/login_page.h"
#include "pages/officework_entry_table_screen.h"
#include "pages/register_page.h"
#include "pages/time_entry_table_screen.h"
#include "test_main.h"

#include <QAbstractItemView>
#include <QDialog>
#include <QPlainTextEdit>
#include <algorithm>

using namespace teq;
using namespace teq::test;

namespace {

// Drives the running application with simulated key presses and checks the result on the screen
// and in the stored rows. ListKind picks one of three list screens, so the helpers and the
// table-driven tests can run the same steps on each. A list test signs in a new user, opens the
// screen, activates the window and only then sends keys. Loading, saving and opening dialogs take
// time, so results are mostly awaited with waitUntil rather than read at once.
enum ListKind { Sessions, Officework, DriveTime };

// The text is local clock time with milliseconds and no offset. Counting back from the current
// date keeps the entries recent whenever the test runs.
QString yesterdayAt(int hour)
{
    return QDateTime(QDate::currentDate().addDays(-1), QTime(hour, 0)).toString("yyyy-MM-ddTHH:mm:ss.zzz");
}

// One stored entry of the kind the screen lists, for the signed-in `user`.
void addEntry(ListKind kind, const TestUser& user)
{
    switch (kind) {
    case Sessions: {
        // The session refers to a client and a service, so both are created first, the service is
        // allowed for the client, and the client is assigned to the user.
        const qint64 client = makeClient("Keyboard Client " + uniqueSuffix());
        const qint64 service = makeService("K" + uniqueSuffix(), "Keyboard Service");
        allowService(client, service);
        assignClient(user.id, client);
        addSession(user.id, client, service, yesterdayAt(9), yesterdayAt(10), "from the keyboard");
        break;
    }
    case Officework:
        addOfficework(user.id, makeOfficeworkType("Keyboard Work " + uniqueSuffix()), nullptr, yesterdayAt(9),
                      toStd(yesterdayAt(10)), "from the keyboard");
        break;
    case DriveTime:
        // A drive time entry is stored with a date alone, unlike the other two kinds, which get a
        // start and an end an hour apart.
        addDriveTime(user.id, toStd(QDate::currentDate().addDays(-1).toString("yyyy-MM-dd")), 1.5, "from the keyboard");
        break;
    }
}

QWidget* openList(ListKind kind)
{
    switch (kind) {
    case Sessions:
        return showScreen(TimeEntryTableScreen::route());
    case Officework:
        return showScreen(OfficeworkEntryTableScreen::route());
    case DriveTime:
        return showScreen(DriveTimeEntryTableScreen::route());
    }
    // Reached only by a value outside the enum, which is possible because the tests cast a plain
    // int to ListKind.
    return nullptr;
}

// Hidden spinners stay in the widget tree, so finding one proves nothing; isVisible is also false
// when a parent is hidden.
bool hasVisibleSpinner(QWidget* screen)
{
    const auto spinners = screen->findChildren<Spinner*>();
    return std::any_of(spinners.begin(), spinners.end(), [](Spinner* spinner) { return spinner->isVisible(); });
}

// Counts the rows in storage rather than on the screen, so it shows whether a form really wrote
// something. The employee filter leaves out rows of other users.
int storedEntries(ListKind kind, const TestUser& user)
{
    const QString table = kind == Sessions     ? "time_entries"
                          : kind == Officework ? "officework_entries"
                                               : "drive_time_entries";
    return int(serviceRows(table, "select=id&employee_id=eq." + user.id).size());
}

// Keys reach shortcuts only in the active window, as on a desktop.
void activateMainWindow()
{
    QMainWindow& window = testApp().window();
    window.show();
    window.activateWindow();
    // A failed QVERIFY records the failure but returns only from this helper, not from the test
    // that called it.
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

// Presses Tab in the window until `target` holds the focus; false when it never does.
bool tabTo(QWidget* target, int presses = 40)
{
    // Focus is checked before each press, so no Tab is sent when the target already has it, and
    // the limit keeps a broken tab order from looping forever.
    for (int press = 0; press < presses; ++press) {
        if (target->hasFocus()) return true;
        // The focus widget is looked up again on every round because each Tab moves it; with no
        // focus widget the key goes to the main window.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &testApp().window(), Qt::Key_Tab);
    }
    // Covers the last press, after which the loop does not check again.
    return target->hasFocus();
}

// A list screen showing one stored entry of its kind, with the window active.
QAbstractItemView* listWithOneEntry(ListKind list, const TestUser& user, const QString& table)
{
    // The entry is stored before the screen opens, so the first load already brings it and no
    // reload is needed.
    addEntry(list, user);
    QWidget* screen = openList(list);
    activateMainWindow();
    auto* view = screen->findChild<QAbstractItemView*>(table);
    // A missing table and a row that does not appear in time both give null, so callers must check
    // the result before using it.
    if (!view || !waitUntil([&] { return view->isVisible() && view->model()->rowCount() == 1; })) return nullptr;
    return view;
}

}  // namespace

class KeyboardTest : public QObject {
    Q_OBJECT

private slots:
    // Enter has to work from either field, so the same sign-in runs once for each.
    void enterInTheSignInFormSignsIn_data()
    {
        QTest::addColumn<QString>("field");
        QTest::newRow("in the e-mail field") << "emailField";
        QTest::newRow("in the password field") << "passwordField";
    }

    void enterInTheSignInFormSignsIn()
    {
        QFETCH(QString, field);
        // The application may still be signed in from an earlier test, so that session is ended
        // first.
        signOutIfSignedIn();
        const TestUser user = createUser();
        auto* page = showScreen(new LoginPage);
        typeInto(fieldOf(page, "emailField"), user.email);
        typeInto(fieldOf(page, "passwordField"), user.password);
        // The key goes to the line edit inside the field, the widget that receives it when a
        // person types there.
        QTest::keyClick(fieldOf(page, field)->lineEdit(), Qt::Key_Return);
        // Sign-in finishes later, and the current user is read only after the dashboard has
        // appeared.
        QVERIFY(waitForTop<DashboardPage>());
        QCOMPARE(teq::supabase().auth().currentUser()->id, user.id);
    }

    void enterInTheRegistrationFormRegisters()
    {
        signOutIfSignedIn();
        const QString email = uniqueEmail("enter");
        // The address is approved before the form is sent, so that registration can go through to
        // the chat page.
        approveEmail(email);
        auto* page = showScreen(new RegisterPage);
        typeInto(fieldOf(page, "emailField"), email);
        typeInto(fieldOf(page, "passwordField"), "secret-42");
        typeInto(fieldOf(page, "usernameField"), "enter_key");
        // Qt reports the Enter of the number pad as Key_Enter with the keypad modifier and the
        // main one as Key_Return. This test covers the first, the sign-in test the second.
        QTest::keyClick(fieldOf(page, "usernameField")->lineEdit(), Qt::Key_Enter, Qt::KeypadModifier);
        QVERIFY(waitForTop<ChatPage>());
        QCOMPARE(teq::supabase().auth().currentUser()->email, email);
    }

    // Only the e-mail is filled in. Enter must mark the other two fields at once, with no waiting,
    // and leave the registration page on top.
    void enterInAnIncompleteRegistrationShowsWhatIsMissing()
    {
        signOutIfSignedIn();
        auto* page = showScreen(new RegisterPage);
        typeInto(fieldOf(page, "emailField"), uniqueEmail("incomplete"));
        QTest::keyClick(fieldOf(page, "emailField")->lineEdit(), Qt::Key_Return);
        QCOMPARE(fieldOf(page, "passwordField")->errorText(), QString("Required"));
        QCOMPARE(fieldOf(page, "usernameField")->errorText(), QString("Required"));
        QCOMPARE(navigator().top(), page);
    }

    void enterSendsAChatMessageAndShiftEnterBreaksTheLine()
    {
        const TestUser user = createUser();
        signIn(user);
        auto* page = showScreen(new ChatPage);
        QPlainTextEdit* field = nullptr;
        // The message field may not exist yet when the page is shown, so the lookup is repeated
        // until it succeeds.
        QVERIFY(waitUntil([&] { return (field = page->findChild<QPlainTextEdit*>("messageField")) != nullptr; }));
        const QString mine = "select=content&profile_id=eq." + user.id;

        QTest::keyClicks(field, "first line");
        QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(field, "second line");
        QCOMPARE(field->toPlainText(), QString("first line\nsecond line"));
        // Shift+Enter has only added a line break; nothing of this user's is stored yet.
        QCOMPARE(serviceRows("messages", mine).size(), size_t(0));

        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(waitUntil([&] { return serviceRows("messages", mine).size() == 1; }));
        QCOMPARE(fromStd(serviceRows("messages", mine).at(0).at("content").get<std::string>()),
                 QString("first line\nsecond line"));
        // Sending empties the bar, so the next text does not continue the old one.
        QCOMPARE(field->toPlainText(), QString());

        // Enter in an empty bar sends nothing: the next message stored is the next one typed.
        QTest::keyClick(field, Qt::Key_Return);
        QTest::keyClicks(field, "third");
        QTest::keyClick(field, Qt::Key_Return);
        // Waiting for at least two rows, not exactly two, lets an unwanted extra message show up
        // as a wrong count below instead of a timeout.
        QVERIFY(waitUntil([&] { return serviceRows("messages", mine).size() >= 2; }));
        // Rows have no guaranteed order unless one is asked for; sorting by creation time makes
        // index 1 the later message.
        const Row sent = serviceRows("messages", mine + "&order=created_at");
        QCOMPARE(sent.size(), size_t(2));
        QCOMPARE(fromStd(sent.at(1).at("content").get<std::string>()), QString("third"));
    }

    // The rows name the widgets of each screen, so one test body serves all three. The kind
    // travels as an int and is cast back to ListKind. Only the drive time screen has no note
    // search.
    void listScreenKeys_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("addButton");
        QTest::addColumn<QString>("addToolTip");
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("table");
        QTest::addColumn<bool>("hasSearch");
        QTest::newRow("My Time Entries") << int(Sessions) << "addSessionButton"
                                         << "Add Session (Ctrl+N)"
                                         << "entryForm"
                                         << "timeEntryTable" << true;
        QTest::newRow("Office Work Entries") << int(Officework) << "addEntryButton"
                                             << "Add Entry (Ctrl+N)"
                                             << "officeworkEntryForm"
                                             << "officeworkEntryTable" << true;
        QTest::newRow("Drive Time Entries") << int(DriveTime) << "addDriveTimeButton"
                                            << "Add Drve-Time (Ctrl+N)"
                                            << "driveTimeEntryForm"
                                            << "driveTimeEntryTable" << false;
    }

    void listScreenKeys()
    {
        QFETCH(int, kind);
        QFETCH(QString, addButton);
        QFETCH(QString, addToolTip);
        QFETCH(QString, form);
        QFETCH(QString, table);
        QFETCH(bool, hasSearch);
        const ListKind list = ListKind(kind);
        const TestUser user = createUser(2);
        signIn(user);
        QWidget* screen = openList(list);
        STEP(activateMainWindow());
        auto* add = screen->findChild<QAbstractButton*>(addButton);
        QVERIFY(add);
        QCOMPARE(add->toolTip(), addToolTip);
        QVERIFY(waitUntil([&] { return add->isVisible(); }));
        auto* view = screen->findChild<QAbstractItemView*>(table);
        QVERIFY(view);

        // F5 shows what was stored since the screen opened.
        QVERIFY(waitUntil([&] { return !hasVisibleSpinner(screen); }));
        QCOMPARE(view->model()->rowCount(), 0);
        // The entry is stored directly, without the screen taking part, so only the reload by F5
        // can make the row appear.
        addEntry(list, user);
        QTest::keyClick(&testApp().window(), Qt::Key_F5);
        QVERIFY(waitUntil([&] { return view->model()->rowCount() == 1 && view->isVisible(); }));

        // Ctrl+N opens the add form; Escape closes it as "Cancel" does, writing nothing.
        QTest::keyClick(&testApp().window(), Qt::Key_N, Qt::ControlModifier);
        QDialog* dialog = nullptr;
        QVERIFY(waitUntil([&] {
            // Checks the name as well as the presence of a dialog, so that some other dialog does
            // not pass for the add form.
            dialog = openDialogOf<QDialog>();
            return dialog && dialog->objectName() == form;
        }));
        QTest::keyClick(dialog, Qt::Key_Escape);
        QVERIFY(waitUntil([&] { return !openDialogOf<QDialog>(); }));
        // The one row is the entry stored above; a second would mean that Escape had saved the
        // form.
        QCOMPARE(storedEntries(list, user), 1);
        QCOMPARE(navigator().top(), screen);

        // A screen without search must not have the button either, and the remaining steps do not
        // apply to it.
        if (!hasSearch) {
            QVERIFY(!screen->findChild<QWidget*>("searchToggleButton"));
            return;
        }
        // Ctrl+F opens the note search with the focus in its field; a second Ctrl+F keeps it open.
        auto* toggle = screen->findChild<QAbstractButton*>("searchToggleButton");
        QCOMPARE(toggle->toolTip(), QString("Search Note Contents (Ctrl+F)"));
        // The form was a window of its own, so the main window is made active again before the
        // next shortcut; the focus check below depends on it too.
        STEP(activateMainWindow());
        QTest::keyClick(&testApp().window(), Qt::Key_F, Qt::ControlModifier);
        auto* search = screen->findChild<QLineEdit*>("searchField");
        QVERIFY(waitUntil([&] { return search->isVisible() && search->hasFocus(); }));
        QCOMPARE(toggle->toolTip(), QString("Cancel Search"));
        // The stored note reads "from the keyboard", so this text matches nothing and the table
        // goes from one row to none.
        QTest::keyClicks(search, "nothing like it");
        QVERIFY(waitUntil([&] { return view->model()->rowCount() == 0; }));
        QTest::keyClick(&testApp().window(), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(search->isVisible());
        // The second Ctrl+F selects the text already there, so that typing replaces it.
        QCOMPARE(search->selectedText(), QString("nothing like it"));
    }

    void tablesOpenTheCurrentRowFromTheKeyboard_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<int>("key");
        const struct {
            const char* name;
            ListKind kind;
            const char* table;
            const char* dialog;
        } lists[] = {{"My Time Entries", Sessions, "timeEntryTable", "entryDetailsPopup"},
                     {"Office Work Entries", Officework, "officeworkEntryTable", "officeworkEntryDetailsPopup"},
                     {"Drive Time Entries", DriveTime, "driveTimeEntryTable", "driveTimeEntryForm"}};
        // Pairs every list with every key, three by three, which makes nine rows named like "My
        // Time Entries, Space".
        for (const auto& list : lists)
            for (const auto& [keyName, key] :
                 {std::pair{"Enter", Qt::Key_Return}, std::pair{"keypad Enter", Qt::Key_Enter},
                  std::pair{"Space", Qt::Key_Space}})
                QTest::addRow("%s, %s", list.name, keyName) << int(list.kind) << list.table << list.dialog << int(key);
    }

    void tablesOpenTheCurrentRowFromTheKeyboard()
    {
        QFETCH(int, kind);
        QFETCH(QString, table);
        QFETCH(QString, dialog);
        QFETCH(int, key);
        const TestUser user = createUser(2);
        signIn(user);
        QAbstractItemView* view = listWithOneEntry(ListKind(kind), user, table);
        QVERIFY(view);
        // Getting there by Tab, instead of setting the focus, also proves that the table can be
        // reached without a mouse.
        QVERIFY2(tabTo(view), "Tab never reaches the table");
        // With no dialog open beforehand, the one found below must come from the key press.
        QVERIFY(!openDialogOf<QDialog>());
        QTest::keyClick(view, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        QDialog* opened = nullptr;
        QVERIFY(waitUntil([&] { return (opened = openDialogOf<QDialog>()) != nullptr; }));
        // The sessions and office work tables open a details popup, while the drive time table
        // opens its entry form directly.
        QCOMPARE(opened->objectName(), dialog);
        QTest::keyClick(opened, Qt::Key_Escape);
        QVERIFY(waitUntil([&] { return !openDialogOf<QDialog>(); }));
    }

    void tabAndShiftTabLeaveATable()
    {
        const TestUser user = createUser(2);
        signIn(user);
        QAbstractItemView* view = listWithOneEntry(Sessions, user, "timeEntryTable");
        QVERIFY(view);
        QVERIFY(tabTo(view));
        // Remembered to show later that Tab left the table and did not step from cell to cell
        // inside it.
        const QModelIndex current = view->currentIndex();
        QTest::keyClick(view, Qt::Key_Tab);
        QWidget* after = QApplication::focusWidget();
        // Focus on a child of the table would still be inside it, so the ancestor check is needed
        // besides comparing with the table itself.
        QVERIFY(after && after != view && !view->isAncestorOf(after));
        QTest::keyClick(after, Qt::Key_Backtab);
        // Shift+Tab from the next widget must lead straight back to the table, with the same cell
        // current as before.
        QCOMPARE(QApplication::focusWidget(), view);
        QCOMPARE(view->currentIndex(), current);
        QTest::keyClick(view, Qt::Key_Backtab);
        QVERIFY(QApplication::focusWidget() != view && !view->isAncestorOf(QApplication::focusWidget()));
    }

    void shortcutsOfAScreenUnderneathDoNothing()
    {
        const TestUser user = createUser(2);
        signIn(user);
        QWidget* sessions = openList(Sessions);
        auto* dashboard = new DashboardPage;
        navigator().push(dashboard);
        STEP(activateMainWindow());
        // The dashboard now covers the list; the key is sent only once the list is hidden, since
        // that is the state under test.
        QVERIFY(waitUntil([&] { return !sessions->isVisible(); }));
        QTest::keyClick(&testApp().window(), Qt::Key_N, Qt::ControlModifier);
        navigator().pop();
        QVERIFY(waitUntil([&] { return sessions->isVisible(); }));
        // The same key is pressed again with the list on top. It must work now, which shows that
        // the earlier press failed to act because the screen was covered.
        QTest::keyClick(&testApp().window(), Qt::Key_N, Qt::ControlModifier);
        QVERIFY(waitForDialog<EntryForm>());
        const auto forms = QApplication::topLevelWidgets();
        // Counts the visible entry forms among all top-level windows. Two would mean that the
        // press made under the dashboard had opened a form as well.
        QCOMPARE(std::count_if(forms.begin(), forms.end(),
                               [](QWidget* w) { return qobject_cast<EntryForm*>(w) && w->isVisible(); }),
                 1);
        QTest::keyClick(openDialogOf<EntryForm>(), Qt::Key_Escape);
        QVERIFY(waitUntil([&] { return !openDialogOf<EntryForm>(); }));
    }
};

TEQ_TEST_MAIN(KeyboardTest)
#include "test_keyboard.moc"
