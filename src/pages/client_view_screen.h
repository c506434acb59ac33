/*
 * Keeps the state of the client view in one place: the selection, mode, filters and search text,
 * next to the widgets that show them. Actions change the state, _loadSessions asks
 * TimeEntryManager for rows, and the redraw methods bring the widgets in line. An optional without
 * a value means that no client is chosen or that the filter is off.
 */
#pragma once

#include "myWidgets/screen_scaffold.h"
#include "supabase/types.h"
#include "utils/date_range.h"

#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace teq {

class Chip;
class ClientGoalsSection;
class ClientsSidePanel;
class FilterChipRow;
class RowTableView;
class SessionRowsModel;
class TeqBadgeButton;
class TimeEntryManager;

// Decides what the main area shows for the chosen client: timeEntries is page 0 of _modePages,
// goals page 1.
enum class ClientViewMode { timeEntries, goals };

// The sessions and goals of the clients assigned to the signed-in user, one client at a time,
// chosen in a side panel that also leads to each client's authorization progress.
class ClientViewScreen : public ScreenScaffold {
    Q_OBJECT
public:
    explicit ClientViewScreen(QWidget* parent = nullptr);

    std::optional<qint64> selectedClientId() const { return _selectedClientId; }
    int badgeLevel() const { return _badgeLevel; }
    bool isLoading() const { return _loading; }

private:
    void _buildTitleBar();
    QWidget* _buildMainContent();
    void _redraw();
    void _redrawMainContent();
    void _showSessions();

    QCoro::Task<> _fetchBadgeLevel();
    void _addClientsSettingsButton();
    QCoro::Task<> _loadAssignedClients();
    QCoro::Task<> _openInitially();
    QCoro::Task<> _openFilterDialog();
    QCoro::Task<> _showDetails(supabase::Row entry);
    QCoro::Task<> _openAuthorizationProgress(qint64 clientId);

    void _showAllSessions(qint64 clientId);
    void _showGoals(qint64 clientId);
    void _resetFilters();
    void _clearEmployee();
    void _clearDateRange();
    void _loadSessions();
    void _reloadWithFilters();
    bool _anyFilterActive() const;
    QString _selectedClientName() const;
    QString _modeLabel() const;
    void _setNoteSearchText(const QString& text);

    // Null until the assigned clients have loaded, so methods check it before use.
    TimeEntryManager* _timeEntryManager = nullptr;
    QString _userId;
    std::optional<qint64> _selectedClientId;
    bool _loading = true;
    ClientViewMode _mode = ClientViewMode::timeEntries;
    int _badgeLevel = 1;
    // The text the rows are filtered by; it must be kept in step with _noteSearchField.
    QString _noteSearchText;
    // An array of client rows with id and full_name, not a single row.
    supabase::Row _assignedClients = supabase::Row::array();
    std::optional<QString> _selectedEmployeeId;
    std::optional<QString> _selectedEmployeeName;
    std::optional<DateRange> _dateRange;

    QStackedWidget* _bodyPages = nullptr;
    QLabel* _headerLabel = nullptr;
    QPushButton* _filterButton = nullptr;
    QWidget* _noteSearchBox = nullptr;
    QLineEdit* _noteSearchField = nullptr;
    QLabel* _noteSearchIcon = nullptr;
    QToolButton* _noteSearchClear = nullptr;
    FilterChipRow* _chipsRow = nullptr;
    Chip* _employeeChip = nullptr;
    Chip* _dateRangeChip = nullptr;
    QStackedWidget* _modePages = nullptr;
    QStackedWidget* _listPages = nullptr;
    SessionRowsModel* _model = nullptr;
    RowTableView* _table = nullptr;
    ClientGoalsSection* _goalsSection = nullptr;

    ClientsSidePanel* _clientsPanel = nullptr;
    // Stays null below level 3; once set, it keeps the button from being added twice.
    TeqBadgeButton* _clientsSettingsButton = nullptr;
};

}  // namespace teq
