#pragma once

#include "utils/date_range.h"
#include "myWidgets/screen_scaffold.h"
#include "supabase/types.h"

#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QStackedWidget;

namespace teq {

class Chip;
class FilterChipRow;
class RowTableModel;
class RowTableView;
class TimeEntryManager;
class TitleBarSearch;

// "My Time Entries": the signed-in employee's own service sessions, narrowed by date range,
// client and a search in the notes; adds sessions and opens the details of one.
class TimeEntryTableScreen : public ScreenScaffold {
    Q_OBJECT
public:
    explicit TimeEntryTableScreen(QWidget* parent = nullptr);

    // The screen to open for this list (the sibling lists' tabs open it).
    static QWidget* route();

    int badgeLevel() const { return _badgeLevel; }
    bool isSearchMode() const;
    const std::optional<DateRange>& dateRangeFilter() const { return _dateRange; }
    const std::optional<qint64>& clientFilter() const { return _clientFilter; }

private:
    void _buildTitleBar();
    QWidget* _buildBody();
    void _buildTabs();
    void _redraw();
    void _showRows();
    void _fetch();
    QCoro::Task<> _loadEntries();

    QCoro::Task<> _loadBadge();
    QCoro::Task<> _selectDateRange();
    QCoro::Task<> _filterByClient();
    void _clearFilters();
    void _clearDateFilter();
    void _clearClientFilter();
    QCoro::Task<> _addSessions();
    // Stores one session the form returned, in the user's name, and reloads the list.
    QCoro::Task<> _addSession(supabase::Row map);
    QCoro::Task<> _showDetails(supabase::Row entry);

    TimeEntryManager& _store;
    QString _userId;
    int _badgeLevel = 1;
    bool _badgeLoading = true;
    std::optional<DateRange> _dateRange;
    std::optional<qint64> _clientFilter;
    std::optional<QString> _clientFilterName;
    bool _adding = false;

    TitleBarSearch* _search = nullptr;
    QLabel* _dateRangeCheck = nullptr;
    QLabel* _clientCheck = nullptr;
    QStackedWidget* _bodyPages = nullptr;
    FilterChipRow* _chipsRow = nullptr;
    Chip* _dateChip = nullptr;
    Chip* _clientChip = nullptr;
    QStackedWidget* _listPages = nullptr;
    RowTableModel* _model = nullptr;
    RowTableView* _table = nullptr;
};

}  // namespace teq
