#pragma once

#include "myWidgets/screen_scaffold.h"
#include "supabase/types.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace teq {

class RowTableModel;
struct RowColumn;

// "Employee Hour Totals": every employee's hours, sessions, office work, drive time and money
// spent over a date range.
class EmployeeHourTotalsScreen : public ScreenScaffold {
    Q_OBJECT
public:
    explicit EmployeeHourTotalsScreen(QWidget* parent = nullptr);

    // One totals row per employee, in the order ids first appear in the sessions, office work and
    // drive rows, then the profiles without entries; names from `profiles` ("Unknown" without one).
    static std::vector<supabase::Row> _aggregate(const supabase::Row& sessions, const supabase::Row& office,
                                                 const supabase::Row& drive, const supabase::Row& profiles);
    // Reads every employee's entries of the range from start's day to end's day and aggregates them.
    static QCoro::Task<std::vector<supabase::Row>> _fetchTotals(QDateTime start, QDateTime end);
    // The table's columns, for the payroll summary.
    static QList<RowColumn> columns();

private:
    void _redraw();
    QCoro::Task<> _loadTotals();
    QCoro::Task<> _pickDateRange();

    QDateTime _rangeStart;
    QDateTime _rangeEnd;
    bool _loading = false;
    std::optional<QString> _error;
    quint64 _loadSerial = 0;

    QPushButton* _rangeButton = nullptr;
    QStackedWidget* _pages = nullptr;
    QLabel* _message = nullptr;
    RowTableModel* _model = nullptr;
};

}  // namespace teq
