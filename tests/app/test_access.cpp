// What a person meets who uses the keyboard alone, a screen reader or a dark desktop theme: every
// control a screen reader reaches, on every screen and in every popup, has a name at every badge
// level; screens and dialogs open with the focus on their first field or their safe button, and
// Enter presses the default button; every way out of a form with input of the person's own (Escape,
// Cancel, closing it, back) asks "Discard changes?" first; texts
// stay readable whatever palette the desktop hands to the app. The whole program runs under a
// dark system palette set before the app applies its own.

#include "screen_fixture.h"
#include "myWidgets/about_dialog.h"
#include "myWidgets/account_management_popup.h"
#include "myWidgets/card.h"
#include "myWidgets/confirm_dialog.h"
#include "myWidgets/connection_dialog.h"
#include "myWidgets/csv_run_screen.h"
#include "myWidgets/date_range_picker.h"
#include "myWidgets/drive_time_entry_details_popup.h"
#include "myWidgets/drive_time_entry_form.h"
#include "myWidgets/entry_details_popup.h"
#include "myWidgets/entry_form.h"
#include "myWidgets/filter_by_client_dialogue.h"
#include "myWidgets/goals_entry_form.h"
#include "myWidgets/officework_entry_details_popup.h"
#include "myWidgets/officework_type_filter_dialog.h"
#include "myWidgets/service_types_edit_dialog.h"
#include "myWidgets/spinner.h"
#include "myWidgets/time_picker.h"
#include "myWidgets/row_table_model.h"
#include "myWidgets/row_table_view.h"
#include "pages/client_view_screen.h"
#include "pages/dashboard_page.h"
#include "pages/drive_time_entry_table_screen.h"
#include "pages/edit_clients_screen.h"
#include "pages/edit_employee_clients_screen.h"
#include "pages/employees_view_screen.h"
#include "pages/auth_csv_update_screen.h"
#include "pages/login_page.h"
#include "pages/officework_entry_table_screen.h"
#include "pages/profile_screen.h"
#include "pages/register_page.h"
#include "pages/service_types_screen.h"
#include "pages/time_entry_table_screen.h"
#include "test_main.h"
#include "utils/async.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTabBar>
#include <QToolButton>
#include <algorithm>
#include <functional>

using namespace teq;
using namespace teq::test;

namespace {

// Object names that everyScreenNamesEveryControl looks up on the dashboard, visited in this order.
// A name has to match exactly: one that finds no visible card is passed over, as a card hidden at
// the user's badge level is.
const QStringList kDashboardCards = {"timeEntriesCard", "clientDataCard", "serviceTypesCard", "employeeInfoCard"};

// A widget that hands its focus on (the text field inside a spin box) is never where Tab stops.
bool reachable(QWidget* widget)
{
    // The focus policy is a set of bits: StrongFocus and WheelFocus contain TabFocus, ClickFocus
    // and NoFocus do not. The bitwise test therefore accepts every policy that lets Tab stop here,
    // where a comparison with == would miss the combined ones.
    return widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus)
           && !widget->focusProxy();
}

QString accessibleName(QWidget* widget)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    // A widget without an accessible interface gives an empty name, and so does a name of blanks
    // only, so unnamedControls reports both. The interface belongs to Qt and must not be deleted
    // here.
    return face ? face->text(QAccessible::Name).trimmed() : QString();
}

QString accessibleDescription(QWidget* widget)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Description).trimmed() : QString();
}

// A card, or a button that shows no text (an icon): a screen reader says what it does as well.
bool needsDescription(QWidget* widget)
{
    if (qobject_cast<Card*>(widget)) return true;
    const bool button = qobject_cast<QPushButton*>(widget) || qobject_cast<QToolButton*>(widget);
    // The && guards the cast: the text is read only once the widget is known to be a QPushButton
    // or a QToolButton, and both are QAbstractButtons. A text of blanks counts as no text.
    return button && shownText(static_cast<QAbstractButton*>(widget)->text()).trimmed().isEmpty();
}

// "Class#objectName in parent" of each control of the window `root` (not of a dialog over it) that
// Tab reaches and a screen reader cannot name, or, where it shows no text, not describe.
QStringList unnamedControls(QWidget* root)
{
    QStringList unnamed;
    // findChildren goes down the whole object tree, and a dialog is a child of the window it was
    // given as parent. Comparing window() with root leaves such a dialog's controls out here;
    // walk() reaches them when it comes to the dialog as a top-level window of its own.
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (widget->window() != root || !reachable(widget)) continue;
        const bool named = !accessibleName(widget).isEmpty();
        // A control passes with a name if it needs no description or has one. An icon button named
        // "Edit" without a description is listed with " (no description)"; one without a name is
        // listed without that suffix, whether or not it has a description.
        if (named && (!needsDescription(widget) || !accessibleDescription(widget).isEmpty())) continue;
        unnamed << QStringLiteral("%1#%2 in %3%4")
                       .arg(widget->metaObject()->className(), widget->objectName(),
                            widget->parentWidget() ? widget->parentWidget()->objectName() : QString(),
                            named ? QStringLiteral(" (no description)") : QString());
    }
    return unnamed;
}

bool settled(QWidget* root)
{
    // Settled means that no spinner is visible below root. A widget without spinners is settled at
    // once, and so is one that is hidden, because its spinners are not visible either; wait for
    // the screen to be shown before relying on this.
    const auto spinners = root->findChildren<Spinner*>();
    return std::none_of(spinners.begin(), spinners.end(), [](Spinner* spinner) { return spinner->isVisible(); });
}

// Every shown window: the application's and any dialog open over it.
void walk(const QString& where)
{
    // This wait covers the main window only, so whoever opens a dialog waits for its spinners
    // before calling walk(). The result is not checked: after ten seconds the controls are looked
    // at as they then stand.
    waitUntil([] { return settled(&testApp().window()); }, 10000);
    QCoreApplication::processEvents();
    QStringList unnamed;
    // The findings of all windows are gathered before the check, so one failure lists every
    // unnamed control of this place, and `where` tells which place it was.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible()) unnamed << unnamedControls(window);
    QVERIFY2(unnamed.isEmpty(), qPrintable(where + ": " + unnamed.join(", ")));
}

// Opens the add form of the screen on top with its floating button, walks it and leaves it.
void walkAddForm(const QString& where, QWidget* screen)
{
    auto* scaffold = qobject_cast<ScreenScaffold*>(screen);
    QPushButton* add = scaffold ? scaffold->floatingButton() : nullptr;
    // A screen without a floating button, or with a hidden one at this badge level, has no add
    // form to walk. That is not a failure, so the caller can use this on each screen and tab it
    // visits.
    if (!add || !add->isVisible()) return;
    click(add);
    QPointer<QDialog> form;
    if (!waitUntil([&] { return (form = openDialogOf<QDialog>()) != nullptr; }, 3000)) {
        // Not a form: a sheet or a menu over the screen, which Escape closes.
        STEP(walk(where + " after its floating button"));
        // The simulated key goes to exactly the widget it is given. No widget has the
        // application's focus while none of its windows is active, so the main window takes the
        // key in that case.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &testApp().window(),
                        Qt::Key_Escape);
        return;
    }
    waitUntil([&] { return settled(form); }, 10000);
    STEP(walk(where + " add form"));
    form->reject();
    // The QPointer turns null when the form is deleted, not when it is merely hidden. Waiting for
    // that keeps this form from being taken for the next one opened.
    QVERIFY(waitUntil([&] { return !form; }));
}

// QApplication::focusWidget() is null unless a window of the application is active. Tests that
// compare it, or that send a keyboard shortcut to the window, call this first; waiting matters
// because the window system grants activation some time after the request.
void activateMainWindow()
{
    QMainWindow& window = testApp().window();
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

// Relative luminance, from 0 for black to 1 for white. Each channel is scaled to 0..1 and made
// linear before weighting, and the weights add up to 1. The grey 128,128,128 gives c = 0.502 and a
// luminance of about 0.216, not 0.5. Alpha plays no part.
double luminance(QRgb pixel)
{
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(pixel)) + 0.7152 * channel(qGreen(pixel)) + 0.0722 * channel(qBlue(pixel));
}

// The contrast between the commonest colour of the widget's area as drawn in its window (its
// background) and the pixel furthest from it (its text), `inset` pixels in from its edges.
double drawnContrast(QWidget* widget, int inset = 0)
{
    QWidget* window = widget->window();
    // The area is in the window's coordinates because the window is grabbed, not the widget: what
    // parents paint behind a label without a background of its own is then part of the picture.
    const QRect area =
        QRect(widget->mapTo(window, QPoint(0, 0)), widget->size()).adjusted(inset, inset, -inset, -inset);
    const QImage image = window->grab(area).toImage();
    std::map<QRgb, int> counts;
    // Setting the alpha bits makes pixels of one colour count as one entry, whatever alpha the
    // grabbed image carries.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y) | 0xFF000000];
    // An area without pixels gives 0, which is below the lowest real contrast of 1, so a check
    // against 4.5 fails instead of passing on nothing.
    if (counts.empty()) return 0;
    const QRgb background =
        std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    const double backgroundLight = luminance(background);
    // Starting from the background itself means that an area of a single colour ends at a ratio of
    // 1, which reads as no text drawn. Smoothed edge pixels lie between text and background, so
    // they do not become the furthest.
    double furthest = backgroundLight;
    for (const auto& [pixel, count] : counts)
        if (std::abs(luminance(pixel) - backgroundLight) > std::abs(furthest - backgroundLight))
            furthest = luminance(pixel);
    // The lighter luminance goes on top whichever of the two is the background, so light on dark
    // and dark on light score alike. Black on white gives 1.05 / 0.05 = 21. The tests ask for 4.5,
    // the usual minimum for normal text.
    return (std::max(furthest, backgroundLight) + 0.05) / (std::min(furthest, backgroundLight) + 0.05);
}

// Stores what a task returns where a test can poll for it. The flag is set after the result, so
// once done is true the result is filled. Both pointers must stay valid until the task ends; the
// task itself is taken by value and so lives in this coroutine's frame.
template <class T> QCoro::Task<> resultInto(QCoro::Task<T> task, std::optional<T>* result, bool* done)
{
    *result = co_await std::move(task);
    *done = true;
}

// The question a form asks before its input is thrown away.
ConfirmDialog* discardQuestion()
{
    return openDialogOf<ConfirmDialog>("Discard changes?");
}

// A form a person fills in: the screen it is opened from, for a user of `level`; how it opens
// there; its object name and a text field of it.
struct FormCase {
    // The badge level the test creates its user with, so it must be one at which the screen offers
    // this form.
    int level = 1;
    // Signs the given user in and returns the screen, which must still be on top of the navigator
    // after the form has been discarded.
    std::function<ScreenScaffold*(const TestUser&)> show;
    // Called twice on the same screen within one test, so it has to work again after the form has
    // been opened and closed once.
    std::function<void(ScreenScaffold*)> open;
    QString objectName;
    // Names a TextField that has a focus proxy: the test clicks and types into that inner widget.
    QString field;
};

template <class Screen> ScreenScaffold* signedInOn(const TestUser& user)
{
    // Signing in comes before the screen is constructed, so anything the screen asks for while it
    // is built is asked as this user.
    signIn(user);
    return showScreen(new Screen);
}

void pressFloatingButton(ScreenScaffold* screen)
{
    // A failed QVERIFY returns from this function only. A caller that goes on to use the form has
    // to notice the failure itself, as openSessionForm does with currentTestFailed().
    QVERIFY(waitUntil([&] { return screen->floatingButton() && screen->floatingButton()->isVisible(); }));
    click(screen->floatingButton());
}

// Presses the edit button of the signed-in user's row among the employees.
void editOwnRow(ScreenScaffold* screen)
{
    auto* table = screen->findChild<RowTableView*>();
    const QString me = teq::supabase().auth().currentUser()->id;
    int mine = -1;
    // The table fills some time after the screen is shown, so each poll scans the rows again until
    // one carries the user's id. The loop condition on `mine` ends the scan at the first match.
    QVERIFY(waitUntil([&] {
        for (int row = 0; row < table->model()->rowCount() && mine < 0; ++row)
            if (textOf(table->rowModel()->rowAt(row), "id") == me) mine = row;
        return mine >= 0;
    }));
    // The buttons of a row sit in a widget placed on the cell of the last column. The row is
    // scrolled into view first, then its own edit button is looked up inside that widget, since
    // the same object name occurs in other rows too.
    const QModelIndex cell = table->model()->index(mine, table->model()->columnCount() - 1);
    table->scrollTo(cell);
    click(table->indexWidget(cell)->findChild<QToolButton*>("editEmployeeButton"));
}

// The client view of a supervisor with one client of the user's own.
ScreenScaffold* clientViewWithAClient(const TestUser& user)
{
    // The client is assigned before the user signs in and the view is built, so it is there when
    // the view first loads its list. The signature matches signedInOn, which lets both serve as
    // FormCase::show.
    assignClient(user.id, makeClient("Form Client " + uniqueSuffix()));
    return signedInOn<ClientViewScreen>(user);
}

// Opens the client's entry in the client view's side panel (the first one without `client`) and
// presses its item of this name.
void clickClientItem(ScreenScaffold* screen, std::optional<qint64> client, const QString& item)
{
    QWidget* entry = nullptr;
    QVERIFY(waitUntil([&] {
        // The first match is kept through the test on `entry`. Without a client the first entry
        // found is taken; with one, its "clientId" property must equal the id. The panel's
        // contents are searched even while it is closed, so waiting for the entry comes before
        // opening the panel.
        for (QWidget* candidate : screen->endDrawer()->findChildren<QWidget*>("clientEntry"))
            if (!entry && (!client || candidate->property("clientId").toLongLong() == *client)) entry = candidate;
        return entry != nullptr;
    }));
    if (!entry->isVisible()) screen->openEndDrawer();
    auto* title = entry->findChild<QToolButton*>("clientEntryTitle");
    // The title is a toggle: a click on one already checked would uncheck it. Testing it first
    // lets this function run again on an entry that was opened before.
    if (!title->isChecked()) click(title);
    clickChild(entry, item);
}

void openClientSessions(ScreenScaffold* screen, qint64 client)
{
    STEP(clickClientItem(screen, client, "allSessionsItem"));
    // The sessions load after the click. Waiting for the spinners to go keeps a caller from acting
    // on the table while it is still loading.
    QVERIFY(waitUntil([&] { return settled(screen); }));
}

// The goals of that client, and their edit button.
void openGoalsOfTheClient(ScreenScaffold* screen)
{
    auto* edit = screen->findChild<QPushButton*>("editGoalsButton");
    // When the goals are already on screen, as on the second opening in the discard test, the way
    // through the side panel is skipped. Otherwise the wait looks the button up on each poll,
    // because it may not exist until the goals are shown.
    if (!edit || !edit->isVisible()) {
        STEP(clickClientItem(screen, std::nullopt, "goalsItem"));
        QVERIFY(waitUntil(
            [&] { return (edit = screen->findChild<QPushButton*>("editGoalsButton")) && edit->isVisible(); }));
    }
    click(edit);
}

const QMap<QString, FormCase>& formCases()
{
    // Built on the first call and kept until the program ends, so references to its entries stay
    // valid in the tests. QMap sorts by key, so rows run in alphabetical order, "client" first,
    // whatever the order written here.
    static const QMap<QString, FormCase> cases = {
        {"session", {1, signedInOn<TimeEntryTableScreen>, pressFloatingButton, "entryForm", "noteField_0"}},
        {"office work",
         {2, signedInOn<OfficeworkEntryTableScreen>, pressFloatingButton, "officeworkEntryForm", "noteField"}},
        {"drive time",
         {2, signedInOn<DriveTimeEntryTableScreen>, pressFloatingButton, "driveTimeEntryForm", "noteField"}},
        {"service type",
         {3, signedInOn<ServiceTypesScreen>, pressFloatingButton, "serviceTypesEditDialog", "serviceCodeField"}},
        {"client", {3, signedInOn<EditClientsScreen>, pressFloatingButton, "clientDialog", "clientNameField"}},
        {"employee", {3, signedInOn<EditEmployeeClientsScreen>, editOwnRow, "employeeDialog", "employeeNameField"}},
        {"goals", {3, clientViewWithAClient, openGoalsOfTheClient, "goalsEntryForm", "goalsField"}},
    };
    return cases;
}

// What a user's popups need to show something: a client with a service, assigned to the user,
// and one session, office work entry and drive time entry of the user's own.
struct Seeded {
    // The ids of what seed() made, handed to each opener so that it can find its own rows among
    // others in the same database.
    TestUser user;
    qint64 client = 0;
    qint64 service = 0;
};

Seeded seed(int level)
{
    // Braced initialisers are evaluated in the order written, which must be the order of the
    // members: user, client, service. The unique suffixes keep names from clashing with those of
    // other rows.
    Seeded made{createUser(level), makeClient("Popup Client " + uniqueSuffix()),
                makeService("P" + uniqueSuffix(), "Popup Service")};
    nameProfile(made.user.id, toStd("Popup User " + uniqueSuffix()), nullptr);
    allowService(made.client, made.service);
    assignClient(made.user.id, made.client);
    // Yesterday's date keeps the 09:00 to 12:00 entries in the past at whatever hour the tests
    // run. The session, 09:00 to 10:00, and the office work, 11:00 to 12:00, do not overlap.
    const QString yesterday = QDate::currentDate().addDays(-1).toString("yyyy-MM-dd");
    addSession(made.user.id, made.client, made.service, yesterday + "T09:00:00", yesterday + "T10:00:00", "seeded");
    addOfficework(made.user.id, makeOfficeworkType("Popup Work " + uniqueSuffix()), made.client,
                  yesterday + "T11:00:00", toStd(yesterday + "T12:00:00"), "seeded");
    // Drive time is dated today because openDriveTimeDetails looks for it in the current week; on
    // the first day of a week, yesterday would belong to the week before.
    addDriveTime(made.user.id, toStd(QDate::currentDate().toString("yyyy-MM-dd")), 1.5, "seeded");
    // Signing in comes last, so everything above exists before the user's first screen loads.
    signIn(made.user);
    return made;
}

// Hands back the screen with its own type, so an opener can build, show and use it in one
// expression. The wait for spinners is not checked, and openers still wait for the particular
// control they need.
template <class Screen> Screen* showScreenSettled(Screen* screen)
{
    showScreen(screen);
    waitUntil([&] { return settled(screen); }, 10000);
    return screen;
}

// Opens the first row of the table of this name with Enter, as the keyboard does.
void openFirstRow(QWidget* screen, const QString& table)
{
    QAbstractItemView* view = nullptr;
    // A row count above zero is part of the wait because index(0, 0) of an empty model is invalid,
    // and Enter would then have no row to open. The view is looked up on each poll, as it may be
    // created late.
    QVERIFY(waitUntil([&] {
        view = screen->findChild<QAbstractItemView*>(table);
        return view && view->isVisible() && view->model()->rowCount() > 0;
    }));
    // Enter acts on the view's current item, so the focus and the current index are both set
    // before the key is sent.
    view->setFocus();
    view->setCurrentIndex(view->model()->index(0, 0));
    QTest::keyClick(view, Qt::Key_Return);
}

// Waits until a dialog of this type, and of this title if one is given, is open and its spinners
// are gone. Openers pass a title where the type alone does not tell dialogs apart, such as adding
// and editing with the same class, or a plain QDialog.
template <class Dialog> void waitForPopup(const QString& title = {})
{
    Dialog* dialog = nullptr;
    QVERIFY2(waitUntil([&] { return (dialog = openDialogOf<Dialog>(title)) != nullptr; }), qPrintable(title));
    waitUntil([&] { return settled(dialog); }, 10000);
}

// Opens the menu of this name from its title-bar button. A button that opens its menu at once
// runs it in an event loop of its own, so that menu is shown as the button would show it.
void showMenuOf(QWidget* screen, const QString& button, const QString& name)
{
    auto* opener = screen->findChild<QToolButton*>(button);
    auto* menu = screen->findChild<QMenu*>(name);
    QVERIFY2(opener && menu, qPrintable(button));
    QVERIFY(waitUntil([&] { return opener->isVisible() && opener->isEnabled(); }));
    // Clicking a button that owns its menu would not return until the menu closes, and the test
    // would stand still. popup() shows the menu and returns at once. A button that shows the menu
    // from its own click handler is clicked as usual.
    if (opener->menu() == menu)
        menu->popup(opener->mapToGlobal(QPoint(0, opener->height())));
    else
        click(opener);
    QVERIFY(waitUntil([&] { return menu->isVisible(); }));
}

void triggerMenuItem(QWidget* screen, const QString& name)
{
    auto* item = screen->findChild<QAction*>(name);
    QVERIFY2(item, qPrintable(name));
    // Triggering the action runs the same handler as choosing the item, without opening the menu.
    // A disabled action ignores trigger(), and the popup its caller waits for would then not
    // appear.
    item->trigger();
}

// Returns the session form once it has loaded, or null if a step failed. QVERIFY contains a bare
// return and cannot be used in a function that returns a value, so failure is passed on as null
// and each caller verifies the pointer.
QDialog* openSessionForm()
{
    auto* screen = showScreenSettled(new TimeEntryTableScreen);
    pressFloatingButton(screen);
    if (QTest::currentTestFailed()) return nullptr;
    auto* form = waitForDialog<EntryForm>();
    if (form) waitUntil([&] { return !form->isLoading(); });
    return form;
}

// The seeded session supplies the row to open. The parameter is unused, but keeps the signature
// that PopupCase::open asks for.
void openSessionDetails(const Seeded&)
{
    auto* screen = showScreenSettled(new TimeEntryTableScreen);
    STEP(openFirstRow(screen, "timeEntryTable"));
    STEP(waitForPopup<EntryDetailsPopup>());
}

// Another employee's session, as a supervisor opens it from the client view.
void openSessionOfAnEmployee(const Seeded& seeded)
{
    const TestUser employee = createUser(1, "employee");
    assignClient(employee.id, seeded.client);
    const QString yesterday = QDate::currentDate().addDays(-1).toString("yyyy-MM-dd");
    // The employee's session runs from 13:00 to 14:00, clear of the hours that seed() uses for the
    // same day. It is added before the client view is built, so the view finds it on loading.
    addSession(employee.id, seeded.client, seeded.service, yesterday + "T13:00:00", yesterday + "T14:00:00", "theirs");
    auto* screen = showScreenSettled(new ClientViewScreen);
    STEP(openClientSessions(screen, seeded.client));
    STEP(openFirstRow(screen, "clientSessionsTable"));
    STEP(waitForPopup<EntryDetailsPopup>());
}

void openOfficeworkDetails(const Seeded&)
{
    auto* screen = showScreenSettled(new OfficeworkEntryTableScreen);
    STEP(openFirstRow(screen, "officeworkEntryTable"));
    STEP(waitForPopup<OfficeworkEntryDetailsPopup>());
}

// The user's own drive time this week, as a supervisor opens it from the employees view.
void openDriveTimeDetails(const Seeded& seeded)
{
    auto* screen = showScreenSettled(new EmployeesViewScreen);
    QListWidget* employees = nullptr;
    QVERIFY(waitUntil([&] { return (employees = screen->findChild<QListWidget*>("employeeList"))->count() > 0; }));
    clickChild(screen, "employeesButton");
    QVERIFY(waitUntil([&] { return screen->isEndDrawerOpen(); }));
    QListWidgetItem* mine = nullptr;
    // The employee is found by the id stored under Qt::UserRole, not by the name shown, so similar
    // names in the list do not matter.
    for (int row = 0; row < employees->count(); ++row)
        if (employees->item(row)->data(Qt::UserRole).toString() == seeded.user.id) mine = employees->item(row);
    QVERIFY(mine);
    // visualItemRect is in the viewport's coordinates, and an item further down the list lies
    // outside the viewport, where a click would miss. Scrolling comes first, and the click goes to
    // the viewport because that is the widget in an item view that receives the mouse.
    employees->scrollToItem(mine);
    QTest::mouseClick(employees->viewport(), Qt::LeftButton, {}, employees->visualItemRect(mine).center());
    clickChild(screen, "driveTimeButton");
    STEP(openFirstRow(screen, "driveEntriesTable"));
    STEP(waitForPopup<DriveTimeEntryDetailsPopup>());
}

void openDeleteConfirmation(const Seeded& seeded)
{
    STEP(openSessionDetails(seeded));
    // The confirmation opens over the details popup, and both stay open, so the walk covers both.
    // The deletion is never confirmed.
    clickChild(openDialogOf<EntryDetailsPopup>(), "deleteButton");
    STEP(waitForPopup<ConfirmDialog>("Confirm Deletion"));
}

void openSessionDatePicker(const Seeded&)
{
    QDialog* form = openSessionForm();
    QVERIFY(form);
    clickChild(form, "startEditButton_0");
    STEP(waitForPopup<DatePickerDialog>());
}

void openSessionTimePicker(const Seeded& seeded)
{
    STEP(openSessionDatePicker(seeded));
    // The start button asks for the date first and the time after it, so accepting the date as
    // offered leads on to the time picker.
    clickChild(openDialogOf<DatePickerDialog>(), "okButton");
    STEP(waitForPopup<TimePickerDialog>());
}

void openClientSheet(const Seeded&)
{
    QDialog* form = openSessionForm();
    QVERIFY(form);
    auto* picker = form->findChild<TeqDropDownSearch*>("clientPicker");
    QVERIFY(picker);
    QTest::mouseClick(picker, Qt::LeftButton);
    QVERIFY(waitUntil([&] { return picker->searchSheet() && picker->searchSheet()->isVisible(); }));
    // The sheet counts as visible from the moment its rise begins, so the check above cannot tell
    // when it has come to rest; a fixed pause does.
    QTest::qWait(400);  // the sheet has risen
}

void openMissingClientMessage(const Seeded&)
{
    QDialog* form = openSessionForm();
    QVERIFY(form);
    // Saving without a client chosen is what brings up the error message, so the form must be left
    // as it opened.
    clickChild(form, "saveButton");
    STEP(waitForPopup<MessageDialog>("Error"));
}

void openFilterMenu(const Seeded&)
{
    STEP(showMenuOf(showScreenSettled(new TimeEntryTableScreen), "filterMenuButton", "filterMenu"));
}

void openTableMenu(const Seeded&)
{
    STEP(showMenuOf(showScreenSettled(new TimeEntryTableScreen), "tableMenuButton", "tableMenu"));
}

void openDateRangePicker(const Seeded&)
{
    STEP(triggerMenuItem(showScreenSettled(new TimeEntryTableScreen), "selectDateRangeAction"));
    STEP(waitForPopup<DateRangePickerDialog>());
}

void openFilterByClient(const Seeded&)
{
    STEP(triggerMenuItem(showScreenSettled(new TimeEntryTableScreen), "filterByClientAction"));
    STEP(waitForPopup<FilterByClientDialogue>());
    // The popup is shown before its list has loaded. Waiting for the load lets the walk look at
    // the finished contents.
    QVERIFY(waitUntil([] { return !openDialogOf<FilterByClientDialogue>()->isLoading(); }));
}

void openOfficeworkTypeFilter(const Seeded&)
{
    STEP(triggerMenuItem(showScreenSettled(new OfficeworkEntryTableScreen), "officework_type_filter"));
    STEP(waitForPopup<OfficeworkTypeFilterDialog>());
    QVERIFY(waitUntil([] { return !openDialogOf<OfficeworkTypeFilterDialog>()->isLoading(); }));
}

void openClientFilter(const Seeded& seeded)
{
    auto* screen = showScreenSettled(new ClientViewScreen);
    STEP(openClientSessions(screen, seeded.client));
    clickChild(screen, "filterButton");
    // This popup and the employee chooser over it are both looked up as plain QDialogs, so their
    // window titles are what tells them apart.
    STEP(waitForPopup<QDialog>("Filter / Options"));
}

void openEmployeeChooser(const Seeded& seeded)
{
    STEP(openClientFilter(seeded));
    clickChild(openDialogOf<QDialog>("Filter / Options"), "selectEmployeeButton");
    STEP(waitForPopup<QDialog>("Select Employee"));
}

void openLogoutConfirmation(const Seeded&)
{
    auto* dashboard = showScreenSettled(new DashboardPage);
    dashboard->openEndDrawer();
    clickChild(dashboard, "panelLogout");
    STEP(waitForPopup<ConfirmDialog>("Logout"));
}

void openAccountManagement(const Seeded&)
{
    auto* profile = showScreenSettled(new ProfileScreen);
    clickChild(profile, "manageAccountButton");
    STEP(waitForPopup<AccountManagementPopup>());
}

void openHelpAndAbout(const Seeded&)
{
    showScreenSettled(new DashboardPage);
    // F1 is sent to the main window as a shortcut, and Qt matches window shortcuts only in the
    // active window, hence the activation first.
    STEP(activateMainWindow());
    QTest::keyClick(&testApp().window(), Qt::Key_F1);
    STEP(waitForPopup<AboutDialog>());
}

void openConnection(const Seeded& seeded)
{
    STEP(openHelpAndAbout(seeded));
    clickChild(openDialogOf<AboutDialog>(), "changeConnectionButton");
    STEP(waitForPopup<ConnectionDialog>());
}

void openServiceTypeEdit(const Seeded&)
{
    auto* screen = showScreenSettled(new ServiceTypesScreen);
    QToolButton* edit = nullptr;
    QVERIFY(waitUntil([&] { return (edit = screen->findChild<QToolButton*>("editServiceButton")) != nullptr; }));
    click(edit);
    // The title matters: the same dialog class also serves to add a service, and only "Edit
    // Service" shows that the row's button opened it.
    STEP(waitForPopup<ServiceTypesEditDialog>("Edit Service"));
}

void openClientEdit(const Seeded&)
{
    auto* screen = showScreenSettled(new EditClientsScreen);
    QToolButton* edit = nullptr;
    QVERIFY(waitUntil([&] { return (edit = screen->findChild<QToolButton*>("editClientButton")) != nullptr; }));
    click(edit);
    STEP(waitForPopup<ClientDialog>("Edit Client"));
}

void openEmployeeEdit(const Seeded&)
{
    auto* screen = showScreenSettled(new EditEmployeeClientsScreen);
    STEP(editOwnRow(screen));
    STEP(waitForPopup<EmployeeDialog>("Edit Employee"));
}

void openGoals(const Seeded&)
{
    auto* screen = showScreenSettled(new ClientViewScreen);
    STEP(openGoalsOfTheClient(screen));
    STEP(waitForPopup<GoalsEntryForm>());
}

void openMoreOptions(const Seeded&)
{
    auto* screen = showScreenSettled(new EmployeesViewScreen);
    clickChild(screen, "moreOptionsButton");
    STEP(waitForPopup<QDialog>("More Options"));
}

void openCsvFileDialog(const Seeded&)
{
    auto* screen = showScreenSettled(new AuthCSVUpdateScreen);
    clickChild(screen, "selectCsvFileButton");
    STEP(waitForPopup<QFileDialog>());
}

void openCsvPreview(const Seeded& seeded)
{
    // Static, because the directory and its files are removed when the object is destroyed, and
    // the chosen file must outlast this function. The unique suffix gives each call a file of its
    // own.
    static QTemporaryDir folder;
    const QString path = folder.filePath("import-" + uniqueSuffix() + ".csv");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The row names a member and a service that seed() does not create. This opener stops at the
    // preview, so the row is displayed and the import is not started.
    file.write("pa_number,member_id,service_code,approved_hours,auth_start,auth_stop,mod_1,mod_2,billing_rate\n"
               "PREVIEW1,nobody,nothing,40,2023-01-01,2023-12-31,,,85\n");
    file.close();
    STEP(openCsvFileDialog(seeded));
    auto* dialog = openDialogOf<QFileDialog>();
    // "fileNameEdit" and "buttonBox" are the object names inside Qt's own file dialog. A native
    // dialog of the platform has no such children, so this works only while the screen uses the Qt
    // one.
    dialog->findChild<QLineEdit*>("fileNameEdit")->setText(path);
    click(dialog->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Open));
    auto* screen = qobject_cast<CsvRunScreen*>(navigator().top());
    QVERIFY(waitUntil([&] { return screen->findChild<QWidget*>("previewTable")->isVisible(); }, 30000));
}

// Every popup and dialog, opened as a person opens it, from the first badge level that reaches it.
struct PopupCase {
    // The lowest level that reaches the popup. everyPopupNamesEveryControl runs each level from
    // here up to 4, so the way in must work at all of them: 1 gives four rows, 3 gives two, 4
    // gives one.
    int level;
    // Must return with the popup still open, since the walk that follows looks at the windows
    // visible at that moment.
    std::function<void(const Seeded&)> open;
};

const QMap<QString, PopupCase>& popupCases()
{
    // As in formCases(), the map is built once and sorted by key. Every name here becomes part of
    // the row names and of the failure text from walk().
    static const QMap<QString, PopupCase> cases = {
        {"session details", {1, openSessionDetails}},
        {"session details of an employee", {3, openSessionOfAnEmployee}},
        {"office work details", {2, openOfficeworkDetails}},
        {"drive time details", {3, openDriveTimeDetails}},
        {"delete confirmation", {1, openDeleteConfirmation}},
        {"date picker", {1, openSessionDatePicker}},
        {"time picker", {1, openSessionTimePicker}},
        {"client sheet", {1, openClientSheet}},
        {"message", {1, openMissingClientMessage}},
        {"filter menu", {1, openFilterMenu}},
        {"table menu", {1, openTableMenu}},
        {"date range picker", {1, openDateRangePicker}},
        {"filter by client", {1, openFilterByClient}},
        {"officework type filter", {2, openOfficeworkTypeFilter}},
        {"client filter", {3, openClientFilter}},
        {"employee chooser", {3, openEmployeeChooser}},
        {"logout confirmation", {1, openLogoutConfirmation}},
        {"account management", {1, openAccountManagement}},
        {"help and about", {1, openHelpAndAbout}},
        {"connection", {1, openConnection}},
        {"service type", {3, openServiceTypeEdit}},
        {"client", {3, openClientEdit}},
        {"employee", {3, openEmployeeEdit}},
        {"goals", {3, openGoals}},
        {"more options", {3, openMoreOptions}},
        {"CSV file dialog", {4, openCsvFileDialog}},
        {"CSV preview", {4, openCsvPreview}},
    };
    return cases;
}

}  // namespace

// Runs the checks under Qt Test, which calls the private slots in the order declared, initTestCase
// first and cleanup after each row; a slot ending in _data supplies the rows for the test it is
// named after. All tests share one application, one main window and one signed-in session, so a
// test that depends on a user, a screen or a window size sets it itself.
class AccessTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The desktop's dark theme is there before the app starts, as it is for a person.
        QApplication::setPalette(darkSystemPalette());
        testApp();
    }

    // A failed step leaves no dialog over the next test.
    void cleanup()
    {
        // Dialogs are sought among all top-level windows, so stacked ones go too, whichever test
        // code opened them. The main window and menus fail the cast and are left alone.
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isVisible()) dialog->reject();
        QCoreApplication::processEvents();
    }

    void signedOutScreensNameEveryControl()
    {
        signOutIfSignedIn();
        testApp().window().resize(1024, 768);
        showScreen(new LoginPage);
        STEP(walk("Sign In"));
        showScreen(new RegisterPage);
        STEP(walk("Register"));
    }

    void everyScreenNamesEveryControl_data()
    {
        QTest::addColumn<int>("level");
        for (int level = 1; level <= 4; ++level) QTest::addRow("badge %d", level) << level;
    }

    void everyScreenNamesEveryControl()
    {
        QFETCH(int, level);
        signIn(createUser(level));
        testApp().window().resize(1024, 768);
        auto* dashboard = showScreen(new DashboardPage);
        // The dashboard creates its cards after it is shown. The time entries card serves as the
        // sign that they are there; a lookup before that would find nothing, and the loop below
        // would skip every card.
        QVERIFY(waitUntil([&] { return dashboard->findChild<QWidget*>("timeEntriesCard") != nullptr; }));
        STEP(walk("Dashboard"));
        dashboard->openEndDrawer();
        STEP(walk("Dashboard side panel"));
        dashboard->closeEndDrawer();
        click(dashboard->findChild<QAbstractButton*>("profileButton"));
        QVERIFY(waitUntil([&] { return navigator().top() != dashboard; }));
        STEP(walk("Profile"));
        navigator().pop();
        for (const QString& name : kDashboardCards) {
            auto* holder = dashboard->findChild<QWidget*>(name);
            // The name may belong to the card itself or to a widget that holds it, so a failed
            // cast is followed by a search inside. Cards that are missing or hidden at this level
            // are skipped.
            Card* card = qobject_cast<Card*>(holder);
            if (!card && holder) card = holder->findChild<Card*>();
            if (!card || !card->isVisible()) continue;
            // Cards are opened with the focus and Enter, so the test also shows that the keyboard
            // alone gets to each screen.
            card->setFocus();
            QTest::keyClick(card, Qt::Key_Return);
            QVERIFY2(waitUntil([&] { return navigator().top() != dashboard; }), qPrintable(name));
            QWidget* screen = navigator().top();
            STEP(walk(name));
            STEP(walkAddForm(name, screen));
            if (auto* tabs = screen->findChild<QTabBar*>("tabBar"))
                for (int tab = 1; tab < tabs->count(); ++tab) {
                    tabs->setCurrentIndex(tab);
                    STEP(walk(name + " tab " + tabs->tabText(tab)));
                    STEP(walkAddForm(name + " tab " + tabs->tabText(tab), navigator().top()));
                }
            // replaceAll clears the stack, so the old dashboard must not be used again. The
            // pointer is reassigned in the same step, and the next card is looked up on the new
            // page once its cards are there.
            navigator().replaceAll(dashboard = new DashboardPage);
            QVERIFY(waitUntil([&] { return dashboard->findChild<QWidget*>("timeEntriesCard") != nullptr; }));
        }
    }

    void everyPopupNamesEveryControl_data()
    {
        QTest::addColumn<QString>("popup");
        QTest::addColumn<int>("level");
        for (const QString& popup : popupCases().keys())
            for (int level = popupCases()[popup].level; level <= 4; ++level)
                QTest::addRow("%s, badge %d", qPrintable(popup), level) << popup << level;
    }

    void everyPopupNamesEveryControl()
    {
        QFETCH(QString, popup);
        QFETCH(int, level);
        const PopupCase& popupCase = popupCases()[popup];
        testApp().window().resize(1024, 768);
        const Seeded seeded = seed(level);
        STEP(popupCase.open(seeded));
        STEP(walk(popup));
    }

    void screensOpenWithTheFocusOnTheirFirstField_data()
    {
        QTest::addColumn<bool>("signedIn");
        // The column holds functions that make the screens, not the screens: all rows are prepared
        // before the first one runs, while a screen must be built after its row has signed in or
        // out. The explicit std::function in each row is needed because the type streamed in has
        // to be exactly that of the column.
        QTest::addColumn<std::function<QWidget*()>>("open");
        QTest::addColumn<QString>("focused");
        QTest::newRow("Sign In") << false << std::function<QWidget*()>([] { return new LoginPage; }) << "emailField";
        QTest::newRow("Register") << false << std::function<QWidget*()>([] { return new RegisterPage; })
                                  << "emailField";
        QTest::newRow("Dashboard") << true << std::function<QWidget*()>([] { return new DashboardPage; })
                                   << "timeEntriesCard";
    }

    void screensOpenWithTheFocusOnTheirFirstField()
    {
        QFETCH(bool, signedIn);
        QFETCH(std::function<QWidget*()>, open);
        QFETCH(QString, focused);
        if (signedIn)
            signIn(createUser());
        else
            signOutIfSignedIn();
        QWidget* screen = showScreen(open());
        STEP(activateMainWindow());
        QWidget* expected = nullptr;
        QVERIFY(waitUntil([&] { return (expected = screen->findChild<QWidget*>(focused)) != nullptr; }));
        // A text field passes its focus to the edit inside it, and focusWidget() then reports that
        // inner widget. A card without a proxy is compared directly.
        QWidget* target = expected->focusProxy() ? expected->focusProxy() : expected;
        QVERIFY2(waitUntil([&] { return QApplication::focusWidget() == target; }),
                 qPrintable(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : "nothing"));
        // The dashboard row ends here, since a card has no text to type into.
        if (focused != "emailField") return;
        // Typing goes straight into the field.
        QTest::keyClicks(QApplication::focusWidget(), "typed@example.com");
        QCOMPARE(fieldOf(screen, "emailField")->text(), QString("typed@example.com"));
    }

    void aConfirmationOpensOnItsSafeAnswerAndEnterConfirms()
    {
        signIn(createUser());
        auto* dashboard = showScreen(new DashboardPage);
        STEP(activateMainWindow());
        dashboard->openEndDrawer();
        click(dashboard->findChild<QAbstractButton*>("panelLogout"));
        ConfirmDialog* question = nullptr;
        QVERIFY(waitUntil([&] { return (question = openDialogOf<ConfirmDialog>("Logout")) != nullptr; }));
        QVERIFY(waitUntil([&] { return QApplication::focusWidget() == question->cancelButton(); }));
        // The key goes to the focused Cancel button, yet the confirming answer is taken: the
        // sign-in page comes up and no session is left. The focus and the default button are
        // deliberately checked as two different things.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(waitForTop<LoginPage>());
        QVERIFY(!teq::supabase().auth().currentSession());
    }

    void enterTakesThePickersValue()
    {
        STEP(activateMainWindow());
        // The outer optional is empty until the picker has returned; the inner one is the picker's
        // own answer, which can be empty as well. Two layers keep "not finished" apart from
        // "finished without a value".
        std::optional<std::optional<QTime>> time;
        bool timeDone = false;
        launch(resultInto(pickTime(&testApp().window(), QTime(9, 30)), &time, &timeDone), "picking a time");
        auto* timePicker = waitForDialog<TimePickerDialog>();
        QVERIFY(timePicker);
        QVERIFY(waitUntil([&] { return QApplication::focusWidget() == timePicker->timeEdit(); }));
        QTest::keyClick(timePicker->timeEdit(), Qt::Key_Up);  // the hour, where the edit opens
        QTest::keyClick(timePicker->timeEdit(), Qt::Key_Return);
        QVERIFY(waitUntil([&] { return timeDone; }));
        // 09:30 plus one step on the hour is 10:30. Changing the value first shows that Enter
        // returns what was edited, not the time the picker was opened with.
        QCOMPARE(*time, std::optional<QTime>(QTime(10, 30)));

        std::optional<std::optional<DateRange>> range;
        bool rangeDone = false;
        const DateRange initial{QDate(2026, 3, 2), QDate(2026, 3, 6)};
        launch(resultInto(pickDateRange(&testApp().window(), initial), &range, &rangeDone), "picking a range");
        auto* rangePicker = waitForDialog<DateRangePickerDialog>();
        QVERIFY(rangePicker);
        QVERIFY(waitUntil([&] { return QApplication::focusWidget() == rangePicker->startEdit(); }));
        // Selecting the whole text makes the typed date replace it. Only the start moves, from 2
        // March to 1 March, and Enter must take it while the cursor is still in the field; the end
        // stays at 6 March.
        rangePicker->startEdit()->selectAll();
        QTest::keyClicks(rangePicker->startEdit(), "03/01/2026");
        QTest::keyClick(rangePicker->startEdit(), Qt::Key_Return);
        QVERIFY(waitUntil([&] { return rangeDone; }));
        QCOMPARE(*range, std::optional<DateRange>(DateRange{QDate(2026, 3, 1), QDate(2026, 3, 6)}));
    }

    void enterInTheClientSheetPicksTheFirstMatch()
    {
        const TestUser user = createUser();
        const QString suffix = uniqueSuffix();
        // The names are chosen for the search "sheet b": it leaves out Alpha and matches both Beta
        // and Bravo, so the expected Beta shows that the first of several matches is taken, and
        // that letter case does not matter.
        for (const QString& name : {"Sheet Alpha " + suffix, "Sheet Beta " + suffix, "Sheet Bravo " + suffix}) {
            const qint64 client = makeClient(name);
            const qint64 service = makeService("S" + uniqueSuffix(), "Sheet Service");
            allowService(client, service);
            assignClient(user.id, client);
        }
        signIn(user);
        showScreen(new TimeEntryTableScreen);
        STEP(activateMainWindow());
        QTest::keyClick(&testApp().window(), Qt::Key_N, Qt::ControlModifier);
        auto* form = waitForDialog<QDialog>();
        QVERIFY(form);
        auto* picker = form->findChild<TeqDropDownSearch*>("clientPicker");
        QVERIFY(picker);
        // The widget that takes the keys whenever the form is the active window.
        QVERIFY2(waitUntil([&] { return form->focusWidget() == picker; }), "the client picker is not focused");
        QTest::keyClick(picker, Qt::Key_Space);
        QLineEdit* search = nullptr;
        QVERIFY(waitUntil([&] {
            // The sheet does not exist until the picker has been opened, hence the null check on
            // each poll. Focus is asked of the sheet's own window, which works whether or not that
            // window is the active one.
            search = picker->searchSheet() ? picker->searchSheet()->findChild<QLineEdit*>("searchField") : nullptr;
            return search && search->window()->focusWidget() == search;
        }));
        QTest::keyClicks(search, "sheet b");
        QTest::keyClick(search, Qt::Key_Return);
        // A sheet that has been deleted and one that is only hidden both count as closed.
        QVERIFY(waitUntil([&] { return !picker->searchSheet() || !picker->searchSheet()->isVisible(); }));
        QCOMPARE(picker->findChild<QLabel*>("dropDownText")->text(), "Sheet Beta " + suffix);
        form->reject();
    }

    void leavingAFormAsksBeforeDiscardingInput_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("way");
        for (const QString& form : formCases().keys())
            for (const QString& way : {"Escape", "Cancel", "closing the window"})
                QTest::addRow("%s, %s", qPrintable(form), qPrintable(way)) << form << way;
    }

    // Opens the form twice. The first time nothing is typed and it has to go without a question.
    // The second time text is typed, the question is answered once with each button, and the form
    // must first stay with its text and then close.
    void leavingAFormAsksBeforeDiscardingInput()
    {
        QFETCH(QString, form);
        QFETCH(QString, way);
        const FormCase& formCase = formCases()[form];
        const TestUser user = createUser(formCase.level);
        ScreenScaffold* screen = nullptr;
        STEP(screen = formCase.show(user));
        STEP(activateMainWindow());
        const auto openForm = [&]() -> QDialog* {
            formCase.open(screen);
            QDialog* dialog = nullptr;
            // The object name is compared as well, so another dialog that happens to be open is
            // not taken for the form. On a timeout null is returned for the caller to verify.
            const bool opened = waitUntil(
                [&] { return (dialog = openDialogOf<QDialog>()) && dialog->objectName() == formCase.objectName; });
            return opened ? dialog : nullptr;
        };
        const auto leave = [&](QDialog* dialog) {
            // Escape goes to the widget inside the form that holds its focus, as a real key press
            // would, so a field that handled the key itself would be noticed. The dialog takes it
            // when nothing inside has the focus.
            if (way == "Escape")
                QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, Qt::Key_Escape);
            else if (way == "Cancel")
                click(dialog->findChild<QAbstractButton*>("cancelButton"));
            else
                dialog->close();
        };
        const auto fieldIn = [&](QDialog* dialog) {
            TextField* field = nullptr;
            waitUntil([&] { return (field = dialog->findChild<TextField*>(formCase.field)) && field->isVisible(); });
            return field;
        };

        // Looked at only: the form goes at once (and is gone once its opener is done with it).
        QPointer<QDialog> dialog = openForm();
        QVERIFY(dialog);
        TextField* typed = fieldIn(dialog);
        QVERIFY(typed);
        // The field is clicked but nothing is typed: placing the cursor must not count as input.
        QTest::mouseClick(typed->focusProxy(), Qt::LeftButton);
        leave(dialog);
        QVERIFY(waitUntil([&] { return !dialog; }));
        QVERIFY(!discardQuestion());

        dialog = openForm();
        QVERIFY(dialog);
        // The first form is gone and its field with it, so the pointer has to be looked up again
        // in the new form.
        QVERIFY(typed = fieldIn(dialog));
        QTest::mouseClick(typed->focusProxy(), Qt::LeftButton);
        QTest::keyClicks(typed->focusProxy(), "kept");

        // Typed input: the form asks; "Keep Editing" leaves it as it was.
        leave(dialog);
        ConfirmDialog* question = nullptr;
        QVERIFY(waitUntil([&] { return (question = discardQuestion()) != nullptr; }));
        QCOMPARE(shownText(question->cancelButton()->text()), QString("Keep Editing"));
        QCOMPARE(shownText(question->confirmButton()->text()), QString("Discard"));
        QVERIFY(waitUntil([&] { return QApplication::focusWidget() == question->cancelButton(); }));
        if (way == "Cancel") saveScreenshot("discard-question-on-cancel", question);
        click(question->cancelButton());
        QVERIFY(waitUntil([&] { return !discardQuestion(); }));
        QVERIFY(dialog && dialog->isVisible());
        // Only the end of the text is compared, because a form that edits something existing, such
        // as the employee's, can open with text already in the field.
        QVERIFY(typed->text().endsWith("kept"));

        // Asked again, "Discard" closes the form and nothing else.
        leave(dialog);
        QVERIFY(waitUntil([&] { return (question = discardQuestion()) != nullptr; }));
        // The form must still be there while the question is open: leaving is held back until the
        // answer, not undone after it.
        QVERIFY(dialog->isVisible());
        click(question->confirmButton());
        // Closing may hide the form before it is deleted, so either state will do. The QPointer
        // makes the test for a deleted form possible.
        QVERIFY(waitUntil([&] { return !dialog || !dialog->isVisible(); }));
        QCOMPARE(navigator().top(), screen);
    }

    // Covers three visits to the profile: one with a changed name that is not saved, one without
    // any change, and one with a name that has been saved. Only the first may ask.
    void goingBackFromTheProfileAsksOnlyForAnUnsavedName()
    {
        signIn(createUser());
        auto* dashboard = showScreen(new DashboardPage);
        navigator().push(new ProfileScreen);
        auto* profile = waitForTop<ProfileScreen>();
        QVERIFY(profile);
        STEP(activateMainWindow());
        QVERIFY(waitUntil([&] { return profile->backButton()->isVisible() && settled(profile); }));
        auto* edit = profile->findChild<QAbstractButton*>("editButton");
        click(edit);
        typeInto(fieldOf(profile, "fullNameField"), "Someone Else");
        // Every way out asks; the safe answer stays on the screen.
        const std::vector<std::pair<QString, std::function<void()>>> waysOut = {
            {"back arrow", [&] { click(profile->backButton()); }},
            {"Ctrl+W", [] { QTest::keySequence(&testApp().window(), QKeySequence(Qt::CTRL | Qt::Key_W)); }},
            {"Alt+Left", [] { QTest::keySequence(&testApp().window(), QKeySequence(Qt::ALT | Qt::Key_Left)); }},
            {"Ctrl+Q", [] { QTest::keySequence(&testApp().window(), QKeySequence(Qt::CTRL | Qt::Key_Q)); }},
        };
        ConfirmDialog* question = nullptr;
        for (const auto& [way, leave] : waysOut) {
            leave();
            QVERIFY2(waitUntil([&] { return (question = discardQuestion()) != nullptr; }), qPrintable(way));
            click(question->cancelButton());
            QVERIFY(waitUntil([&] { return !discardQuestion(); }));
            QCOMPARE(navigator().top(), profile);
            QCOMPARE(fieldOf(profile, "fullNameField")->text(), QString("Someone Else"));
        }
        click(profile->backButton());
        QVERIFY(waitUntil([&] { return (question = discardQuestion()) != nullptr; }));
        click(question->confirmButton());
        QVERIFY(waitUntil([&] { return navigator().top() == dashboard; }));

        // A profile only looked at goes back at once.
        navigator().push(profile = new ProfileScreen);
        QVERIFY(waitUntil([&] { return profile->backButton()->isVisible() && settled(profile); }));
        click(profile->backButton());
        QVERIFY(waitUntil([&] { return navigator().top() == dashboard; }));
        QVERIFY(!discardQuestion());

        // A name saved is no longer at risk: back goes at once.
        navigator().push(profile = new ProfileScreen);
        QVERIFY(waitUntil([&] { return profile->backButton()->isVisible() && settled(profile); }));
        click(profile->findChild<QAbstractButton*>("editButton"));
        typeInto(fieldOf(profile, "fullNameField"), "Saved Name");
        click(profile->findChild<QAbstractButton*>("saveButton"));
        // Going back before the notice appears could overtake the save, and the name would still
        // count as unsaved.
        QVERIFY(waitForNotice("notice", "Profile updated successfully!"));
        click(profile->backButton());
        QVERIFY(waitUntil([&] { return navigator().top() == dashboard; }));
        QVERIFY(!discardQuestion());
    }

    // The badge's description wraps within the profile card and shows every line, however
    // narrow the window.
    void theBadgeDescriptionShowsWhole_data()
    {
        QTest::addColumn<int>("width");
        // The height of wrapped text depends on the width it is given, so the same description is
        // checked at three window widths, narrowing to 520.
        for (int width : {1024, 700, 520}) QTest::addRow("%d wide", width) << width;
    }

    void theBadgeDescriptionShowsWhole()
    {
        QFETCH(int, width);
        signIn(createUser(3));
        testApp().window().resize(width, 768);
        auto* profile = showScreen(new ProfileScreen);
        auto* description = profile->findChild<QLabel*>("badgeDescriptionText");
        // Waits for a text of more than 40 characters. An empty or very short one would fit on a
        // single line, and the height check would then say nothing about wrapping.
        QVERIFY(waitUntil([&] { return description->isVisible() && description->text().size() > 40; }));
        QCoreApplication::processEvents();
        // heightForWidth tells how high the wrapped text must be at the label's present width. A
        // label that needs 60 pixels and has 40 would cut off its last lines, which is what fails
        // here.
        QVERIFY2(description->height() >= description->heightForWidth(description->width()),
                 qPrintable(QString("%1 high, needs %2")
                                .arg(description->height())
                                .arg(description->heightForWidth(description->width()))));
        QWidget* card = profile->findChild<QWidget*>("profileCard");
        // The label's rectangle is mapped into the card's coordinates and has to lie wholly
        // inside, which catches a label that is high enough but runs over the card's edge.
        QVERIFY(QRect(QPoint(0, 0), card->size())
                    .contains(QRect(description->mapTo(card, QPoint(0, 0)), description->size())));
        saveScreenshot(QString("profile-%1").arg(width));
    }

    // Goes through sign-in, dashboard, side panel, list, form and popup, measuring drawn pixels
    // instead of palette entries. It relies on the dark palette that initTestCase sets before the
    // application is created.
    void textsAreReadableUnderADarkSystemPalette()
    {
        const TestUser user = createUser(2);
        signOutIfSignedIn();
        testApp().window().resize(1024, 768);
        auto* login = showScreen(new LoginPage);
        typeInto(fieldOf(login, "emailField"), "someone@example.com");
        typeInto(fieldOf(login, "passwordField"), "secret");
        QCoreApplication::processEvents();
        // The inner edit is measured, not the whole field, so that a label or border of the field
        // cannot supply the contrast in place of the typed text.
        QVERIFY2(drawnContrast(fieldOf(login, "emailField")->lineEdit()) >= 4.5, "typed e-mail");
        QVERIFY2(drawnContrast(fieldOf(login, "passwordField")->lineEdit()) >= 4.5, "typed password");
        saveScreenshot("dark-sign-in");

        signIn(user);
        // This one entry is what the list below waits for with a row count of exactly 1.
        addDriveTime(user.id, toStd(QDate::currentDate().toString("yyyy-MM-dd")), 1.5, "readable");
        auto* dashboard = showScreen(new DashboardPage);
        QLabel* title = nullptr;
        QVERIFY(waitUntil([&] { return (title = dashboard->findChild<QLabel*>("cardTitle")) && title->isVisible(); }));
        QVERIFY2(drawnContrast(title) >= 4.5, "card title");
        saveScreenshot("dark-dashboard");
        dashboard->openEndDrawer();
        QTest::qWait(50);
        saveScreenshot("dark-dashboard-side-panel");
        QVERIFY2(drawnContrast(dashboard->findChild<QLabel*>("welcomeText")) >= 4.5, "Welcome, User!");

        auto* list = showScreen(new DriveTimeEntryTableScreen);
        auto* table = list->findChild<QAbstractItemView*>("driveTimeEntryTable");
        QVERIFY(waitUntil([&] { return table->isVisible() && table->model()->rowCount() == 1; }));
        // The viewport holds the rows alone; headers and scroll bars lie outside it and would
        // otherwise be measured along with them.
        QVERIFY2(drawnContrast(table->viewport()) >= 4.5, "table rows");
        saveScreenshot("dark-list");
        table->setFocus();
        table->setCurrentIndex(table->model()->index(0, 0));
        QTest::keyClick(table, Qt::Key_Return);
        QDialog* popup = nullptr;
        QVERIFY(waitUntil([&] { return (popup = openDialogOf<QDialog>()) != nullptr; }));
        saveScreenshot("dark-list-row-form", popup);
        popup->reject();
        QVERIFY(waitUntil([&] { return !openDialogOf<QDialog>(); }));

        // The form is created directly with no entry to edit, so it needs WA_DeleteOnClose for
        // close() to delete it below.
        auto* form = new DriveTimeEntryForm(std::nullopt, &testApp().window());
        form->setAttribute(Qt::WA_DeleteOnClose);
        form->show();
        auto* hours = form->findChild<QComboBox*>("hoursBox");
        QVERIFY(waitUntil([&] { return hours->isVisible(); }));
        hours->setCurrentIndex(3);
        // Inside the border, left of the arrow: the chosen value.
        hours->resize(std::max(hours->width(), 80), hours->height());
        // The probe only marks an area: drawnContrast grabs the window at its rectangle. For a box
        // 80 wide it spans x 4 to 39, inside the border and left of the arrow. Without it, the
        // border or the arrow could be the pixel furthest from the background, and the check would
        // pass with an unreadable value.
        auto* probe = new QWidget(hours);  // goes with the form
        probe->setGeometry(4, 4, hours->width() / 2 - 4, hours->height() - 8);
        QVERIFY2(drawnContrast(probe) >= 4.5, "combo box value");
        form->close();

        // A popup: the confirmation before logging out.
        auto* again = showScreen(new DashboardPage);
        QVERIFY(waitUntil([&] { return again->findChild<QWidget*>("timeEntriesCard") != nullptr; }));
        again->openEndDrawer();
        click(again->findChild<QAbstractButton*>("panelLogout"));
        ConfirmDialog* question = nullptr;
        QVERIFY(waitUntil([&] { return (question = openDialogOf<ConfirmDialog>("Logout")) != nullptr; }));
        QVERIFY2(drawnContrast(question->findChild<QLabel*>("dialogText")) >= 4.5, "popup text");
        saveScreenshot("dark-popup", question);
        // Cancelling keeps the user signed in, which the profile screen below needs.
        click(question->cancelButton());

        navigator().push(new ProfileScreen);
        auto* profile = waitForTop<ProfileScreen>();
        QVERIFY(waitUntil([&] { return settled(profile); }));
        saveScreenshot("dark-profile");
    }
};

// The generated moc source is included below because the class with Q_OBJECT is declared in this
// source file and not in a header.
TEQ_TEST_MAIN(AccessTest)
#include "test_access.moc"
