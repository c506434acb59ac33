/*
 * Builds a screen from a title bar above a body, with the floating button, scrim and side panel
 * laid over them by hand. Showing, resizing and notice changes lead to placeOverlays(), which
 * positions those extra layers, while applyTitleBarColors() redoes the bar's style sheet and
 * built-in icons. Named loads are kept in m_loads and run as coroutines; awaitLoad() records each
 * outcome there, and the failed flags decide what runs again once the server answers.
 */
#include "myWidgets/screen_scaffold.h"

#include "myWidgets/discard_guard.h"
#include "myWidgets/icons.h"
#include "myWidgets/navigator.h"
#include "myWidgets/notices.h"
#include "supabase/server_reachability.h"
#include "supabase/supabase_client.h"
#include "utils/async.h"
#include "utils/constants.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace teq {

namespace {

constexpr int kTitleBarHeight = 56;
constexpr int kFloatingMargin = 16;

// The dimmed layer behind an open side panel; a click on it closes the panel.
class Scrim : public QWidget {
public:
    Scrim(QWidget* parent, std::function<void()> onClick) : QWidget(parent), m_onClick(std::move(onClick))
    {
        setObjectName(QStringLiteral("drawerScrim"));
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 80);"));
        hide();
    }

protected:
    void mousePressEvent(QMouseEvent*) override { m_onClick(); }

private:
    std::function<void()> m_onClick;
};

QToolButton* titleBarButton(const QIcon& icon, const QString& toolTip, const QString& objectName)
{
    auto* button = new QToolButton;
    button->setObjectName(objectName);
    button->setIcon(icon);
    button->setIconSize(QSize(24, 24));
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(40, 40);
    return button;
}

}  // namespace

ScreenScaffold::ScreenScaffold(QWidget* parent)
    : QWidget(parent), m_titleBackground(appTheme().titleBarBackground),
      m_titleForeground(appTheme().titleBarForeground)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_titleBar = new QWidget;
    m_titleBar->setObjectName(QStringLiteral("titleBar"));
    m_titleBar->setAttribute(Qt::WA_StyledBackground);
    auto* shadow = new QGraphicsDropShadowEffect(m_titleBar);
    shadow->setBlurRadius(4);
    shadow->setOffset(0, 1);
    shadow->setColor(QColor(0, 0, 0, 60));
    m_titleBar->setGraphicsEffect(shadow);
    auto* titleColumn = new QVBoxLayout(m_titleBar);
    titleColumn->setContentsMargins(0, 0, 0, 0);
    titleColumn->setSpacing(0);

    auto* rowHost = new QWidget;
    rowHost->setFixedHeight(kTitleBarHeight);
    m_titleRow = new QHBoxLayout(rowHost);
    m_titleRow->setContentsMargins(4, 0, 4, 0);
    m_titleRow->setSpacing(4);
    m_backButton = titleBarButton({}, QStringLiteral("Back"), QStringLiteral("backButton"));
    m_backButton->hide();
    connect(m_backButton, &QToolButton::clicked, this, &ScreenScaffold::goBack);
    m_leadingSpace = new QWidget;
    m_leadingSpace->setFixedWidth(m_leadingWidth);
    m_title = new QLabel;
    m_title->setObjectName(QStringLiteral("titleLabel"));
    m_actions = new QHBoxLayout;
    m_actions->setSpacing(0);
    m_titleRow->addWidget(m_backButton);
    m_titleRow->addWidget(m_leadingSpace);
    m_titleRow->addWidget(m_title, 1);
    m_titleRow->addLayout(m_actions);
    titleColumn->addWidget(rowHost);
    column->addWidget(m_titleBar);

    m_bodyHost = new QWidget;
    m_bodyHost->setObjectName(QStringLiteral("bodyHost"));
    m_bodyLayout = new QVBoxLayout(m_bodyHost);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_bodyHost, 1);

    applyTitleBarColors();
    connect(&BottomNotices::instance(), &BottomNotices::changed, this, &ScreenScaffold::placeOverlays);
}

void ScreenScaffold::setTitle(const QString& text)
{
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("titleLabel"));
    setTitleWidget(label);
}

// Takes over the widget and deletes the previous title at once, so a pointer from an earlier
// titleWidget() call is dead afterwards.
void ScreenScaffold::setTitleWidget(QWidget* title)
{
    m_titleRow->replaceWidget(m_title, title);
    delete m_title;
    m_title = title;
    applyTitleBarColors();
}

QWidget* ScreenScaffold::titleWidget() const
{
    return m_title;
}

void ScreenScaffold::setTitleBarColors(const QColor& background, const QColor& foreground)
{
    m_titleBackground = background;
    m_titleForeground = foreground;
    applyTitleBarColors();
}

void ScreenScaffold::setLeadingSpace(int width)
{
    m_leadingWidth = width;
    updateLeadingSpace();
}

void ScreenScaffold::setNarrowLeadingSpace(int belowWidth, int narrowSpace)
{
    m_narrowBelowWidth = belowWidth;
    m_narrowLeadingWidth = narrowSpace;
    updateLeadingSpace();
}

void ScreenScaffold::updateLeadingSpace()
{
    // m_narrowBelowWidth starts at 0, and no width is below that, so the narrow case stays off
    // until it is set. After setNarrowLeadingSpace(600, 4) a width of 599 gives 4, and 600 gives
    // m_leadingWidth, 12 by default.
    const bool narrow = width() < m_narrowBelowWidth;
    m_leadingSpace->setFixedWidth(narrow ? m_narrowLeadingWidth : m_leadingWidth);
}

QToolButton* ScreenScaffold::addAction(const QIcon& icon, const QString& toolTip, const QString& objectName)
{
    QToolButton* button = titleBarButton(icon, toolTip, objectName);
    addActionWidget(button);
    return button;
}

void ScreenScaffold::addActionWidget(QWidget* widget)
{
    // Actions stay left of the side-panel button when there is one.
    const int position = m_drawerButton ? m_actions->indexOf(m_drawerButton) : m_actions->count();
    m_actions->insertWidget(position, widget);
}

QTabBar* ScreenScaffold::setTabs(const QList<TabSpec>& tabs, int selected)
{
    if (!m_tabBar) {
        m_tabBar = new QTabBar;
        m_tabBar->setObjectName(QStringLiteral("tabBar"));
        m_tabBar->setExpanding(true);
        m_tabBar->setDrawBase(false);
        m_tabBar->setIconSize(QSize(20, 20));
        m_titleBar->layout()->addWidget(m_tabBar);
    }
    // Removing and adding tabs moves the current index; unblocked, currentChanged would reach
    // slots connected after an earlier call. The selection made here is silent too, so the caller
    // must show the matching content itself.
    const QSignalBlocker quiet(m_tabBar);
    while (m_tabBar->count() > 0) m_tabBar->removeTab(0);
    for (const TabSpec& tab : tabs) m_tabBar->addTab(tab.icon, tab.text);
    m_tabBar->setCurrentIndex(selected);
    applyTitleBarColors();
    return m_tabBar;
}

QTabBar* ScreenScaffold::tabBar() const
{
    return m_tabBar;
}

// Takes over the new body, which must not be the current one; null leaves the area empty.
void ScreenScaffold::setBody(QWidget* body)
{
    if (m_body) {
        m_bodyLayout->removeWidget(m_body);
        // Deferred deletion lets a slot of the old body call setBody(); hiding keeps it off the
        // screen until then.
        m_body->deleteLater();
        m_body->hide();
    }
    m_body = body;
    if (m_body) m_bodyLayout->addWidget(m_body);
    placeOverlays();
}

QWidget* ScreenScaffold::body() const
{
    return m_body;
}

QPushButton* ScreenScaffold::setFloatingButton(const QIcon& icon, const QString& text, const QString& objectName)
{
    delete m_floatingButton;
    m_floatingButton = new QPushButton(icon, text, this);
    m_floatingButton->setObjectName(objectName);
    m_floatingButton->setCursor(Qt::PointingHandCursor);
    m_floatingButton->setIconSize(QSize(20, 20));
    m_floatingButton->setStyleSheet(
        QStringLiteral("QPushButton { border-radius: 16px; padding: 14px 20px; font-weight: 600; }"));
    auto* shadow = new QGraphicsDropShadowEffect(m_floatingButton);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 90));
    m_floatingButton->setGraphicsEffect(shadow);
    m_floatingButton->show();
    placeOverlays();
    return m_floatingButton;
}

QPushButton* ScreenScaffold::floatingButton() const
{
    return m_floatingButton;
}

// Takes over the panel, which must not be null, and deletes the previous one. The scrim is made
// with the first panel and kept, so it exists whenever m_drawer does; openEndDrawer() and
// placeOverlays() rely on that.
void ScreenScaffold::setEndDrawer(QWidget* panel, int width)
{
    delete m_drawer;
    m_drawer = panel;
    m_drawerWidth = width;
    if (!m_scrim) m_scrim = new Scrim(this, [this] { closeEndDrawer(); });
    m_drawer->setParent(this);
    m_drawer->setObjectName(m_drawer->objectName().isEmpty() ? QStringLiteral("endDrawer") : m_drawer->objectName());
    m_drawer->setAttribute(Qt::WA_StyledBackground);
    // Only the panel itself: a rule without a selector would paint every label in it white too.
    if (m_drawer->styleSheet().isEmpty())
        m_drawer->setStyleSheet(QStringLiteral("#%1 { background: white; color: black; }").arg(m_drawer->objectName()));
    m_drawer->hide();
    if (!m_drawerButton) {
        m_drawerButton = titleBarButton({}, QStringLiteral("Open navigation menu"), QStringLiteral("drawerButton"));
        connect(m_drawerButton, &QToolButton::clicked, this, &ScreenScaffold::openEndDrawer);
        m_actions->addWidget(m_drawerButton);
        applyTitleBarColors();
    }
}

void ScreenScaffold::openEndDrawer()
{
    if (!m_drawer) return;
    // Comes before the raising below, because placeOverlays() raises the floating button, which
    // the scrim must then cover. The panel is raised last to lie above the scrim.
    placeOverlays();
    m_scrim->show();
    m_scrim->raise();
    m_drawer->show();
    m_drawer->raise();
}

void ScreenScaffold::closeEndDrawer()
{
    if (!m_drawer) return;
    m_drawer->hide();
    m_scrim->hide();
}

bool ScreenScaffold::isEndDrawerOpen() const
{
    // isVisible() is also false while the screen itself is hidden, so a panel left open on a
    // hidden screen counts as closed.
    return m_drawer && m_drawer->isVisible();
}

QWidget* ScreenScaffold::endDrawer() const
{
    return m_drawer;
}

QToolButton* ScreenScaffold::backButton() const
{
    return m_backButton;
}

void ScreenScaffold::goBack()
{
    // The top screen is checked when leave runs, not when the arrow is clicked: had another screen
    // come on top meanwhile, pop() would close that one.
    const auto leave = [this] {
        if (Navigator* navigator = Navigator::instance(); navigator && navigator->screenOf(this) == navigator->top())
            navigator->pop();
    };
    if (m_discardGuard)
        m_discardGuard->discardAfterAsking(leave);
    else
        leave();
}

void ScreenScaffold::askBeforeLeaving()
{
    // The guard gets the body host rather than the body, so it need not be remade when setBody()
    // swaps the content. A further call keeps the existing guard.
    if (!m_discardGuard) m_discardGuard = new DiscardGuard(m_bodyHost);
}

void ScreenScaffold::keepInputAsSaved()
{
    if (m_discardGuard) m_discardGuard->keepCurrent();
}

bool ScreenScaffold::holdsUnsavedInput() const
{
    return m_discardGuard && m_discardGuard->hasUnsavedInput();
}

// A known name gets the new function but keeps its run number and failed flag, so a run still
// under way is not mistaken for a later one.
void ScreenScaffold::addLoad(const QString& name, Load load, bool runNow)
{
    if (LoadState* known = loadNamed(name))
        known->load = std::move(load);
    else
        m_loads.push_back({name, std::move(load)});
    watchReachability();
    if (runNow) runLoad(name);
}

// Clears the failed flag before the load starts, so rerunFailedLoads() does not start it a second
// time while it is under way. An unknown name does nothing.
void ScreenScaffold::runLoad(const QString& name)
{
    LoadState* state = loadNamed(name);
    if (!state) return;
    state->failed = false;
    // If run 1 is still waiting when run 2 starts and then fails late, 1 no longer equals
    // state->run, so awaitLoad() drops its result.
    const quint64 run = ++state->run;
    launch(awaitLoad(name, run, state->load()), name);
}

void ScreenScaffold::rerunLoads()
{
    // The names are copied first: a load begins as soon as it is called and may call addLoad(),
    // which can grow m_loads and break an iteration over it.
    QStringList names;
    for (const LoadState& state : m_loads) names << state.name;
    for (const QString& name : names) runLoad(name);
}

bool ScreenScaffold::hasFailedLoads() const
{
    return std::any_of(m_loads.begin(), m_loads.end(), [](const LoadState& state) { return state.failed; });
}

// The parameters come by value because the coroutine outlives the call, and a reference could
// dangle after the first suspension.
QCoro::Task<> ScreenScaffold::awaitLoad(QString name, quint64 run, QCoro::Task<> task)
{
    QPointer<ScreenScaffold> self(this);
    const bool ok = co_await succeeded(std::move(task), name);
    // The screen may be deleted during the wait, so no member may be touched before this check.
    // The entry is then looked up by name again, as m_loads may have moved its contents.
    if (!self) co_return;
    LoadState* state = loadNamed(name);
    if (state && state->run == run) state->failed = !ok;
}

ScreenScaffold::LoadState* ScreenScaffold::loadNamed(const QString& name)
{
    for (LoadState& state : m_loads)
        if (state.name == name) return &state;
    return nullptr;
}

// Connects at most once per screen. While there is no Supabase client the flag stays false, so the
// next addLoad() tries again.
void ScreenScaffold::watchReachability()
{
    if (m_watchingReachability || !hasSupabase()) return;
    m_watchingReachability = true;
    connect(&supabase::ServerReachability::of(supabase().transport()), &supabase::ServerReachability::reachableChanged,
            this, [this](bool reachable) {
                if (reachable && isTopScreen()) rerunFailedLoads();
            });
}

void ScreenScaffold::rerunFailedLoads()
{
    QStringList names;
    for (const LoadState& state : m_loads)
        if (state.failed) names << state.name;
    for (const QString& name : names) runLoad(name);
}

bool ScreenScaffold::isTopScreen() const
{
    const Navigator* navigator = Navigator::instance();
    return navigator && navigator->top() && navigator->screenOf(this) == navigator->top();
}

void ScreenScaffold::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The event comes again at every showing; UniqueConnection keeps the connections from piling
    // up, and it works with a member function but not with a lambda.
    if (Navigator* navigator = Navigator::instance())
        connect(navigator, &Navigator::historyChanged, this, &ScreenScaffold::updateBackButton, Qt::UniqueConnection);
    updateBackButton();
    placeOverlays();
    // Runs after the code showing the screen has returned to the event loop, so a focus which that
    // code sets in the body is found and kept.
    QTimer::singleShot(0, this, &ScreenScaffold::focusFirstControl);
    // Back on top after loads failed beneath another screen: the backend may be there again.
    if (hasFailedLoads() && hasSupabase() && supabase::ServerReachability::of(supabase().transport()).isReachable())
        rerunFailedLoads();
}

namespace {

bool takesTyping(const QWidget* widget)
{
    if (const auto* line = qobject_cast<const QLineEdit*>(widget)) return !line->isReadOnly();
    if (const auto* text = qobject_cast<const QPlainTextEdit*>(widget)) return !text->isReadOnly();
    return false;
}

}  // namespace

void ScreenScaffold::focusFirstControl()
{
    // This is the window's remembered focus, even while the window is inactive. Focus in the title
    // bar does not stop the search.
    const QWidget* held = window()->focusWidget();
    if (held && held->isVisible() && m_bodyHost->isAncestorOf(held)) return;
    QWidget* firstControl = nullptr;
    // The focus chain is a ring through the whole window, so the walk ends on returning to the
    // body host and skips widgets outside it. Scroll areas accept Tab focus themselves and would
    // otherwise win over the controls inside them.
    for (QWidget* widget = m_bodyHost->nextInFocusChain(); widget && widget != m_bodyHost;
         widget = widget->nextInFocusChain()) {
        if (!m_bodyHost->isAncestorOf(widget) || !widget->isVisible() || !widget->isEnabled()
            || !(widget->focusPolicy() & Qt::TabFocus) || qobject_cast<QScrollArea*>(widget))
            continue;
        // An editable field wins at once. Given a button, a read-only field and an editable one in
        // that order, the editable one gets the focus; without it, the button does.
        if (takesTyping(widget)) {
            widget->setFocus(Qt::OtherFocusReason);
            return;
        }
        if (!firstControl) firstControl = widget;
    }
    if (firstControl) firstControl->setFocus(Qt::OtherFocusReason);
}

void ScreenScaffold::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateLeadingSpace();
    placeOverlays();
}

// The first screen in the history has index 0 and one not found has -1; neither can go back. The
// leading space stands in for the hidden arrow, so just one of the two takes room.
void ScreenScaffold::updateBackButton()
{
    const Navigator* navigator = Navigator::instance();
    const QWidget* screen = navigator ? navigator->screenOf(this) : nullptr;
    const bool canGoBack = screen && navigator->history().indexOf(const_cast<QWidget*>(screen)) > 0;
    m_backButton->setVisible(canGoBack);
    m_leadingSpace->setVisible(!canGoBack);
}

// The floating button sits above a bottom notice while one shows, and the body keeps a strip
// free for it, so that it covers neither the notice nor the body's last row.
void ScreenScaffold::placeOverlays()
{
    if (m_floatingButton) {
        m_floatingButton->ensurePolished();  // its size includes the style sheet's padding
        const QSize size = m_floatingButton->sizeHint();
        int bottom = height() - kFloatingMargin;
        // mapFrom() turns the notice's top into this widget's coordinates. With a height of 700
        // and a button 50 high, bottom is 684 and the button starts at 634; a notice with its top
        // at 640 moves these to 624 and 574.
        if (const QWidget* notice = BottomNotices::instance().shown(); notice && notice->window() == window())
            bottom = std::min(bottom, mapFrom(window(), notice->geometry().topLeft()).y() - kFloatingMargin);
        m_floatingButton->setGeometry(width() - size.width() - kFloatingMargin, bottom - size.height(), size.width(),
                                      size.height());
        m_floatingButton->raise();
    }
    // A button 50 high keeps 50 + 2 * 16 = 82 free; without a button the strip is 0 and the body
    // reaches the bottom edge.
    const int strip = m_floatingButton ? m_floatingButton->sizeHint().height() + 2 * kFloatingMargin : 0;
    if (m_bodyLayout->contentsMargins().bottom() != strip) m_bodyLayout->setContentsMargins(0, 0, 0, strip);
    if (m_drawer) {
        m_scrim->setGeometry(rect());
        const int panelWidth = qMin(m_drawerWidth, width());
        m_drawer->setGeometry(width() - panelWidth, 0, panelWidth, height());
    }
}

// The rules go by type and object name, so they also reach a title or tab bar put in later. They
// cannot recolour icons, so the two built-in ones are drawn anew; icons given to addAction() keep
// the colour they came with.
void ScreenScaffold::applyTitleBarColors()
{
    // Title-bar buttons take a tint of the title colour when hovered or pressed, never the
    // style's light panel, on which white icons vanish (as a menu button's did once used).
    const auto tint = [this](int alpha) {
        return QStringLiteral("rgba(%1, %2, %3, %4)")
            .arg(m_titleForeground.red())
            .arg(m_titleForeground.green())
            .arg(m_titleForeground.blue())
            .arg(alpha);
    };
    m_titleBar->setStyleSheet(
        QStringLiteral("#titleBar { background: %1; }"
                       " #titleBar QLabel#titleLabel { color: %2; font-size: %3px; }"
                       " #titleBar QTabBar::tab { background: transparent; color: %2;"
                       " padding: 10px 16px; border: none; }"
                       " #titleBar QTabBar::tab:selected { border-bottom: 2px solid %2; }"
                       " #titleBar QToolButton { background: transparent; border: none;"
                       " border-radius: 20px; }"
                       " #titleBar QToolButton:hover { background: %4; }"
                       " #titleBar QToolButton:pressed, #titleBar QToolButton:open { background: %5; }"
                       " #titleBar QToolButton::menu-indicator { image: none; width: 0px; }")
            .arg(m_titleBackground.name(), m_titleForeground.name())
            .arg(appTheme().titleFontPixelSize)
            .arg(tint(40), tint(70)));
    m_backButton->setIcon(teqIcon(IconName::ArrowBack, m_titleForeground));
    if (m_drawerButton) m_drawerButton->setIcon(teqIcon(IconName::Menu, m_titleForeground));
}

}  // namespace teq
