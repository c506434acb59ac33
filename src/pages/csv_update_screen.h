#pragma once

#include "myWidgets/csv_run_screen.h"

namespace teq {

// "CSV Update": sets approved_hours, auth_start and auth_stop of the authorizations named by
// pa_number in a CSV file. Its title bar leads to the billing-rate update and the import.
class CSVUpdateScreen : public CsvRunScreen {
    Q_OBJECT
public:
    explicit CSVUpdateScreen(QWidget* parent = nullptr);

protected:
    QCoro::Task<> _processRows(std::shared_ptr<const CsvTable> table) override;
};

}  // namespace teq
