/*
 * Shows a small dialog with one time field and answers the hour and minute chosen in it as an
 * awaitable result. The field is filled without seconds and read without them, so the answer is a
 * whole minute. The awaiting function creates the dialog, waits for it to finish and then
 * schedules its deletion, unless it is already gone by then.
 */
#include "myWidgets/time_picker.h"

#include "myWidgets/accessible_name.h"
#include "myWidgets/dialog_buttons.h"
#include "myWidgets/open_dialog.h"

#include <QLabel>
#include <QPointer>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace teq {

TimePickerDialog::TimePickerDialog(QWidget* parent, const QTime& initial) : QDialog(parent)
{
    setObjectName(QStringLiteral("timePickerDialog"));
    setWindowTitle(QStringLiteral("Select time"));
    auto* column = new QVBoxLayout(this);
    column->addWidget(new QLabel(QStringLiteral("Select time")));

    // The format below shows no seconds, so they are dropped first: 14:05:37 opens as 2:05 PM and
    // holds 14:05:00.
    m_edit = new QTimeEdit(QTime(initial.hour(), initial.minute()));
    m_edit->setObjectName(QStringLiteral("timeEdit"));
    setAccessibleNameWithFocusPart(m_edit, QStringLiteral("Time"));
    m_edit->setDisplayFormat(QStringLiteral("h:mm AP"));
    m_edit->setStyleSheet(QStringLiteral("QTimeEdit { font-size: 28px; padding: 8px; }"));
    column->addWidget(m_edit);

    QPushButton* cancel = dialogTextButton(QStringLiteral("Cancel"), QStringLiteral("cancelButton"));
    QPushButton* ok = dialogTextButton(QStringLiteral("OK"), QStringLiteral("okButton"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    ok->setDefault(true);
    focusWhenShown(m_edit);
    column->addLayout(dialogButtonRow({cancel, ok}));
}

QTime TimePickerDialog::selectedTime() const
{
    const QTime time = m_edit->time();
    return QTime(time.hour(), time.minute());
}

QTimeEdit* TimePickerDialog::timeEdit() const
{
    return m_edit;
}

QCoro::Task<std::optional<QTime>> pickTime(QWidget* parent, QTime initial)
{
    // The parent can delete the dialog while this coroutine is suspended. The pointer then turns
    // null, and the answer is the same as for a cancel.
    QPointer<TimePickerDialog> dialog = new TimePickerDialog(parent, initial);
    const int result = co_await openDialog(dialog);
    if (!dialog) co_return std::nullopt;
    // Deletion waits for the event loop, so the field can still be read below.
    dialog->deleteLater();
    if (result != QDialog::Accepted) co_return std::nullopt;
    co_return dialog->selectedTime();
}

}  // namespace teq
