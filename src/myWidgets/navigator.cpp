/*
 * Keeps the history of screens as the pages of a stacked widget: page order is history order, and
 * the last page is the shown one. Opening appends a page, leaving takes it out and deletes it from
 * the event loop, and historyChanged follows once the pages are settled.
 */
#include "myWidgets/navigator.h"

#include "utils/async.h"

#include <QPointer>

namespace teq {

namespace {
QList<Navigator*>& liveNavigators()
{
    static QList<Navigator*> navigators;
    return navigators;
}
}  // namespace

Navigator::Navigator(QWidget* parent) : QStackedWidget(parent)
{
    setObjectName(QStringLiteral("navigator"));
    liveNavigators().append(this);
}

Navigator::~Navigator()
{
    liveNavigators().removeAll(this);
}

Navigator* Navigator::instance()
{
    // Kept in order of creation, so when the newest navigator dies the one made before it answers
    // again.
    return liveNavigators().isEmpty() ? nullptr : liveNavigators().last();
}

void Navigator::push(QWidget* screen)
{
    addWidget(screen);
    setCurrentWidget(screen);
    screen->setFocus();
    emit historyChanged();
}

bool Navigator::pop()
{
    if (!canPop()) return false;
    // Taking out the last page makes the stack show the one before it: of pages 0, 1, 2, page 1
    // becomes current.
    removeScreen(top());
    emit historyChanged();
    return true;
}

void Navigator::pushReplacement(QWidget* screen)
{
    // Read before the new page is added, as top() would then answer `screen`.
    QWidget* replaced = top();
    addWidget(screen);
    setCurrentWidget(screen);
    if (replaced) removeScreen(replaced);
    emit historyChanged();
}

void Navigator::replaceAll(QWidget* screen)
{
    // A copy, since removing pages shifts the indexes. The new screen is shown first, so no old
    // one surfaces in between.
    const QList<QWidget*> old = history();
    addWidget(screen);
    setCurrentWidget(screen);
    for (QWidget* replaced : old) removeScreen(replaced);
    emit historyChanged();
}

QCoro::Task<> Navigator::pushAndWait(QWidget* screen)
{
    QPointer<QWidget> watched(screen);
    push(screen);
    // removeScreen() deletes the screen later, so the wait ends after historyChanged.
    co_await signalOrDestroyed(watched.data(), &QObject::destroyed);
}

bool Navigator::canPop() const
{
    return count() > 1;
}

int Navigator::depth() const
{
    return count();
}

QWidget* Navigator::top() const
{
    return count() == 0 ? nullptr : widget(count() - 1);
}

QList<QWidget*> Navigator::history() const
{
    QList<QWidget*> screens;
    for (int index = 0; index < count(); ++index) screens.append(widget(index));
    return screens;
}

bool Navigator::contains(const QWidget* screen) const
{
    return screen && indexOf(const_cast<QWidget*>(screen)) >= 0;
}

QWidget* Navigator::screenOf(const QWidget* widget) const
{
    // A removed screen stays a child of the navigator until it is deleted, so the parent test
    // alone would still find it.
    for (const QWidget* candidate = widget; candidate; candidate = candidate->parentWidget())
        if (candidate->parentWidget() == this && contains(candidate)) return const_cast<QWidget*>(candidate);
    return nullptr;
}

void Navigator::removeScreen(QWidget* screen)
{
    removeWidget(screen);
    screen->hide();
    // Later, so that a handler of the screen that navigated away can return first.
    screen->deleteLater();
}

}  // namespace teq

namespace teq {

Navigator& navigator()
{
    // Needs a live navigator; instance() is for callers that can run without one.
    Navigator* current = Navigator::instance();
    Q_ASSERT_X(current, "teq::navigator", "the main window makes the navigator");
    return *current;
}

}  // namespace teq
