/*
 * Shows the signed-in user's drive time entries in a table and opens a form to add or change one.
 * The constructor builds the widgets and registers two loads, one for the entries and one for the
 * badge level. The store's entriesChanged signal and the end of the badge lookup both lead to
 * _redraw, which picks what is visible from the store's loading state and _badgeLoading. Saving
 * goes through the store, so the table is refilled from there and not from the form.
 */
#include "pages/drive_time_entry_table_screen.h"

#include "myWidgets/drive_time_entry_details_popup.h"
#include "myWidgets/drive_time_entry_form.h"
#include "myWidgets/entry_list_tabs.h"
#include "myWidgets/icons.h"
#include "myWidgets/list_shortcuts.h"
#include "myWidgets/open_until_written.h"
#include "myWidgets/row_table_model.h"
#include "myWidgets/row_table_view.h"
#include "myWidgets/spinner.h"
#include "myWidgets/table_report_menu.h"
#include "myWidgets/teq_page_title.h"
#include "pages/officework_entry_table_screen.h"
#include "pages/time_entry_table_screen.h"
#include "supabase/supabase_client.h"
#include "utils/app_stores.h"
#include "utils/async.h"
#include "utils/badge_level.h"
#include "utils/constants.h"
#include "utils/drive_time_entry_manager.h"
#include "utils/formats.h"
#include "utils/rows.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>

namespace teq {

using supabase::Row;

namespace {

// The values are the page indexes in _bodyPages, so _buildBody has to insert the pages in this
// same order.
enum BodyPage { LoadingPage, EmptyPage, TablePage };

QList<RowColumn> driveTimeColumns()
{
    // A missing time counts as 0, and line breaks in a note become spaces so that the note reads
    // as a single line in its cell.
    return {
        {QStringLiteral("Date"),
         [](const Row& entry) {
             const auto day = dateTimeOf(entry, "date");
             return day && day->isValid() ? formatYMd(day->date()) : kNoValue;
         }},
        {QStringLiteral("Drive Time"),
         [](const Row& entry) { return _formatDriveTime(numberOf(entry, "time").value_or(0)); }},
        {QStringLiteral("Note"),
         [](const Row& entry) { return displayText(entry, "note").replace(QLatin1Char('\n'), QLatin1Char(' ')); }},
    };
}

}  // namespace

DriveTimeEntryTableScreen::DriveTimeEntryTableScreen(QWidget* parent)
    : ScreenScaffold(parent), _store(appStores().store<DriveTimeEntryManager>())
{
    setObjectName(QStringLiteral("driveTimeEntryTableScreen"));
    setTitleBarColors(appTheme().primary, Qt::white);
    setTitleWidget(teqPageTitle(QStringLiteral("Drive Time Entries"), Qt::white));
    // The table is handed over as a function because _buildBody has not created it yet at this
    // point.
    addTableReportMenu(
        this, [this] { return _table; },
        [] {
            return TableReport{QStringLiteral("Drive Time Entries"), {}, {}};
        });
    setBody(_buildBody());
    auto* add = setFloatingButton(teqIcon(IconName::Add, Qt::white), QStringLiteral("Add Drve-Time"),
                                  QStringLiteral("addDriveTimeButton"));
    connect(add, &QPushButton::clicked, this,
            [this] { launch(_openForm(std::nullopt), QStringLiteral("Adding drive time")); });
    connect(&_store, &DriveTimeEntryManager::entriesChanged, this, &DriveTimeEntryTableScreen::_redraw);

    // Covers the title bar too: nothing of the screen shows until the badge level is in.
    _screenSpinner = Spinner::centered(this);
    _screenSpinner->setObjectName(QStringLiteral("screenSpinner"));
    // Lets the widget paint the background its style sheet gives it; without that the half-built
    // screen could show through.
    _screenSpinner->setAttribute(Qt::WA_StyledBackground);
    // The selector names this one object, so the white background does not spread to its child
    // widgets.
    _screenSpinner->setStyleSheet(QStringLiteral("#screenSpinner { background: white; }"));

    const QString userId = signedInUserId();
    addLoad(QStringLiteral("Loading drive time entries"), [this, userId] { return _store.fetchEntries(userId); });
    addLoad(QStringLiteral("Badge lookup of Drive Time Entries"), [this, userId] { return _fetchBadgeLevel(userId); });
    installListShortcuts(*this, {add, nullptr, [this] { rerunLoads(); }});
    // Sets the first state: spinner up, add button hidden. It has to come last because _redraw
    // uses the spinner, the floating button and the body pages.
    _redraw();
}

QWidget* DriveTimeEntryTableScreen::route()
{
    return new DriveTimeEntryTableScreen;
}

QWidget* DriveTimeEntryTableScreen::_buildBody()
{
    _bodyPages = new QStackedWidget;
    _bodyPages->setObjectName(QStringLiteral("bodyPages"));
    _bodyPages->insertWidget(LoadingPage, Spinner::centered());

    auto* empty = new QLabel(QStringLiteral("No Drive Time Entries Found"));
    empty->setObjectName(QStringLiteral("noDriveTimeEntriesLabel"));
    empty->setAlignment(Qt::AlignCenter);
    _bodyPages->insertWidget(EmptyPage, empty);

    _model = new RowTableModel(driveTimeColumns(), this);
    _table = new RowTableView;
    _table->setObjectName(QStringLiteral("driveTimeEntryTable"));
    _table->setAccessibleName(QStringLiteral("Drive-Time Entries"));
    _table->setRowModel(_model);
    // _openForm takes the row by value, so its coroutine keeps its own copy while the form is
    // open, even if the model is refilled meanwhile.
    connect(_table, &RowTableView::rowClicked, this,
            [this](int, const Row& entry) { launch(_openForm(entry), QStringLiteral("Editing drive time")); });
    _bodyPages->insertWidget(TablePage, _table);
    return _bodyPages;
}

void DriveTimeEntryTableScreen::_buildTabs()
{
    // Level 1 gets two tabs without office work, level 2 and up all three. The tab with the empty
    // route is this screen's own list.
    if (_badgeLevel > 1) {
        setEntryListTabs(*this, {{IconName::AccessTime, kDirectServicesTab, &TimeEntryTableScreen::route},
                                 {IconName::Work, kOfficeWorkTab, &OfficeworkEntryTableScreen::route},
                                 {IconName::DirectionsCar, kDriveTimeTab, {}}});
    } else {
        setEntryListTabs(*this, {{IconName::AccessTime, kDirectServicesTab, &TimeEntryTableScreen::route},
                                 {IconName::DirectionsCar, QStringLiteral("Drive-Time Entries"), {}}});
    }
}

void DriveTimeEntryTableScreen::_redraw()
{
    _screenSpinner->setVisible(_badgeLoading);
    floatingButton()->setVisible(!_badgeLoading);  // the scaffold keeps it above everything else
    // While the store loads, the model keeps its former rows, hidden behind the spinner page; they
    // are replaced on the next call after loading ends.
    if (_store.isLoading()) {
        _bodyPages->setCurrentIndex(LoadingPage);
        return;
    }
    _model->setRows(_store.entries());
    _bodyPages->setCurrentIndex(_model->size() > 0 ? TablePage : EmptyPage);
}

void DriveTimeEntryTableScreen::resizeEvent(QResizeEvent* event)
{
    ScreenScaffold::resizeEvent(event);
    // The spinner lies over the screen outside any layout, so its size has to follow the screen by
    // hand.
    _screenSpinner->setGeometry(rect());
}

QCoro::Task<> DriveTimeEntryTableScreen::_fetchBadgeLevel(QString userId)
{
    QPointer<DriveTimeEntryTableScreen> self(this);
    std::optional<int> level;
    try {
        level = co_await badgeLevelOf(userId);
    } catch (...) {
        // Without the level the user still gets the list and the way out.
        if (self) _showBadgeLevel(1);
        // Passed on after the screen has become usable, so that the load registered in the
        // constructor still ends as a failure.
        throw;
    }
    if (!self) co_return;
    // A user for whom no level is found is treated as level 1.
    _showBadgeLevel(level.value_or(1));
}

void DriveTimeEntryTableScreen::_showBadgeLevel(int level)
{
    _badgeLevel = level;
    // Has to be cleared before _redraw, which reads it to hide the spinner and bring back the add
    // button.
    _badgeLoading = false;
    _buildTabs();
    _redraw();
}

QCoro::Task<> DriveTimeEntryTableScreen::_openForm(std::optional<Row> entry)
{
    std::optional<QString> id;
    // Read before the entry is moved into the form below. An id left empty marks a new entry all
    // the way to the store.
    if (entry) id = textOf(*entry, "id");
    // The store reloads the list when the write succeeds; a failed one opens the form again.
    QPointer<DriveTimeEntryForm> form = new DriveTimeEntryForm(std::move(entry), this);
    co_await openUntilWritten(form, QPointer<QWidget>(this), QStringLiteral("Error saving entry: "),
                              [this, id](Row row) { return _saveEntry(std::move(row), id); });
}

QCoro::Task<> DriveTimeEntryTableScreen::_saveEntry(Row row, std::optional<QString> id)
{
    // Set at each save, whatever the form returned, so an entry is written under the user signed
    // in at that moment.
    row["employee_id"] = toStd(signedInUserId());
    co_await _store.addOrUpdateEntry(std::move(row), std::move(id));
}

}  // namespace teq
