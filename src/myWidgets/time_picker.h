#pragma once
// A time picker dialog ("timePickerDialog": "timeEdit", "okButton", "cancelButton").

#include <QDialog>
#include <QTime>
#include <optional>
#include <qcoro/qcorotask.h>

class QTimeEdit;

namespace teq {

class TimePickerDialog : public QDialog {
    Q_OBJECT
public:
    TimePickerDialog(QWidget* parent, const QTime& initial);

    QTime selectedTime() const;  // hour and minute, seconds zero
    QTimeEdit* timeEdit() const;

private:
    QTimeEdit* m_edit = nullptr;
};

// The chosen hour and minute, or nothing when cancelled.
QCoro::Task<std::optional<QTime>> pickTime(QWidget* parent, QTime initial);

}  // namespace teq
