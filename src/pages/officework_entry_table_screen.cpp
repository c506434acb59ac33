/*
 * Shows the signed-in user's office work as a table with filters, a text search, a details popup
 * and a form for new entries. The rows live in the shared OfficeworkEntryManager; the screen keeps
 * the filter values and passes them along when it asks for entries. The manager's changed signal
 * leads to _redraw, which updates the chips, picks the spinner or the list and hands the rows to
 * the table. Filters go into the fetch, whereas the search narrows the rows already loaded. The
 * manager is attached in a queued call after construction, so the drawing code also copes with
 * having none.
 */
#include "pages/officework_entry_table_screen.h"

#include "myWidgets/date_range_picker.h"
#include "myWidgets/entry_list_tabs.h"
#include "myWidgets/filter_by_client_dialogue.h"
#include "myWidgets/filter_chip_row.h"
#include "myWidgets/filter_menu.h"
#include "myWidgets/icons.h"
#include "myWidgets/list_shortcuts.h"
#include "myWidgets/officework_entry_details_popup.h"
#include "myWidgets/officework_entry_form.h"
#include "myWidgets/officework_type_filter_dialog.h"
#include "myWidgets/open_until_written.h"
#include "myWidgets/row_table_model.h"
#include "myWidgets/row_table_view.h"
#include "myWidgets/spinner.h"
#include "myWidgets/table_report_menu.h"
#include "myWidgets/teq_page_title.h"
#include "myWidgets/title_bar_search.h"
#include "pages/drive_time_entry_table_screen.h"
#include "pages/time_entry_table_screen.h"
#include "utils/app_stores.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "utils/constants.h"
#include "utils/drive_time_entry_manager.h"
#include "utils/formats.h"
#include "utils/officework_entry_manager.h"
#include "utils/rows.h"

#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

namespace teq {

using supabase::Row;

namespace {

constexpr int kNarrowWindowWidth = 600;
constexpr int kNarrowLeadingSpace = 25;
constexpr int kChipTextSize = 12;

// The values double as page indexes in the stacked widgets, so _buildBody must insert the pages in
// this order: QStackedWidget appends a page whose index is beyond its end, and a page inserted too
// early would land on another number.
enum BodyPage { LoadingPage, ListPage };
enum ListPageIndex { TablePage, EmptyPage };

// Prefers the name in the nested officework_types record and falls back to the row's own
// officework_type field when the record or its name is missing.
QString typeCell(const Row& entry)
{
    if (const Row* type = findField(entry, "officework_types"); type && hasValue(*type, "name"))
        return textOf(*type, "name");
    return displayText(entry, "officework_type");
}

QString dateCell(const Row& entry)
{
    const auto start = dateTimeOf(entry, "start_ts");
    return start && start->isValid() ? formatYMd(start->date()) : kNoValue;
}

// Both ends must be present and valid, so an entry without a stop_ts shows kNoValue instead of a
// figure.
QString hoursCell(const Row& entry)
{
    const auto start = dateTimeOf(entry, "start_ts");
    const auto stop = dateTimeOf(entry, "stop_ts");
    if (!start || !stop || !start->isValid() || !stop->isValid()) return kNoValue;
    return formatHours(hoursBetween(*start, *stop));
}

// Line breaks in a note become spaces to keep the cell on one line: "call" and "invoice" on two
// lines read "call invoice".
QList<RowColumn> officeworkColumns()
{
    return {
        {QStringLiteral("Officework Type"), typeCell},
        {QStringLiteral("Date"), dateCell},
        {QStringLiteral("Hours Worked"), hoursCell},
        {QStringLiteral("Note"),
         [](const Row& entry) { return displayText(entry, "note").replace(QLatin1Char('\n'), QLatin1Char(' ')); }},
    };
}

}  // namespace

// The title bar is built before the body, so callbacks made there must not read the table or the
// chips until later. The add button and the search have to exist before the shortcuts are
// installed.
OfficeworkEntryTableScreen::OfficeworkEntryTableScreen(QWidget* parent) : ScreenScaffold(parent), _uid(signedInUserId())
{
    setObjectName(QStringLiteral("officeworkEntryTableScreen"));
    setTitleBarColors(Qt::white, Qt::black);
    setNarrowLeadingSpace(kNarrowWindowWidth, kNarrowLeadingSpace);
    _buildTitleBar();
    // The office work tab has no route because it is the list already on show.
    setEntryListTabs(*this, {{IconName::AccessTime, kDirectServicesTab, &TimeEntryTableScreen::route},
                             {IconName::Work, kOfficeWorkTab, {}},
                             {IconName::DirectionsCar, kDriveTimeTab, &DriveTimeEntryTableScreen::route}});
    setBody(_buildBody());
    auto* add = setFloatingButton(teqIcon(IconName::Add, Qt::white), QStringLiteral("Add Entry"),
                                  QStringLiteral("addEntryButton"));
    connect(add, &QPushButton::clicked, this, [this] { launch(_addEntry(), QStringLiteral("Adding office work")); });
    installListShortcuts(*this, {add, _search, [this] { _fetch(); }});
    // The list is asked for once the screen has been drawn.
    QMetaObject::invokeMethod(this, &OfficeworkEntryTableScreen::_start, Qt::QueuedConnection);
}

QWidget* OfficeworkEntryTableScreen::route()
{
    return new OfficeworkEntryTableScreen;
}

void OfficeworkEntryTableScreen::_buildTitleBar()
{
    _search = new TitleBarSearch(*this, teqPageTitle(QStringLiteral("Office Work Entries"), Qt::black),
                                 QStringLiteral("QLineEdit { background: #EEEEEE; color: black; border: none;"
                                                " border-radius: 4px; padding: 6px; font-size: 18px;"
                                                " font-weight: bold; }"));
    // Typing refilters the loaded rows through _showRows and sends no new query.
    connect(_search, &TitleBarSearch::changed, this, &OfficeworkEntryTableScreen::_showRows);

    QToolButton* filters =
        addAction(teqIcon(IconName::FilterList), QStringLiteral("Filters"), QStringLiteral("filterMenuButton"));
    QMenu* menu = addFilterMenu(filters);
    connect(addFilterMenuItem(menu, teqIcon(IconName::DateRange), QStringLiteral("Filter by Date Range"),
                              QStringLiteral("date_range")),
            &QAction::triggered, this, [this] { launch(_filterByDateRange(), QStringLiteral("Date range filter")); });
    connect(addFilterMenuItem(menu, teqIcon(IconName::Person), QStringLiteral("Filter by Relevant Client"),
                              QStringLiteral("client_filter")),
            &QAction::triggered, this, [this] { launch(_filterByClient(), QStringLiteral("Client filter")); });
    connect(addFilterMenuItem(menu, teqIcon(IconName::Work), QStringLiteral("Filter by Officework Type"),
                              QStringLiteral("officework_type_filter")),
            &QAction::triggered, this, [this] { launch(_filterByType(), QStringLiteral("Officework type filter")); });
    menu->addSeparator();
    connect(addFilterMenuItem(menu, teqIcon(IconName::Clear, Qt::red), QStringLiteral("Clear Filters"),
                              QStringLiteral("clear_filters")),
            &QAction::triggered, this, &OfficeworkEntryTableScreen::_clearFilters);
    // The table and the report description are passed as callbacks because _table and _chipsRow
    // are still null here; _buildBody sets them afterwards.
    addTableReportMenu(
        this, [this] { return _table; },
        [this] {
            return TableReport{
                QStringLiteral("Office Work Entries"), describedFilters(_chipsRow, _search->query()), {}};
        });
}

QWidget* OfficeworkEntryTableScreen::_buildBody()
{
    _bodyPages = new QStackedWidget();
    _bodyPages->setObjectName(QStringLiteral("bodyPages"));
    _bodyPages->insertWidget(LoadingPage, Spinner::centered());

    auto* content = new QWidget();
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    _chipsRow = new FilterChipRow(kChipTextSize, content);
    // The id and the name are cleared together: the query uses the id and the chip's text uses the
    // name, so clearing one alone would make them disagree.
    _clientChip = _chipsRow->addChip(QStringLiteral("clientFilterChip"), QStringLiteral("Clear Client Filter"), [this] {
        _clientId.reset();
        _clientName.reset();
        _fetch();
    });
    _dateChip = _chipsRow->addChip(QStringLiteral("dateFilterChip"), QStringLiteral("Clear Date Filter"), [this] {
        _dateRange.reset();
        _fetch();
    });
    _typeChip = _chipsRow->addChip(QStringLiteral("typeFilterChip"), QStringLiteral("Clear Type Filter"), [this] {
        _typeId.reset();
        _typeName.reset();
        _fetch();
    });
    layout->addWidget(_chipsRow);

    _listPages = new QStackedWidget(content);
    _model = new RowTableModel(officeworkColumns(), this);
    _table = new RowTableView(_listPages);
    _table->setObjectName(QStringLiteral("officeworkEntryTable"));
    _table->setAccessibleName(QStringLiteral("Office Work Entries"));
    _table->setRowModel(_model);
    connect(_table, &RowTableView::rowClicked, this,
            [this](int, const Row& entry) { launch(_showDetails(entry), QStringLiteral("Office work details")); });
    _listPages->insertWidget(TablePage, _table);
    auto* empty = new QLabel(QStringLiteral("No office work entries found."), _listPages);
    empty->setObjectName(QStringLiteral("noOfficeworkEntriesLabel"));
    empty->setAlignment(Qt::AlignCenter);
    _listPages->insertWidget(EmptyPage, empty);
    layout->addWidget(_listPages, 1);
    _bodyPages->insertWidget(ListPage, content);
    return _bodyPages;
}

// Until this runs _officeManager is null, which _redraw treats as loading. The signal is connected
// before the fetch so that a change reported during the call is not missed. The first load carries
// no filters.
void OfficeworkEntryTableScreen::_start()
{
    _officeManager = &appStores().store<OfficeworkEntryManager>();
    connect(_officeManager, &OfficeworkEntryManager::changed, this, &OfficeworkEntryTableScreen::_redraw);
    _officeManager->fetchEntriesNew(_uid, std::nullopt, std::nullopt, std::nullopt);
}

// Brings the chips in line with the filter values, where none as text stands for a filter that is
// not set. Rows are handed over only when the manager is not loading, so a half-finished load is
// not presented as an empty list.
void OfficeworkEntryTableScreen::_redraw()
{
    _chipsRow->setChipText(_clientChip, _clientName ? std::optional(QStringLiteral("Relevant Client: ") + *_clientName)
                                                    : std::nullopt);
    std::optional<QString> dateChip;
    if (_dateRange)
        dateChip = QStringLiteral("Date Range: ") + formatYMd(_dateRange->start) + QStringLiteral(" to ")
                   + formatYMd(_dateRange->end);
    _chipsRow->setChipText(_dateChip, dateChip);
    _chipsRow->setChipText(_typeChip,
                           _typeId ? std::optional(QStringLiteral("Officework Type: ") + _typeName.value_or(QString()))
                                   : std::nullopt);

    const bool loading = !_officeManager || _officeManager->isLoading();
    _bodyPages->setCurrentIndex(loading ? LoadingPage : ListPage);
    if (!loading) _showRows();
}

// Called by _redraw and directly by the search field, which exists before the manager is attached;
// hence the null check. The empty page also appears when entries are loaded but none match the
// search.
void OfficeworkEntryTableScreen::_showRows()
{
    if (!_officeManager) return;
    _model->setRows(_search->matching(_officeManager->entries()));
    _listPages->setCurrentIndex(_model->size() > 0 ? TablePage : EmptyPage);
}

// Redraws first so the chips show the new filter values without waiting for the answer. Before
// _start has attached the manager, nothing is requested.
void OfficeworkEntryTableScreen::_fetch()
{
    _redraw();
    if (_officeManager) _officeManager->fetchEntriesNew(_uid, _clientId, _typeId, _dateRange);
}

QCoro::Task<> OfficeworkEntryTableScreen::_filterByDateRange()
{
    QPointer self(this);
    // The picker opens with the current range and allows days from 1 January 2020 up to today.
    // When it returns no range, the filter stays as it was and nothing is fetched.
    const auto range = co_await pickDateRange(this, _dateRange, QDate(2020, 1, 1), Clock::today());
    if (!self || !range) co_return;
    _dateRange = range;
    _fetch();
}

QCoro::Task<> OfficeworkEntryTableScreen::_filterByClient()
{
    QPointer self(this);
    // The dialog suspends this coroutine, so the screen may be gone when it resumes. Without a
    // choice the previous client filter remains.
    const auto client = co_await FilterByClientDialogue::ask(this);
    if (!self || !client) co_return;
    _clientId = integerOf(*client, "id");
    _clientName = textOf(*client, "full_name");
    _fetch();
}

QCoro::Task<> OfficeworkEntryTableScreen::_filterByType()
{
    QPointer self(this);
    const auto type = co_await OfficeworkTypeFilterDialog::ask(this);
    if (!self || !type) co_return;
    // The id goes to the query and the name to the chip, so both are taken from the same row.
    _typeId = integerOf(*type, "id");
    _typeName = textOf(*type, "name");
    _fetch();
}

void OfficeworkEntryTableScreen::_clearFilters()
{
    _clientId.reset();
    _clientName.reset();
    _typeId.reset();
    _typeName.reset();
    _dateRange.reset();
    // The field is emptied too: text left in it would read as a search that filters nothing.
    _search->close(true);
    _fetch();
}

// Leaves the search out, since that is applied to the loaded rows and needs no new query.
bool OfficeworkEntryTableScreen::_anyFilterSet() const
{
    return _clientId || _typeId || _dateRange;
}

// The entry is taken by value because the table's rows can be replaced while the popup is open.
// _officeManager is set by then, as the table gets its rows from it.
QCoro::Task<> OfficeworkEntryTableScreen::_showDetails(Row entry)
{
    QPointer self(this);
    // An edit or a delete in the popup reloads the store's unfiltered list; counted here so that
    // the list is read again with the chips' filters once the popup has closed.
    auto written = std::make_shared<bool>(false);
    // The flag is shared between the lambda and this coroutine, so neither depends on the other's
    // lifetime. With this screen as context, Qt drops the connection if the screen is destroyed,
    // which is why the early return below needs no disconnect.
    const auto watch = connect(_officeManager, &OfficeworkEntryManager::changed, this, [written] { *written = true; });
    co_await OfficeworkEntryDetailsPopup::present(this, std::move(entry));
    if (!self) co_return;
    disconnect(watch);
    // Without filters the manager's unfiltered reload already matches the screen, so a second
    // fetch is skipped.
    if (*written && _anyFilterSet()) _fetch();
}

QCoro::Task<> OfficeworkEntryTableScreen::_addEntry()
{
    QPointer self(this);
    QPointer<OfficeworkEntryForm> form = new OfficeworkEntryForm(std::nullopt, this);
    // Looks the manager up itself and captures nothing, so a save does not depend on this screen
    // still existing.
    const auto add = [](Row entry) { return appStores().store<OfficeworkEntryManager>().addOrUpdateEntry(entry); };
    const int written =
        co_await openUntilWritten(form, QPointer<QWidget>(this), QStringLiteral("Error adding entry: "), add);
    // The reload passes the filters in force, so a new entry outside them does not widen the list.
    // A count of zero leaves the list untouched.
    if (self && written > 0)
        appStores().store<OfficeworkEntryManager>().fetchEntriesNew(_uid, _clientId, _typeId, _dateRange);
}

}  // namespace teq
