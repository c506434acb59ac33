/*
 * Shows the signed-in user's sessions in a table with filters, search and an add button. The
 * constructor builds the widgets and then registers two loads, the badge level and the entries. A
 * filter change updates the filter members and calls _fetch(), which reruns the entries load on
 * the shared store; the store's entriesChanged then leads to _redraw(), which derives checks,
 * chips, spinner and rows from the current state. A search narrows the rows already fetched,
 * without a request. The dialog coroutines hold a QPointer to the screen, as it may be closed
 * while they wait.
 */
#include "pages/time_entry_table_screen.h"

#include "myWidgets/chip.h"
#include "myWidgets/date_range_picker.h"
#include "myWidgets/entry_details_popup.h"
#include "myWidgets/entry_form.h"
#include "myWidgets/entry_list_tabs.h"
#include "myWidgets/filter_by_client_dialogue.h"
#include "myWidgets/filter_chip_row.h"
#include "myWidgets/filter_menu.h"
#include "myWidgets/icons.h"
#include "myWidgets/list_shortcuts.h"
#include "myWidgets/open_until_written.h"
#include "myWidgets/row_table_model.h"
#include "myWidgets/row_table_view.h"
#include "myWidgets/spinner.h"
#include "myWidgets/table_report_menu.h"
#include "myWidgets/teq_page_title.h"
#include "myWidgets/title_bar_search.h"
#include "pages/drive_time_entry_table_screen.h"
#include "pages/officework_entry_table_screen.h"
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
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace teq {

using supabase::Row;

namespace {

// Also the key of the load: addLoad() registers it under this text and _fetch() reruns it by the
// same text, so both must use this constant.
const QString kEntriesLoad = QStringLiteral("Fetching time entries");
constexpr int kNarrowWindowWidth = 600;
constexpr int kNarrowLeadingSpace = 25;

// "Client"/"Service" cell: the embedded object's name, else its id, else none.
QString embeddedCell(const Row& entry, std::string_view key, std::string_view nameKey)
{
    const Row* value = findField(entry, key);
    // A missing field, a null or a bare id is not an object and shows as no value.
    if (!value || !value->is_object()) return kNoValue;
    if (hasValue(*value, nameKey)) return textOf(*value, nameKey);
    if (hasValue(*value, "id")) return textOf(*value, "id");
    return kNoValue;
}

// Each column pairs its heading with a function that makes the cell text from the raw row. Line
// breaks in a note become spaces, so that a long note stays on one line of the table.
QList<RowColumn> sessionColumns()
{
    return {
        {QStringLiteral("When"),
         [](const Row& entry) {
             const auto start = dateTimeOf(entry, "start_ts");
             // A time can be present and still not be a valid date, so both are checked before it
             // is formatted.
             return start && start->isValid() ? formatYMdJm(*start) : kNoValue;
         }},
        {QStringLiteral("Client"), [](const Row& entry) { return embeddedCell(entry, "client", "full_name"); }},
        {QStringLiteral("Service"), [](const Row& entry) { return embeddedCell(entry, "service", "name"); }},
        {QStringLiteral("Hours Worked"),
         [](const Row& entry) {
             const auto start = dateTimeOf(entry, "start_ts");
             const auto end = dateTimeOf(entry, "end_ts");
             // One unusable end is enough to leave the cell without a value. A session from 09:00
             // to 17:30 gives 8.5 hours to format.
             if (!start || !end || !start->isValid() || !end->isValid()) return kNoValue;
             return formatHours(hoursBetween(*start, *end));
         }},
        {QStringLiteral("Note"),
         [](const Row& entry) { return displayText(entry, "note").replace(QLatin1Char('\n'), QLatin1Char(' ')); }},
    };
}

}  // namespace

// The order matters: _redraw() uses the check marks from the title bar and the chips and stacks
// from the body without testing for null, and both loads call it. So the widgets are built first
// and the loads are added after them.
TimeEntryTableScreen::TimeEntryTableScreen(QWidget* parent)
    : ScreenScaffold(parent), _store(appStores().store<TimeEntryManager>())
{
    setObjectName(QStringLiteral("timeEntryTableScreen"));
    const auto user = supabase().auth().currentUser();
    // Read once and used for every fetch and every added session of this screen; it is empty when
    // nobody is signed in.
    _userId = user ? user->id : QString();

    setTitleBarColors(appTheme().primary, Qt::white);
    setNarrowLeadingSpace(kNarrowWindowWidth, kNarrowLeadingSpace);
    _buildTitleBar();
    _buildTabs();
    setBody(_buildBody());
    auto* add = setFloatingButton(teqIcon(IconName::Add, Qt::white), QStringLiteral("Add Session"),
                                  QStringLiteral("addSessionButton"));
    connect(add, &QPushButton::clicked, this, [this] { launch(_addSessions(), QStringLiteral("Adding sessions")); });
    installListShortcuts(*this, {add, _search, [this] { rerunLoads(); }});
    // The store is shared, so a fetch started elsewhere redraws this screen as well.
    connect(&_store, &TimeEntryManager::entriesChanged, this, &TimeEntryTableScreen::_redraw);

    addLoad(QStringLiteral("Badge lookup of My Time Entries"), [this] { return _loadBadge(); });
    addLoad(kEntriesLoad, [this] { return _loadEntries(); });
    _redraw();
}

QWidget* TimeEntryTableScreen::route()
{
    return new TimeEntryTableScreen;
}

bool TimeEntryTableScreen::isSearchMode() const
{
    return _search->isShown();
}

void TimeEntryTableScreen::_buildTitleBar()
{
    _search = new TitleBarSearch(*this, teqPageTitle(QStringLiteral("My Time Entries"), Qt::white),
                                 QStringLiteral("QLineEdit { background: rgba(255, 255, 255, 40); color: white;"
                                                " border: none; border-radius: 4px; padding: 6px; }"));
    // Typing only redraws: the search picks among the rows in memory.
    connect(_search, &TitleBarSearch::changed, this, &TimeEntryTableScreen::_redraw);

    QToolButton* filters = addAction(teqIcon(IconName::FilterList, Qt::white), QStringLiteral("Filters"),
                                     QStringLiteral("filterMenuButton"));
    QMenu* menu = addFilterMenu(filters);
    // The last argument receives the label of the check mark, which _redraw() shows or hides with
    // the filter. "Clear Filters" has no state and passes none.
    QAction* dateRange = addFilterMenuItem(menu, teqIcon(IconName::DateRange), QStringLiteral("Select Date Range"),
                                           QStringLiteral("selectDateRangeAction"), &_dateRangeCheck);
    connect(dateRange, &QAction::triggered, this,
            [this] { launch(_selectDateRange(), QStringLiteral("Date range filter")); });
    QAction* client = addFilterMenuItem(menu, teqIcon(IconName::Person), QStringLiteral("Filter by Client"),
                                        QStringLiteral("filterByClientAction"), &_clientCheck);
    connect(client, &QAction::triggered, this, [this] { launch(_filterByClient(), QStringLiteral("Client filter")); });
    menu->addSeparator();
    QAction* clear = addFilterMenuItem(menu, teqIcon(IconName::Clear, Qt::red), QStringLiteral("Clear Filters"),
                                       QStringLiteral("clearFiltersAction"));
    connect(clear, &QAction::triggered, this, &TimeEntryTableScreen::_clearFilters);
    // The table is passed as a function because it does not exist yet: _buildBody() runs after
    // this. The title and filters are likewise collected when a report is asked for, so they match
    // what is shown then.
    addTableReportMenu(
        this, [this] { return _table; },
        [this] {
            return TableReport{QStringLiteral("My Time Entries"), describedFilters(_chipsRow, _search->query()), {}};
        });
}

// Runs twice, in the constructor with the default badge level 1 and again when the real level is
// known. Level 1 gives two tabs; from level 2 the office work tab stands between them. The first
// tab has no route, being this screen itself.
void TimeEntryTableScreen::_buildTabs()
{
    QList<EntryListTab> tabs{{IconName::AccessTime, kDirectServicesTab, {}}};
    if (_badgeLevel >= 2) tabs.append({IconName::Work, kOfficeWorkTab, &OfficeworkEntryTableScreen::route});
    tabs.append({IconName::DirectionsCar, kDriveTimeTab, &DriveTimeEntryTableScreen::route});
    setEntryListTabs(*this, tabs);
}

// Two stacks, one inside the other, whose page numbers follow from the order of the addWidget()
// calls. Outside, 0 is the spinner and 1 the content; inside, 0 is the table and 1 the "No Time
// Entries Found" label. _redraw() and _showRows() select pages by these numbers, so a new page
// belongs at the end.
QWidget* TimeEntryTableScreen::_buildBody()
{
    _bodyPages = new QStackedWidget();
    _bodyPages->setObjectName(QStringLiteral("bodyPages"));
    _bodyPages->addWidget(Spinner::centered());

    auto* content = new QWidget();
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    _chipsRow = new FilterChipRow(0, content);
    _dateChip = _chipsRow->addChip(QStringLiteral("dateFilterChip"), QStringLiteral("Clear Date Filter"),
                                   [this] { _clearDateFilter(); });
    _clientChip = _chipsRow->addChip(QStringLiteral("clientFilterChip"), QStringLiteral("Clear Client Filter"),
                                     [this] { _clearClientFilter(); });
    layout->addWidget(_chipsRow);

    _listPages = new QStackedWidget(content);
    _model = new RowTableModel(sessionColumns(), this);
    _table = new RowTableView(_listPages);
    _table->setObjectName(QStringLiteral("timeEntryTable"));
    _table->setAccessibleName(QStringLiteral("Time Entries"));
    _table->setRowModel(_model);
    connect(_table, &RowTableView::rowClicked, this,
            [this](int, const Row& entry) { launch(_showDetails(entry), QStringLiteral("Session details")); });
    _listPages->addWidget(_table);
    auto* empty = new QLabel(QStringLiteral("No Time Entries Found"), _listPages);
    empty->setObjectName(QStringLiteral("noTimeEntriesLabel"));
    empty->setAlignment(Qt::AlignCenter);
    _listPages->addWidget(empty);
    layout->addWidget(_listPages, 1);
    _bodyPages->addWidget(content);
    return _bodyPages;
}

// Sets everything from the members and the store instead of tracking what changed, so it can be
// called at any time and repeatedly once the widgets exist.
void TimeEntryTableScreen::_redraw()
{
    showFilterCheck(_dateRangeCheck, _dateRange.has_value());
    showFilterCheck(_clientCheck, _clientFilter.has_value());
    std::optional<QString> dateChip;
    if (_dateRange)
        dateChip = QStringLiteral("Date: ") + formatYMd(_dateRange->start) + QStringLiteral(" - ")
                   + formatYMd(_dateRange->end);
    _chipsRow->setChipText(_dateChip, dateChip);
    // A client without a stored name still gets a chip, with nothing after "Client: ", so the
    // filter can be seen and cleared.
    _chipsRow->setChipText(
        _clientChip, _clientFilter ? std::optional(QStringLiteral("Client: ") + _clientFilterName.value_or(QString()))
                                   : std::nullopt);

    // The two loads may finish in either order; the spinner stays until both are done. The store
    // counts as loading before its first fetch too.
    const bool loading = _badgeLoading || _store.isLoading();
    _bodyPages->setCurrentIndex(loading ? 0 : 1);
    if (!loading) _showRows();
}

void TimeEntryTableScreen::_showRows()
{
    // Held in a local so that the positions and the model refer to the same array: the positions
    // are indexes into it and would point at wrong rows in another one.
    const std::shared_ptr<const Row> entries = _store.sharedEntries();
    _model->setRows(entries, _search->matchingPositions(*entries));
    // The size is counted after the search, so a search without matches shows the label as well.
    _listPages->setCurrentIndex(_model->size() > 0 ? 0 : 1);
}

void TimeEntryTableScreen::_fetch()
{
    runLoad(kEntriesLoad);
}

// The store's fetch for the filters shown; the spinner shows from its start.
QCoro::Task<> TimeEntryTableScreen::_loadEntries()
{
    // The task starts running as soon as it is made, so the store is already loading when
    // _redraw() asks. Redrawing before this line would leave the old rows on screen. The task is
    // returned rather than awaited, so the caller waits for it.
    QCoro::Task<> fetch = _store.fetchEntriesMatching(_userId, _clientFilter, _dateRange);
    _redraw();
    return fetch;
}

QCoro::Task<> TimeEntryTableScreen::_loadBadge()
{
    QPointer<TimeEntryTableScreen> self(this);
    const std::optional<int> level = co_await badgeLevelOf(_userId);
    if (!self) co_return;
    // A user without a stored level gets the lowest handled here, 1. The level must be set before
    // _buildTabs() reads it, and the flag cleared before _redraw() tests it.
    _badgeLevel = level.value_or(1);
    _badgeLoading = false;
    _buildTabs();
    _redraw();
}

QCoro::Task<> TimeEntryTableScreen::_selectDateRange()
{
    QPointer<TimeEntryTableScreen> self(this);
    // Opens on the current range and offers days from 1 January 2020 to today. Without a choice
    // the filter stays as it was and nothing is fetched.
    const auto range = co_await pickDateRange(this, _dateRange, QDate(2020, 1, 1), Clock::today());
    if (!self || !range) co_return;
    _dateRange = range;
    _fetch();
}

QCoro::Task<> TimeEntryTableScreen::_filterByClient()
{
    QPointer<TimeEntryTableScreen> self(this);
    const auto client = co_await FilterByClientDialogue::ask(this);
    if (!self || !client) co_return;
    // The id goes into the query; the name is kept only for the chip's text. The two are set and
    // cleared together.
    _clientFilter = integerOf(*client, "id");
    _clientFilterName = textOf(*client, "full_name");
    _fetch();
}

// Resets the members itself instead of calling the two single clear methods, which would start a
// fetch each; this way there is one.
void TimeEntryTableScreen::_clearFilters()
{
    _dateRange.reset();
    _clientFilter.reset();
    _clientFilterName.reset();
    _search->close(true);
    _fetch();
}

void TimeEntryTableScreen::_clearDateFilter()
{
    _dateRange.reset();
    _fetch();
}

void TimeEntryTableScreen::_clearClientFilter()
{
    _clientFilter.reset();
    _clientFilterName.reset();
    _fetch();
}

QCoro::Task<> TimeEntryTableScreen::_addSessions()
{
    // Ignores further clicks while a form is open. The flag is set before the first wait, so a
    // second click cannot slip in between.
    if (_adding) co_return;
    QPointer<TimeEntryTableScreen> self(this);
    _adding = true;
    QPointer<EntryForm> form = new EntryForm(std::nullopt, true, this);
    // Called for a session the form returns. It captures the bare screen pointer, while
    // _addSession() takes its own QPointer for the time after its wait.
    const auto add = [this](Row map) { return _addSession(std::move(map)); };
    const int written =
        co_await openUntilWritten(form, QPointer<QWidget>(this), QStringLiteral("Error saving session: "), add);
    if (!self) co_return;
    if (written == 0) debugLog(QStringLiteral("No data returned from EntryForm dialog."));
    _adding = false;
}

QCoro::Task<> TimeEntryTableScreen::_addSession(Row map)
{
    QPointer<TimeEntryTableScreen> self(this);
    // Setting a key needs an object, so anything else is dropped. The employee is then overwritten
    // with the signed-in user, whatever the form put there.
    if (!map.is_object()) co_return;
    map["employee_id"] = toStd(_userId);
    // No id is passed, so this takes the insert path with its duration check and drive time
    // question; the list reloads only after those dialogs have closed.
    co_await _store.addOrUpdateEntry(this, std::move(map));
    if (self && needsRebuild) _fetch();
}

// Takes the row by value: a reload can replace the model's rows while the popup is open, and a
// reference into them would then dangle.
QCoro::Task<> TimeEntryTableScreen::_showDetails(Row entry)
{
    QPointer<TimeEntryTableScreen> self(this);
    co_await EntryDetailsPopup::showAndWait(this, std::move(entry), _badgeLevel);
    if (!self) co_return;
    // The flag is cleared once the reload has been started, so that closing the next popup without
    // a change does not fetch again.
    if (needsRebuild) {
        _fetch();
        needsRebuild = false;
    }
}

}  // namespace teq
