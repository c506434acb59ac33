#pragma once

#include "myWidgets/screen_scaffold.h"
#include "utils/entry_history.h"

#include <QDate>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace teq {

class RowTableModel;
class RowTableView;

// "Changed after entry": the sessions, office work and drive time of a date range that were
// changed or deleted after they were entered, one line per change, newest first. A line opens
// the entry's details popup with its whole history.
class ChangedAfterEntryScreen : public ScreenScaffold {
    Q_OBJECT
public:
    explicit ChangedAfterEntryScreen(QWidget* parent = nullptr);

    RowTableView* table() const { return _table; }
    bool isLoading() const { return _loading; }

private:
    void _redraw();
    QCoro::Task<> _fetchBadgeLevel();
    QCoro::Task<> _loadChanges();
    QCoro::Task<> _pickDateRange();
    QCoro::Task<> _openEntry(int line);

    QDate _firstDay;
    QDate _lastDay;
    int _badgeLevel = 1;
    bool _loading = false;
    bool _keepPlace = false;  // the next load leaves the table where it is
    std::optional<QString> _error;
    quint64 _loadSerial = 0;
    std::vector<EntryChange> _changes;  // line i of the table shows _changes[i]

    QPushButton* _rangeButton = nullptr;
    QStackedWidget* _pages = nullptr;
    QLabel* _message = nullptr;
    RowTableModel* _model = nullptr;
    RowTableView* _table = nullptr;
};

}  // namespace teq
