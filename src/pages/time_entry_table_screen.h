#pragma once

#include "myWidgets/date_range_picker.h"
#include "myWidgets/screen_scaffold.h"
#include "supabase/types.h"

#include <optional>
#include <qcoro/qcorotask.h>

class QAction;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QToolButton;

namespace teq {

class Chip;
class RowTableModel;
class RowTableView;
class TimeEntryManager;

// "My Time Entries": the signed-in employee's own service sessions, narrowed by date range,
// client and a search in the notes; adds sessions and opens the details of one.
class TimeEntryTableScreen : public ScreenScaffold {
    Q_OBJECT
public:
    explicit TimeEntryTableScreen(QWidget* parent = nullptr);
    ~TimeEntryTableScreen() override;

    int badgeLevel() const { return _badgeLevel; }
    bool isSearchMode() const { return _searchMode; }
    const std::optional<DateRange>& dateRangeFilter() const { return _dateRange; }
    const std::optional<qint64>& clientFilter() const { return _clientFilter; }

    // Whether a session is listed for this search text (case-insensitive, in the note).
    static bool noteMatches(const supabase::Row& entry, const QString& searchText);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _buildTitleBar();
    QWidget* _buildBody();
    void _buildTabs();
    void _redraw();
    void _showRows();
    void _fetch();

    QCoro::Task<> _loadBadge();
    void _setSearchMode(bool on);
    void _toggleSearch();
    void _finishSearchInput();
    QCoro::Task<> _selectDateRange();
    QCoro::Task<> _filterByClient();
    void _clearFilters();
    void _clearDateFilter();
    void _clearClientFilter();
    void _openTab(int index);
    QCoro::Task<> _addSessions();
    QCoro::Task<> _showDetails(supabase::Row entry);

    TimeEntryManager& _store;
    QString _userId;
    int _badgeLevel = 1;
    bool _badgeLoading = true;
    std::optional<DateRange> _dateRange;
    std::optional<qint64> _clientFilter;
    std::optional<QString> _clientFilterName;
    bool _searchMode = false;
    QString _searchText;
    bool _adding = false;

    QStackedWidget* _title = nullptr;
    QLineEdit* _searchField = nullptr;
    QToolButton* _searchToggle = nullptr;
    QLabel* _dateRangeCheck = nullptr;
    QLabel* _clientCheck = nullptr;
    QStackedWidget* _bodyPages = nullptr;
    QWidget* _chipsRow = nullptr;
    Chip* _dateChip = nullptr;
    Chip* _clientChip = nullptr;
    QStackedWidget* _listPages = nullptr;
    RowTableModel* _model = nullptr;
    RowTableView* _table = nullptr;
};

}  // namespace teq
