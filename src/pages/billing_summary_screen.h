#pragma once

#include "myWidgets/summary_screen.h"

class QComboBox;

namespace teq {

// "Billing Summary" (level 4): for a funding agency and a period, one line per authorization of
// its clients with what was recorded in the period within the authorization's dates, what of it
// is billable under the approved amount and what that comes to at the billing rate, with totals
// per client and for the agency. It reads only; nothing is written.
class BillingSummaryScreen : public SummaryScreen {
    Q_OBJECT
public:
    explicit BillingSummaryScreen(QWidget* parent = nullptr);

    QComboBox* agencyPicker() const { return _agencyPicker; }

    struct Summary {
        std::vector<Row> lines;
        std::vector<Row> totals;
    };
    // `agency`: a funding_agencies row (id, name).
    static QCoro::Task<Summary> _fetchSummary(Row agency, DateRange period);

protected:
    QString scope() const override;
    void rangePicked() override;

private:
    QCoro::Task<> _open();
    QCoro::Task<> _load();

    Row _agencies = Row::array();
    QComboBox* _agencyPicker = nullptr;
    quint64 _loadSerial = 0;
};

}  // namespace teq
