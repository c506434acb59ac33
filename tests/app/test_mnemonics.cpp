// Alt+letter: in what shows together (a window, or the screen on top of the main window) every
// labelled button, check box, tab and field label carries a letter of its own while letters last;
// the letter presses the button or puts the focus in the field; the text draws as before with one
// letter underlined, and a screen reader hears no '&'.

#include "screen_fixture.h"
#include "myWidgets/confirm_dialog.h"
#include "myWidgets/date_time_chip.h"
#include "myWidgets/entry_form.h"
#include "myWidgets/mnemonics.h"
#include "pages/auth_csv_update_screen.h"
#include "pages/dashboard_page.h"
#include "pages/login_page.h"
#include "pages/register_page.h"
#include "pages/time_entry_table_screen.h"
#include "test_main.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QGroupBox>
#include <QKeySequence>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QVBoxLayout>

using namespace teq;
using namespace teq::test;

namespace {

// A labelled control as a person meets it: a button, check box, field label or group box, or one
// tab of a tab bar.
struct Labelled {
    QWidget* control = nullptr;
    int tab = -1;
    QString text;  // as stored, '&' and all

    QString accessibleName() const
    {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(control);
        if (face && tab >= 0) face = face->child(tab);
        return face ? face->text(QAccessible::Name) : QString();
    }
};

bool drawsText(const QAbstractButton* button)
{
    const auto* tool = qobject_cast<const QToolButton*>(button);
    return !tool || tool->toolButtonStyle() != Qt::ToolButtonIconOnly || tool->icon().isNull();
}

// The labelled controls shown in `scope` (a screen or a window), leaving out dialogs over it.
QList<Labelled> shownLabelled(QWidget* scope)
{
    QList<Labelled> found;
    for (QWidget* widget : scope->findChildren<QWidget*>()) {
        if (!widget->isVisible() || widget->window() != scope->window()) continue;
        if (auto* bar = qobject_cast<QTabBar*>(widget)) {
            for (int tab = 0; tab < bar->count(); ++tab)
                if (bar->isTabVisible(tab) && !bar->tabText(tab).isEmpty()) found.append({bar, tab, bar->tabText(tab)});
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            if (!button->text().isEmpty() && drawsText(button)) found.append({button, -1, button->text()});
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            if (label->buddy() && !label->text().isEmpty()) found.append({label, -1, label->text()});
        } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
            if (!box->title().isEmpty()) found.append({box, -1, box->title()});
        }
    }
    return found;
}

// The Alt+letter Qt fires for `text`; empty without one.
QKeySequence keysOf(const QString& text)
{
    return QKeySequence::mnemonic(text);
}

// No two shown controls of `scope` answer one Alt+letter, no accessible name carries the '&' of a
// mnemonic, and, with `everyOne`, each control has its letter.
void checkScope(QWidget* scope, const QString& where, bool everyOne = true)
{
    QTest::qWait(20);  // letters of controls shown just now come on the next turn of the event loop
    QHash<QKeySequence, QString> byKeys;
    QStringList without;
    for (const Labelled& labelled : shownLabelled(scope)) {
        const QKeySequence keys = keysOf(labelled.text);
        if (keys.isEmpty()) {
            without << labelled.text;
            continue;
        }
        QVERIFY2(!byKeys.contains(keys),
                 qPrintable(QStringLiteral("%1: \"%2\" and \"%3\" share %4")
                                .arg(where, byKeys.value(keys), labelled.text, keys.toString())));
        byKeys.insert(keys, labelled.text);
        const QString name = labelled.accessibleName();
        const QString mark = labelled.text.mid(labelled.text.indexOf(QRegularExpression("&[^&]")), 2);
        QVERIFY2(!name.contains(mark), qPrintable(where + QStringLiteral(": accessible name ") + name));
    }
    if (everyOne)
        QVERIFY2(without.isEmpty(), qPrintable(where + QStringLiteral(" without a letter: ") + without.join(", ")));
}

void activate(QWidget* window)
{
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
}

// Alt and the underlined letter of `text`, typed where the focus is.
void pressLetterOf(const QString& text)
{
    QCoreApplication::processEvents();
    const QKeySequence keys = keysOf(text);
    QVERIFY2(!keys.isEmpty(), qPrintable(QStringLiteral("no letter in ") + text));
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
    QVERIFY(target);
    QTest::keyClick(target, keys[0].key(), keys[0].keyboardModifiers());
}

QString labelOf(TextField* field)
{
    return field->label()->text();
}

// True once `widget` holds the keyboard focus.
bool focused(QWidget* widget)
{
    return waitUntil([&] { return QApplication::focusWidget() == widget; }, 3000);
}

// The columns of `image` where it differs from `other`, left to right.
QList<int> differingColumns(const QImage& image, const QImage& other)
{
    QList<int> columns;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (image.pixel(x, y) != other.pixel(x, y)) {
                columns << x;
                break;
            }
    return columns;
}

}  // namespace

class MnemonicsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { testApp(); }

    void cleanup()
    {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isVisible()) dialog->reject();
        QCoreApplication::processEvents();
    }

    void lettersFollowTheText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("taken");
        QTest::addColumn<bool>("wordStartsOnly");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first letter") << "Save"
                                      << "" << false << "&Save";
        QTest::newRow("first letter taken, the next letter") << "Save"
                                                             << "s" << false << "S&ave";
        QTest::newRow("first letter of a later word before other letters") << "Select CSV File"
                                                                           << "s" << false << "Select &CSV File";
        QTest::newRow("every word's first letter taken") << "Select CSV File"
                                                         << "scf" << false << "S&elect CSV File";
        QTest::newRow("only a word's first letter would do") << "Select CSV File"
                                                             << "scf" << true << "Select CSV File";
        QTest::newRow("a word after a hyphen") << "Add Drve-Time"
                                               << "ad" << true << "Add Drve-&Time";
        QTest::newRow("no word starts after an apostrophe") << "Don't"
                                                            << "d" << false << "D&on't";
        QTest::newRow("a literal & kept") << "Time && Officework"
                                          << "t" << false << "Time && &Officework";
        QTest::newRow("a lone & doubled to keep showing") << "Fish & Chips"
                                                          << "" << false << "&Fish && Chips";
        QTest::newRow("digits take none") << "Range: 3/1/2025"
                                          << "r" << false << "R&ange: 3/1/2025";
        QTest::newRow("letters outside A to Z take none") << "Über Café"
                                                          << "" << false << "Über &Café";
        QTest::newRow("only digits") << "2025"
                                     << "" << false << "2025";
        QTest::newRow("every letter taken") << "Ok"
                                            << "ok" << false << "Ok";
        QTest::newRow("every letter taken, a lone & still doubled") << "A & B"
                                                                    << "ab" << false << "A && B";
    }

    void lettersFollowTheText()
    {
        QFETCH(QString, text);
        QFETCH(QString, taken);
        QFETCH(bool, wordStartsOnly);
        QFETCH(QString, expected);
        QSet<QChar> letters;
        for (const QChar letter : taken) letters.insert(letter);
        const QString given =
            withMnemonic(text, letters, wordStartsOnly ? MnemonicLetters::WordStarts : MnemonicLetters::Any);
        QCOMPARE(given, expected);
    }

    void shownTextAndLetter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("letter");
        QTest::newRow("plain") << "Save"
                               << "Save"
                               << "";
        QTest::newRow("first letter") << "&Save"
                                      << "Save"
                                      << "s";
        QTest::newRow("inside a word") << "S&ave"
                                       << "Save"
                                       << "a";
        QTest::newRow("a literal & alone") << "Time && Officework"
                                           << "Time & Officework"
                                           << "";
        QTest::newRow("a literal & before the mnemonic") << "A&&B &Cut"
                                                         << "A&B Cut"
                                                         << "c";
        QTest::newRow("a lone & before a space marks nothing") << "Fish & Chips"
                                                               << "Fish  Chips"
                                                               << "";
        QTest::newRow("a trailing &") << "More&"
                                      << "More"
                                      << "";
    }

    void shownTextAndLetter()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QFETCH(QString, letter);
        QCOMPARE(withoutMnemonic(text), shown);
        const QChar found = mnemonicLetter(text);
        QCOMPARE(found.isNull() ? QString() : QString(found), letter);
    }

    // Registration and sign-in each hold their own letters (the screen beneath does not count);
    // the letters reach the fields and the buttons.
    void signInByKeyboardAlone()
    {
        signOutIfSignedIn();
        auto* registration = showScreen(new RegisterPage);
        STEP(activate(&testApp().window()));
        STEP(checkScope(registration, QStringLiteral("registration")));
        TextField* username = fieldOf(registration, "usernameField");
        STEP(pressLetterOf(labelOf(username)));
        QVERIFY(focused(username->lineEdit()));
        STEP(pressLetterOf(registration->findChild<QPushButton*>("signInButton")->text()));
        auto* login = waitForTop<LoginPage>();
        QVERIFY(login);
        QVERIFY(waitUntil([&] { return !keysOf(labelOf(fieldOf(login, "emailField"))).isEmpty(); }));
        STEP(checkScope(login, QStringLiteral("sign-in")));
        saveScreenshot(QStringLiteral("mnemonics_sign_in"));

        TextField* email = fieldOf(login, "emailField");
        TextField* password = fieldOf(login, "passwordField");
        auto* loginButton = login->findChild<QPushButton*>("loginButton");
        QCOMPARE((QStringList{shownText(labelOf(email)), shownText(labelOf(password)), shownText(loginButton->text())}),
                 (QStringList{"Email", "Password", "Login"}));
        // The same label on the screen beneath keeps the same letter: each screen is on its own.
        QCOMPARE(keysOf(labelOf(email)), keysOf(labelOf(fieldOf(registration, "emailField"))));

        const TestUser user = createUser();
        STEP(pressLetterOf(labelOf(email)));
        QVERIFY(focused(email->lineEdit()));
        QTest::keyClicks(email->lineEdit(), user.email);
        STEP(pressLetterOf(labelOf(password)));
        QVERIFY(focused(password->lineEdit()));
        QTest::keyClicks(password->lineEdit(), user.password);
        STEP(pressLetterOf(loginButton->text()));
        QVERIFY(waitForTop<DashboardPage>());
    }

    // The service entry form: the buttons, the service, the start and end chips and the text fields
    // all have letters, and a block added later takes the letters still free.
    void serviceEntryFormByLetter()
    {
        signIn(createUser(1));
        auto* screen = showScreen(TimeEntryTableScreen::route());
        auto* scaffold = qobject_cast<ScreenScaffold*>(screen);
        QVERIFY(scaffold);
        QVERIFY(waitUntil([&] { return scaffold->floatingButton() && scaffold->floatingButton()->isVisible(); }));
        STEP(activate(&testApp().window()));
        STEP(checkScope(screen, QStringLiteral("time entries")));
        STEP(pressLetterOf(scaffold->floatingButton()->text()));
        auto* form = waitForDialog<EntryForm>();
        QVERIFY(form);
        QVERIFY(waitUntil([&] { return !form->isLoading(); }));
        STEP(activate(form));
        STEP(checkScope(form, QStringLiteral("service entry form")));
        saveScreenshot(QStringLiteral("mnemonics_service_entry_form"), form);

        auto* service = form->findChild<QComboBox*>("serviceDropDown_0");
        QLabel* serviceLabel = nullptr;
        for (auto* label : form->findChildren<QLabel*>())
            if (label->buddy() == service) serviceLabel = label;
        QVERIFY(serviceLabel);
        QCOMPARE(shownText(serviceLabel->text()), QStringLiteral("Service"));
        STEP(pressLetterOf(serviceLabel->text()));
        QVERIFY(focused(service));

        auto* start = form->findChild<DateTimeChip*>("startChip_0");
        QCOMPARE(start->labelText(), QStringLiteral("Start:"));
        // "Service" and "Start" yield their S to "Save"; "End" and "Note" keep their first letters.
        QCOMPARE(form->findChild<DateTimeChip*>("endChip_0")->findChild<QLabel*>("chipLabel")->text(),
                 QStringLiteral("&End:"));
        QCOMPARE(labelOf(fieldOf(form, "noteField_0")), QStringLiteral("&Note"));
        STEP(pressLetterOf(start->findChild<QLabel*>("chipLabel")->text()));
        QVERIFY(focused(start));
        QVERIFY(!start->accessibleName().contains('&'));

        TextField* miles = fieldOf(form, "milesField_0");
        STEP(pressLetterOf(labelOf(miles)));
        QVERIFY(focused(miles->lineEdit()));
        TextField* note = fieldOf(form, "noteField_0");
        STEP(pressLetterOf(labelOf(note)));
        QVERIFY(focused(note->plainTextEdit()));

        // The second block's labels take the letters still free; "Note" finds n, o, t and e taken.
        STEP(pressLetterOf(form->findChild<QPushButton*>("addAnotherServiceButton")->text()));
        QVERIFY(waitUntil([&] { return fieldOf(form, "moneyField_1") != nullptr; }));
        TextField* secondMoney = fieldOf(form, "moneyField_1");
        QVERIFY(waitUntil([&] { return !keysOf(labelOf(secondMoney)).isEmpty(); }));
        STEP(checkScope(form, QStringLiteral("service entry form with two blocks"), false));
        QCOMPARE(labelOf(fieldOf(form, "noteField_1")), QStringLiteral("Note"));
        STEP(pressLetterOf(labelOf(secondMoney)));
        QVERIFY(focused(secondMoney->lineEdit()));
    }

    // The logout question: Alt and the letter of "Cancel" changes nothing, that of "Logout" signs out.
    void confirmationByLetter()
    {
        signIn(createUser(1));
        auto* page = showScreen(new DashboardPage);
        STEP(activate(&testApp().window()));
        clickChild<QToolButton>(page, "drawerButton");
        QVERIFY(page->isEndDrawerOpen());
        auto* logout = page->findChild<QPushButton*>("panelLogout");
        QVERIFY(waitUntil([&] { return !keysOf(logout->text()).isEmpty(); }));
        STEP(checkScope(page, QStringLiteral("dashboard with its side panel")));
        saveScreenshot(QStringLiteral("mnemonics_dashboard"));

        STEP(pressLetterOf(logout->text()));
        auto* question = waitForDialog<ConfirmDialog>("Logout");
        QVERIFY(question);
        STEP(activate(question));
        STEP(checkScope(question, QStringLiteral("logout question")));
        QCOMPARE(shownText(question->cancelButton()->text()), QStringLiteral("Cancel"));
        QCOMPARE(shownText(question->confirmButton()->text()), QStringLiteral("Logout"));
        saveScreenshot(QStringLiteral("mnemonics_confirmation"), question);
        STEP(pressLetterOf(question->cancelButton()->text()));
        QVERIFY(waitUntil([] { return !openDialogOf<ConfirmDialog>(); }));
        QVERIFY(teq::supabase().auth().currentSession());

        STEP(activate(&testApp().window()));
        if (!page->isEndDrawerOpen()) clickChild<QToolButton>(page, "drawerButton");
        click(logout);
        question = waitForDialog<ConfirmDialog>("Logout");
        QVERIFY(question);
        STEP(activate(question));
        STEP(pressLetterOf(question->confirmButton()->text()));
        QVERIFY(waitForTop<LoginPage>());
        QVERIFY(!teq::supabase().auth().currentSession());
    }

    // A dashboard card's title takes a letter: Alt and it bring the focus to the card, Enter opens it.
    void dashboardCardByLetter()
    {
        signIn(createUser(1));
        auto* page = showScreen(new DashboardPage);
        STEP(activate(&testApp().window()));
        QWidget* card = nullptr;
        QLabel* title = nullptr;
        QVERIFY(waitUntil([&] {
            card = page->findChild<QWidget*>("timeEntriesCard");
            title = card ? card->findChild<QLabel*>("cardTitle") : nullptr;
            return title && title->isVisible() && !keysOf(title->text()).isEmpty();
        }));
        QCOMPARE(shownText(title->text()), QStringLiteral("Time Entries"));
        STEP(checkScope(page, QStringLiteral("dashboard")));
        STEP(pressLetterOf(title->text()));
        QVERIFY(waitUntil([&] { return QApplication::focusWidget() == card; }));
        QTest::keyClick(card, Qt::Key_Return);
        QVERIFY(waitForTop<TimeEntryTableScreen>());
    }

    // A CSV screen: "Select CSV File" by its letter opens the file dialog, which keeps Qt's own texts.
    void csvScreenByLetter()
    {
        signIn(createUser(4));
        auto* screen = showScreen(new AuthCSVUpdateScreen);
        STEP(activate(&testApp().window()));
        auto* select = screen->findChild<QPushButton*>("selectCsvFileButton");
        QVERIFY(select);
        QVERIFY(waitUntil([&] { return select->isVisible() && !keysOf(select->text()).isEmpty(); }));
        STEP(checkScope(screen, QStringLiteral("authorization import")));
        QCOMPARE(shownText(select->text()), QStringLiteral("Select CSV File"));
        saveScreenshot(QStringLiteral("mnemonics_csv_import"));
        STEP(pressLetterOf(select->text()));
        auto* files = waitForDialog<QFileDialog>(QStringLiteral("Select CSV File"));
        QVERIFY(files);
        QCoreApplication::processEvents();
        for (auto* label : files->findChildren<QLabel*>())
            QVERIFY2(!label->text().startsWith('&'), qPrintable(label->text()));
        files->reject();
    }

    // A window of texts with '&' of their own: their letters stay theirs and nothing else takes them,
    // "&&" and a lone '&' show one '&', a control finds no free letter, and texts set or shown
    // later get theirs on the next turn of the event loop. A dialog over it is a scope of its own.
    void ownAmpersandsAndScarceLetters()
    {
        auto* window = new QDialog(&testApp().window());
        window->setAttribute(Qt::WA_DeleteOnClose);
        auto* column = new QVBoxLayout(window);
        const auto button = [&](const QString& text) {
            auto* added = new QPushButton(text);
            column->addWidget(added);
            return added;
        };
        QPushButton* keep = button("&Keep");
        QPushButton* keepGoing = button("Keep Going");
        QPushButton* go = button("Go");
        QPushButton* ok = button("Ok");
        QPushButton* fish = button("Fish & Chips");
        auto* salt = new QCheckBox("Salt && Pepper");
        column->addWidget(salt);
        auto* name = new QLabel("Name");
        auto* field = new QLineEdit;
        name->setBuddy(field);
        column->addWidget(name);
        column->addWidget(field);
        auto* plain = new QLabel("Plain");
        column->addWidget(plain);
        QPushButton* later = button("Later");
        later->hide();
        window->open();
        STEP(activate(window));

        QCOMPARE(keep->text(), QStringLiteral("&Keep"));
        QCOMPARE(keepGoing->text(), QStringLiteral("Keep &Going"));
        // Each takes the first letter of a word where one is free before any takes another letter:
        // "Ok" its O, which leaves "Go" without a free letter.
        QCOMPARE(ok->text(), QStringLiteral("&Ok"));
        QCOMPARE(go->text(), QStringLiteral("Go"));
        QCOMPARE(shownText(fish->text()), QStringLiteral("Fish & Chips"));
        QVERIFY(!keysOf(fish->text()).isEmpty());
        QCOMPARE(shownText(salt->text()), QStringLiteral("Salt & Pepper"));
        QVERIFY(!keysOf(salt->text()).isEmpty());
        QCOMPARE(plain->text(), QStringLiteral("Plain"));  // a label without a field takes none
        QCOMPARE(later->text(), QStringLiteral("Later"));
        STEP(checkScope(window, QStringLiteral("window of own letters"), false));

        STEP(pressLetterOf(name->text()));
        QVERIFY(focused(field));
        bool saltToggled = false;
        connect(salt, &QCheckBox::toggled, window, [&] { saltToggled = true; });
        STEP(pressLetterOf(salt->text()));
        QVERIFY(waitUntil([&] { return saltToggled; }, 3000));

        later->show();
        go->setText("Go Back");
        QVERIFY(waitUntil([&] { return !keysOf(later->text()).isEmpty() && !keysOf(go->text()).isEmpty(); }, 3000));
        QCOMPARE(shownText(later->text()), QStringLiteral("Later"));
        QCOMPARE(go->text(), QStringLiteral("Go &Back"));
        STEP(checkScope(window, QStringLiteral("window after changes"), false));

        auto* over = new QDialog(window);
        over->setAttribute(Qt::WA_DeleteOnClose);
        auto* overButton = new QPushButton("Keep", over);
        (new QVBoxLayout(over))->addWidget(overButton);
        over->open();
        QCoreApplication::processEvents();
        QCOMPARE(overButton->text(), QStringLiteral("&Keep"));
        over->reject();
        window->reject();
    }

    // The button is as large and draws as the plain text does, but for the underline beneath one
    // letter (and the kerning of that letter with its neighbours): no '&' shows, nothing moves.
    void drawnTextIsThePlainTextUnderlined()
    {
        signOutIfSignedIn();
        auto* login = showScreen(new LoginPage);
        auto* shown = login->findChild<QPushButton*>("loginButton");
        QVERIFY(waitUntil([&] { return !keysOf(shown->text()).isEmpty(); }));
        const QString plainText = shownText(shown->text());
        QCOMPARE(plainText, QStringLiteral("Login"));
        // A twin with the plain text, styled the same, drawn without being shown.
        auto* twin = new QPushButton(plainText, shown->parentWidget());
        twin->setObjectName(shown->objectName());
        twin->setIcon(shown->icon());
        twin->setDefault(shown->isDefault());
        twin->setEnabled(shown->isEnabled());
        twin->resize(shown->size());
        twin->ensurePolished();
        const QSize twinHint = twin->sizeHint();
        const QImage withLetter = shown->grab().toImage();
        const QImage plain = twin->grab().toImage();
        delete twin;
        QCOMPARE(shown->sizeHint(), twinHint);
        QCOMPARE(withLetter.size(), plain.size());
        const QList<int> columns = differingColumns(withLetter, plain);
        QVERIFY2(!columns.isEmpty(), "no underline drawn");
        const qsizetype letter = shown->text().indexOf('&');
        const int around = shown->fontMetrics().horizontalAdvance(plainText.mid(qMax<qsizetype>(0, letter - 1), 3));
        QVERIFY2(columns.last() - columns.first() <= around,
                 qPrintable(QStringLiteral("drawn differently over %1 pixels").arg(columns.last() - columns.first())));
    }
};

TEQ_TEST_MAIN(MnemonicsTest)
#include "test_mnemonics.moc"
