#include "pages/client_view_screen.h"

#include "myWidgets/chip.h"
#include "myWidgets/client_goals_section.h"
#include "myWidgets/date_range_picker.h"
#include "myWidgets/dialog_buttons.h"
#include "myWidgets/entry_details_popup.h"
#include "myWidgets/filter_chip_row.h"
#include "myWidgets/icons.h"
#include "myWidgets/navigator.h"
#include "myWidgets/open_dialog.h"
#include "myWidgets/row_table_model.h"
#include "myWidgets/row_table_view.h"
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

#include <QDialog>
#include <QEasingCurve>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace teq {

using supabase::Row;

namespace {

constexpr int kDrawerWidth = 240;
constexpr int kClientEntryHeight = 55;
constexpr int kScrollDurationMs = 300;
const QColor kGreen(0x4C, 0xAF, 0x50);
// The user's own sessions: a light-blue accent at 20 % opacity.
const QColor kOwnSessionTint(0x40, 0xC4, 0xFF, 51);

enum ListPage { TablePage, EmptyPage, LoadingPage };

// The text of a field of an embedded object, or "—".
QString embeddedText(const Row& entry, std::string_view key, std::string_view field)
{
    const Row* embedded = findField(entry, key);
    if (!embedded || !embedded->is_object() || textOf(*embedded, field).isEmpty()) return kNoValue;
    return textOf(*embedded, field);
}

QString clientTitle(const Row& client)
{
    const QString name = textOf(client, "full_name");
    return name.isEmpty() ? QStringLiteral("Client ") + textOf(client, "id") : name;
}

QLabel* greenCheck(const QString& objectName, QWidget* parent = nullptr)
{
    auto* check = new QLabel(parent);
    check->setObjectName(objectName);
    check->setPixmap(teqIconPixmap(IconName::CheckCircle, 20, kGreen));
    return check;
}

QLabel* logoLabel(int size, QWidget* parent)
{
    QLabel* logo = teqLogo(size, parent);
    logo->setObjectName(QStringLiteral("logo"));
    return logo;
}

}  // namespace

// The sessions table, tinting the rows of the signed-in user's own sessions.
class SessionRowsModel : public RowTableModel {
public:
    SessionRowsModel(QString userId, QObject* parent)
        : RowTableModel(
              {
                  {QStringLiteral("Employee"),
                   [](const Row& entry) { return embeddedText(entry, "employee", "full_name"); }},
                  {QStringLiteral("Date"),
                   [](const Row& entry) {
                       const auto start = dateTimeOf(entry, "start_ts");
                       return start && start->isValid() ? formatYMd(start->date()) : kNoValue;
                   }},
                  {QStringLiteral("Service"),
                   [](const Row& entry) { return embeddedText(entry, "service", "name"); }},
              },
              parent),
          m_userId(std::move(userId))
    {
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role == Qt::BackgroundRole && index.isValid() && isOwnSession(rowAt(index.row())))
            return kOwnSessionTint;
        return RowTableModel::data(index, role);
    }

private:
    bool isOwnSession(const Row& entry) const
    {
        const Row* employee = findField(entry, "employee");
        return employee && employee->is_object() && hasValue(*employee, "id") && !m_userId.isEmpty()
               && textOf(*employee, "id") == m_userId;
    }

    QString m_userId;
};

namespace {

// The table's item style draws borders but no model background, so the tint is painted here.
class TintDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QVariant tint = index.data(Qt::BackgroundRole);
        if (tint.isValid()) painter->fillRect(option.rect, tint.value<QColor>());
        QStyledItemDelegate::paint(painter, option, index);
    }
};

}  // namespace

ClientViewScreen::ClientViewScreen(QWidget* parent) : ScreenScaffold(parent)
{
    setObjectName(QStringLiteral("clientViewScreen"));
    const auto user = supabase().auth().currentUser();
    _userId = user ? user->id : QString();

    _buildTitleBar();
    _bodyPages = new QStackedWidget;
    _bodyPages->setObjectName(QStringLiteral("bodyPages"));
    _bodyPages->addWidget(Spinner::centered());
    _bodyPages->addWidget(_buildMainContent());
    setBody(_bodyPages);
    setEndDrawer(_buildDrawer(), kDrawerWidth);
    auto* clients = setFloatingButton(teqIcon(IconName::Menu, Qt::white), QStringLiteral("Clients"),
                                      QStringLiteral("clientsFloatingButton"));
    connect(clients, &QPushButton::clicked, this, &ScreenScaffold::openEndDrawer);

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
    row->addWidget(logoLabel(24, title));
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
    addTableReportMenu(this, [this] { return _table; }, [this] {
        const QString filters = describedFilters(_chipsRow, _noteSearchField->text());
        return TableReport{QStringLiteral("Client Sessions"),
                           QStringLiteral("Client: ") + _selectedClientName()
                               + (filters.isEmpty() ? QString() : QStringLiteral("; ") + filters),
                           {}};
    });
}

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
    connect(_noteSearchField, &QLineEdit::textEdited, this, &ClientViewScreen::_setNoteSearchText);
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
    _modePages->addWidget(_listPages);
    _goalsSection = new ClientGoalsSection(_modePages);
    _modePages->addWidget(_goalsSection);
    layout->addWidget(_modePages, 1);
    return content;
}

QWidget* ClientViewScreen::_buildDrawer()
{
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("clientsDrawer"));
    panel->setStyleSheet(QStringLiteral("#clientsDrawer { background: white; }"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QFrame(panel);
    header->setObjectName(QStringLiteral("drawerHeader"));
    header->setStyleSheet(QStringLiteral("#drawerHeader { background: %1; } #drawerHeader QLabel { color: white; background: transparent; }")
                              .arg(appTheme().primary.name()));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 24, 12, 16);
    headerRow->addWidget(logoLabel(40, header));
    auto* heading = new QLabel(QStringLiteral("My Clients"), header);
    heading->setObjectName(QStringLiteral("drawerHeading"));
    QFont headingFont = heading->font();
    headingFont.setPixelSize(20);
    headingFont.setBold(true);
    heading->setFont(headingFont);
    headerRow->addWidget(heading, 1);
    _drawerHeader = header;   // the clients settings button joins it once the badge level allows
    layout->addWidget(header);

    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(8, 8, 8, 8);
    _clientSearchField = new TextField(QString(), panel);
    _clientSearchField->setObjectName(QStringLiteral("clientSearchField"));
    _clientSearchField->setHint(QStringLiteral("Search clients..."));
    _clientSearchField->setLeadingIcon(teqIcon(IconName::Search));
    connect(_clientSearchField, &TextField::textChanged, this, [this] { _showDrawerClients(); });
    searchRow->addWidget(_clientSearchField, 1);
    _clientSearchClear = new QToolButton(panel);
    _clientSearchClear->setObjectName(QStringLiteral("clearClientSearchButton"));
    _clientSearchClear->setIcon(teqIcon(IconName::Clear));
    _clientSearchClear->setAutoRaise(true);
    connect(_clientSearchClear, &QToolButton::clicked, this, [this] { _clientSearchField->setText(QString()); });
    searchRow->addWidget(_clientSearchClear);
    layout->addLayout(searchRow);

    _clientListArea = new QScrollArea(panel);
    _clientListArea->setObjectName(QStringLiteral("clientListArea"));
    _clientListArea->setAccessibleName(QStringLiteral("Clients"));
    _clientListArea->setWidgetResizable(true);
    _clientListArea->setFrameShape(QFrame::NoFrame);
    _clientListArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _clientListArea->setStyleSheet(QStringLiteral("#clientListArea, #clientList { background: white; }"));
    layout->addWidget(_clientListArea, 1);
    return panel;
}

// The panel's list: one entry per assigned client, built when the screen redraws; the search
// only hides entries, so typing stays quick with many clients.
void ClientViewScreen::_buildDrawerClients()
{
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("clientList"));
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    _drawerEntries.clear();
    for (const Row& client : _assignedClients) {
        QWidget* entry = _clientEntry(client);
        layout->addWidget(entry);
        _drawerEntries.push_back({entry, textOf(client, "full_name").toLower(), integerOf(client, "id")});
    }
    layout->addStretch(1);
    // The old list may hold the item being clicked right now: delete it once that click is over.
    if (QWidget* previous = _clientListArea->takeWidget()) previous->deleteLater();
    _clientListArea->setWidget(list);
    _showDrawerClients();
}

// Shows the entries whose client name holds the search text, case ignored, and scrolls to the
// selected client's place among them.
void ClientViewScreen::_showDrawerClients()
{
    const QString search = _clientSearchField->text().toLower();
    _clientSearchClear->setVisible(!search.isEmpty());
    int position = 0;
    std::optional<int> selectedPosition;
    for (const DrawerEntry& entry : _drawerEntries) {
        const bool shown = entry.name.contains(search);
        entry.widget->setVisible(shown);
        if (!shown) continue;
        entry.widget->setProperty("position", position);
        if (entry.clientId == _selectedClientId) selectedPosition = position;
        ++position;
    }
    if (selectedPosition) {
        const int offset = *selectedPosition * kClientEntryHeight;
        QTimer::singleShot(0, _clientListArea, [area = QPointer<QScrollArea>(_clientListArea), offset] {
            if (!area) return;
            auto* scroll = new QPropertyAnimation(area->verticalScrollBar(), "value", area);
            scroll->setDuration(kScrollDurationMs);
            scroll->setEasingCurve(QEasingCurve::InOutCubic);
            scroll->setEndValue(offset);
            scroll->start(QAbstractAnimation::DeleteWhenStopped);
        });
    }
}

QWidget* ClientViewScreen::_clientEntry(const Row& client)
{
    const qint64 id = integerOf(client, "id").value_or(0);
    const bool selected = _selectedClientId == id;
    auto* entry = new QFrame;
    entry->setObjectName(QStringLiteral("clientEntry"));
    entry->setProperty("clientId", id);
    auto* layout = new QVBoxLayout(entry);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(entry);
    header->setFixedHeight(kClientEntryHeight);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 0, 8, 0);
    auto* expand = new QToolButton(header);
    expand->setObjectName(QStringLiteral("clientEntryTitle"));
    expand->setText(clientTitle(client));
    QFont bold = expand->font();
    bold.setBold(true);
    expand->setFont(bold);
    expand->setCheckable(true);
    expand->setChecked(selected);
    expand->setArrowType(selected ? Qt::DownArrow : Qt::RightArrow);
    expand->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    expand->setAutoRaise(true);
    expand->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    expand->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    headerRow->addWidget(expand, 1);
    if (selected) headerRow->addWidget(greenCheck(QStringLiteral("selectedClientCheck"), header));
    layout->addWidget(header);

    auto* items = new QWidget(entry);
    items->setObjectName(QStringLiteral("clientEntryItems"));
    auto* itemsLayout = new QVBoxLayout(items);
    itemsLayout->setContentsMargins(28, 0, 8, 8);
    itemsLayout->setSpacing(0);
    const auto addItem = [&](const QString& text, const QString& name, bool highlighted) {
        auto* item = new QPushButton(text, items);
        item->setObjectName(name);
        item->setFlat(true);
        item->setAutoDefault(false);
        item->setProperty("highlighted", highlighted);
        item->setStyleSheet(highlighted
                                ? QStringLiteral("text-align: left; padding: 6px; font-weight: bold;"
                                                 " background: #E1BEE7; color: %1;").arg(appTheme().primary.name())
                                : QStringLiteral("text-align: left; padding: 6px;"));
        itemsLayout->addWidget(item);
        return item;
    };
    connect(addItem(QStringLiteral("All Sessions"), QStringLiteral("allSessionsItem"),
                    selected && _mode == ClientViewMode::timeEntries),
            &QPushButton::clicked, this, [this, id] { _showAllSessions(id); });
    connect(addItem(QStringLiteral("Goals"), QStringLiteral("goalsItem"), selected && _mode == ClientViewMode::goals),
            &QPushButton::clicked, this, [this, id] { _showGoals(id); });
    connect(addItem(QStringLiteral("Authorization Progress"), QStringLiteral("authorizationProgressItem"), false),
            &QPushButton::clicked, this,
            [this, id] { launch(_openAuthorizationProgress(id), QStringLiteral("Authorization progress")); });
    items->setVisible(selected);
    layout->addWidget(items);
    connect(expand, &QToolButton::toggled, entry, [expand, items](bool open) {
        items->setVisible(open);
        expand->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    });
    return entry;
}

void ClientViewScreen::_redraw()
{
    _bodyPages->setCurrentIndex(_loading ? 0 : 1);
    _goalsSection->setBadgeLevel(_badgeLevel);
    {
        // The panel's search starts afresh with every redraw of the screen.
        const QSignalBlocker quiet(_clientSearchField);
        _clientSearchField->setText(QString());
    }
    _buildDrawerClients();
    _redrawMainContent();
}

void ClientViewScreen::_redrawMainContent()
{
    _headerLabel->setText(QStringLiteral("Selected Client: ") + _selectedClientName() + QStringLiteral(" (")
                          + _modeLabel() + QStringLiteral(")"));
    const bool sessions = _mode == ClientViewMode::timeEntries;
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
        _model->setRows(std::vector<Row>());
        _listPages->setCurrentIndex(LoadingPage);
        return;
    }
    std::vector<Row> kept;
    // Before any client is chosen the shared store holds someone else's list; show none of it.
    if (_selectedClientId && _timeEntryManager) {
        const QString search = _noteSearchText.toLower();
        for (const Row& entry : _timeEntryManager->entries())
            if (search.isEmpty() || textOf(entry, "note").toLower().contains(search)) kept.push_back(entry);
    }
    _model->setRows(std::move(kept));
    _listPages->setCurrentIndex(_model->size() > 0 ? TablePage : EmptyPage);
}

void ClientViewScreen::_setNoteSearchText(const QString& text)
{
    _noteSearchText = text;
    _redrawMainContent();
}

QString ClientViewScreen::_selectedClientName() const
{
    for (const Row& client : _assignedClients)
        if (_selectedClientId && integerOf(client, "id") == _selectedClientId && hasValue(client, "full_name"))
            return textOf(client, "full_name");
    return QStringLiteral("Unknown Client");
}

QString ClientViewScreen::_modeLabel() const
{
    if (_mode == ClientViewMode::goals) return QStringLiteral("Goals");
    return _dateRange ? QStringLiteral("In Date Range") : QStringLiteral("All Sessions");
}

bool ClientViewScreen::_anyFilterActive() const
{
    return _selectedEmployeeId || _dateRange || !_noteSearchText.isEmpty();
}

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

void ClientViewScreen::_addClientsSettingsButton()
{
    if (_badgeLevel <= 2 || _clientsSettingsButton) return;
    _clientsSettingsButton = new TeqBadgeButton(_badgeLevel, teqIcon(IconName::Settings, Qt::white),
                                                [] { navigator().push(new EditClientsScreen); }, _drawerHeader);
    _clientsSettingsButton->setObjectName(QStringLiteral("clientsSettingsButton"));
    _clientsSettingsButton->button()->setAccessibleName(QStringLiteral("Edit Client-Service Combos"));
    _drawerHeader->layout()->addWidget(_clientsSettingsButton);
}

QCoro::Task<> ClientViewScreen::_loadAssignedClients()
{
    QPointer<ClientViewScreen> self(this);
    const QString userId = _userId;
    const Row links = co_await supabase().from(QStringLiteral("employee_clients"))
                          .select(QStringLiteral("client_id")).eq(QStringLiteral("employee_id"), userId).execute();
    if (!self) co_return;
    const Row clients = co_await supabase().from(QStringLiteral("clients"))
                            .select(QStringLiteral("id, full_name")).execute();
    if (!self) co_return;
    QSet<qint64> assignedIds;
    for (const Row& link : links)
        if (const auto id = integerOf(link, "client_id")) assignedIds.insert(*id);
    _assignedClients = Row::array();
    for (const Row& client : clients)
        if (const auto id = integerOf(client, "id"); id && assignedIds.contains(*id)) _assignedClients.push_back(client);
    if (!_assignedClients.empty()) {
        _selectedClientId = integerOf(_assignedClients.at(0), "id");
        _mode = ClientViewMode::timeEntries;
    }
}

QCoro::Task<> ClientViewScreen::_openInitially()
{
    QPointer<ClientViewScreen> self(this);
    _loading = true;
    co_await _loadAssignedClients();
    if (!self) co_return;
    _loading = false;
    _timeEntryManager = &appStores().store<TimeEntryManager>();
    connect(_timeEntryManager, &TimeEntryManager::entriesChanged, this, &ClientViewScreen::_redrawMainContent);
    _loadSessions();
    _redraw();
    openEndDrawer();
}

void ClientViewScreen::_showAllSessions(qint64 clientId)
{
    _selectedClientId = clientId;
    _mode = ClientViewMode::timeEntries;
    _loadSessions();
    closeEndDrawer();
    _redraw();
}

void ClientViewScreen::_showGoals(qint64 clientId)
{
    _selectedClientId = clientId;
    _mode = ClientViewMode::goals;
    _goalsSection->load(clientId);
    closeEndDrawer();
    _redraw();
}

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

void ClientViewScreen::_resetFilters()
{
    _selectedEmployeeId.reset();
    _selectedEmployeeName.reset();
    _dateRange.reset();
    _noteSearchField->clear();
    _noteSearchText.clear();
    _reloadWithFilters();
}

QCoro::Task<> ClientViewScreen::_openFilterDialog()
{
    if (!_selectedClientId || !_timeEntryManager) co_return;
    QPointer<ClientViewScreen> self(this);
    const qint64 clientId = *_selectedClientId;
    auto choice = std::make_shared<std::optional<FilterChoice>>();

    QPointer<QDialog> dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("filterDialog"));
    dialog->setWindowTitle(QStringLiteral("Filter / Options"));
    auto* layout = new QVBoxLayout(dialog);
    auto* title = new QLabel(QStringLiteral("Filter / Options"), dialog);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPixelSize(18);
    title->setFont(titleFont);
    layout->addWidget(title);

    const auto optionRow = [&](IconName icon, const QString& text, const QString& name, bool set) {
        auto* row = new QHBoxLayout;
        auto* button = new QPushButton(teqIcon(icon, Qt::white), text, dialog);
        button->setObjectName(name);
        button->setAutoDefault(false);
        row->addWidget(button, 1);
        if (set) row->addWidget(greenCheck(name + QStringLiteral("Check"), dialog));
        layout->addLayout(row);
        return button;
    };
    connect(optionRow(IconName::DateRange, QStringLiteral("Select Date Range"), QStringLiteral("selectDateRangeButton"),
                      _dateRange.has_value()),
            &QPushButton::clicked, dialog.data(), [this, dialog, choice] {
                launch(_pickDateRangeIn(dialog, choice), QStringLiteral("Date range filter"));
            });
    connect(optionRow(IconName::Person, QStringLiteral("Select Employee"), QStringLiteral("selectEmployeeButton"),
                      _selectedEmployeeId.has_value()),
            &QPushButton::clicked, dialog.data(), [this, dialog, choice, clientId] {
                launch(_pickEmployeeIn(dialog, choice, clientId), QStringLiteral("Employee filter"));
            });
    if (_anyFilterActive()) {
        auto* reset = new QPushButton(teqIcon(IconName::Clear, Qt::red), QStringLiteral("Reset Filters"), dialog);
        reset->setObjectName(QStringLiteral("resetFiltersButton"));
        reset->setAutoDefault(false);
        connect(reset, &QPushButton::clicked, dialog.data(), [this, dialog] {
            _resetFilters();
            dialog->reject();
        });
        layout->addWidget(reset);
    }
    QPushButton* cancel = dialogTextButton(QStringLiteral("Cancel"), QStringLiteral("cancelButton"));
    cancel->setStyleSheet(QStringLiteral("color: grey;"));
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    layout->addLayout(dialogButtonRow({cancel}));

    co_await openDialog(dialog);
    if (!self) co_return;
    if (dialog) dialog->deleteLater();
    if (!choice->has_value()) co_return;
    // The employee chosen is already the selected one; a range becomes the current range.
    if ((*choice)->type == FilterChoice::Type::date) _dateRange = (*choice)->range;
    _reloadWithFilters();
}

QCoro::Task<> ClientViewScreen::_pickDateRangeIn(QPointer<QDialog> dialog,
                                                 std::shared_ptr<std::optional<FilterChoice>> choice)
{
    QPointer<ClientViewScreen> self(this);
    const std::optional<DateRange> initial = _dateRange;
    const QDate first(2020, 1, 1);
    const QDate last = Clock::today();
    const std::optional<DateRange> range = co_await pickDateRange(dialog, initial, first, last);
    if (!self || !dialog || !range) co_return;
    *choice = FilterChoice{FilterChoice::Type::date, *range, {}};
    dialog->accept();
}

QCoro::Task<> ClientViewScreen::_pickEmployeeIn(QPointer<QDialog> dialog,
                                                std::shared_ptr<std::optional<FilterChoice>> choice, qint64 clientId)
{
    QPointer<ClientViewScreen> self(this);
    const std::optional<QString> employee = co_await _showEmployeeSelectionDialog(clientId);
    if (!self || !dialog || !employee) co_return;
    *choice = FilterChoice{FilterChoice::Type::employee, {}, *employee};
    dialog->accept();
}

QCoro::Task<std::optional<QString>> ClientViewScreen::_showEmployeeSelectionDialog(qint64 clientId)
{
    QPointer<ClientViewScreen> self(this);
    std::vector<Row> profiles;
    try {
        const Row links = co_await supabase().from(QStringLiteral("employee_clients"))
                              .select(QStringLiteral("employee_id")).eq(QStringLiteral("client_id"), clientId)
                              .execute();
        for (const Row& link : links) {
            const QString employeeId = textOf(link, "employee_id");
            const std::optional<Row> profile = co_await supabase().from(QStringLiteral("profiles"))
                                                   .select(QStringLiteral("id, full_name, username"))
                                                   .eq(QStringLiteral("id"), employeeId).maybeSingle();
            if (profile) profiles.push_back(*profile);
        }
    } catch (const std::exception& error) {
        // The filter dialog stays open; the user may try again.
        debugLog(QStringLiteral("Error loading employees: ") + errorText(error));
        co_return std::nullopt;
    }
    if (!self) co_return std::nullopt;

    auto* dialog = new QDialog(self->window());
    dialog->setObjectName(QStringLiteral("employeeSelectionDialog"));
    dialog->setWindowTitle(QStringLiteral("Select Employee"));
    auto* layout = new QVBoxLayout(dialog);
    auto* title = new QLabel(QStringLiteral("Select Employee"), dialog);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    title->setFont(titleFont);
    layout->addWidget(title);
    auto* options = new QListWidget(dialog);
    options->setObjectName(QStringLiteral("employeeOptions"));
    for (const Row& profile : profiles) {
        QString label = textOf(profile, "full_name");
        if (label.isEmpty()) label = textOf(profile, "username");
        if (label.isEmpty()) label = QStringLiteral("Employee");
        options->addItem(label);
    }
    connect(options, &QListWidget::itemClicked, dialog, &QDialog::accept);
    layout->addWidget(options);
    QPushButton* cancel = dialogTextButton(QStringLiteral("Cancel"), QStringLiteral("cancelButton"));
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    layout->addLayout(dialogButtonRow({cancel}));
    QPointer<QDialog> guard(dialog);
    const int result = co_await openDialog(dialog);
    if (!guard) co_return std::nullopt;
    const int chosen = options->currentRow();
    const QString label = chosen >= 0 ? options->item(chosen)->text() : QString();
    guard->deleteLater();
    if (!self || result != QDialog::Accepted || chosen < 0) co_return std::nullopt;
    const QString employeeId = textOf(profiles.at(size_t(chosen)), "id");
    _selectedEmployeeId = employeeId;
    _selectedEmployeeName = label;
    co_return employeeId;
}

QCoro::Task<> ClientViewScreen::_showDetails(Row entry)
{
    QPointer<ClientViewScreen> self(this);
    co_await EntryDetailsPopup::showAndWait(this, std::move(entry), _badgeLevel);
    if (!self) co_return;
    if (needsRebuild) {
        needsRebuild = false;
        _reloadWithFilters();
    }
}

}  // namespace teq
