// The desktop's own keys: F1 and the dashboard's panel open Help and About, Ctrl+W and Alt+Left
// go back as the back arrow does, Ctrl+Q closes every window, asking first when a form holds
// typed input.

#include "screen_fixture.h"
#include "myWidgets/about_dialog.h"
#include "myWidgets/confirm_dialog.h"
#include "myWidgets/screen_scaffold.h"
#include "pages/dashboard_page.h"
#include "pages/profile_screen.h"
#include "utils/settings.h"
#include "test_main.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace teq;
using namespace teq::test;

namespace {

// Sends key presses to the application's windows and judges the effect by which top-level windows
// are visible and how deep the navigator is. A window shortcut in Qt fires only while its window
// is active, so the tests activate the window in question before pressing a key. Dialogs are found
// by type among QApplication::topLevelWidgets(), since the code under test opens them and hands
// the tests no pointer.
void activateMainWindow()
{
    QMainWindow& window = testApp().window();
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

// Hidden dialogs are skipped, so one that was closed but not yet deleted does not count as open.
QList<AboutDialog*> openAboutDialogs()
{
    QList<AboutDialog*> found;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* about = qobject_cast<AboutDialog*>(window); about && about->isVisible()) found << about;
    return found;
}

// The search covers nested labels too. The line breaks between them keep a searched text from
// matching across two labels.
QString allText(QWidget* dialog)
{
    QStringList texts;
    for (const auto* label : dialog->findChildren<QLabel*>()) texts << label->text();
    return texts.join('\n');
}

// close() may only schedule the deletion, and processEvents() does not carry out deferred deletes,
// so they are sent explicitly before the next test looks for dialogs.
void closeAbout()
{
    for (AboutDialog* about : openAboutDialogs()) about->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Gives null when no visible window of type T appears in time. If several are visible, the last
// one in the list is returned.
template <class T> T* waitForWindow()
{
    T* found = nullptr;
    waitUntil([&] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* typed = qobject_cast<T*>(window); typed && typed->isVisible()) found = typed;
        return found != nullptr;
    });
    return found;
}

}  // namespace

class WindowShortcutsTest : public QObject {
    Q_OBJECT

private slots:
    // Also runs after a failed test. The main window is shown again because the Ctrl+Q test ends
    // with it closed.
    void cleanup()
    {
        closeAbout();
        testApp().window().show();
    }

    void f1OpensHelpAndAboutOnce()
    {
        signIn(createUser(1));
        showScreen(new DashboardPage);
        activateMainWindow();
        QTest::keyClick(&testApp().window(), Qt::Key_F1);
        QVERIFY(waitUntil([] { return openAboutDialogs().size() == 1; }));
        AboutDialog* about = openAboutDialogs().front();
        const QString text = allText(about);
        // The address and the file paths are asked of the running program instead of being written
        // out, so the check holds on any machine.
        for (const QString& expected : {QString("TEQ " TEQ_VERSION), server().url.toString(), sessionFilePath(),
                                        debugLogFilePath(), configFilePath(), QString("Qt "), QString("QCoro"),
                                        QString("nlohmann/json"), QString("Ctrl+W, Alt+Left"), QString("Ctrl+Q")})
            QVERIFY2(text.contains(expected), qPrintable(expected + " not in:\n" + text));
        saveScreenshot("help_and_about", about);
        // The safe button has the focus.
        QCOMPARE(about->focusWidget(), about->findChild<QPushButton*>("closeAboutButton"));

        // The dialog took the activation when it opened, so the main window needs it back for the
        // second F1 to count.
        activateMainWindow();
        QTest::keyClick(&testApp().window(), Qt::Key_F1);
        // A dialog that must not appear cannot be waited for; handling the pending events gives a
        // second one its chance before the count.
        QCoreApplication::processEvents();
        QCOMPARE(openAboutDialogs().size(), 1);
    }

    void dashboardPanelOpensHelpAndAbout()
    {
        signIn(createUser(1));
        auto* page = showScreen(new DashboardPage);
        page->openEndDrawer();
        auto* entry = page->findChild<QPushButton*>("panelAbout");
        QVERIFY(entry);
        QCOMPARE(shownText(entry->text()), QString("Help and About"));
        entry->click();
        QVERIFY(waitUntil([] { return openAboutDialogs().size() == 1; }));
    }

    void ctrlWAndAltLeftGoBack_data()
    {
        QTest::addColumn<QKeySequence>("keys");
        QTest::newRow("Ctrl+W") << QKeySequence(Qt::CTRL | Qt::Key_W);
        QTest::newRow("Alt+Left") << QKeySequence(Qt::ALT | Qt::Key_Left);
    }

    void ctrlWAndAltLeftGoBack()
    {
        QFETCH(QKeySequence, keys);
        signIn(createUser(1));
        showScreen(new DashboardPage);
        // Gives the keys something to go back from: depth 2 with the profile on top, depth 1 once
        // it is closed.
        navigator().push(new ProfileScreen);
        QCOMPARE(navigator().depth(), 2);
        activateMainWindow();
        QTest::keySequence(&testApp().window(), keys);
        QVERIFY(waitUntil([] { return navigator().depth() == 1; }));
        // At the first screen there is nowhere to go back to.
        QTest::keySequence(&testApp().window(), keys);
        QCoreApplication::processEvents();
        QCOMPARE(navigator().depth(), 1);
        QVERIFY(qobject_cast<DashboardPage*>(navigator().top()));
    }

    // The order matters: the text typed for the first question is still there for the second, and
    // the last part needs the form gone.
    void ctrlQClosesEveryWindowAskingOnlyForTypedInput()
    {
        signIn(createUser(1));
        showScreen(new DashboardPage);
        activateMainWindow();

        // A form with typed input: the question comes, and Cancel keeps everything open.
        auto* form = new QDialog(&testApp().window());
        // The form deletes itself once it is closed, so form and note must not be used after the
        // confirmed Ctrl+Q.
        form->setAttribute(Qt::WA_DeleteOnClose);
        auto* note = new QLineEdit(form);
        (new QVBoxLayout(form))->addWidget(note);
        // open() returns at once, where exec() would block the test in a loop of its own.
        form->open();
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form));
        QTest::keyClicks(note, "half a note");
        // Sent to the line edit, because the form is now the active window; Ctrl+Q has to work
        // from there as well.
        QTest::keyClick(note, Qt::Key_Q, Qt::ControlModifier);
        auto* question = waitForWindow<ConfirmDialog>();
        QVERIFY(question);
        QCOMPARE(question->windowTitle(), QString("Discard changes?"));
        question->cancelButton()->click();
        // Lets a close that was wrongly started take effect before the windows are checked.
        QCoreApplication::processEvents();
        QVERIFY(form->isVisible());
        QVERIFY(testApp().window().isVisible());

        // Confirmed, every window closes (the application then quits).
        QTest::keyClick(note, Qt::Key_Q, Qt::ControlModifier);
        // The cancelled question may still exist, but it is hidden, so the helper finds the new
        // one.
        question = waitForWindow<ConfirmDialog>();
        QVERIFY(question);
        question->confirmButton()->click();
        QVERIFY(waitUntil([] { return !testApp().window().isVisible(); }));

        // Nothing typed: no question.
        testApp().window().show();
        // The main window was closed a moment ago and has to be active again to receive the key.
        activateMainWindow();
        QTest::keyClick(&testApp().window(), Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(waitUntil([] { return !testApp().window().isVisible(); }));
        // A hidden ConfirmDialog may be left from the earlier questions, so only a visible one
        // fails the test.
        for (QWidget* window : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<ConfirmDialog*>(window) || !window->isVisible());
    }
};

TEQ_TEST_MAIN(WindowShortcutsTest)
#include "test_window_shortcuts.moc"
