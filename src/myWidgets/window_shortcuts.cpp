#include "myWidgets/window_shortcuts.h"

#include "myWidgets/about_dialog.h"
#include "myWidgets/confirm_dialog.h"
#include "myWidgets/navigator.h"
#include "myWidgets/screen_scaffold.h"
#include "utils/async.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QShortcut>
#include <QTextEdit>
#include <QToolButton>

namespace teq {

namespace {

// What the back arrow of the screen on top does, when it shows one.
void goBack(Navigator& navigator)
{
    auto* screen = qobject_cast<ScreenScaffold*>(navigator.top());
    QToolButton* back = screen ? screen->backButton() : nullptr;
    if (back && back->isVisible() && back->isEnabled()) back->click();
}

bool holdsTypedInput(const QWidget* form)
{
    for (const auto* line : form->findChildren<QLineEdit*>())
        if (line->isModified() && !line->text().isEmpty()) return true;
    for (const auto* text : form->findChildren<QPlainTextEdit*>())
        if (text->document()->isModified() && !text->document()->isEmpty()) return true;
    for (const auto* text : form->findChildren<QTextEdit*>())
        if (!text->isReadOnly() && text->document()->isModified() && !text->document()->isEmpty()) return true;
    return false;
}

QCoro::Task<> quitApplication(QPointer<QWidget> window)
{
    if (openFormHoldsTypedInput()) {
        const bool discard = co_await confirm(window, QStringLiteral("Discard changes?"),
                                              QStringLiteral("What was typed in the open form is lost when TEQ quits."),
                                              QStringLiteral("Quit"));
        if (!discard) co_return;
    }
    // With the last window gone the application quits (quitOnLastWindowClosed), leaving as a
    // click on the window's close button does.
    QApplication::closeAllWindows();
}

// Ctrl+Q wherever the focus is: a shortcut of the main window is shut off while a modal form is
// open, which is just when the question matters.
class QuitKey : public QObject {
public:
    explicit QuitKey(QWidget* window) : QObject(window), m_window(window) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Q || key->modifiers() != Qt::ControlModifier || key->isAutoRepeat()) return false;
        launch(quitApplication(m_window), QStringLiteral("Quitting"));
        return true;
    }

private:
    QPointer<QWidget> m_window;
};

QShortcut* shortcut(QWidget* window, const QKeySequence& keys, Qt::ShortcutContext context)
{
    auto* made = new QShortcut(keys, window);
    made->setContext(context);
    return made;
}

}  // namespace

bool openFormHoldsTypedInput()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (qobject_cast<QDialog*>(window) && window->isVisible() && holdsTypedInput(window)) return true;
    if (Navigator* navigator = Navigator::instance())
        for (QWidget* screen : navigator->history())
            if (auto* scaffold = qobject_cast<ScreenScaffold*>(screen); scaffold && scaffold->holdsUnsavedInput())
                return true;
    return false;
}

void openAbout(QWidget* parent, const QUrl& backend)
{
    static QPointer<AboutDialog> open;
    if (open) {
        open->raise();
        open->activateWindow();
        return;
    }
    open = new AboutDialog(backend, parent);
    open->setAttribute(Qt::WA_DeleteOnClose);
    open->open();
}

void installWindowShortcuts(QMainWindow& window, Navigator& navigator, QUrl backend)
{
    QWidget* target = &window;
    // Written out: a standard key's QShortcut takes only its first binding (Ctrl+F4 for Close).
    QObject::connect(shortcut(target, QKeySequence(Qt::Key_F1), Qt::WindowShortcut), &QShortcut::activated, target,
                     [target, backend] { openAbout(target, backend); });
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::ALT | Qt::Key_Left)})
        QObject::connect(shortcut(target, keys, Qt::WindowShortcut), &QShortcut::activated, &navigator,
                         [&navigator] { goBack(navigator); });
    new QuitKey(target);
}

}  // namespace teq
