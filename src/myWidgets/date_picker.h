#pragma once
// A date picker dialog ("datePickerDialog": "calendar", "okButton", "cancelButton").

#include <QDate>
#include <QDialog>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class QCalendarWidget;
class QPushButton;

namespace teq {

class DatePickerDialog : public QDialog {
    Q_OBJECT
public:
    DatePickerDialog(QWidget* parent, const QDate& initial, const QDate& first, const QDate& last,
                     const QString& helpText = {});

    QDate selectedDate() const;
    QCalendarWidget* calendar() const;

private:
    QCalendarWidget* m_calendar = nullptr;
};

// The chosen date, or nothing when cancelled.
QCoro::Task<std::optional<QDate>> pickDate(QWidget* parent, QDate initial, QDate first, QDate last,
                                           QString helpText = {});

}  // namespace teq
