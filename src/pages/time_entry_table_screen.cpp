#include "pages/time_entry_table_screen.h"

#include "myWidgets/chip.h"
#include "myWidgets/entry_details_popup.h"
#include "myWidgets/entry_form.h"
#include "myWidgets/filter_by_client_dialogue.h"
#include "myWidgets/icons.h"
#include "myWidgets/row_table_model.h"
#include "myWidgets/row_table_view.h"
#include "myWidgets/spinner.h"
#include "myWidgets/teq_page_title.h"
#include "pages/time_entry_manager.h"
#include "supabase/supabase_client.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "utils/constants.h"
#include "utils/debug_log.h"
#include "utils/formats.h"
#include "utils/my_app.h"
#include "utils/rows.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace teq {

using supabase::Row;

namespace {

constexpr int kNarrowWindowWidth = 600;
constexpr int kNarrowLeadingSpace = 25;
constexpr int kLeadingSpace = 12;   // the scaffold's usual space before the title

const QString kDirectServicesTab = QStringLiteral("Direct Services");
const QString kOfficeWorkTab = QStringLiteral("Office Work");
const QString kDriveTimeTab = QStringLiteral("Drive-Time");

// One item of the filter menu: icon, text and, while its filter is set, a green check.
// (The menu owns the row only while it shows, so the check is drawn or not, never hidden.)
class FilterMenuRow : public QWidget {
public:
    FilterMenuRow(const QIcon& icon, const QString& text, QAction* action, QLabel** check = nullptr)
        : m_action(action)
    {
        setObjectName(QStringLiteral("filterMenuRow"));
        setAttribute(Qt::WA_Hover);
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet(QStringLiteral("#filterMenuRow:hover { background: #eeeeee; }"));
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(12, 6, 12, 6);
        auto* iconLabel = new QLabel(this);
        iconLabel->setPixmap(icon.pixmap(20, 20));
        layout->addWidget(iconLabel);
        layout->addWidget(new QLabel(text, this), 1);
        if (check) {
            *check = new QLabel(this);
            (*check)->setFixedSize(20, 20);
            (*check)->setObjectName(action->objectName() + QStringLiteral("Check"));
            layout->addWidget(*check);
        }
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton) return;
        if (auto* menu = qobject_cast<QMenu*>(parentWidget())) menu->close();
        m_action->trigger();
    }

private:
    QAction* m_action;
};

QAction* addFilterMenuItem(QMenu* menu, const QIcon& icon, const QString& text, const QString& objectName,
                           QLabel** check = nullptr)
{
    auto* action = new QWidgetAction(menu);
    action->setObjectName(objectName);
    action->setText(text);
    action->setDefaultWidget(new FilterMenuRow(icon, text, action, check));
    menu->addAction(action);
    return action;
}

// "Client"/"Service" cell: the embedded object's name, else its id, else none.
QString embeddedCell(const Row& entry, std::string_view key, std::string_view nameKey)
{
    const Row* value = findField(entry, key);
    if (!value || !value->is_object()) return kNoValue;
    if (hasValue(*value, nameKey)) return textOf(*value, nameKey);
    if (hasValue(*value, "id")) return textOf(*value, "id");
    return kNoValue;
}

QList<RowColumn> sessionColumns()
{
    return {
        {QStringLiteral("When"),
         [](const Row& entry) {
             const auto start = dateTimeOf(entry, "start_ts");
             return start && start->isValid() ? formatYMdJm(*start) : kNoValue;
         }},
        {QStringLiteral("Client"), [](const Row& entry) { return embeddedCell(entry, "client", "full_name"); }},
        {QStringLiteral("Service"), [](const Row& entry) { return embeddedCell(entry, "service", "name"); }},
        {QStringLiteral("Hours Worked"),
         [](const Row& entry) {
             const auto start = dateTimeOf(entry, "start_ts");
             const auto end = dateTimeOf(entry, "end_ts");
             if (!start || !end || !start->isValid() || !end->isValid()) return kNoValue;
             return formatHours(hoursBetween(*start, *end));
         }},
        {QStringLiteral("Note"),
         [](const Row& entry) { return displayText(entry, "note").replace(QLatin1Char('\n'), QLatin1Char(' ')); }},
    };
}

}  // namespace

TimeEntryTableScreen::TimeEntryTableScreen(QWidget* parent)
    : ScreenScaffold(parent), _store(myApp().store<TimeEntryManager>())
{
    setObjectName(QStringLiteral("timeEntryTableScreen"));
    const auto user = supabase().auth().currentUser();
    _userId = user ? user->id : QString();

    setTitleBarColors(appTheme().primary, Qt::white);
    _buildTitleBar();
    _buildTabs();
    setBody(_buildBody());
    auto* add = setFloatingButton(teqIcon(IconName::Add, Qt::white), QStringLiteral("Add Session"),
                                  QStringLiteral("addSessionButton"));
    connect(add, &QPushButton::clicked, this, [this] { launch(_addSessions(), QStringLiteral("Adding sessions")); });
    connect(&_store, &TimeEntryManager::entriesChanged, this, &TimeEntryTableScreen::_redraw);
    qApp->installEventFilter(this);

    launch(_loadBadge(), QStringLiteral("Badge lookup of My Time Entries"));
    _store.fetchEntriesNew(_userId, std::nullopt, std::nullopt);
    _redraw();
}

TimeEntryTableScreen::~TimeEntryTableScreen()
{
    qApp->removeEventFilter(this);
}

bool TimeEntryTableScreen::noteMatches(const Row& entry, const QString& searchText)
{
    if (searchText.isEmpty()) return true;
    return hasValue(entry, "note") && textOf(entry, "note").toLower().contains(searchText.toLower());
}

void TimeEntryTableScreen::_buildTitleBar()
{
    _title = new QStackedWidget();
    _title->setObjectName(QStringLiteral("titleStack"));
    _title->addWidget(teqPageTitle(QStringLiteral("My Time Entries"), Qt::white));
    _searchField = new QLineEdit();
    _searchField->setObjectName(QStringLiteral("searchField"));
    _searchField->setPlaceholderText(QStringLiteral("Search by note..."));
    _searchField->setFrame(false);
    _searchField->setStyleSheet(
        QStringLiteral("QLineEdit { background: rgba(255, 255, 255, 40); color: white; border: none;"
                       " border-radius: 4px; padding: 6px; }"));
    connect(_searchField, &QLineEdit::textChanged, this, [this](const QString& text) {
        _searchText = text;
        _showRows();
    });
    connect(_searchField, &QLineEdit::returnPressed, this, &TimeEntryTableScreen::_finishSearchInput);
    _title->addWidget(_searchField);
    setTitleWidget(_title);

    _searchToggle = addAction(teqIcon(IconName::Search, Qt::white), QStringLiteral("Search Note Contents"),
                              QStringLiteral("searchToggleButton"));
    connect(_searchToggle, &QToolButton::clicked, this, &TimeEntryTableScreen::_toggleSearch);

    QToolButton* filters = addAction(teqIcon(IconName::FilterList, Qt::white), QStringLiteral("Filters"),
                                     QStringLiteral("filterMenuButton"));
    auto* menu = new QMenu(filters);
    menu->setObjectName(QStringLiteral("filterMenu"));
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
    filters->setMenu(menu);
    filters->setPopupMode(QToolButton::InstantPopup);
}

void TimeEntryTableScreen::_buildTabs()
{
    QList<TabSpec> tabs{{teqIcon(IconName::AccessTime, Qt::white), kDirectServicesTab}};
    if (_badgeLevel >= 2) tabs.append({teqIcon(IconName::Work, Qt::white), kOfficeWorkTab});
    tabs.append({teqIcon(IconName::DirectionsCar, Qt::white), kDriveTimeTab});
    QTabBar* bar = setTabs(tabs, 0);
    connect(bar, &QTabBar::tabBarClicked, this, &TimeEntryTableScreen::_openTab);
}

QWidget* TimeEntryTableScreen::_buildBody()
{
    _bodyPages = new QStackedWidget();
    _bodyPages->setObjectName(QStringLiteral("bodyPages"));
    _bodyPages->addWidget(Spinner::centered());

    auto* content = new QWidget();
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    _chipsRow = new QWidget(content);
    auto* chips = new QHBoxLayout(_chipsRow);
    chips->setContentsMargins(8, 8, 8, 0);
    _dateChip = new Chip(QString(), _chipsRow);
    _dateChip->setObjectName(QStringLiteral("dateFilterChip"));
    _dateChip->setClearable(QStringLiteral("Clear Date Filter"));
    connect(_dateChip, &Chip::cleared, this, &TimeEntryTableScreen::_clearDateFilter);
    chips->addWidget(_dateChip);
    _clientChip = new Chip(QString(), _chipsRow);
    _clientChip->setObjectName(QStringLiteral("clientFilterChip"));
    _clientChip->setClearable(QStringLiteral("Clear Client Filter"));
    connect(_clientChip, &Chip::cleared, this, &TimeEntryTableScreen::_clearClientFilter);
    chips->addWidget(_clientChip);
    chips->addStretch();
    layout->addWidget(_chipsRow);

    _listPages = new QStackedWidget(content);
    _model = new RowTableModel(sessionColumns(), this);
    _table = new RowTableView(_listPages);
    _table->setObjectName(QStringLiteral("timeEntryTable"));
    _table->setRowModel(_model);
    connect(_table, &RowTableView::rowClicked, this, [this](int, const Row& entry) {
        launch(_showDetails(entry), QStringLiteral("Session details"));
    });
    _listPages->addWidget(_table);
    auto* empty = new QLabel(QStringLiteral("No Time Entries Found"), _listPages);
    empty->setObjectName(QStringLiteral("noTimeEntriesLabel"));
    empty->setAlignment(Qt::AlignCenter);
    _listPages->addWidget(empty);
    layout->addWidget(_listPages, 1);
    _bodyPages->addWidget(content);
    return _bodyPages;
}

void TimeEntryTableScreen::_redraw()
{
    _title->setCurrentIndex(_searchMode ? 1 : 0);
    _searchToggle->setIcon(teqIcon(_searchMode ? IconName::Cancel : IconName::Search, Qt::white));
    _searchToggle->setToolTip(_searchMode ? QStringLiteral("Cancel Search") : QStringLiteral("Search Note Contents"));
    const QPixmap check = teqIconPixmap(IconName::Check, 20, QColor(0x4C, 0xAF, 0x50));
    _dateRangeCheck->setPixmap(_dateRange ? check : QPixmap());
    _clientCheck->setPixmap(_clientFilter ? check : QPixmap());

    _chipsRow->setVisible(_dateRange || _clientFilter);
    _dateChip->setVisible(_dateRange.has_value());
    if (_dateRange)
        _dateChip->setText(QStringLiteral("Date: ") + formatYMd(_dateRange->start) + QStringLiteral(" - ")
                           + formatYMd(_dateRange->end));
    _clientChip->setVisible(_clientFilter.has_value());
    _clientChip->setText(QStringLiteral("Client: ") + _clientFilterName.value_or(QString()));

    const bool loading = _badgeLoading || _store.isLoading();
    _bodyPages->setCurrentIndex(loading ? 0 : 1);
    if (!loading) _showRows();
}

void TimeEntryTableScreen::_showRows()
{
    const Row& entries = _store.entries();
    if (_searchText.isEmpty()) {
        _model->setRows(entries);
    } else {
        std::vector<Row> matching;
        for (const Row& entry : entries)
            if (noteMatches(entry, _searchText)) matching.push_back(entry);
        _model->setRows(std::move(matching));
    }
    _listPages->setCurrentIndex(_model->size() > 0 ? 0 : 1);
}

void TimeEntryTableScreen::_fetch()
{
    _store.fetchEntriesNew(_userId, _clientFilter, _dateRange);
    _redraw();
}

QCoro::Task<> TimeEntryTableScreen::_loadBadge()
{
    QPointer<TimeEntryTableScreen> self(this);
    const Row profile = co_await supabase().from(QStringLiteral("profiles")).select(QStringLiteral("badge"))
                            .eq(QStringLiteral("id"), _userId).single();
    if (!self) co_return;
    _badgeLevel = int(integerOf(profile, "badge").value_or(1));
    _badgeLoading = false;
    _buildTabs();
    _redraw();
}

void TimeEntryTableScreen::_setSearchMode(bool on)
{
    _searchMode = on;
    _redraw();
    if (on) _searchField->setFocus();
}

void TimeEntryTableScreen::_toggleSearch()
{
    if (_searchMode) _searchField->clear();
    _setSearchMode(!_searchMode);
}

void TimeEntryTableScreen::_finishSearchInput()
{
    if (_searchText.isEmpty())
        _setSearchMode(false);
    else
        _searchField->clearFocus();
}

bool TimeEntryTableScreen::eventFilter(QObject* watched, QEvent* event)
{
    // A press outside the search field takes the focus from it and, with nothing typed,
    // leaves search mode. The search toggle handles its own press.
    if (_searchMode && event->type() == QEvent::MouseButtonPress) {
        auto* target = qobject_cast<QWidget*>(watched);
        const bool inside = target && (target == _searchField || _searchField->isAncestorOf(target));
        const bool onToggle = target && (target == _searchToggle || _searchToggle->isAncestorOf(target));
        if (target && target->window() == window() && !inside && !onToggle) {
            _searchField->clearFocus();
            if (_searchText.isEmpty()) _setSearchMode(false);
        }
    }
    return ScreenScaffold::eventFilter(watched, event);
}

void TimeEntryTableScreen::resizeEvent(QResizeEvent* event)
{
    setLeadingSpace(width() < kNarrowWindowWidth ? kNarrowLeadingSpace : kLeadingSpace);
    ScreenScaffold::resizeEvent(event);
}

QCoro::Task<> TimeEntryTableScreen::_selectDateRange()
{
    QPointer<TimeEntryTableScreen> self(this);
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
    _clientFilter = integerOf(*client, "id");
    _clientFilterName = textOf(*client, "full_name");
    _fetch();
}

void TimeEntryTableScreen::_clearFilters()
{
    _dateRange.reset();
    _clientFilter.reset();
    _clientFilterName.reset();
    _searchField->clear();
    _searchMode = false;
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

void TimeEntryTableScreen::_openTab(int index)
{
    const QString tab = tabBar()->tabText(index);
    if (index < 0 || tab == kDirectServicesTab) return;
    // The office-work and drive-time lists are not part of the application yet.
    showNotice(this, tab == kOfficeWorkTab ? QStringLiteral("Office work entries are not available yet.")
                                           : QStringLiteral("Drive-time entries are not available yet."));
    QMetaObject::invokeMethod(tabBar(), [bar = QPointer<QTabBar>(tabBar())] {
        if (bar) bar->setCurrentIndex(0);
    }, Qt::QueuedConnection);
}

QCoro::Task<> TimeEntryTableScreen::_addSessions()
{
    if (_adding) co_return;
    QPointer<TimeEntryTableScreen> self(this);
    _adding = true;
    const auto result = co_await EntryForm::ask(this, std::nullopt, true);
    if (!self) co_return;
    if (!result) {
        debugLog(QStringLiteral("No data returned from EntryForm dialog."));
        _adding = false;
        co_return;
    }
    TimeEntryManager& store = _store;
    const QString userId = _userId;
    for (Row map : *result) {
        if (!map.is_object()) continue;
        map["employee_id"] = toStd(userId);
        try {
            co_await store.addOrUpdateEntry(this, map);
        } catch (const std::exception& error) {
            if (self) showErrorNotice(this, QString::fromUtf8(error.what()));
            break;
        }
        if (!self) co_return;
        if (needsRebuild) _fetch();
    }
    if (self) _adding = false;
}

QCoro::Task<> TimeEntryTableScreen::_showDetails(Row entry)
{
    QPointer<TimeEntryTableScreen> self(this);
    co_await EntryDetailsPopup::showAndWait(this, std::move(entry), _badgeLevel);
    if (!self) co_return;
    if (needsRebuild) {
        _fetch();
        needsRebuild = false;
    }
}

}  // namespace teq
