/*
 * Binds a list screen's keys to its add button, search and reload action, skipping those that are
 * not given. The shortcuts belong to the screen and hold bare pointers, so the button and search
 * must live as long as they do.
 */
#include "myWidgets/list_shortcuts.h"

#include "myWidgets/mnemonics.h"
#include "myWidgets/screen_scaffold.h"
#include "myWidgets/title_bar_search.h"

#include <QAbstractButton>
#include <QShortcut>

namespace teq {

namespace {

void onKeys(ScreenScaffold& screen, const QKeySequence& keys, std::function<void()> action)
{
    auto* shortcut = new QShortcut(keys, &screen);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, &screen, std::move(action));
}

}  // namespace

QString withShortcut(const QString& text, const QKeySequence& keys)
{
    return QStringLiteral("%1 (%2)").arg(text, keys.toString(QKeySequence::NativeText));
}

// Call once per screen: a second call would name the key twice in the tooltip and make the keys
// ambiguous, so that QShortcut no longer emits activated().
void installListShortcuts(ScreenScaffold& screen, const ListShortcuts& shortcuts)
{
    if (QAbstractButton* add = shortcuts.add) {
        // A button without a tooltip and with the text "&New" gets "New (Ctrl+N)".
        const QString name = !add->toolTip().isEmpty() ? add->toolTip()
                             : !add->text().isEmpty()  ? withoutMnemonic(add->text())
                                                       : QStringLiteral("Add");
        add->setToolTip(withShortcut(name, kAddShortcut));
        onKeys(screen, kAddShortcut, [add] {
            if (add->isVisible() && add->isEnabled()) add->click();
        });
    }
    if (TitleBarSearch* search = shortcuts.search) {
        search->setOpenShortcut(kSearchShortcut);
        onKeys(screen, kSearchShortcut, [search] { search->open(); });
    }
    if (shortcuts.reload) onKeys(screen, kReloadShortcut, shortcuts.reload);
}

}  // namespace teq
