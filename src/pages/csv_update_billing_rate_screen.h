#pragma once

#include "myWidgets/csv_run_screen.h"

namespace teq {

// "CSV Billing Rate Update": sets billing_rate of the authorizations named by pa_number in a CSV file.
class CSVUpdateBillingRateScreen : public CsvRunScreen {
    Q_OBJECT
public:
    explicit CSVUpdateBillingRateScreen(QWidget* parent = nullptr);

protected:
    QCoro::Task<> _processRows(std::shared_ptr<const CsvTable> table) override;
};

}  // namespace teq
