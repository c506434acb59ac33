/*
 * Shows one assigned client at a time, either as a searchable table of sessions or as goals. The
 * constructor builds the widgets and then starts two tasks, one for the badge level and one that
 * loads the clients and connects the shared TimeEntryManager. User actions change the selection,
 * mode or filters, request sessions through _loadSessions where needed, and then redraw. The
 * store's entriesChanged signal leads to _redrawMainContent, so answers and user actions draw
 * through the same path. The employee and date filters go with the request, while the note search
 * only filters rows already loaded.
 */
#include "pages/client_view_screen.h"

#include "myWidgets/chip.h"
#include "myWidgets/client_filter_dialog.h"
#include "myWidgets/clients_side_panel.h"
#include "myWidgets/client_goals_section.h"
#include "myWidgets/entry_details_popup.h"
#include "myWidgets/filter_chip_row.h"
#include "myWidgets/icons.h"
#include "myWidgets/navigator.h"
#include "myWidgets/row_table_view.h"
#include "myWidgets/session_rows_model.h"
#include "myWidgets/spinner.h"
#include "myWidgets/table_report_menu.h"
#include "myWidgets/teq_badge_button.h"
#include "myWidgets/teq_logo.h"
#include "myWidgets/text_field.h"
#include "pages/authorization_progress_screen.h"
#include "pages/edit_clients_screen.h"
#include "pages/time_entry_manager.h"
#include "supabase/supabase_client.h"
#include "utils/app_stores.h"
#include "utils/async.h"
#include "utils/badge_level.h"
#include "utils/clock.h"
#include "utils/constants.h"
#include "utils/debug_log.h"
#include "utils/formats.h"
#include "utils/rows.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace teq {

using supabase::Row;

namespace {

constexpr int kDrawerWidth = 240;

// Page indexes of _listPages. _buildMainContent inserts the pages in this same order, which
// matters because QStackedWidget::insertWidget appends when the index is out of range: inserting
// LoadingPage first would give it index 0.
enum ListPage { TablePage, EmptyPage, LoadingPage };

}  // namespace

ClientViewScreen::ClientViewScreen(QWidget* parent) : ScreenScaffold(parent)
{
    setObjectName(QStringLiteral("clientViewScreen"));
    const auto user = supabase().auth().currentUser();
    // Set before _buildMainContent passes it to the rows model; the badge and client queries use
    // it too. It is empty when no user is signed in.
    _userId = user ? user->id : QString();

    _buildTitleBar();
    _bodyPages = new QStackedWidget;
    _bodyPages->setObjectName(QStringLiteral("bodyPages"));
    // The spinner becomes page 0 and the main content page 1, the indexes _redraw switches
    // between.
    _bodyPages->addWidget(Spinner::centered());
    _bodyPages->addWidget(_buildMainContent());
    setBody(_bodyPages);
    _clientsPanel = new ClientsSidePanel;
    connect(_clientsPanel, &ClientsSidePanel::allSessionsChosen, this, &ClientViewScreen::_showAllSessions);
    connect(_clientsPanel, &ClientsSidePanel::goalsChosen, this, &ClientViewScreen::_showGoals);
    // This handler is a coroutine that waits for the pushed screen to leave, so it is started
    // through launch rather than connected directly.
    connect(_clientsPanel, &ClientsSidePanel::authorizationProgressChosen, this, [this](qint64 clientId) {
        launch(_openAuthorizationProgress(clientId), QStringLiteral("Authorization progress"));
    });
    setEndDrawer(_clientsPanel, kDrawerWidth);
    auto* clients = setFloatingButton(teqIcon(IconName::Menu, Qt::white), QStringLiteral("Clients"),
                                      QStringLiteral("clientsFloatingButton"));
    connect(clients, &QPushButton::clicked, this, &ScreenScaffold::openEndDrawer);

    // Both tasks start only after the widgets exist: a QCoro task runs at once up to its first
    // suspension, and both end up in _redraw, which uses the stacked pages, the goals section and
    // the clients panel.
    launch(_fetchBadgeLevel(), QStringLiteral("Badge lookup of the client view"));
    launch(_openInitially(), QStringLiteral("Loading the assigned clients"));
    _redraw();
}

void ClientViewScreen::_buildTitleBar()
{
    auto* title = new QWidget;
    auto* row = new QHBoxLayout(title);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    QLabel* logo = teqLogo(24, title);
    logo->setObjectName(QStringLiteral("logo"));
    row->addWidget(logo);
    auto* myClients = new QToolButton(title);
    myClients->setObjectName(QStringLiteral("myClientsButton"));
    myClients->setText(QStringLiteral("My Clients"));
    myClients->setArrowType(Qt::DownArrow);
    myClients->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    myClients->setAutoRaise(true);
    myClients->setCursor(Qt::PointingHandCursor);
    connect(myClients, &QToolButton::clicked, this, &ScreenScaffold::openEndDrawer);
    row->addWidget(myClients);
    row->addStretch(1);
    setTitleWidget(title);
    // Both callbacks read the members when they are called, not now, because the title bar is
    // built before _buildMainContent creates the table, the chips and the search field. The
    // filters are appended after "; " only if there are some.
    addTableReportMenu(
        this, [this] { return _table; },
        [this] {
            const QString filters = describedFilters(_chipsRow, _noteSearchField->text());
            return TableReport{QStringLiteral("Client Sessions"),
                               QStringLiteral("Client: ") + _selectedClientName()
                                   + (filters.isEmpty() ? QString() : QStringLiteral("; ") + filters),
                               {}};
        });
}

// Builds the coloured band with the filter controls above a stack of the two modes. What is
// visible is not decided here; _redrawMainContent derives that from the state.
QWidget* ClientViewScreen::_buildMainContent()
{
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* band = new QFrame(content);
    band->setObjectName(QStringLiteral("headerBand"));
    band->setStyleSheet(QStringLiteral("#headerBand { background: #F3E5F5; }"));
    auto* bandLayout = new QVBoxLayout(band);
    _headerLabel = new QLabel(band);
    _headerLabel->setObjectName(QStringLiteral("selectedClientLabel"));
    QFont bold = _headerLabel->font();
    bold.setBold(true);
    _headerLabel->setFont(bold);
    _headerLabel->setWordWrap(true);
    bandLayout->addWidget(_headerLabel);

    auto* controls = new QHBoxLayout;
    _filterButton = new QPushButton(teqIcon(IconName::FilterList, Qt::white), QStringLiteral("Filter"), band);
    _filterButton->setObjectName(QStringLiteral("filterButton"));
    _filterButton->setAutoDefault(false);
    connect(_filterButton, &QPushButton::clicked, this,
            [this] { launch(_openFilterDialog(), QStringLiteral("Filter dialog")); });
    controls->addWidget(_filterButton);

    _noteSearchBox = new QFrame(band);
    _noteSearchBox->setObjectName(QStringLiteral("noteSearchBox"));
    auto* searchRow = new QHBoxLayout(_noteSearchBox);
    searchRow->setContentsMargins(8, 2, 4, 2);
    _noteSearchField = new QLineEdit(_noteSearchBox);
    _noteSearchField->setObjectName(QStringLiteral("noteSearchField"));
    _noteSearchField->setPlaceholderText(QStringLiteral("Search by note..."));
    _noteSearchField->setAccessibleName(QStringLiteral("Search by note"));
    _noteSearchField->setFrame(false);
    _noteSearchField->setStyleSheet(QStringLiteral("QLineEdit { border: none; background: transparent; }"));
    // textEdited fires for typing but not for changes made by code, so code that clears the field
    // must also update _noteSearchText, as the clear button and _resetFilters do.
    connect(_noteSearchField, &QLineEdit::textEdited, this, &ClientViewScreen::_setNoteSearchText);
    // Enter mainly ends the typing by giving up the focus; the search has already been applied
    // letter by letter.
    connect(_noteSearchField, &QLineEdit::returnPressed, this, [this] {
        if (_noteSearchField->text().isEmpty()) _setNoteSearchText(QString());
        _noteSearchField->clearFocus();
    });
    searchRow->addWidget(_noteSearchField, 1);
    _noteSearchIcon = new QLabel(_noteSearchBox);
    _noteSearchIcon->setObjectName(QStringLiteral("noteSearchIcon"));
    _noteSearchIcon->setPixmap(teqIconPixmap(IconName::Search, 20, Qt::darkGray));
    searchRow->addWidget(_noteSearchIcon);
    _noteSearchClear = new QToolButton(_noteSearchBox);
    _noteSearchClear->setObjectName(QStringLiteral("clearNoteSearchButton"));
    _noteSearchClear->setIcon(teqIcon(IconName::Clear, Qt::red));
    _noteSearchClear->setAutoRaise(true);
    connect(_noteSearchClear, &QToolButton::clicked, this, [this] {
        _noteSearchField->clear();
        _setNoteSearchText(QString());
    });
    searchRow->addWidget(_noteSearchClear);
    controls->addWidget(_noteSearchBox, 1);
    bandLayout->addLayout(controls);

    _chipsRow = new FilterChipRow(0, band);
    // The callback changes only the filter state and reloads; the chip itself follows with the
    // redraw. The returned pointer is the handle that setChipText needs later.
    _employeeChip = _chipsRow->addChip(QStringLiteral("employeeChip"), QStringLiteral("Clear Employee"),
                                       [this] { _clearEmployee(); });
    _dateRangeChip = _chipsRow->addChip(QStringLiteral("dateRangeChip"), QStringLiteral("Clear Date Range"),
                                        [this] { _clearDateRange(); });
    bandLayout->addWidget(_chipsRow);
    layout->addWidget(band);

    _modePages = new QStackedWidget(content);
    _modePages->setObjectName(QStringLiteral("modePages"));
    _listPages = new QStackedWidget(_modePages);
    _listPages->setObjectName(QStringLiteral("listPages"));
    _model = new SessionRowsModel(_userId, this);
    _table = new RowTableView(_listPages);
    _table->setObjectName(QStringLiteral("clientSessionsTable"));
    _table->setAccessibleName(QStringLiteral("Client Sessions"));
    _table->setRowModel(_model);
    _table->setItemDelegate(new TintDelegate(_table));
    connect(_table, &RowTableView::rowClicked, this,
            [this](int, const Row& entry) { launch(_showDetails(entry), QStringLiteral("Session details")); });
    _listPages->insertWidget(TablePage, _table);
    auto* empty = new QLabel(QStringLiteral("No Time Entries Found"), _listPages);
    empty->setObjectName(QStringLiteral("noTimeEntriesLabel"));
    empty->setAlignment(Qt::AlignCenter);
    _listPages->insertWidget(EmptyPage, empty);
    auto* spinner = Spinner::centered(_listPages);
    spinner->setObjectName(QStringLiteral("sessionsSpinner"));
    _listPages->insertWidget(LoadingPage, spinner);
    // Added before the goals section, so that sessions are page 0 of _modePages and goals page 1.
    _modePages->addWidget(_listPages);
    _goalsSection = new ClientGoalsSection(_modePages);
    _modePages->addWidget(_goalsSection);
    layout->addWidget(_modePages, 1);
    return content;
}

// The full redraw, for changes of the loading state, badge level, client list or selection, which
// the goals section and the clients panel also need to know. Changes of the rows or the note
// search alone go straight to _redrawMainContent.
void ClientViewScreen::_redraw()
{
    _bodyPages->setCurrentIndex(_loading ? 0 : 1);
    _goalsSection->setBadgeLevel(_badgeLevel);
    _clientsPanel->showClients(_assignedClients, _selectedClientId, _mode == ClientViewMode::goals);
    _redrawMainContent();
}

// Sets the header, the controls and the visible page from the current members, so callers change
// the state first and call this afterwards.
void ClientViewScreen::_redrawMainContent()
{
    _headerLabel->setText(QStringLiteral("Selected Client: ") + _selectedClientName() + QStringLiteral(" (")
                          + _modeLabel() + QStringLiteral(")"));
    const bool sessions = _mode == ClientViewMode::timeEntries;
    // The filter button and the chips need both the sessions mode and a chosen client. In goals
    // mode the chips disappear but the filter values stay, and they apply again with the next
    // session request.
    const bool filtersShown = sessions && _selectedClientId.has_value();
    _filterButton->setVisible(filtersShown);
    _noteSearchBox->setVisible(sessions);
    const bool searching = !_noteSearchField->text().isEmpty();
    _noteSearchIcon->setVisible(!searching);
    _noteSearchClear->setVisible(searching);
    _noteSearchBox->setStyleSheet(QStringLiteral("#noteSearchBox { background: %1; border: 1px solid #BDBDBD;"
                                                 " border-radius: 8px; }")
                                      .arg(searching ? QStringLiteral("#FFF59D") : QStringLiteral("white")));
    _noteSearchBox->setProperty("activeSearch", searching);

    // Left without a value unless the filter is both set and shown, so setChipText can tell "no
    // filter" from a text.
    std::optional<QString> employeeChip;
    if (filtersShown && _selectedEmployeeId)
        employeeChip = QStringLiteral("Employee: ") + _selectedEmployeeName.value_or(QString());
    std::optional<QString> dateChip;
    if (filtersShown && _dateRange)
        dateChip = QStringLiteral("Date Range: ") + formatYMd(_dateRange->start) + QStringLiteral(" to ")
                   + formatYMd(_dateRange->end);
    _chipsRow->setChipText(_employeeChip, employeeChip);
    _chipsRow->setChipText(_dateRangeChip, dateChip);

    _modePages->setCurrentIndex(sessions ? 0 : 1);
    if (sessions) _showSessions();
}

void ClientViewScreen::_showSessions()
{
    // While the selected client's sessions are on their way, the rows still in the store are
    // someone else's: the spinner shows instead.
    if (_selectedClientId && _timeEntryManager && _timeEntryManager->isLoading()) {
        // The model is emptied too, so that the previous client's rows do not stay in the table
        // behind the spinner.
        _model->setRows(std::vector<Row>());
        _listPages->setCurrentIndex(LoadingPage);
        return;
    }
    std::vector<Row> kept;
    // Before any client is chosen the shared store holds someone else's list; show none of it.
    if (_selectedClientId && _timeEntryManager) {
        // Both sides are lower-cased, so "Park" finds "walk in the park". An empty search keeps
        // every entry without looking at its note.
        const QString search = _noteSearchText.toLower();
        for (const Row& entry : _timeEntryManager->entries())
            if (search.isEmpty() || textOf(entry, "note").toLower().contains(search)) kept.push_back(entry);
    }
    _model->setRows(std::move(kept));
    // The empty page stands for three cases alike: no client chosen, a client without sessions,
    // and a search that matches nothing.
    _listPages->setCurrentIndex(_model->size() > 0 ? TablePage : EmptyPage);
}

// Sends no request: the notes are matched against the rows already in the store, so each keystroke
// costs only a redraw.
void ClientViewScreen::_setNoteSearchText(const QString& text)
{
    _noteSearchText = text;
    _redrawMainContent();
}

// Looks the name up by id in the assigned clients. The selection is checked first because two
// empty optionals compare equal, which would let a row without an id match while nothing is
// selected. A client that is not in the list or has no name gives the fallback text.
QString ClientViewScreen::_selectedClientName() const
{
    for (const Row& client : _assignedClients)
        if (_selectedClientId && integerOf(client, "id") == _selectedClientId && hasValue(client, "full_name"))
            return textOf(client, "full_name");
    return QStringLiteral("Unknown Client");
}

// In sessions mode only the date range changes the label; an employee filter or a note search does
// not.
QString ClientViewScreen::_modeLabel() const
{
    if (_mode == ClientViewMode::goals) return QStringLiteral("Goals");
    return _dateRange ? QStringLiteral("In Date Range") : QStringLiteral("All Sessions");
}

// Counts the note search as well, so the filter dialog learns of it although it is not part of the
// request to the store.
bool ClientViewScreen::_anyFilterActive() const
{
    return _selectedEmployeeId || _dateRange || !_noteSearchText.isEmpty();
}

// A missing level counts as 1, which brings no settings button. The QPointer turns null if the
// screen is destroyed during the wait, and no member may be touched after that; the other
// coroutines here check it after each wait in the same way.
QCoro::Task<> ClientViewScreen::_fetchBadgeLevel()
{
    QPointer<ClientViewScreen> self(this);
    const QString userId = _userId;
    const std::optional<int> level = co_await badgeLevelOf(userId);
    if (!self) co_return;
    _badgeLevel = level.value_or(1);
    _addClientsSettingsButton();
    _redraw();
}

// Adds the button from level 3 up and at most once: level 2 returns early, level 3 goes on, and a
// later call finds the pointer already set. The level must be known first, because the button is
// made with it.
void ClientViewScreen::_addClientsSettingsButton()
{
    if (_badgeLevel <= 2 || _clientsSettingsButton) return;
    _clientsSettingsButton = new TeqBadgeButton(_badgeLevel, teqIcon(IconName::Settings, Qt::white),
                                                [] { navigator().push(new EditClientsScreen); });
    _clientsSettingsButton->setObjectName(QStringLiteral("clientsSettingsButton"));
    _clientsSettingsButton->button()->setAccessibleName(QStringLiteral("Edit Client-Service Combos"));
    _clientsPanel->addHeaderButton(_clientsSettingsButton);
}

// Joins two answers in memory: the client ids linked to the user, and the ids and names of the
// clients. The order is that of the clients answer, and its first assigned row becomes the
// selection. With links to 3 and 7 and clients 1, 7, 3, the list is 7, 3 and client 7 is selected.
// With no assigned client the selection and mode stay as they were.
QCoro::Task<> ClientViewScreen::_loadAssignedClients()
{
    QPointer<ClientViewScreen> self(this);
    const QString userId = _userId;
    const Row links = co_await supabase()
                          .from(QStringLiteral("employee_clients"))
                          .select(QStringLiteral("client_id"))
                          .eq(QStringLiteral("employee_id"), userId)
                          .execute();
    if (!self) co_return;
    const Row clients =
        co_await supabase().from(QStringLiteral("clients")).select(QStringLiteral("id, full_name")).execute();
    if (!self) co_return;
    // A set makes repeated links harmless: a client linked twice is still listed once.
    QSet<qint64> assignedIds;
    for (const Row& link : links)
        if (const auto id = integerOf(link, "client_id")) assignedIds.insert(*id);
    _assignedClients = Row::array();
    for (const Row& client : clients)
        if (const auto id = integerOf(client, "id"); id && assignedIds.contains(*id))
            _assignedClients.push_back(client);
    if (!_assignedClients.empty()) {
        _selectedClientId = integerOf(_assignedClients.at(0), "id");
        _mode = ClientViewMode::timeEntries;
    }
}

// The client list comes first because it sets the selection that _loadSessions needs. Until
// _timeEntryManager is set, _loadSessions and _openFilterDialog do nothing, so an early click
// cannot start a request.
QCoro::Task<> ClientViewScreen::_openInitially()
{
    QPointer<ClientViewScreen> self(this);
    _loading = true;
    co_await _loadAssignedClients();
    if (!self) co_return;
    _loading = false;
    _timeEntryManager = &appStores().store<TimeEntryManager>();
    // With this screen as the receiver, Qt drops the connection when the screen is destroyed, even
    // if the store outlives it.
    connect(_timeEntryManager, &TimeEntryManager::entriesChanged, this, &ClientViewScreen::_redrawMainContent);
    _loadSessions();
    _redraw();
    openEndDrawer();
}

// The request goes out before the redraw because _showSessions chooses between the spinner and the
// rows by the store's isLoading().
void ClientViewScreen::_showAllSessions(qint64 clientId)
{
    _selectedClientId = clientId;
    _mode = ClientViewMode::timeEntries;
    _loadSessions();
    closeEndDrawer();
    _redraw();
}

// The goals section loads its own data and the session store is not asked. Its rows may belong to
// another client until _showAllSessions requests again, but they are not drawn in this mode.
void ClientViewScreen::_showGoals(qint64 clientId)
{
    _selectedClientId = clientId;
    _mode = ClientViewMode::goals;
    _goalsSection->load(clientId);
    closeEndDrawer();
    _redraw();
}

// Selects the client before the new screen opens, so that the page beneath matches on return. Data
// is reloaded only if the client differs, and only for the current mode; an empty selection counts
// as different.
QCoro::Task<> ClientViewScreen::_openAuthorizationProgress(qint64 clientId)
{
    QPointer<ClientViewScreen> self(this);
    const bool otherClient = _selectedClientId != clientId;
    _selectedClientId = clientId;
    if (otherClient) {
        if (_mode == ClientViewMode::goals)
            _goalsSection->load(clientId);
        else
            _loadSessions();
    }
    _redraw();
    co_await navigator().pushAndWait(new AuthorizationProgressScreen(clientId));
    if (!self) co_return;
    _redraw();
}

// The selected client's sessions with the current employee and date range; the store keeps the
// rows of the latest request when answers cross.
void ClientViewScreen::_loadSessions()
{
    if (_selectedClientId && _timeEntryManager)
        _timeEntryManager->clientViewFetchNew(*_selectedClientId, _selectedEmployeeId, _dateRange);
}

void ClientViewScreen::_reloadWithFilters()
{
    _loadSessions();
    _redraw();
}

// The id and the name are set and cleared together: the id goes into the request and decides
// whether the chip shows, the name is the chip's text.
void ClientViewScreen::_clearEmployee()
{
    _selectedEmployeeId.reset();
    _selectedEmployeeName.reset();
    _reloadWithFilters();
}

void ClientViewScreen::_clearDateRange()
{
    _dateRange.reset();
    _reloadWithFilters();
}

// Clears everything first and then sends one request; going through _clearEmployee and
// _clearDateRange would send one for each.
void ClientViewScreen::_resetFilters()
{
    _selectedEmployeeId.reset();
    _selectedEmployeeName.reset();
    _dateRange.reset();
    _noteSearchField->clear();
    _noteSearchText.clear();
    _reloadWithFilters();
}

// Applies one choice per visit and leaves the other filter as it is, so an employee and a date
// range can be combined in two visits. A dialog closed without a choice changes nothing.
QCoro::Task<> ClientViewScreen::_openFilterDialog()
{
    if (!_selectedClientId || !_timeEntryManager) co_return;
    QPointer<ClientViewScreen> self(this);
    const std::optional<ClientFilterDialog::Choice> choice = co_await ClientFilterDialog::ask(
        this, *_selectedClientId, {_dateRange, _selectedEmployeeId.has_value(), _anyFilterActive()});
    if (!self || !choice) co_return;
    switch (choice->type) {
    case ClientFilterDialog::Choice::Type::date:
        _dateRange = choice->range;
        break;
    case ClientFilterDialog::Choice::Type::employee:
        _selectedEmployeeId = choice->employeeId;
        _selectedEmployeeName = choice->employeeName;
        break;
    case ClientFilterDialog::Choice::Type::reset:
        // _resetFilters already reloads, so returning here avoids a second request.
        _resetFilters();
        co_return;
    }
    _reloadWithFilters();
}

// Takes the entry by value so that the coroutine owns it: the model may replace its rows while the
// popup is open.
QCoro::Task<> ClientViewScreen::_showDetails(Row entry)
{
    QPointer<ClientViewScreen> self(this);
    co_await EntryDetailsPopup::showAndWait(this, std::move(entry), _badgeLevel);
    if (!self) co_return;
    // needsRebuild is not a member but a flag shared beyond this class. It is cleared before the
    // reload so that the next popup does not trigger another one; the active filters are kept.
    if (needsRebuild) {
        needsRebuild = false;
        _reloadWithFilters();
    }
}

}  // namespace teq
