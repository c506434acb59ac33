/*
 * Shows a calendar limited to a span of days and hands the chosen day to a waiting coroutine.
 * pickDate creates the dialog, suspends until it closes, and turns its result into a date or
 * nothing. OK and activating a day in the calendar both end in accept(), and the date is read from
 * the calendar only after that.
 */
#include "myWidgets/date_picker.h"

#include "myWidgets/accessible_name.h"
#include "myWidgets/dialog_buttons.h"
#include "myWidgets/open_dialog.h"

#include <QCalendarWidget>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QVBoxLayout>

namespace teq {

DatePickerDialog::DatePickerDialog(QWidget* parent, const QDate& initial, const QDate& first, const QDate& last,
                                   const QString& helpText)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("datePickerDialog"));
    setWindowTitle(helpText.isEmpty() ? QStringLiteral("Select date") : helpText);
    auto* column = new QVBoxLayout(this);
    auto* help = new QLabel(helpText.isEmpty() ? QStringLiteral("Select date") : helpText);
    help->setObjectName(QStringLiteral("helpText"));
    column->addWidget(help);

    m_calendar = new QCalendarWidget;
    m_calendar->setObjectName(QStringLiteral("calendar"));
    m_calendar->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    m_calendar->setGridVisible(false);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_calendar->setDateRange(first, last);
    // Moves an initial day outside the span to its nearest end: 2019-05-01 with first 2020-01-01
    // selects 2020-01-01. qBound needs first to be no later than last.
    m_calendar->setSelectedDate(qBound(first, initial, last));
    setAccessibleNameWithFocusPart(m_calendar, QStringLiteral("Calendar"));
    column->addWidget(m_calendar);

    QPushButton* cancel = dialogTextButton(QStringLiteral("Cancel"), QStringLiteral("cancelButton"));
    QPushButton* ok = dialogTextButton(QStringLiteral("OK"), QStringLiteral("okButton"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    ok->setDefault(true);
    focusWhenShown(m_calendar);
    // A double-click or Enter on a day chooses it without a separate press of OK.
    connect(m_calendar, &QCalendarWidget::activated, this, &QDialog::accept);
    column->addLayout(dialogButtonRow({cancel, ok}));
}

QDate DatePickerDialog::selectedDate() const
{
    return m_calendar->selectedDate();
}

QCalendarWidget* DatePickerDialog::calendar() const
{
    return m_calendar;
}

QCoro::Task<std::optional<QDate>> pickDate(QWidget* parent, QDate initial, QDate first, QDate last, QString helpText)
{
    // The dialog can be destroyed with its parent during the wait; the QPointer then turns null
    // and the call answers as if cancelled.
    QPointer<DatePickerDialog> dialog = new DatePickerDialog(parent, initial, first, last, helpText);
    const int result = co_await openDialog(dialog);
    if (!dialog) co_return std::nullopt;
    // Deletion waits for the event loop, so selectedDate() below still reads a live dialog.
    dialog->deleteLater();
    if (result != QDialog::Accepted) co_return std::nullopt;
    co_return dialog->selectedDate();
}

}  // namespace teq
