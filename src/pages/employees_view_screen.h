/*
 * Declares a screen whose queries and dialogs run as coroutines, so what it shows is kept as
 * member state that outlives a single call: the picked employee, the mode, the time window and the
 * rows or error of the latest load. The load serial ties a running query to that state, which lets
 * an answer be recognised as outdated when it arrives. Widgets are held as pointers, so forward
 * declarations are enough here.
 */
#pragma once

#include "myWidgets/screen_scaffold.h"
#include "supabase/types.h"

#include <QDateTime>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class QDialog;
class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;

namespace teq {

class RowTableModel;
class RowTableView;
class SidePanelHeader;
class TeqBadgeButton;

enum class EmployeeViewMode { allEntries, driveTimeEntries };

// "Employees View": a supervisor's look at one employee's entries at a time, sessions and office
// work together or drive time, this week, in a date range or all time.
class EmployeesViewScreen : public ScreenScaffold {
    Q_OBJECT
public:
    explicit EmployeesViewScreen(QWidget* parent = nullptr);

private:
    QWidget* _buildBody();
    QWidget* _buildControls();
    QWidget* _buildEmployeeDrawer();
    void _redraw();
    void _redrawDrawer();
    void _setMode(EmployeeViewMode mode);
    void _setWindow(bool thisWeek, bool dateRange);
    void _selectEmployee(int index);

    QCoro::Task<> _loadEmployees();
    QCoro::Task<> _fetchBadgeLevel();
    void _initializeDateRange();
    void _reloadEntries();
    // Takes the serial by value, so the coroutine still has the number it was started with after a
    // suspension and can compare it with _loadSerial.
    QCoro::Task<> _loadEntries(quint64 serial);
    QCoro::Task<supabase::Row> _fetchAllEntriesForEmployee(QString employeeId);
    QCoro::Task<supabase::Row> _fetchDriveEntriesForEmployee(QString employeeId);
    void _showEntries();

    QCoro::Task<> _showMoreOptions();
    QCoro::Task<> _openHourTotals(QDialog* options);
    QCoro::Task<> _filterByDate();
    QCoro::Task<> _chooseDateRange();
    // The row is passed by value because the coroutine may outlast the caller's row while it is
    // suspended.
    QCoro::Task<> _showDetails(supabase::Row entry);

    supabase::Row _employees = supabase::Row::array();
    // None means that no employee has been picked, which is distinct from an empty id.
    std::optional<QString> _selectedEmployeeId;
    std::optional<QString> _selectedEmployeeName;
    bool _loading = true;
    EmployeeViewMode _mode = EmployeeViewMode::allEntries;
    // Starts as this week, with the date range off.
    bool _thisWeek = true;
    bool _dateRangeOn = false;
    QDateTime _rangeStart;
    QDateTime _rangeEnd;
    int _badgeLevel = 1;

    // The latest load's rows (or its error) for the employee and mode shown; earlier loads' answers are dropped.
    supabase::Row _entries = supabase::Row::array();
    // Kept apart from the rows so that a failed load can be told from one that found nothing.
    std::optional<QString> _loadError;
    bool _entriesLoading = false;
    quint64 _loadSerial = 0;

    QStackedWidget* _bodyPages = nullptr;
    QPushButton* _employeeButton = nullptr;
    QLabel* _employeeLabel = nullptr;
    QPushButton* _allEntriesButton = nullptr;
    QPushButton* _driveTimeButton = nullptr;
    QPushButton* _thisWeekButton = nullptr;
    QPushButton* _allTimeButton = nullptr;
    QLabel* _rangeHeading = nullptr;
    QStackedWidget* _tablePages = nullptr;
    QLabel* _tableMessage = nullptr;
    RowTableModel* _allEntriesModel = nullptr;
    RowTableModel* _driveModel = nullptr;
    RowTableView* _allEntriesTable = nullptr;
    RowTableView* _driveTable = nullptr;
    QListWidget* _employeeList = nullptr;
    SidePanelHeader* _drawerHeader = nullptr;
    TeqBadgeButton* _settingsButton = nullptr;
};

}  // namespace teq
