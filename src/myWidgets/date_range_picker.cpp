/*
 * Lets the user choose a span of days on a calendar or in two date fields, and returns it to a
 * waiting coroutine. The two date fields hold the range: a calendar click writes into them, and
 * selectedRange reads them back. Their change signals lead to updateState, which redraws the
 * summary and the highlighted days and decides whether Save can be pressed. pickDateRange creates
 * the dialog, sets its texts, waits for it to close and turns the outcome into a range or nothing.
 */
#include "myWidgets/date_range_picker.h"

#include "myWidgets/dialog_buttons.h"
#include "myWidgets/open_dialog.h"
#include "utils/clock.h"
#include "utils/formats.h"

#include <QCalendarWidget>
#include <QDateEdit>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QTextCharFormat>
#include <QVBoxLayout>

namespace teq {

namespace {

QDateEdit* rangeDateEdit(const QString& objectName, const QDate& first, const QDate& last)
{
    auto* edit = new QDateEdit;
    edit->setObjectName(objectName);
    edit->setDisplayFormat(QStringLiteral("M/d/yyyy"));
    edit->setDateRange(first, last);
    return edit;
}

}  // namespace

DateRangePickerDialog::DateRangePickerDialog(QWidget* parent, std::optional<DateRange> initial,
                                             QDate first, QDate last)
    : QDialog(parent)
{
    // A default-constructed QDate is invalid and stands for "no bound given". Both bounds are
    // settled before any widget exists, because the calendar and the two fields must share the
    // same limits.
    if (!first.isValid()) first = QDate(2020, 1, 1);
    if (!last.isValid()) last = Clock::today();
    setObjectName(QStringLiteral("dateRangePickerDialog"));
    setWindowTitle(QStringLiteral("Select range"));
    auto* column = new QVBoxLayout(this);
    m_summary = new QLabel;
    m_summary->setObjectName(QStringLiteral("rangeSummary"));
    m_summary->setStyleSheet(QStringLiteral("font-size: 18px;"));
    m_help = new QLabel(QStringLiteral("Select range"));
    m_help->setObjectName(QStringLiteral("rangeHelp"));
    column->addWidget(m_help);
    column->addWidget(m_summary);

    m_calendar = new QCalendarWidget;
    m_calendar->setObjectName(QStringLiteral("calendar"));
    m_calendar->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_calendar->setDateRange(first, last);
    column->addWidget(m_calendar);

    m_start = rangeDateEdit(QStringLiteral("startDateEdit"), first, last);
    m_end = rangeDateEdit(QStringLiteral("endDateEdit"), first, last);
    // With no initial range, both ends start on the last selectable day, which makes a valid range
    // of one day.
    const DateRange range = initial.value_or(DateRange{last, last});
    m_start->setDate(range.start);
    m_end->setDate(range.end);
    m_calendar->setSelectedDate(range.end);
    auto* fields = new QFormLayout;
    fields->addRow(QStringLiteral("Start Date"), m_start);
    fields->addRow(QStringLiteral("End Date"), m_end);
    column->addLayout(fields);

    QPushButton* cancel = dialogTextButton(QStringLiteral("Cancel"), QStringLiteral("cancelButton"));
    m_save = dialogTextButton(QStringLiteral("Save"), QStringLiteral("saveButton"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &QDialog::accept);
    column->addLayout(dialogButtonRow({cancel, m_save}));

    // The signals are connected after the first dates are set, so updateState does not run on a
    // half-filled range. The call at the end then draws the initial state; it uses m_save,
    // m_summary and m_calendar, so all of them must exist by then.
    connect(m_calendar, &QCalendarWidget::clicked, this, &DateRangePickerDialog::pickOnCalendar);
    connect(m_start, &QDateEdit::dateChanged, this, &DateRangePickerDialog::updateState);
    connect(m_end, &QDateEdit::dateChanged, this, &DateRangePickerDialog::updateState);
    updateState();
}

void DateRangePickerDialog::setTexts(const QString& helpText, const QString& confirmText)
{
    if (!helpText.isEmpty()) {
        setWindowTitle(helpText);
        m_help->setText(helpText);
    }
    if (!confirmText.isEmpty()) m_save->setText(confirmText);
}

DateRange DateRangePickerDialog::selectedRange() const
{
    return {m_start->date(), m_end->date()};
}

QCalendarWidget* DateRangePickerDialog::calendar() const
{
    return m_calendar;
}

QDateEdit* DateRangePickerDialog::startEdit() const
{
    return m_start;
}

QDateEdit* DateRangePickerDialog::endEdit() const
{
    return m_end;
}

// The first click starts a new range, the second ends it (a date before the start starts over).
void DateRangePickerDialog::pickOnCalendar(const QDate& date)
{
    // Clicking March 10 and then March 14 gives 10 to 14, and a third click starts a new range.
    // Clicking March 10 twice gives a single day. The comparison uses the start field as it stands
    // now, including a date typed in since the first click.
    if (m_pickingEnd && date >= m_start->date()) {
        m_end->setDate(date);
        m_pickingEnd = false;
    } else {
        // Each setter can trigger updateState. Moving a range of 10 to 14 to the 20th passes
        // through 20 to 14, which disables Save for a moment, until the second call makes the
        // range valid again.
        m_start->setDate(date);
        m_end->setDate(date);
        m_pickingEnd = true;
    }
}

void DateRangePickerDialog::updateState()
{
    const DateRange range = selectedRange();
    // Equal dates count as valid, so a one-day range can be saved.
    const bool valid = range.start <= range.end;
    m_save->setEnabled(valid);
    m_summary->setText(valid ? formatYMMMd(range.start) + QStringLiteral(" – ") + formatYMMMd(range.end)
                             : QStringLiteral("The end date is before the start date"));

    // A null date makes QCalendarWidget drop its formats for all dates. This comes before the
    // early return so that an invalid range does not leave the old highlight behind.
    m_calendar->setDateTextFormat(QDate(), QTextCharFormat());
    if (!valid) return;
    QTextCharFormat inRange;
    inRange.setBackground(QColor(0x9E, 0x15, 0xAA, 50));
    // Both ends are included: March 7 to March 9 colours three days. The validity test ends the
    // loop if addDays runs past the dates QDate can represent.
    for (QDate day = range.start; day <= range.end && day.isValid(); day = day.addDays(1))
        m_calendar->setDateTextFormat(day, inRange);
}

QCoro::Task<std::optional<DateRange>> pickDateRange(QWidget* parent, std::optional<DateRange> initial,
                                                    QDate first, QDate last, QString helpText,
                                                    QString confirmText)
{
    // The parent owns the dialog and may be destroyed while this coroutine is suspended. The
    // QPointer then becomes null, which is reported as no choice.
    QPointer<DateRangePickerDialog> dialog = new DateRangePickerDialog(parent, initial, first, last);
    dialog->setTexts(helpText, confirmText);
    const int result = co_await openDialog(dialog);
    if (!dialog) co_return std::nullopt;
    // deleteLater waits for the event loop, so the fields can still be read by selectedRange
    // below.
    dialog->deleteLater();
    if (result != QDialog::Accepted) co_return std::nullopt;
    co_return dialog->selectedRange();
}

}  // namespace teq
