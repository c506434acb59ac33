#pragma once
// A date-range picker dialog ("dateRangePickerDialog": "calendar", "startDateEdit",
// "endDateEdit", "rangeError", "saveButton", "cancelButton"). Clicking the calendar picks the
// start, then the end; the two date fields can be typed into.

#include "utils/date_range.h"

#include <QDate>
#include <QDialog>
#include <QLineEdit>
#include <optional>
#include <qcoro/qcorotask.h>

class QCalendarWidget;
class QLabel;
class QPushButton;

namespace teq {

// A date typed as month/day/year (3/7/2025 or 03/07/2025). The text stays as typed: a date
// outside first..last, or text that is no date, gives no date() and a problem() instead.
class DateField : public QLineEdit {
    Q_OBJECT
public:
    DateField(const QString& label, const QDate& first, const QDate& last, QWidget* parent = nullptr);

    QDate date() const;  // invalid while the text is refused
    void setDate(const QDate& date);
    QString problem() const;  // why the text is refused; empty when it is a date in range
    // The refusal is shown once the text looks finished (a four-digit year) or was left.
    bool isFinished() const;

signals:
    void dateChanged(const QDate& date);

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    void markValidity();

    QString m_label;
    QDate m_first;
    QDate m_last;
    bool m_left = false;
};

class DateRangePickerDialog : public QDialog {
    Q_OBJECT
public:
    // Without `first`/`last` the choice runs from 1 January 2020 up to today.
    DateRangePickerDialog(QWidget* parent, std::optional<DateRange> initial, QDate first = {}, QDate last = {});

    // The help line above the range (and the window title) and the confirm button's text; an
    // empty text keeps the one there.
    void setTexts(const QString& helpText, const QString& confirmText);

    DateRange selectedRange() const;
    QCalendarWidget* calendar() const;
    DateField* startEdit() const;
    DateField* endEdit() const;

private:
    void pickOnCalendar(const QDate& date);
    void updateState();

    QCalendarWidget* m_calendar = nullptr;
    DateField* m_start = nullptr;
    DateField* m_end = nullptr;
    QLabel* m_help = nullptr;
    QLabel* m_summary = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_save = nullptr;
    bool m_pickingEnd = false;
};

// The chosen range, or nothing when cancelled. Empty texts keep the dialog's own (setTexts).
QCoro::Task<std::optional<DateRange>> pickDateRange(QWidget* parent, std::optional<DateRange> initial, QDate first = {},
                                                    QDate last = {}, QString helpText = {}, QString confirmText = {});

// The filled button ("rangeButton") above a table that shows the range in force and opens the
// picker; its owner sets the text.
QPushButton* newDateRangeButton();

}  // namespace teq
