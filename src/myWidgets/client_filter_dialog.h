#pragma once
// "Filter / Options" ("filterDialog") over a client's sessions: a date range, or one of the
// client's employees; while any filter is on, "Reset Filters" as well.

#include "utils/date_range.h"

#include <QDialog>
#include <optional>
#include <qcoro/qcorotask.h>

namespace teq {

class ClientFilterDialog : public QDialog {
    Q_OBJECT
public:
    // The filters in force when the dialog opens.
    struct Current {
        std::optional<DateRange> range;
        bool employeeChosen = false;
        bool anyFilterActive = false;
    };

    struct Choice {
        enum class Type { date, employee, reset } type;
        DateRange range;
        QString employeeId;
        QString employeeName;
    };

    // Opens the dialog on `parent` and waits: what was chosen, or nothing on Cancel.
    static QCoro::Task<std::optional<Choice>> ask(QWidget* parent, qint64 clientId, Current current);

private:
    ClientFilterDialog(QWidget* parent, qint64 clientId, const Current& current);

    QCoro::Task<> chooseDateRange();
    QCoro::Task<> chooseEmployee();
    void finish(Choice choice);

    qint64 m_clientId;
    std::optional<DateRange> m_range;
    std::optional<Choice> m_choice;
};

}  // namespace teq
