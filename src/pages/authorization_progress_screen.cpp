/*
 * Shows the signed-in user's clients as a row of side-by-side pages, with the current
 * authorizations of the client in view drawn as tiles. The constructor starts two independent
 * reads, the badge level and the assigned clients; once the clients are in, the pager is built and
 * the current page loads its list. Arrow clicks and drag releases both end in _goToPage, which
 * slides the pages and loads the one it lands on. Tiles appear before their activity and used
 * amounts are known and receive them from reads shared by the whole page. Coroutines that touch
 * the screen after an await test a QPointer first, because the screen may be closed meanwhile.
 */
#include "pages/authorization_progress_screen.h"

#include "myWidgets/authorization_tile.h"
#include "myWidgets/icons.h"
#include "myWidgets/navigator.h"
#include "myWidgets/spinner.h"
#include "myWidgets/teq_page_title.h"
#include "pages/billing_summary_screen.h"
#include "pages/csv_update_screen.h"
#include "supabase/supabase_client.h"
#include "utils/async.h"
#include "utils/badge_level.h"
#include "utils/clock.h"
#include "utils/constants.h"

#include <QEasingCurve>
#include <algorithm>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <memory>

namespace teq {

namespace {

constexpr int kSlideMs = 300;
constexpr int kArrowSize = 40;

// The label has no parent yet: the layout or setBody that receives it takes it over.
QLabel* centredText(const QString& text, const QString& objectName, const QString& style = {})
{
    auto* label = new QLabel(text);
    label->setObjectName(objectName);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    if (!style.isEmpty()) label->setStyleSheet(style);
    return label;
}

QToolButton* arrowButton(IconName icon, const QString& objectName)
{
    auto* button = new QToolButton;
    button->setObjectName(objectName);
    button->setIcon(teqIcon(icon));
    button->setIconSize(QSize(24, 24));
    button->setFixedSize(kArrowSize, kArrowSize);
    button->setAutoRaise(true);
    QSizePolicy policy = button->sizePolicy();
    policy.setRetainSizeWhenHidden(true);  // a missing arrow keeps its place, so the name stays centred
    button->setSizePolicy(policy);
    return button;
}

}  // namespace

// Both reads run side by side and may finish in either order, so neither may rely on the other's
// result. The spinner stays as the body until _showClients replaces it.
AuthorizationProgressScreen::AuthorizationProgressScreen(qint64 clientId, QWidget* parent)
    : ScreenScaffold(parent), _clientId(clientId)
{
    setObjectName(QStringLiteral("authorizationProgressScreen"));
    setTitleBarColors(appTheme().primary, Qt::white);
    setTitleWidget(teqPageTitle(QStringLiteral("Authorization Progress"), Qt::white));
    _csvUpdateButton = addAction(teqIcon(IconName::Upload, Qt::white), QStringLiteral("Update Authorizations"),
                                 QStringLiteral("csvUpdateButton"));
    // Shown from level 4, once the level has been read.
    _csvUpdateButton->hide();
    connect(_csvUpdateButton, &QToolButton::clicked, this, [] { navigator().push(new CSVUpdateScreen); });
    QToolButton* billing = addAction(teqIcon(IconName::Receipt, Qt::white), QStringLiteral("Billing Summary"),
                                     QStringLiteral("billingSummaryButton"));
    billing->hide();
    connect(billing, &QToolButton::clicked, this, [] { navigator().push(new BillingSummaryScreen); });
    setBody(Spinner::centered());

    if (const auto user = supabase().auth().currentUser()) {
        launch(_loadAssignedClients(user->id), QStringLiteral("Reading the assigned clients"));
        launch(_loadBadgeLevel(user->id), QStringLiteral("Reading the badge level"));
    }
}

QCoro::Task<> AuthorizationProgressScreen::_loadBadgeLevel(QString userId)
{
    // The screen can be deleted while the read is under way; members may be touched only after
    // this pointer has been tested.
    QPointer<AuthorizationProgressScreen> self(this);
    const std::optional<int> level = co_await badgeLevelOf(userId);
    if (!self) co_return;
    // An unknown level counts as level 1, which keeps both level 4 buttons hidden.
    _badgeLevel = level.value_or(1);
    _csvUpdateButton->setVisible(_badgeLevel >= 4);
    // This button has no member of its own and is found by its object name, so the name here must
    // match the one given in the constructor.
    findChild<QToolButton*>(QStringLiteral("billingSummaryButton"))->setVisible(_badgeLevel >= 4);
}

QCoro::Task<> AuthorizationProgressScreen::_loadAssignedClients(QString userId)
{
    QPointer<AuthorizationProgressScreen> self(this);
    // Both at once: a distant backend costs one round trip instead of two.
    auto assignmentsRead = supabase()
                               .from(QStringLiteral("employee_clients"))
                               .select(QStringLiteral("client_id"))
                               .eq(QStringLiteral("employee_id"), userId)
                               .execute();
    auto clientsRead = supabase()
                           .from(QStringLiteral("clients"))
                           .select(QStringLiteral("id, full_name"))
                           .order(QStringLiteral("full_name"))
                           .execute();
    // Both requests are already running at this point; awaiting them in turn only collects the
    // answers.
    const Row assignments = co_await std::move(assignmentsRead);
    if (!self) co_return;
    const Row clients = co_await std::move(clientsRead);
    if (!self) co_return;
    // A set, so a client assigned twice is still listed once and the lookup below stays cheap.
    QSet<qint64> assigned;
    for (const Row& row : assignments)
        if (const auto id = integerOf(row, "client_id")) assigned.insert(*id);
    // Filtering the client rows, not the assignments, keeps the order by full_name that the query
    // asked for. A row without an id is left out.
    _clients = Row::array();
    for (const Row& client : clients)
        if (const auto id = integerOf(client, "id"); id && assigned.contains(*id)) _clients.push_back(client);
    _showClients();
}

void AuthorizationProgressScreen::_showClients()
{
    if (_clients.empty()) {
        setBody(centredText(QStringLiteral("No clients are assigned to you."), QStringLiteral("noClientsText")));
        return;
    }
    // Falls back to the first page when the requested client is not among the assigned ones.
    _currentIndex = 0;
    for (int index = 0; index < int(_clients.size()); ++index)
        if (integerOf(_clients[index], "id") == _clientId) _currentIndex = index;

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_buildHeader());
    // The pages are plain children of this widget with no layout around them, because _placePages
    // moves them by hand; a layout would put them back in place.
    _pageController = new QWidget;
    _pageController->setObjectName(QStringLiteral("pageController"));
    _pageController->installEventFilter(this);
    // Each page starts empty. Its content is loaded when the page becomes current, so opening the
    // screen reads the authorizations of one client, not of all.
    for (size_t index = 0; index < _clients.size(); ++index) {
        auto* page = new QWidget(_pageController);
        page->setObjectName(QStringLiteral("clientPage"));
        auto* pageLayout = new QVBoxLayout(page);
        pageLayout->setContentsMargins(0, 0, 0, 0);
        _pages << page;
    }
    column->addWidget(_pageController, 1);
    // Must exist before the body is shown, since the first resize reaches eventFilter, which stops
    // the animation. It belongs to the body and goes with it.
    _slide = new QVariantAnimation(body);
    _slide->setDuration(kSlideMs);
    _slide->setEasingCurve(QEasingCurve::InOutCubic);
    connect(_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _offset = value.toInt();
        _placePages();
    });
    // The resize that follows showing the body sets the offset for the starting page, so no slide
    // is needed to reach it.
    setBody(body);
    _updateHeader();
    _refreshCombinedData();
}

QWidget* AuthorizationProgressScreen::_buildHeader()
{
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("pagerHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(8, 8, 8, 8);
    _previousButton = arrowButton(IconName::ArrowBack, QStringLiteral("previousClientButton"));
    _nextButton = arrowButton(IconName::ArrowForward, QStringLiteral("nextClientButton"));
    _clientName =
        centredText(QString(), QStringLiteral("clientName"), QStringLiteral("font-weight: bold; font-size: 18px;"));
    connect(_previousButton, &QToolButton::clicked, this, [this] { _goToPage(_currentIndex - 1); });
    connect(_nextButton, &QToolButton::clicked, this, [this] { _goToPage(_currentIndex + 1); });
    row->addWidget(_previousButton);
    row->addWidget(_clientName, 1);
    row->addWidget(_nextButton);
    return header;
}

// Relies on _clients being non-empty and _currentIndex being within it, which _showClients ensures
// before the first call. With three clients, index 0 hides the back arrow and index 2 the forward
// arrow.
void AuthorizationProgressScreen::_updateHeader()
{
    const QString name = textOf(_clients[_currentIndex], "full_name");
    _clientName->setText(name.isEmpty() ? QStringLiteral("Unknown Client") : name);
    _previousButton->setVisible(_currentIndex >= 1);
    _nextButton->setVisible(_currentIndex < int(_clients.size()) - 1);
}

void AuthorizationProgressScreen::_goToPage(int index)
{
    if (index < 0 || index >= _pages.size()) return;
    // Slides before the test for the same page, so that a drag too short to turn the page still
    // glides back into place, without a reload.
    _slideTo(index);
    if (index == _currentIndex) return;
    _currentIndex = index;
    _updateHeader();
    _refreshCombinedData();
}

// Starts from the present offset, not from a page edge, so a slide that interrupts another or
// follows a drag goes on without a jump. At a width of 400, page 2 ends at offset 800.
void AuthorizationProgressScreen::_slideTo(int index)
{
    _slide->stop();
    _slide->setStartValue(_offset);
    _slide->setEndValue(index * _pageController->width());
    _slide->start();
}

// Watches the pager's resizes and mouse events without consuming them: the base class still
// decides the result.
bool AuthorizationProgressScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != _pageController) return ScreenScaffold::eventFilter(watched, event);
    if (event->type() == QEvent::Resize) {
        // A running slide aims at an offset for the old width, so it is stopped and the current
        // page is snapped into place. On page 2, growing from 400 to 500 wide moves the offset
        // from 800 to 1000.
        _slide->stop();
        _offset = _currentIndex * _pageController->width();
        _placePages();
    }
    _dragPages(event);
    return ScreenScaffold::eventFilter(watched, event);
}

// Presses that no child takes (the page's background, its texts) drag the pages; letting go
// past a quarter of the width turns the page.
void AuthorizationProgressScreen::_dragPages(QEvent* event)
{
    const auto* mouse = dynamic_cast<QMouseEvent*>(event);
    // Move events report no button, which is 0, and the left button is 1, so this lets moves and
    // the left button through and drops the others.
    if (!mouse || mouse->button() > Qt::LeftButton) return;
    const int x = int(mouse->position().x());
    const int width = _pageController->width();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        // Catches a slide in motion: the drag goes on from where the pages are at the moment of
        // the press.
        _slide->stop();
        _dragStartX = x;
        _dragStartOffset = _offset;
        break;
    case QEvent::MouseMove:
        // A move without a press seen here is no drag; _dragStartX holds a value only between
        // press and release.
        if (!_dragStartX) return;
        // Moving the pointer left raises the offset and brings in the next page. The clamp stops
        // at the first and last page: three pages of width 400 allow 0 to 800.
        _offset = std::clamp(_dragStartOffset - (x - *_dragStartX), 0, int(_pages.size() - 1) * width);
        _placePages();
        break;
    case QEvent::MouseButtonRelease: {
        if (!_dragStartX) return;
        const int dragged = *_dragStartX - x;
        _dragStartX.reset();
        // At a width of 400, a drag of 120 to the left gives +1 and one of 120 to the right gives
        // -1, while 100 or less gives 0 and the page glides back.
        const int turn = std::abs(dragged) > width / 4 ? (dragged > 0 ? 1 : -1) : 0;
        _goToPage(std::clamp(_currentIndex + turn, 0, int(_pages.size()) - 1));
        break;
    }
    default:
        break;
    }
}

// Page n sits n widths from the start, less the offset. At width 400 and offset 400, page 0 is at
// -400, page 1 fills the view and page 2 is at 400.
void AuthorizationProgressScreen::_placePages()
{
    const QSize size = _pageController->size();
    for (int index = 0; index < _pages.size(); ++index)
        _pages[index]->setGeometry(index * size.width() - _offset, 0, size.width(), size.height());
}

// Loads the current page from scratch: what was kept for a redraw in place is dropped first, as it
// belongs to another client's list.
void AuthorizationProgressScreen::_refreshCombinedData()
{
    _keptScroll.reset();
    _knownActivity.clear();
    _setPageContent(_currentIndex, Spinner::centered());
    launch(_buildCombinedListForClient(_currentIndex, ++_loadGeneration), QStringLiteral("Drawing the authorizations"));
}

// After an activation: the list stays until the new one is in, which opens at the same scroll
// position with the activity lines already known, so nothing moves under the user's eyes.
void AuthorizationProgressScreen::_refreshKeepingView()
{
    QWidget* page = _pages[_currentIndex];
    auto* list = page->findChild<QScrollArea*>(QStringLiteral("authorizationList"));
    // There is no list while a spinner or a message fills the page, and then no position is kept.
    _keptScroll = list ? std::optional(list->verticalScrollBar()->value()) : std::nullopt;
    _knownActivity.clear();
    // Tiles whose activity has not been answered yet are left out, so their successors start as
    // unknown, not as inactive.
    for (const AuthorizationTile* tile : page->findChildren<AuthorizationTile*>())
        if (tile->isActive()) _knownActivity.insert(tile->serviceId(), *tile->isActive());
    launch(_buildCombinedListForClient(_currentIndex, ++_loadGeneration), QStringLiteral("Drawing the authorizations"));
}

QCoro::Task<Row> AuthorizationProgressScreen::_fetchCombinedDataForClient(qint64 clientId)
{
    const Row rows = co_await supabase()
                         .from(QStringLiteral("client_services"))
                         .select(QStringLiteral("service_id, approved_hours, auth_start, auth_stop, services(name), "
                                                "mod_1, mod_2, pa_number"))
                         .eq(QStringLiteral("client_id"), clientId)
                         .execute();
    co_return Row{{"authList", rows}};
}

// Draws the page only if its generation is still the latest when the rows arrive. An overtaken
// load leaves the page, the kept scroll position and the known activity to the newer one.
QCoro::Task<> AuthorizationProgressScreen::_buildCombinedListForClient(int index, quint64 generation)
{
    QPointer<AuthorizationProgressScreen> self(this);
    const qint64 clientId = integerOf(_clients[index], "id").value_or(0);
    Row combined;
    try {
        combined = co_await _fetchCombinedDataForClient(clientId);
    } catch (const std::exception& error) {
        // A failure of an overtaken load is dropped too, or its error text would replace the
        // content of the newer one.
        if (self && generation == _loadGeneration)
            _setPageContent(index, centredText(QStringLiteral("Error: ") + errorText(error),
                                               QStringLiteral("pageError"), QStringLiteral("color: red;")));
        co_return;
    }
    if (!self || generation != _loadGeneration) co_return;
    const Row& authorizations = combined["authList"];
    // Taken once and passed on, so that the loop below and _buildAuthorizationList agree on which
    // authorizations are listed, even at the moment one expires.
    const QDateTime now = Clock::now();
    // The tiles' reads go out first: building thirty tiles takes longer than the server takes to
    // answer, and the answers only come once the tiles are in place.
    const auto tiles = std::make_shared<QList<QPointer<AuthorizationTile>>>();
    // Authorizations for which the tile class gives no scope add nothing to the sessions read.
    std::vector<UsageScope> scopes;
    bool anyListed = false;
    for (const Row& authorization : authorizations) {
        if (!AuthorizationTile::isListed(authorization, now)) continue;
        anyListed = true;
        if (auto scope = AuthorizationTile::usageScopeOf(clientId, authorization)) scopes.push_back(*scope);
    }
    if (anyListed) {
        // The shared list is still empty here. Nothing below awaits, so it is filled before
        // control returns to the event loop and an answer can be delivered.
        launch(_loadActivity(clientId, tiles), QStringLiteral("Checking whether the services are active"));
        launch(_loadUsage(std::move(scopes), tiles), QStringLiteral("Reading the amounts used"));
    }
    // The cast holds because _buildAuthorizationList returns its QScrollArea; change both
    // together.
    auto* list = static_cast<QScrollArea*>(_buildAuthorizationList(clientId, authorizations, now));
    for (AuthorizationTile* tile : list->findChildren<AuthorizationTile*>()) *tiles << tile;
    _setPageContent(index, list);
    if (_keptScroll) _restoreScroll(list, *_keptScroll);
    // The kept state serves a single redraw. It is cleared only now because the tiles built above
    // read the known activity.
    _keptScroll.reset();
    _knownActivity.clear();
}

QCoro::Task<> AuthorizationProgressScreen::_loadActivity(qint64 clientId, TileList tiles)
{
    const QSet<qint64> active = co_await _fetchActiveServices(clientId);
    // The tiles may have been replaced or destroyed during the read; their QPointers are then null
    // and are skipped.
    for (const QPointer<AuthorizationTile>& tile : *tiles)
        if (tile) tile->showActive(active.contains(tile->serviceId()));
}

// Reads the sessions once for a span derived from all the scopes, then picks out each tile's share
// by its own scope.
QCoro::Task<> AuthorizationProgressScreen::_loadUsage(std::vector<UsageScope> scopes, TileList tiles)
{
    const std::optional<UsageSpan> span = usageSpanOf(scopes);
    if (!span) co_return;
    std::vector<CountedSession> sessions;
    try {
        sessions = countedSessions(co_await fetchUsageSessions(*span));
    } catch (...) {
        // Tells the tiles that count usage that no amount is coming, so they do not go on waiting
        // for one.
        for (const QPointer<AuthorizationTile>& tile : *tiles)
            if (tile && tile->countsUsage()) tile->showUsedUnavailable();
        throw;  // the debug log says why
    }
    for (const QPointer<AuthorizationTile>& tile : *tiles)
        if (tile && tile->countsUsage()) tile->showUsage(usagesIn(sessions, tile->usageScope()));
}

// A service counts as active when a row for it and this client exists; nothing else in the row is
// looked at.
QCoro::Task<QSet<qint64>> AuthorizationProgressScreen::_fetchActiveServices(qint64 clientId)
{
    const Row rows = co_await supabase()
                         .from(QStringLiteral("client_service_locks"))
                         .select(QStringLiteral("service_id"))
                         .eq(QStringLiteral("client_id"), clientId)
                         .execute();
    QSet<qint64> services;
    for (const Row& row : rows)
        if (const auto service = integerOf(row, "service_id")) services.insert(*service);
    co_return services;
}

// The list's height is known only once it is laid out: the position is set as its range allows.
void AuthorizationProgressScreen::_restoreScroll(QScrollArea* list, int value)
{
    QScrollBar* bar = list->verticalScrollBar();
    auto restore = [bar, value] {
        // With a kept position of 600, a list not yet laid out has a maximum of 0 and has to wait;
        // once the maximum reaches 900, the position is set.
        if (bar->maximum() < value) return false;
        bar->setValue(value);
        return true;
    };
    if (restore()) return;
    // Shared, because the lambda needs the connection's handle to end it, and the handle exists
    // only after connect returns. With the list as context, the connection also ends when the list
    // is deleted.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(bar, &QScrollBar::rangeChanged, list, [restore, connection] {
        if (restore()) disconnect(*connection);
    });
}

QWidget* AuthorizationProgressScreen::_buildAuthorizationList(qint64 clientId, const Row& authorizations,
                                                              const QDateTime& now)
{
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(16, 8, 16, 16);
    column->setSpacing(12);
    auto* heading = new QLabel(QStringLiteral("Authorizations:"));
    heading->setObjectName(QStringLiteral("authorizationsHeading"));
    heading->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 18px;"));
    column->addWidget(heading);
    for (const Row& authorization : authorizations) {
        if (!AuthorizationTile::isListed(authorization, now)) continue;
        const qint64 serviceId = integerOf(authorization, "service_id").value_or(0);
        // An empty value means not known yet, which differs from known to be inactive;
        // _loadActivity supplies the answer later.
        const std::optional<bool> known =
            _knownActivity.contains(serviceId) ? std::optional(_knownActivity[serviceId]) : std::nullopt;
        auto* tile = new AuthorizationTile(clientId, authorization, known);
        connect(tile, &AuthorizationTile::serviceActivated, this, &AuthorizationProgressScreen::_refreshKeepingView);
        column->addWidget(tile);
    }
    // Takes up the spare height, so a short list stays at the top instead of spreading out.
    column->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("authorizationList"));
    scroll->setAccessibleName(QStringLiteral("Authorizations"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(list);
    return scroll;
}

// Replaces whatever the page holds; the page's layout takes over the new content.
void AuthorizationProgressScreen::_setPageContent(int index, QWidget* content)
{
    QLayout* layout = _pages[index]->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        // Later, not now: the tile that asked for the redraw may still be on the stack.
        if (QWidget* old = item->widget()) {
            old->hide();
            // Detached at once, so that a search through the page's children no longer finds the
            // old tiles while they wait for deletion.
            old->setParent(nullptr);
            old->deleteLater();
        }
        // Deleting the layout item does not delete its widget, which is why the widget is dealt
        // with separately above.
        delete item;
    }
    layout->addWidget(content);
}

}  // namespace teq
