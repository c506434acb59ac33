#pragma once

#include "myWidgets/csv_run_screen.h"

namespace teq {

// "CSV Authorization Update": inserts one authorization into client_services per CSV row, the
// client found by member_id and the service by service_code.
class AuthCSVUpdateScreen : public CsvRunScreen {
    Q_OBJECT
public:
    explicit AuthCSVUpdateScreen(QWidget* parent = nullptr);

protected:
    QCoro::Task<> _processRows(std::shared_ptr<const CsvTable> table) override;
};

}  // namespace teq
