#pragma once

#include "utils/date_range.h"
#include "myWidgets/screen_scaffold.h"
#include "supabase/types.h"

#include <optional>
#include <qcoro/qcorotask.h>

class QStackedWidget;

namespace teq {

class Chip;
class FilterChipRow;
class OfficeworkEntryManager;
class RowTableModel;
class RowTableView;
class TitleBarSearch;

// "Office Work Entries": the signed-in employee's office work, newest first, narrowed by date
// range, relevant client, officework type and a search in the notes.
class OfficeworkEntryTableScreen : public ScreenScaffold {
    Q_OBJECT
public:
    explicit OfficeworkEntryTableScreen(QWidget* parent = nullptr);

    // The screen to open for this list (the sibling lists' tabs open it).
    static QWidget* route();

private:
    void _buildTitleBar();
    QWidget* _buildBody();
    void _start();
    void _redraw();
    void _showRows();
    void _fetch();

    QCoro::Task<> _filterByDateRange();
    QCoro::Task<> _filterByClient();
    QCoro::Task<> _filterByType();
    void _clearFilters();
    bool _anyFilterSet() const;
    QCoro::Task<> _showDetails(supabase::Row entry);
    QCoro::Task<> _addEntry();

    QString _uid;
    OfficeworkEntryManager* _officeManager = nullptr;
    std::optional<qint64> _clientId;
    std::optional<QString> _clientName;
    std::optional<qint64> _typeId;
    std::optional<QString> _typeName;
    std::optional<DateRange> _dateRange;

    TitleBarSearch* _search = nullptr;
    QStackedWidget* _bodyPages = nullptr;
    FilterChipRow* _chipsRow = nullptr;
    Chip* _clientChip = nullptr;
    Chip* _dateChip = nullptr;
    Chip* _typeChip = nullptr;
    QStackedWidget* _listPages = nullptr;
    RowTableModel* _model = nullptr;
    RowTableView* _table = nullptr;
};

}  // namespace teq
