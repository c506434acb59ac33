#pragma once

#include "myWidgets/row_chooser_dialog.h"

namespace teq {

// "Select Employee" ("employeeSelectionDialog", its list "employeeOptions"): one of the employees
// assigned to a client; the result is the profile row {id, full_name, username}.
class EmployeeChooserDialog : public RowChooserDialog {
    Q_OBJECT
public:
    // Loads the client's employees, then opens the chooser on `parent` and waits: the chosen
    // profile, or nothing on Cancel, when `parent` went away or the employees could not be read
    // (that is logged, and the caller's own dialog stays for another try).
    static QCoro::Task<std::optional<supabase::Row>> ask(QWidget* parent, qint64 clientId);

    // The line an employee is listed by: the full name, else the username, else "Employee".
    static QString labelOf(const supabase::Row& profile);

private:
    EmployeeChooserDialog(QWidget* parent, supabase::Row profiles);
};

}  // namespace teq
