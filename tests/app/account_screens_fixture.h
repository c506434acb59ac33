#pragma once
// What the tests of sign-in, registration, dashboard, profile and chat share on top of the
// entry screens' fixture: showing one screen, typing into fields and reading notices.

#include "myWidgets/bottom_sheet.h"   // entry_screens_fixture.h uses it without including it
#include "entry_screens_fixture.h"
#include "myWidgets/navigator.h"
#include "myWidgets/text_field.h"

#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>

namespace teq::test {

// The application window, shown, with `screen` as the whole history.
template <class Screen>
Screen* showScreen(Screen* screen)
{
    testApp().window().show();
    navigator().replaceAll(screen);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return screen;
}

inline void signOutIfSignedIn()
{
    testApp();
    if (supabase().auth().currentSession()) awaitVoid(supabase().auth().signOut());
}

// The top screen once it is of this type (nullptr when it does not become one in time).
template <class Screen>
Screen* waitForTop(int timeoutMs = 10000)
{
    Screen* found = nullptr;
    waitUntil([&] { return (found = qobject_cast<Screen*>(navigator().top())) != nullptr; }, timeoutMs);
    return found;
}

inline TextField* fieldOf(QWidget* parent, const QString& name)
{
    return parent->findChild<TextField*>(name);
}

// Replaces the text of a one-line field by typing, as a person does.
inline void typeInto(TextField* field, const QString& text)
{
    QVERIFY2(field, "field not found");
    field->lineEdit()->clear();
    QTest::keyClicks(field->lineEdit(), text);
}

// The text of the newest visible notice with this object name ("notice" or "errorNotice").
inline QString noticeText(const QString& name)
{
    QString text;
    for (QLabel* label : testApp().window().findChildren<QLabel*>(name))
        if (label->isVisible()) text = label->text();
    return text;
}

inline bool waitForNotice(const QString& name, const QString& text, int timeoutMs = 10000)
{
    return waitUntil([&] { return noticeText(name) == text; }, timeoutMs);
}

// With TEQ_SCREENSHOT_DIR set, saves `window` (the main window by default) there as <name>.png,
// so that a screen can be looked at by eye; does nothing otherwise.
inline void saveScreenshot(const QString& name, QWidget* window = nullptr)
{
    const QString dir = qEnvironmentVariable("TEQ_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QWidget* shown = window ? window : &testApp().window();
    QTest::qWait(400);   // let slides and scrolls come to rest
    shown->grab().save(dir + QStringLiteral("/") + name + QStringLiteral(".png"));
}

}  // namespace teq::test
