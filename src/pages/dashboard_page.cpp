/*
 * Builds the landing page with its cards, side panel and navigation. The constructor creates the
 * fixed parts behind a spinner; once _fetchBadgeLevel has the level, _redraw builds the cards
 * allowed for it and _placeCards lays them out for the width. A resize of the scroll area, seen by
 * eventFilter, repeats only the layout step. The hours card and the attention card survive a
 * redraw while the other cards are rebuilt. When the page comes back to the top of the navigator,
 * _onHistoryChanged reloads the data of those two.
 */
#include "pages/dashboard_page.h"

#include "myWidgets/authorizations_attention_card.h"
#include "myWidgets/window_shortcuts.h"
#include "myWidgets/card.h"
#include "myWidgets/confirm_dialog.h"
#include "myWidgets/icons.h"
#include "myWidgets/navigator.h"
#include "myWidgets/side_panel_header.h"
#include "myWidgets/spinner.h"
#include "myWidgets/teq_badge_card.h"
#include "myWidgets/teq_page_title.h"
#include "myWidgets/total_hours_worked_card.h"
#include "pages/billing_summary_screen.h"
#include "pages/changed_after_entry_screen.h"
#include "pages/client_view_screen.h"
#include "pages/employees_view_screen.h"
#include "pages/login_page.h"
#include "pages/profile_screen.h"
#include "pages/service_types_screen.h"
#include "pages/time_entry_table_screen.h"
#include "supabase/supabase_client.h"
#include "utils/async.h"
#include "utils/badge_level.h"
#include "utils/constants.h"
#include "utils/debug_log.h"
#include "utils/rows.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace teq {

namespace {

constexpr int kMargin = 16;
constexpr int kGap = 16;
// Compared with the width inside the margins; below it there is no grid and the cards share one
// row.
constexpr int kGridFromWidth = 600;
constexpr int kCellWidth = 300;
// From this level on the Service Types and Employee Info cards, the "Changed after entry" item and
// the attention card appear. Billing Summary has its own limit of 4.
constexpr int kFirstSupervisorLevel = 3;

enum Page { LoadingPage, CardsPage };

// The icon and title of a dashboard card.
QWidget* cardFace(IconName icon, const QString& title)
{
    auto* face = new QWidget;
    auto* column = new QVBoxLayout(face);
    column->setContentsMargins(0, 0, 0, 0);
    column->addStretch(1);
    auto* image = new QLabel;
    image->setPixmap(teqIconPixmap(icon, 48, appTheme().primary));
    image->setAlignment(Qt::AlignCenter);
    auto* text = new QLabel(title);
    text->setObjectName(QStringLiteral("cardTitle"));
    text->setAlignment(Qt::AlignCenter);
    text->setStyleSheet(QStringLiteral("font-size: 16px;"));
    column->addWidget(image);
    column->addWidget(text);
    column->addStretch(1);
    return face;
}

// A screen reader names the card by its title and says what it does; Alt and the title's letter
// take the focus to it, where Enter opens it.
void describeCard(Card* card, QWidget* face, const QString& title)
{
    card->setAccessibleName(title);
    card->setAccessibleDescription(QStringLiteral("Opens ") + title);
    // The face must come from cardFace, which gives the title label the object name looked up
    // here.
    face->findChild<QLabel*>(QStringLiteral("cardTitle"))->setBuddy(card);
}

// The card starts without a parent and gets one when _placeCards adds it to the grid. It is also
// the context of the connection, so onTap goes away with the card.
QWidget* dashboardCard(IconName icon, const QString& title, const QString& objectName, std::function<void()> onTap)
{
    auto* card = new Card(nullptr, 8, 4);
    card->setObjectName(objectName);
    card->setClickable(true);
    QWidget* face = cardFace(icon, title);
    card->contentLayout()->addWidget(face);
    describeCard(card, face, title);
    QObject::connect(card, &Card::clicked, card, std::move(onTap));
    return card;
}

// The badge card wraps an inner Card. The accessible texts and the label's buddy belong to that
// inner card, while the click signal comes from the wrapper.
QWidget* badgeCard(int level, IconName icon, const QString& title, const QString& objectName,
                   std::function<void()> onTap)
{
    QWidget* face = cardFace(icon, title);
    auto* card = new TeqBadgeCard(level, face);
    card->setObjectName(objectName);
    describeCard(card->card(), face, title);
    QObject::connect(card, &TeqBadgeCard::clicked, card, std::move(onTap));
    return card;
}

QPushButton* panelEntry(IconName icon, const QString& text, const QString& objectName)
{
    auto* entry = new QPushButton(teqIcon(icon), text);
    entry->setObjectName(objectName);
    entry->setFlat(true);
    entry->setCursor(Qt::PointingHandCursor);
    entry->setIconSize(QSize(24, 24));
    entry->setStyleSheet(
        QStringLiteral("QPushButton { color: black; text-align: left; padding: 12px 16px; font-size: 15px; }"));
    return entry;
}

}  // namespace

DashboardPage::DashboardPage(QWidget* parent) : ScreenScaffold(parent)
{
    setObjectName(QStringLiteral("dashboardPage"));
    setTitleWidget(teqPageTitle(QStringLiteral("Dashboard"), Qt::white, 20, true));
    setTitleBarColors(appTheme().primary, Qt::white);
    connect(addAction(teqIcon(IconName::Person, Qt::white), QStringLiteral("Profile"), QStringLiteral("profileButton")),
            &QToolButton::clicked, this, &DashboardPage::_openProfile);
    // The panel has to exist before the badge level arrives: _fetchBadgeLevel finds the billing
    // entry in it by name, and _redraw uses _changedAfterEntryEntry.
    setEndDrawer(_buildSidePanel());

    _pages = new QStackedWidget;
    _pages->insertWidget(LoadingPage, Spinner::centered());
    _scroll = new QScrollArea;
    _scroll->setObjectName(QStringLiteral("dashboardBody"));
    _scroll->setAccessibleName(QStringLiteral("Dashboard"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Resize events may arrive before there are any cards; _placeCards returns early in that case.
    _scroll->installEventFilter(this);
    _scroll->setWidget(_buildCardArea());
    _pages->insertWidget(CardsPage, _scroll);
    setBody(_pages);

    if (Navigator* history = Navigator::instance())
        connect(history, &Navigator::historyChanged, this, &DashboardPage::_onHistoryChanged);
    if (const auto user = supabase().auth().currentUser())
        launch(_fetchBadgeLevel(user->id), QStringLiteral("Reading the badge level"));
    _redraw();
}

// Returns 0 for the narrow layout, otherwise the number of columns: 599 gives 0, 600 gives 2 and
// 950 gives 3. With the present constants the quotient is at least 2; qMax matters only if
// kCellWidth is raised above kGridFromWidth.
int DashboardPage::gridColumns(int availableWidth)
{
    if (availableWidth < kGridFromWidth) return 0;
    return qMax(1, availableWidth / kCellWidth);
}

QCoro::Task<> DashboardPage::_fetchBadgeLevel(QString userId)
{
    QPointer<DashboardPage> self(this);
    const std::optional<int> level = co_await badgeLevelOf(userId);
    if (!self) co_return;
    // A missing level counts as a failure, not as the lowest level. _loading stays true, so no
    // cards are built from a guess.
    if (!level) throw std::runtime_error("the profile has no badge level");
    _badgeLevel = *level;
    // The entry was hidden when the panel was built. Level 3 sees the supervisor cards but not
    // this entry; level 4 sees both.
    findChild<QPushButton*>(QStringLiteral("panelBillingSummary"))->setVisible(_badgeLevel >= 4);
    // Must be cleared before _redraw, which otherwise shows the spinner page and returns.
    _loading = false;
    _redraw();
}

QWidget* DashboardPage::_buildSidePanel()
{
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("sidePanel"));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new SidePanelHeader(QStringLiteral("sidePanelHeader"), {QStringLiteral("Welcome, User!"), 18, false},
                                       75, SidePanelHeader::Arrangement::logoAbove);
    header->heading()->setObjectName(QStringLiteral("welcomeText"));
    column->addWidget(header);

    QPushButton* profile = panelEntry(IconName::Person, QStringLiteral("Profile"), QStringLiteral("panelProfile"));
    connect(profile, &QPushButton::clicked, this, [this] {
        closeEndDrawer();
        _openProfile();
    });
    // Shown from level 4, once the level has been read.
    QPushButton* billing =
        panelEntry(IconName::Receipt, QStringLiteral("Billing Summary"), QStringLiteral("panelBillingSummary"));
    billing->hide();
    connect(billing, &QPushButton::clicked, this, [this] {
        closeEndDrawer();
        navigator().push(new BillingSummaryScreen);
    });
    QPushButton* logout = panelEntry(IconName::Logout, QStringLiteral("Logout"), QStringLiteral("panelLogout"));
    // Unlike the other entries, this one leaves closing the drawer to _logout.
    connect(logout, &QPushButton::clicked, this, [this] { launch(_logout(), QStringLiteral("Logging out")); });
    QPushButton* about = panelEntry(IconName::Info, QStringLiteral("Help and About"), QStringLiteral("panelAbout"));
    connect(about, &QPushButton::clicked, this, [this] {
        closeEndDrawer();
        openAbout(window(), supabase().transport().serviceUrl(QString()));
    });
    QPushButton* changed = panelEntry(IconName::AccessTime, QStringLiteral("Changed after entry"),
                                      QStringLiteral("panelChangedAfterEntry"));
    connect(changed, &QPushButton::clicked, this, [this] {
        closeEndDrawer();
        _openChangedAfterEntry();
    });
    // Hidden until _redraw knows the level; the pointer is kept so that it can switch the entry
    // on.
    changed->setVisible(false);
    _changedAfterEntryEntry = changed;
    column->addWidget(profile);
    column->addWidget(changed);
    column->addWidget(billing);
    column->addWidget(about);
    column->addWidget(logout);
    column->addStretch(1);
    return panel;
}

// The scrolling body with the grid, and the weekly hours card that lives as long as the dashboard.
QWidget* DashboardPage::_buildCardArea()
{
    auto* area = new QWidget;
    area->setObjectName(QStringLiteral("cardArea"));
    auto* column = new QVBoxLayout(area);
    column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    _grid = new QGridLayout;
    _grid->setSpacing(kGap);
    column->addLayout(_grid);
    column->addStretch(1);
    _hoursCard = new TotalHoursWorkedCard;
    // The width hint is ignored, so the column stretches alone share out the width and a long text
    // does not widen its column.
    _hoursCard->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // A first position that gives the card its parent; _placeCards moves it once the other cards
    // exist.
    _grid->addWidget(_hoursCard, 0, 0);
    return area;
}

// Builds the cards the badge level allows; _placeCards arranges them for the width.
void DashboardPage::_redraw()
{
    if (_loading) {
        _pages->setCurrentIndex(LoadingPage);
        return;
    }
    // The old cards leave the layout at once but are deleted later by the event loop, so a redraw
    // started from one of their own signals would not destroy the sender in the middle of its
    // call.
    for (QWidget* card : std::as_const(_cards)) {
        _grid->removeWidget(card);
        card->deleteLater();
    }
    _cards = {
        dashboardCard(IconName::TableChart, QStringLiteral("Time Entries"), QStringLiteral("timeEntriesCard"),
                      [] { navigator().push(new TimeEntryTableScreen); }),
        dashboardCard(IconName::Group, QStringLiteral("Client Data"), QStringLiteral("clientDataCard"),
                      [this] { _openClientData(); }),
    };
    if (_badgeLevel >= kFirstSupervisorLevel) {
        _cards << badgeCard(_badgeLevel, IconName::MiscServices, QStringLiteral("Service Types"),
                            QStringLiteral("serviceTypesCard"), [this] { _openServiceTypes(); })
               << badgeCard(_badgeLevel, IconName::PersonSearch, QStringLiteral("Employee Info"),
                            QStringLiteral("employeeInfoCard"), [this] { _openEmployeeInfo(); });
    }
    _changedAfterEntryEntry->setVisible(_badgeLevel >= kFirstSupervisorLevel);
    // Created and loaded once, at the first redraw with a high enough level. Later redraws keep
    // it, and _onHistoryChanged takes care of reloading.
    if (_badgeLevel >= kFirstSupervisorLevel && !_attentionCard) {
        _attentionCard = new AuthorizationsAttentionCard;
        _attentionCard->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        launch(_attentionCard->reload(), QStringLiteral("Reading the authorizations needing attention"));
    }
    for (QWidget* card : _cards) card->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // gridColumns never returns -1, so this defeats the early return in _placeCards. Without it,
    // new cards would stay out of the grid whenever the width had not changed.
    _placedColumns = -1;
    _placeCards();
    // Comes after _placeCards because setTabOrder needs widgets in the same window, and the new
    // cards get their parent only when they are added to the grid.
    _orderTabStops();
    _pages->setCurrentIndex(CardsPage);
    // Done last, when the cards page is the visible one and its controls can take the focus.
    focusFirstControl();
}

// Tab goes through the cards in the order they are drawn, then to the weekly hours.
void DashboardPage::_orderTabStops()
{
    QWidget* previous = nullptr;
    for (QWidget* cell : std::as_const(_cards)) {
        // A plain card is itself the Card that takes the focus; a badge card only contains one, so
        // the inner Card is looked up.
        QWidget* card = qobject_cast<Card*>(cell) ? cell : static_cast<QWidget*>(cell->findChild<Card*>());
        if (!card) continue;
        if (previous) QWidget::setTabOrder(previous, card);
        previous = card;
    }
    // The chain ends at the first tool button found in the hours card, if there is one.
    if (auto* refresh = _hoursCard->findChild<QToolButton*>(); previous && refresh)
        QWidget::setTabOrder(previous, refresh);
}

// Lays out the existing cards for the current width without creating any, so it is cheap enough to
// run on each resize. Cells are taken out of the grid and added again at their new positions.
void DashboardPage::_placeCards()
{
    if (_cards.isEmpty()) return;
    const int available = _scroll->width() - 2 * kMargin;
    const int columns = gridColumns(available);
    // The width is compared as well as the column count because the cell height depends on it: two
    // columns are 342 high at a width of 700 and 392 at 800.
    if (columns == _placedColumns && available == _placedWidth) return;
    _placedColumns = columns;
    _placedWidth = available;

    QList<QWidget*> cells = _cards + QList<QWidget*>{_hoursCard};
    if (_attentionCard) cells << _attentionCard;
    for (QWidget* cell : cells) _grid->removeWidget(cell);
    // QGridLayout does not shrink its column count, so a stretch left from a wider layout would
    // keep an empty column taking up space.
    for (int column = 0; column < _grid->columnCount(); ++column) _grid->setColumnStretch(column, 0);

    // A scroll area 1000 wide leaves 968 inside the margins, which gives 3 columns of (968 - 2 *
    // 16) / 3 = 312. With four cards, the hours card has index 4 and lands in row 1, column 1, and
    // the attention card follows in column 2.
    if (columns > 0) {
        // Square cells, as many as fit at 300 each; the weekly hours card and the attention list last.
        const int cell = (available - (columns - 1) * kGap) / columns;
        for (int index = 0; index < cells.size(); ++index) {
            cells[index]->setFixedHeight(cell);
            _grid->addWidget(cells[index], index / columns, index % columns);
        }
        for (int column = 0; column < columns; ++column) _grid->setColumnStretch(column, 1);
        return;
    }
    // Narrow: all cards share one row equally, the weekly hours card spans the row below.
    for (QWidget* cell : cells) {
        // Undoes setFixedHeight from an earlier grid layout, which had set both the minimum and
        // the maximum; resetting only one would still limit the card.
        cell->setMinimumHeight(0);
        cell->setMaximumHeight(QWIDGETSIZE_MAX);
    }
    for (int index = 0; index < _cards.size(); ++index) {
        _grid->addWidget(_cards[index], 0, index);
        _grid->setColumnStretch(index, 1);
    }
    // Spans as many columns as there are cards above it: two below level 3, four from there on.
    _grid->addWidget(_hoursCard, 1, 0, 1, int(_cards.size()));
    if (_attentionCard) {
        _attentionCard->setMinimumHeight(kCellWidth);  // its list scrolls inside: room for a few entries
        _grid->addWidget(_attentionCard, 2, 0, 1, int(_cards.size()));
    }
}

// The scroll area already has its new size when the resize event arrives, so _placeCards can read
// the width directly. The event is then passed to the base class and not swallowed.
bool DashboardPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _scroll && event->type() == QEvent::Resize) _placeCards();
    return ScreenScaffold::eventFilter(watched, event);
}

// Signs out only after the user confirms, and swaps the screens only after signOut has finished.
// replaceAll puts the login page in place of the whole history, so there is no way back to pages
// of the ended session.
QCoro::Task<> DashboardPage::_logout()
{
    QPointer<DashboardPage> self(this);
    closeEndDrawer();
    if (!co_await confirm(this, QString("Logout"), QString("Are you sure you want to logout?"), QString("Logout")))
        co_return;
    co_await supabase().auth().signOut();
    if (self) navigator().replaceAll(new LoginPage);
}

// Back on top after a screen above has left: that screen may have loaded other rows into the
// stores the weekly hours card sums (the client view loads a client's sessions), so reload them.
// Only once the dashboard is on top, so that a screen still above keeps the rows it loaded.
void DashboardPage::_onHistoryChanged()
{
    Navigator* history = Navigator::instance();
    if (!history) return;
    const bool onTop = history->top() == this;
    if (onTop && _coveredByScreen) {
        launch(_hoursCard->refreshEntries(), QStringLiteral("Refreshing the weekly hours"));
        if (_attentionCard)
            launch(_attentionCard->reload(), QStringLiteral("Reading the authorizations needing attention"));
    }
    // Updated last, because the test above needs the state from before this change. Pushing a
    // screen sets the flag, as the dashboard is still in the history but not on top; when that
    // screen leaves, the next change finds the flag set, reloads, and clears it here. Further
    // changes with the dashboard on top then reload nothing.
    _coveredByScreen = history->contains(this) && !onTop;
}

void DashboardPage::_openProfile()
{
    navigator().push(new ProfileScreen);
}

void DashboardPage::_openClientData()
{
    navigator().push(new ClientViewScreen);
}

void DashboardPage::_openServiceTypes()
{
    navigator().push(new ServiceTypesScreen);
}

void DashboardPage::_openEmployeeInfo()
{
    navigator().push(new EmployeesViewScreen);
}

void DashboardPage::_openChangedAfterEntry()
{
    navigator().push(new ChangedAfterEntryScreen);
}

}  // namespace teq
