#pragma once
// A date-range picker dialog ("dateRangePickerDialog": "calendar", "startDateEdit",
// "endDateEdit", "saveButton", "cancelButton"). Clicking the calendar picks the start, then the
// end; the two date fields can be typed into.

#include <QDate>
#include <QDialog>
#include <optional>
#include <qcoro/qcorotask.h>

class QCalendarWidget;
class QDateEdit;
class QLabel;
class QPushButton;

namespace teq {

struct DateRange {
    QDate start;
    QDate end;
    bool operator==(const DateRange&) const = default;
};

class DateRangePickerDialog : public QDialog {
    Q_OBJECT
public:
    // Without `first`/`last` the choice runs from 1 January 2020 up to today.
    DateRangePickerDialog(QWidget* parent, std::optional<DateRange> initial, QDate first = {},
                          QDate last = {});

    // The help line above the range (and the window title) and the confirm button's text; an
    // empty text keeps the one there.
    void setTexts(const QString& helpText, const QString& confirmText);

    DateRange selectedRange() const;
    QCalendarWidget* calendar() const;
    QDateEdit* startEdit() const;
    QDateEdit* endEdit() const;

private:
    void pickOnCalendar(const QDate& date);
    void updateState();

    QCalendarWidget* m_calendar = nullptr;
    QDateEdit* m_start = nullptr;
    QDateEdit* m_end = nullptr;
    QLabel* m_help = nullptr;
    QLabel* m_summary = nullptr;
    QPushButton* m_save = nullptr;
    bool m_pickingEnd = false;
};

// The chosen range, or nothing when cancelled. Empty texts keep the dialog's own (setTexts).
QCoro::Task<std::optional<DateRange>> pickDateRange(QWidget* parent,
                                                    std::optional<DateRange> initial,
                                                    QDate first = {}, QDate last = {},
                                                    QString helpText = {}, QString confirmText = {});

}  // namespace teq
