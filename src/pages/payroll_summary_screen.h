#pragma once

#include "myWidgets/summary_screen.h"

namespace teq {

// "Payroll Summary" (level 3 and up): the columns of Employee Hour Totals for every employee over
// a range, with their sums, to export or print. The range picked last is remembered.
class PayrollSummaryScreen : public SummaryScreen {
    Q_OBJECT
public:
    // `fallback`: the range shown when none has been picked before.
    explicit PayrollSummaryScreen(DateRange fallback, QWidget* parent = nullptr);

    // The sums of the totals rows, as a row of the same keys named "Total".
    static Row _sumOf(const std::vector<Row>& rows);

protected:
    void rangePicked() override;

private:
    QCoro::Task<> _load();

    quint64 _loadSerial = 0;
};

}  // namespace teq
