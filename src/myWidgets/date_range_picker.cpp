/*
 * Lets the user choose a start and an end date by clicking a calendar or typing into two fields.
 * The text of the two fields is the only store of the range: calendar clicks write into them, and
 * selectedRange() parses them again. Each change of a field emits dateChanged, which runs
 * updateState() to set Save, the messages, the summary and the highlighted days. pickDateRange
 * wraps the dialog in a coroutine that answers with the range or nothing.
 */
#include "myWidgets/date_range_picker.h"

#include "myWidgets/accessible_name.h"
#include "myWidgets/dialog_buttons.h"
#include "myWidgets/open_dialog.h"
#include "utils/clock.h"
#include "utils/constants.h"
#include "utils/formats.h"

#include <QCalendarWidget>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextCharFormat>
#include <QVBoxLayout>

namespace teq {

namespace {

const QRegularExpression kMonthDayYear(QStringLiteral("^\\s*(\\d{1,2})/(\\d{1,2})/(\\d{4})\\s*$"));
// Looks only at the end of the text, so "13/45/2025" counts as finished although it is no date,
// and its problem can be shown.
const QRegularExpression kFourDigitYear(QStringLiteral("/\\d{4}\\s*$"));

// Gives an invalid QDate both for text of another shape and for days that do not exist, such as
// 2/30/2025. The captures come as month, day, year and are reordered for QDate.
QDate parsedDate(const QString& text)
{
    const QRegularExpressionMatch match = kMonthDayYear.match(text);
    if (!match.hasMatch()) return {};
    return QDate(match.captured(3).toInt(), match.captured(1).toInt(), match.captured(2).toInt());
}

}  // namespace

DateField::DateField(const QString& label, const QDate& first, const QDate& last, QWidget* parent)
    : QLineEdit(parent), m_label(label), m_first(first), m_last(last)
{
    setPlaceholderText(QStringLiteral("M/D/YYYY"));
    connect(this, &QLineEdit::textChanged, this, [this] {
        // Typing again withdraws the "left" mark before validity is judged, so a field being
        // corrected is not shown as refused until its text looks finished or it loses focus again.
        m_left = false;
        markValidity();
        emit dateChanged(date());
    });
}

QDate DateField::date() const
{
    const QDate typed = parsedDate(text());
    return typed.isValid() && typed >= m_first && typed <= m_last ? typed : QDate();
}

// Goes through the text, so the output of formatYMd must match kMonthDayYear. Setting the text
// already there emits no textChanged and hence no dateChanged. A date outside the span is still
// written, but date() then refuses it.
void DateField::setDate(const QDate& date)
{
    setText(formatYMd(date));
}

// Parses the text itself instead of calling date(), which gives the same invalid result for a
// non-date and for a day outside the span. Empty text counts as not a date.
QString DateField::problem() const
{
    const QDate typed = parsedDate(text());
    if (!typed.isValid())
        return QStringLiteral("%1: \"%2\" is not a date; type it as M/D/YYYY.").arg(m_label, text().trimmed());
    if (typed < m_first || typed > m_last)
        return QStringLiteral("%1: pick a day from %2 to %3.").arg(m_label, formatYMd(m_first), formatYMd(m_last));
    return {};
}

bool DateField::isFinished() const
{
    return m_left || kFourDigitYear.match(text()).hasMatch();
}

void DateField::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    m_left = true;
    markValidity();
    // Sent even when the date is the same, because leaving the field changes isFinished():
    // "3/7/25" gets no message while it is typed, and the dialog must run updateState() to show
    // one now.
    emit dateChanged(date());
}

void DateField::markValidity()
{
    const bool refused = isFinished() && !problem().isEmpty();
    // The property remembers the state last drawn (unset reads as false), so the style sheet is
    // replaced only when the state flips, not on each keystroke.
    if (property("refused").toBool() == refused) return;
    setProperty("refused", refused);
    setStyleSheet(refused ? QStringLiteral("QLineEdit { border: 2px solid #C62828; }") : QString());
}

DateRangePickerDialog::DateRangePickerDialog(QWidget* parent, std::optional<DateRange> initial, QDate first, QDate last)
    : QDialog(parent)
{
    // An invalid bound means that the caller gave none. Both are settled here, before the calendar
    // and the fields take them.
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
    setAccessibleNameWithFocusPart(m_calendar, QStringLiteral("Calendar"));
    column->addWidget(m_calendar);

    m_start = new DateField(QStringLiteral("Start Date"), first, last);
    m_start->setObjectName(QStringLiteral("startDateEdit"));
    m_end = new DateField(QStringLiteral("End Date"), first, last);
    m_end->setObjectName(QStringLiteral("endDateEdit"));
    // Without an initial range, both ends start on the last allowed day. The fields are filled
    // before their signals are connected, so updateState() first runs at the end of the
    // constructor, when all the widgets it touches exist.
    const DateRange range = initial.value_or(DateRange{last, last});
    m_start->setDate(range.start);
    m_end->setDate(range.end);
    m_calendar->setSelectedDate(range.end);
    auto* fields = new QFormLayout;
    fields->addRow(QStringLiteral("Start Date"), m_start);
    fields->addRow(QStringLiteral("End Date"), m_end);
    column->addLayout(fields);
    m_error = new QLabel;
    m_error->setObjectName(QStringLiteral("rangeError"));
    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("color: #C62828;"));
    m_error->hide();
    column->addWidget(m_error);

    QPushButton* cancel = dialogTextButton(QStringLiteral("Cancel"), QStringLiteral("cancelButton"));
    m_save = dialogTextButton(QStringLiteral("Save"), QStringLiteral("saveButton"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &QDialog::accept);
    m_save->setDefault(true);
    focusWhenShown(m_start);
    column->addLayout(dialogButtonRow({cancel, m_save}));

    connect(m_calendar, &QCalendarWidget::clicked, this, &DateRangePickerDialog::pickOnCalendar);
    connect(m_start, &DateField::dateChanged, this, &DateRangePickerDialog::updateState);
    connect(m_end, &DateField::dateChanged, this, &DateRangePickerDialog::updateState);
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

// Either end is invalid while its field is refused. Save is enabled only for two dates in order,
// so a range accepted through it is complete.
DateRange DateRangePickerDialog::selectedRange() const
{
    return {m_start->date(), m_end->date()};
}

QCalendarWidget* DateRangePickerDialog::calendar() const
{
    return m_calendar;
}

DateField* DateRangePickerDialog::startEdit() const
{
    return m_start;
}

DateField* DateRangePickerDialog::endEdit() const
{
    return m_end;
}

// The first click starts a new range, the second ends it (a date before the start starts over).
void DateRangePickerDialog::pickOnCalendar(const QDate& date)
{
    // Clicking March 10, 5 and then 8 gives 10–10, then 5–5 because the 5th lies before the start,
    // then 5–8. The click after that starts a new range.
    if (m_pickingEnd && date >= m_start->date()) {
        m_end->setDate(date);
        m_pickingEnd = false;
    } else {
        // Each setDate() that changes the text runs updateState() at once. Moving 1–5 to the 10th
        // passes through 10–5, which is out of order, until the second call puts the end right.
        m_start->setDate(date);
        m_end->setDate(date);
        m_pickingEnd = true;
    }
}

// Save only for two dates in range in order; a refused field says why beneath the fields.
void DateRangePickerDialog::updateState()
{
    const DateRange range = selectedRange();
    const bool datesTyped = range.start.isValid() && range.end.isValid();
    const bool valid = datesTyped && range.start <= range.end;
    m_save->setEnabled(valid);
    QStringList problems;
    // A half-typed field such as "3/7/2" keeps Save disabled but adds no message yet.
    for (const DateField* field : {m_start, m_end})
        if (field->isFinished() && !field->problem().isEmpty()) problems << field->problem();
    // With both dates valid, their order is the only thing left that can be wrong.
    if (datesTyped && !valid) problems << QStringLiteral("The end date is before the start date.");
    m_error->setText(problems.join(QLatin1Char('\n')));
    m_error->setVisible(!problems.isEmpty());
    m_summary->setText(valid ? formatYMMMd(range.start) + QStringLiteral(" – ") + formatYMMMd(range.end) : QString());

    // A null date clears the formats of all days. This comes before the early return so that an
    // invalid range leaves no old highlight behind.
    m_calendar->setDateTextFormat(QDate(), QTextCharFormat());
    if (!valid) return;
    // Selecting from code does not emit clicked, so this does not come back into pickOnCalendar().
    m_calendar->setSelectedDate(range.end);
    QTextCharFormat inRange;
    inRange.setBackground(QColor(0x9E, 0x15, 0xAA, 50));
    // Both ends are included: 3/1 to 3/3 colours three days.
    for (QDate day = range.start; day <= range.end && day.isValid(); day = day.addDays(1))
        m_calendar->setDateTextFormat(day, inRange);
}

QCoro::Task<std::optional<DateRange>> pickDateRange(QWidget* parent, std::optional<DateRange> initial, QDate first,
                                                    QDate last, QString helpText, QString confirmText)
{
    QPointer<DateRangePickerDialog> dialog = new DateRangePickerDialog(parent, initial, first, last);
    dialog->setTexts(helpText, confirmText);
    const int result = co_await openDialog(dialog);
    // Null when the dialog was destroyed during the wait, for instance with its parent; this
    // counts as cancelled.
    if (!dialog) co_return std::nullopt;
    dialog->deleteLater();
    if (result != QDialog::Accepted) co_return std::nullopt;
    co_return dialog->selectedRange();
}

// The button has no parent yet; the caller takes charge of it, usually by adding it to a layout.
QPushButton* newDateRangeButton()
{
    auto* button = new QPushButton;
    button->setObjectName(QStringLiteral("rangeButton"));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none;"
                                         " border-radius: 8px; padding: 10px 18px; font-size: 15px; }")
                              .arg(appTheme().primary.name()));
    return button;
}

}  // namespace teq
