/*
 * Shows one employee's work entries, either time and office entries in one table or drive-time
 * entries in another. The controls change the chosen employee, mode or date window and then call
 * _reloadEntries, which numbers the load, drops the old rows, redraws and launches _loadEntries.
 * The answer is stored in _entries, and _showEntries filters and sorts it for the table of the
 * current mode. Coroutines that go on using the screen after a wait check a QPointer first,
 * because the screen may be gone by then. The widgets must be built before the first load or
 * redraw touches them.
 */
#include "pages/employees_view_screen.h"

#include "myWidgets/date_range_picker.h"
#include "myWidgets/dialog_buttons.h"
#include "myWidgets/drive_time_entry_details_popup.h"
#include "myWidgets/entry_details_popup.h"
#include "myWidgets/icons.h"
#include "myWidgets/navigator.h"
#include "myWidgets/officework_entry_details_popup.h"
#include "myWidgets/open_dialog.h"
#include "myWidgets/row_table_model.h"
#include "myWidgets/row_table_view.h"
#include "myWidgets/side_panel_header.h"
#include "myWidgets/spinner.h"
#include "myWidgets/table_report_menu.h"
#include "myWidgets/teq_badge_button.h"
#include "myWidgets/teq_page_title.h"
#include "myWidgets/total_hours_worked_card.h"
#include "pages/edit_employee_clients_screen.h"
#include "pages/employee_hour_totals_screen.h"
#include "pages/time_entry_manager.h"
#include "supabase/supabase_client.h"
#include "utils/async.h"
#include "utils/badge_level.h"
#include "utils/clock.h"
#include "utils/constants.h"
#include "utils/debug_log.h"
#include "utils/drive_time_entry_manager.h"
#include "utils/formats.h"
#include "utils/rows.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

namespace teq {

using supabase::Row;

namespace {

constexpr int kDrawerWidth = 240;
// These two texts are both what the Type column shows and the tag that picks the Details text and
// the popup, so writers and readers of entry_type must share the constants.
const QString kTimeEntry = QStringLiteral("Time Entry");
const QString kOfficeWork = QStringLiteral("Office Work");
const QColor kGrey(0x9E, 0x9E, 0x9E);
const QColor kYellow(0xFF, 0xEB, 0x3B);

// The values are used as QStackedWidget indexes, so each stack has to receive its pages in this
// order. Adding a page means changing the enum and the insertWidget calls together.
enum BodyPage { LoadingPage, ContentPage };
enum TablePage { TableSpinnerPage, TableMessagePage, AllEntriesPage, DrivePage };

// The two kinds of row keep their date under different keys, so the mode must match the rows
// passed in. A date that is missing and one that is present but invalid both come back as nullopt,
// which leaves callers a single test.
std::optional<QDateTime> dateOf(const Row& row, EmployeeViewMode mode)
{
    const auto date = dateTimeOf(row, mode == EmployeeViewMode::allEntries ? "start_ts" : "date");
    if (!date || !date->isValid()) return std::nullopt;
    return date;
}

// Reads the name from the object that the select text nests inside the row, so `embedded` has to
// be the key used there, such as "service" or "officework_types". Without that object the cell
// shows kNoValue.
QString embeddedName(const Row& row, std::string_view embedded)
{
    const Row* inner = findField(row, embedded);
    return inner ? displayText(*inner, "name") : kNoValue;
}

QList<RowColumn> allEntriesColumns()
{
    return {
        {QStringLiteral("Type"),
         [](const Row& row) {
             // The tag is not a database column in the select texts; tagged() adds it after the
             // fetch.
             return hasValue(row, "entry_type") ? textOf(row, "entry_type") : QStringLiteral("Unknown");
         }},
        {QStringLiteral("Date"),
         [](const Row& row) {
             const auto start = dateOf(row, EmployeeViewMode::allEntries);
             return start ? formatYMdJm(*start) : kNoValue;
         }},
        {QStringLiteral("Details"),
         [](const Row& row) {
             // The joined name sits under a different key in each kind of row. Anything not tagged
             // as a time entry is read as office work.
             return textOf(row, "entry_type") == kTimeEntry ? embeddedName(row, "service")
                                                            : embeddedName(row, "officework_types");
         }},
        {QStringLiteral("Note"), [](const Row& row) { return displayText(row, "note"); }},
    };
}

QList<RowColumn> driveColumns()
{
    return {
        {QStringLiteral("Date"),
         [](const Row& row) {
             const auto date = dateOf(row, EmployeeViewMode::driveTimeEntries);
             return date ? formatYMd(date->date()) : kNoValue;
         }},
        {QStringLiteral("Drive Time"),
         [](const Row& row) {
             // The number is printed with two fixed decimals, so 1.5 shows as "1.50" and 2 as
             // "2.00". A row without a number shows kNoValue rather than zero.
             const auto time = numberOf(row, "time");
             return time ? QString::number(*time, 'f', 2) : kNoValue;
         }},
        {QStringLiteral("Note"), [](const Row& row) { return displayText(row, "note"); }},
    };
}

QPushButton* wideButton(const QString& objectName)
{
    auto* button = new QPushButton;
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(40);
    return button;
}

void paintChoice(QPushButton* button, bool chosen)
{
    // Setting the whole style sheet again replaces the earlier one, so the same call both lights a
    // button and greys it out.
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none;"
                                         " border-radius: 6px; padding: 8px 16px; font-weight: bold; }")
                              .arg((chosen ? appTheme().primary : kGrey).name()));
}

QPushButton* optionItem(IconName icon, const QString& text, const QString& objectName)
{
    auto* item = new QPushButton(teqIcon(icon), text);
    item->setObjectName(objectName);
    item->setFlat(true);
    item->setCursor(Qt::PointingHandCursor);
    item->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 10px 12px; font-size: 15px; }"));
    return item;
}

// Takes the rows by value, so a caller can move its result in or keep its own copy. Anything but
// an array becomes an empty array, which lets the caller iterate over it or append to it without
// another check.
Row tagged(Row rows, const QString& entryType)
{
    if (!rows.is_array()) return Row::array();
    for (Row& row : rows) row["entry_type"] = toStd(entryType);
    return rows;
}

// Keeps the rows dated at or after `from` and before `before` (either may be open). Only with
// no bound at all are undated rows kept, after the dated ones. Newest first.
std::vector<Row> windowed(const Row& rows, EmployeeViewMode mode, std::optional<QDateTime> from,
                          std::optional<QDateTime> before)
{
    // Each date is kept beside its row so that sorting compares parsed dates instead of reading
    // the timestamps again for every comparison.
    std::vector<std::pair<std::optional<QDateTime>, Row>> kept;
    if (rows.is_array()) {
        for (const Row& row : rows) {
            const auto date = dateOf(row, mode);
            // With a bound set, undated rows leave here. The two tests below rely on that when
            // they dereference the date.
            if ((from || before) && !date) continue;
            if (from && *date < *from) continue;
            // The upper bound is exclusive. For a range ending on 10 March, `before` is 11 March
            // 00:00, so an entry at 23:59 on the 10th stays and one at exactly 00:00 on the 11th
            // goes.
            if (before && *date >= *before) continue;
            kept.emplace_back(date, row);
        }
    }
    // Two undated rows compare as equal, as the sort requires, and the stable sort then keeps them
    // in the order they were fetched. The same holds for rows with identical dates.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
        if (!a.first || !b.first) return a.first.has_value() && !b.first.has_value();
        return *a.first > *b.first;
    });
    std::vector<Row> result;
    result.reserve(kept.size());
    for (auto& entry : kept) result.push_back(std::move(entry.second));
    return result;
}

}  // namespace

// The drawer and the body come first because the two loads and _redraw write to their widgets. The
// date range is set before _redraw because the range heading formats both of its ends.
EmployeesViewScreen::EmployeesViewScreen(QWidget* parent) : ScreenScaffold(parent)
{
    setObjectName(QStringLiteral("employeesViewScreen"));
    setTitleWidget(teqPageTitle(QStringLiteral("Employees View")));
    // Both lambdas read the members when they are called, not here, so the report follows the
    // mode, employee and range of that moment. The tables do not exist yet at this point.
    addTableReportMenu(
        this, [this] { return _mode == EmployeeViewMode::allEntries ? _allEntriesTable : _driveTable; },
        [this] {
            const bool ranged = _thisWeek || _dateRangeOn;
            return TableReport{_mode == EmployeeViewMode::allEntries ? QStringLiteral("Employee Entries")
                                                                     : QStringLiteral("Employee Drive Time"),
                               QStringLiteral("Employee: ") + _selectedEmployeeName.value_or(QString())
                                   + QStringLiteral("; ")
                                   + (ranged ? QStringLiteral("Range: ") + formatYMd(_rangeStart.date())
                                                   + QStringLiteral(" - ") + formatYMd(_rangeEnd.date())
                                             : QStringLiteral("All Time")),
                               {}};
        });
    setEndDrawer(_buildEmployeeDrawer(), kDrawerWidth);
    setBody(_buildBody());
    auto* employees = setFloatingButton(teqIcon(IconName::Menu, Qt::white), QStringLiteral("Employees"),
                                        QStringLiteral("employeesButton"));
    connect(employees, &QPushButton::clicked, this, &ScreenScaffold::openEndDrawer);

    // The two loads run independently and may finish in either order. When one succeeds it calls
    // _reloadEntries, which copes with no employee being selected yet.
    launch(_loadEmployees(), QStringLiteral("Loading employees"));
    launch(_fetchBadgeLevel(), QStringLiteral("Reading the badge level"));
    _initializeDateRange();
    _redraw();
}

QWidget* EmployeesViewScreen::_buildBody()
{
    _bodyPages = new QStackedWidget;
    _bodyPages->insertWidget(LoadingPage, Spinner::centered());

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->addWidget(_buildControls());

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    // The spinner, the message and both tables share this one area, and _showEntries decides which
    // of them is visible.
    _tablePages = new QStackedWidget;
    _tablePages->insertWidget(TableSpinnerPage, Spinner::centered());
    _tableMessage = new QLabel;
    _tableMessage->setObjectName(QStringLiteral("tableMessage"));
    _tableMessage->setAlignment(Qt::AlignCenter);
    _tableMessage->setWordWrap(true);
    _tablePages->insertWidget(TableMessagePage, _tableMessage);

    // Each mode has its own model and table because the columns differ; switching modes only
    // changes the page. The models belong to the screen, while the stack takes ownership of the
    // tables.
    _allEntriesModel = new RowTableModel(allEntriesColumns(), this);
    _allEntriesTable = new RowTableView;
    _allEntriesTable->setObjectName(QStringLiteral("allEntriesTable"));
    _allEntriesTable->setAccessibleName(QStringLiteral("All Entries"));
    _allEntriesTable->setRowModel(_allEntriesModel);
    _tablePages->insertWidget(AllEntriesPage, _allEntriesTable);
    _driveModel = new RowTableModel(driveColumns(), this);
    _driveTable = new RowTableView;
    _driveTable->setObjectName(QStringLiteral("driveEntriesTable"));
    _driveTable->setAccessibleName(QStringLiteral("Drive-Time Entries"));
    _driveTable->setRowModel(_driveModel);
    _tablePages->insertWidget(DrivePage, _driveTable);
    // _showDetails takes the entry by value, so the coroutine holds its own copy and a later
    // setRows cannot change the row under an open popup.
    for (RowTableView* table : {_allEntriesTable, _driveTable})
        connect(table, &RowTableView::rowClicked, this,
                [this](int, const Row& entry) { launch(_showDetails(entry), QStringLiteral("Entry details")); });
    column->addWidget(_tablePages, 1);

    _bodyPages->insertWidget(ContentPage, content);
    return _bodyPages;
}

QWidget* EmployeesViewScreen::_buildControls()
{
    auto* controls = new QWidget;
    auto* column = new QVBoxLayout(controls);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    _employeeButton = wideButton(QStringLiteral("selectedEmployeeButton"));
    _employeeButton->setAccessibleDescription(QStringLiteral("Chooses the employee whose entries are shown"));
    _employeeButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: 6px; }")
                                       .arg(appTheme().primary.name()));
    // The layout sits on the button itself so that a label can draw the rich text, which a
    // QPushButton cannot render as its own text.
    auto* buttonRow = new QHBoxLayout(_employeeButton);
    buttonRow->setContentsMargins(16, 8, 16, 8);
    _employeeLabel = new QLabel;
    _employeeLabel->setObjectName(QStringLiteral("selectedEmployeeLabel"));
    // Without this the label would receive the clicks that land on the text, and the button
    // beneath it would not open the drawer.
    _employeeLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    _employeeLabel->setStyleSheet(QStringLiteral("color: white; font-size: 15px;"));
    buttonRow->addWidget(_employeeLabel, 0, Qt::AlignCenter);
    connect(_employeeButton, &QPushButton::clicked, this, &ScreenScaffold::openEndDrawer);
    column->addWidget(_employeeButton);

    auto addPair = [column](QPushButton* left, QPushButton* right) {
        auto* row = new QHBoxLayout;
        row->addWidget(left, 1);
        row->addWidget(right, 1);
        column->addLayout(row);
    };
    _allEntriesButton = wideButton(QStringLiteral("timeAndOfficeworkButton"));
    _allEntriesButton->setText(QStringLiteral("Time && Officework"));  // "&&" shows one "&"
    _driveTimeButton = wideButton(QStringLiteral("driveTimeButton"));
    _driveTimeButton->setText(QStringLiteral("Drive Time"));
    connect(_allEntriesButton, &QPushButton::clicked, this, [this] { _setMode(EmployeeViewMode::allEntries); });
    connect(_driveTimeButton, &QPushButton::clicked, this, [this] { _setMode(EmployeeViewMode::driveTimeEntries); });
    addPair(_allEntriesButton, _driveTimeButton);

    _thisWeekButton = wideButton(QStringLiteral("thisWeekButton"));
    _thisWeekButton->setText(QStringLiteral("This Week"));
    _allTimeButton = wideButton(QStringLiteral("allTimeButton"));
    _allTimeButton->setText(QStringLiteral("All Time"));
    // Both window buttons pass false for the date range, so pressing either one also ends a range
    // chosen under More Options.
    connect(_thisWeekButton, &QPushButton::clicked, this, [this] { _setWindow(true, false); });
    connect(_allTimeButton, &QPushButton::clicked, this, [this] { _setWindow(false, false); });
    addPair(_thisWeekButton, _allTimeButton);

    QPushButton* more = wideButton(QStringLiteral("moreOptionsButton"));
    more->setText(QStringLiteral("More Options"));
    connect(more, &QPushButton::clicked, this, [this] { launch(_showMoreOptions(), QStringLiteral("More options")); });
    column->addWidget(more);

    _rangeHeading = new QLabel;
    _rangeHeading->setObjectName(QStringLiteral("dateRangeHeading"));
    _rangeHeading->setStyleSheet(QStringLiteral("font-weight: bold;"));
    column->addWidget(_rangeHeading);
    return controls;
}

QWidget* EmployeesViewScreen::_buildEmployeeDrawer()
{
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("employeeDrawer"));
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setStyleSheet(QStringLiteral("#employeeDrawer, #employeeList { background: white; }"));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    _drawerHeader = new SidePanelHeader(QStringLiteral("employeeDrawerHeader"), {QStringLiteral("Employees")}, 60,
                                        SidePanelHeader::Arrangement::logoAbove);
    column->addWidget(_drawerHeader);

    _employeeList = new QListWidget;
    _employeeList->setObjectName(QStringLiteral("employeeList"));
    _employeeList->setAccessibleName(QStringLiteral("Employees"));
    _employeeList->setFrameShape(QFrame::NoFrame);
    _employeeList->setStyleSheet(QStringLiteral("QListWidget::item { padding: 10px 8px; font-weight: bold; }"));
    // The row number serves directly as an index into _employees. This works because _redrawDrawer
    // adds exactly one item per employee, in the same order; sorting or filtering the list alone
    // would select the wrong person.
    connect(_employeeList, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { _selectEmployee(_employeeList->row(item)); });
    column->addWidget(_employeeList, 1);
    return panel;
}

// Rebuilds the list from _employees. clear() deletes the old items and the selection with them, so
// the chosen employee has to be marked again by id.
void EmployeesViewScreen::_redrawDrawer()
{
    _employeeList->clear();
    for (const Row& employee : _employees) {
        auto* item = new QListWidgetItem(personName(employee), _employeeList);
        item->setData(Qt::UserRole, textOf(employee, "id"));
        QFont bold = item->font();
        bold.setBold(true);
        item->setFont(bold);
        if (_selectedEmployeeId && textOf(employee, "id") == *_selectedEmployeeId) item->setSelected(true);
    }
}

void EmployeesViewScreen::_redraw()
{
    _bodyPages->setCurrentIndex(_loading ? LoadingPage : ContentPage);
    // The name is placed inside HTML, so it is escaped to keep characters such as < from being
    // read as markup. Passing both values to one arg() call also keeps a "%1" within a name from
    // being replaced.
    _employeeLabel->setText(
        QStringLiteral("Selected Employee: <b style=\"color: %1\">%2</b> &#9662;")
            .arg(kYellow.name(), _selectedEmployeeName.value_or(QStringLiteral("Unknown")).toHtmlEscaped()));
    // The button has no text of its own, only the child label, so assistive tools need the name
    // set here and renewed with each selection.
    _employeeButton->setAccessibleName(QStringLiteral("Selected Employee: ")
                                       + _selectedEmployeeName.value_or(QStringLiteral("Unknown")));
    paintChoice(_allEntriesButton, _mode == EmployeeViewMode::allEntries);
    paintChoice(_driveTimeButton, _mode == EmployeeViewMode::driveTimeEntries);
    paintChoice(_thisWeekButton, _thisWeek);
    paintChoice(_allTimeButton, !_thisWeek);
    _rangeHeading->setVisible(_dateRangeOn);
    _rangeHeading->setText(QStringLiteral("Showing entries from ") + formatYMMMd(_rangeStart.date())
                           + QStringLiteral(" to ") + formatYMMMd(_rangeEnd.date()));
    _showEntries();
}

// The first state that applies wins: no employee, still loading, failed, nothing in the window,
// then the table. Filtering works on the rows already in _entries, so calling this again costs no
// request.
void EmployeesViewScreen::_showEntries()
{
    auto showMessage = [this](const QString& text) {
        _tableMessage->setText(text);
        _tablePages->setCurrentIndex(TableMessagePage);
    };
    if (!_selectedEmployeeId) return showMessage(QStringLiteral("No employee selected"));
    if (_entriesLoading) return _tablePages->setCurrentIndex(TableSpinnerPage);
    if (_loadError) return showMessage(QStringLiteral("Error: ") + *_loadError);

    std::optional<QDateTime> from;
    std::optional<QDateTime> before;
    // A chosen range takes precedence over This Week, even when both flags are set. With neither,
    // both bounds stay open and every fetched row is shown, including undated ones.
    if (_dateRangeOn) {
        // The whole of both named days: from the first day's midnight to the midnight after the last.
        from = QDateTime(_rangeStart.date(), QTime(0, 0));
        before = QDateTime(_rangeEnd.date().addDays(1), QTime(0, 0));
    } else if (_thisWeek) {
        // The week has no upper bound, so entries dated later than now are shown as well.
        from = getLastSunday();
    }
    std::vector<Row> rows = windowed(_entries, _mode, from, before);
    if (rows.empty()) return showMessage(QStringLiteral("No entries found"));
    const bool allEntries = _mode == EmployeeViewMode::allEntries;
    (allEntries ? _allEntriesModel : _driveModel)->setRows(std::move(rows));
    _tablePages->setCurrentIndex(allEntries ? AllEntriesPage : DrivePage);
}

void EmployeesViewScreen::_setMode(EmployeeViewMode mode)
{
    // Pressing the mode already shown does nothing. A real change needs a new fetch, because the
    // two modes read different tables.
    if (_mode == mode) return;
    _mode = mode;
    _reloadEntries();
}

// There is no check for an unchanged window, so pressing the active button again fetches the
// entries afresh.
void EmployeesViewScreen::_setWindow(bool thisWeek, bool dateRange)
{
    _thisWeek = thisWeek;
    _dateRangeOn = dateRange;
    _reloadEntries();
}

void EmployeesViewScreen::_selectEmployee(int index)
{
    // QListWidget::row() gives -1 for an item it does not hold, and the upper limit guards the
    // access into _employees.
    if (index < 0 || index >= int(_employees.size())) return;
    const Row& employee = _employees.at(index);
    // Id and name are both stored before the calls below, since the drawer marks its item by the
    // id and the reload fetches by it.
    _selectedEmployeeId = textOf(employee, "id");
    _selectedEmployeeName = personName(employee);
    closeEndDrawer();
    _redrawDrawer();
    _reloadEntries();
}

QCoro::Task<> EmployeesViewScreen::_loadEmployees()
{
    QPointer self(this);
    Row rows;
    try {
        rows = co_await supabase()
                   .from(QStringLiteral("profiles"))
                   .select(QStringLiteral("id, full_name, username"))
                   .order(QStringLiteral("full_name"))
                   .execute();
    } catch (const std::exception& error) {
        // The spinner stays: there is nobody to show.
        debugLog(QStringLiteral("Error loading employees: ") + errorText(error));
        co_return;
    }
    // The screen may have been closed during the request, so no member may be touched before this
    // check.
    if (!self) co_return;
    _employees = rows.is_array() ? rows : Row::array();
    _loading = false;
    // The first profile by full_name is chosen at the start. With no profiles the selection stays
    // empty, and the reload below ends in the "No employee selected" message.
    if (!_employees.empty()) {
        _selectedEmployeeId = textOf(_employees.at(0), "id");
        // An employee without a full name leaves this unset, and _redraw then writes "Unknown".
        _selectedEmployeeName = hasValue(_employees.at(0), "full_name")
                                    ? std::optional(textOf(_employees.at(0), "full_name"))
                                    : std::nullopt;
    }
    _redrawDrawer();
    _reloadEntries();
}

QCoro::Task<> EmployeesViewScreen::_fetchBadgeLevel()
{
    QPointer self(this);
    const QString userId = signedInUserId();
    std::optional<int> level;
    try {
        level = co_await badgeLevelOf(userId);
    } catch (const std::exception& error) {
        debugLog(QStringLiteral("Error reading the badge level: ") + errorText(error));
    }
    // A failed read and an absent level end alike: _badgeLevel keeps its previous value and no
    // assignments button is added.
    if (!self || !level) co_return;
    _badgeLevel = *level;
    // The button starts at level 3; levels 2 and below do not get it.
    if (_badgeLevel > 2) {
        _settingsButton = new TeqBadgeButton(_badgeLevel, teqIcon(IconName::Settings, Qt::white),
                                             [] { navigator().push(new EditEmployeeClientsScreen); });
        _settingsButton->setObjectName(QStringLiteral("assignmentsBadgeButton"));
        _settingsButton->button()->setAccessibleName(QStringLiteral("Edit Employee - Client Assignments"));
        _drawerHeader->addTrailing(_settingsButton);
    }
    _reloadEntries();
}

void EmployeesViewScreen::_initializeDateRange()
{
    // The initial range spans seven calendar days, as both end days count in full: with an end on
    // 10 March the start falls on 4 March.
    _rangeEnd = Clock::now();
    _rangeStart = _rangeEnd.addSecs(-6 * 24 * 3600);
}

// Starts a load for what the screen shows now; the answers of earlier loads are dropped.
void EmployeesViewScreen::_reloadEntries()
{
    // The number identifies the newest load. If load 1 for one employee answers after load 2 for
    // another has begun, its serial 1 no longer equals _loadSerial 2 and _loadEntries discards it.
    const quint64 serial = ++_loadSerial;
    // The old rows must go at once: they may belong to another employee, or to the other mode,
    // whose rows keep their date under a different key.
    _entries = Row::array();
    _loadError.reset();
    _entriesLoading = _selectedEmployeeId.has_value();
    // Drawing before the launch puts the spinner up while the request runs. Without an employee
    // this call is all that happens, and it shows the message instead.
    _redraw();
    if (_entriesLoading) launch(_loadEntries(serial), QStringLiteral("Loading the employee's entries"));
}

QCoro::Task<> EmployeesViewScreen::_loadEntries(quint64 serial)
{
    QPointer self(this);
    // Id and mode are read before the first wait, because the user can change both while the
    // request is under way. The id must be set, which _reloadEntries ensures by launching only
    // when it is.
    const QString employeeId = *_selectedEmployeeId;
    const bool allEntries = _mode == EmployeeViewMode::allEntries;
    Row rows;
    std::optional<QString> error;
    try {
        if (allEntries)
            rows = co_await _fetchAllEntriesForEmployee(employeeId);
        else
            rows = co_await _fetchDriveEntriesForEmployee(employeeId);
    } catch (const std::exception& failure) {
        // The failure is kept as text rather than shown here, so that an error from an outdated
        // load is dropped by the same check as outdated rows.
        error = errorText(failure);
    }
    // The pointer is tested first because _loadSerial is itself a member of the screen.
    if (!self || serial != _loadSerial) co_return;
    _entries = std::move(rows);
    _loadError = error;
    _entriesLoading = false;
    _redraw();
}

// The two requests run one after the other, and an exception from either leaves the coroutine, so
// _loadEntries reports an error rather than showing half of the entries. The id is passed by value
// to stay alive across both waits.
QCoro::Task<Row> EmployeesViewScreen::_fetchAllEntriesForEmployee(QString employeeId)
{
    Row sessions = co_await supabase()
                       .from(QStringLiteral("time_entries"))
                       .select(QStringLiteral("*, service:services(name), client:clients(full_name), "
                                              "employee:profiles(full_name)"))
                       .eq(QStringLiteral("employee_id"), employeeId)
                       .execute();
    // The office rows carry their keys and names too, so their popup edits and deletes the very
    // row and keeps it in its employee's name.
    const Row office = co_await supabase()
                           .from(QStringLiteral("officework_entries"))
                           .select(QStringLiteral("id, employee_id, officework_type, relevant_client, start_ts, "
                                                  "stop_ts, note, officework_types(name), client:clients(full_name)"))
                           .eq(QStringLiteral("employee_id"), employeeId)
                           .execute();
    Row rows = tagged(std::move(sessions), kTimeEntry);
    // Office rows are simply appended after the sessions; windowed() later puts both kinds into
    // one order by start_ts.
    for (const Row& row : tagged(office, kOfficeWork)) rows.push_back(row);
    co_return rows;
}

QCoro::Task<Row> EmployeesViewScreen::_fetchDriveEntriesForEmployee(QString employeeId)
{
    co_return co_await supabase()
        .from(QStringLiteral("drive_time_entries"))
        .select(QStringLiteral("*"))
        .eq(QStringLiteral("employee_id"), employeeId)
        .execute();
}

QCoro::Task<> EmployeesViewScreen::_showMoreOptions()
{
    QPointer self(this);
    // The screen is the dialog's parent and would delete it when destroyed, so after the wait the
    // dialog too is reached only through a QPointer.
    QPointer<QDialog> dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("moreOptionsDialog"));
    dialog->setWindowTitle(QStringLiteral("More Options"));
    auto* column = new QVBoxLayout(dialog);
    auto* title = new QLabel(QStringLiteral("More Options"));
    title->setStyleSheet(QStringLiteral("font-size: 20px;"));
    column->addWidget(title);
    QPushButton* filter =
        optionItem(IconName::Edit, QStringLiteral("Filter by Date"), QStringLiteral("filterByDateItem"));
    QPushButton* totals =
        optionItem(IconName::AccessTime, QStringLiteral("View Employee Hour Totals"), QStringLiteral("hourTotalsItem"));
    column->addWidget(filter);
    column->addWidget(totals);
    QPushButton* close = dialogTextButton(QStringLiteral("Close"), QStringLiteral("closeButton"));
    column->addLayout(dialogButtonRow({close}));

    bool filterChosen = false;
    // The flag is captured by reference, which works because it lives in this coroutine's frame,
    // and that frame is kept while the wait below is pending.
    connect(filter, &QPushButton::clicked, dialog, [&filterChosen, dialog] {
        filterChosen = true;
        dialog->accept();
    });
    connect(totals, &QPushButton::clicked, this,
            [this, dialog] { launch(_openHourTotals(dialog), QStringLiteral("Employee hour totals")); });
    connect(close, &QPushButton::clicked, dialog, &QDialog::reject);

    co_await openDialog(dialog);
    if (dialog) dialog->deleteLater();
    // Filtering starts only after the options dialog has finished, so the date picker does not
    // open on top of it. Closing the dialog any other way leaves the flag false and ends here.
    if (!self || !filterChosen) co_return;
    co_await _filterByDate();
}

// The options dialog stays beneath the totals screen: it steps aside while that screen is shown
// and comes back when it closes.
QCoro::Task<> EmployeesViewScreen::_openHourTotals(QDialog* options)
{
    // The raw pointer is wrapped before the wait, since the dialog may be deleted while the totals
    // screen is open.
    QPointer<QDialog> dialog(options);
    if (dialog) dialog->hide();
    co_await navigator().pushAndWait(new EmployeeHourTotalsScreen);
    if (dialog) dialog->show();
}

QCoro::Task<> EmployeesViewScreen::_filterByDate()
{
    QPointer self(this);
    co_await _chooseDateRange();
    if (!self) co_return;
    // Passing _thisWeek back unchanged keeps that flag as it was; only the range is switched on,
    // and the reload then draws its heading.
    _setWindow(_thisWeek, true);
}

QCoro::Task<> EmployeesViewScreen::_chooseDateRange()
{
    QPointer self(this);
    const QDateTime now = Clock::now();
    // The picker opens on the current range, or on the last seven days if an end is not valid. It
    // offers days from 1 January 2020 up to today.
    const QDate start = (_rangeStart.isValid() ? _rangeStart : now.addSecs(-6 * 24 * 3600)).date();
    const QDate end = (_rangeEnd.isValid() ? _rangeEnd : now).date();
    const auto picked = co_await pickDateRange(this, DateRange{start, end}, QDate(2020, 1, 1), now.date(), QString(),
                                               QStringLiteral("OK, Filter"));
    // Cancelling leaves both ends of the range as they were.
    if (!self || !picked) co_return;
    _rangeStart = QDateTime(picked->start, QTime(0, 0));
    // The end is stored as the midnight that begins the last day; _showEntries adds a day to cover
    // it whole. Picking 4 March for both ends therefore shows all of 4 March.
    _rangeEnd = QDateTime(picked->end, QTime(0, 0));
}

QCoro::Task<> EmployeesViewScreen::_showDetails(Row entry)
{
    QPointer self(this);
    debugLog(QStringLiteral("trying to show details"));
    // The mode is asked before the tag because drive rows do not pass through tagged().
    if (_mode == EmployeeViewMode::driveTimeEntries) {
        co_await DriveTimeEntryDetailsPopup::present(this, entry);
        co_return;
    }
    if (textOf(entry, "entry_type") == kTimeEntry) {
        co_await EntryDetailsPopup::showAndWait(this, entry, _badgeLevel);
        // A time entry triggers a reload only when this flag is set. It is cleared first so that
        // the next popup does not reload because of the same change.
        if (!self || !needsRebuild) co_return;
        needsRebuild = false;
    } else {
        co_await OfficeworkEntryDetailsPopup::present(this, entry);
        if (!self) co_return;
    }
    _reloadEntries();
}

}  // namespace teq
