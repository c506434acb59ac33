/*
 * Collects the date, time and note of a drive time entry and turns them into a row map, which the
 * caller has to write. The constructor builds the controls first and then fills them from the
 * given row, if there is one. _save() puts the map into m_savedRow and accepts the dialog; after
 * that the caller reads it through savedRow() or savedRows(). Decimal hours are converted to
 * drop-down positions and back, and the loaded value is remembered so that a time left alone is
 * saved without rounding. Deleting goes straight to the store and ends in a rejected dialog.
 */
#include "myWidgets/drive_time_entry_form.h"

#include "myWidgets/confirm_dialog.h"
#include "myWidgets/date_picker.h"
#include "myWidgets/discard_guard.h"
#include "myWidgets/icons.h"
#include "myWidgets/open_dialog.h"
#include "myWidgets/open_until_written.h"
#include "myWidgets/text_field.h"
#include "utils/app_stores.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "utils/constants.h"
#include "utils/debug_log.h"
#include "utils/drive_time_entry_manager.h"
#include "utils/formats.h"
#include "utils/rows.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace teq {

namespace {

constexpr int kMaxHours = 24;
// minutes() multiplies the drop-down position by this, so it has to match the list filled in
// buildLayout(). The step for loaded times must stay a multiple of it, or loadEntry() would select
// a different minute than it computed.
constexpr int kMinuteStep = 5;
// A stored time opens rounded down to this many minutes.
constexpr int kLoadedMinuteStep = 15;

QDateTime initialDate(const Row& entry)
{
    // Unlike an empty field alone, an unreadable one is passed over too, so "created_at" stands in
    // for a "date" that cannot be parsed, and the current time for both.
    for (const char* key : {"date", "created_at"}) {
        if (const auto moment = dateTimeOf(entry, key)) return *moment;
    }
    return Clock::now();
}

QLabel* buddyLabel(const QString& text, QWidget* field)
{
    auto* label = new QLabel(text, field->parentWidget());
    label->setBuddy(field);
    return label;
}

}  // namespace

DriveTimeEntryForm::DriveTimeEntryForm(std::optional<Row> entry, QWidget* parent)
    : QDialog(parent), m_chosenDate(Clock::now())
{
    setObjectName(QStringLiteral("driveTimeEntryForm"));
    setWindowTitle(QStringLiteral("Drive Time Entry"));
    buildLayout();
    // Has to come before the two steps below: it sets _entryData, from which storedId() decides
    // whether deleting is possible, and m_chosenDate, which showChosenDate() prints.
    if (entry) loadEntry(*entry);
    // Only a stored entry can be deleted; a new one has nothing to delete yet.
    m_deleteButton->setEnabled(storedId().has_value());
    showChosenDate();
}

QCoro::Task<std::optional<Row>> DriveTimeEntryForm::ask(QWidget* parent, std::optional<Row> entry)
{
    QPointer<DriveTimeEntryForm> form = new DriveTimeEntryForm(std::move(entry), parent);
    co_await openDialog(form);
    // The form was destroyed together with its parent during the wait, so there is no answer to
    // read.
    if (!form) co_return std::nullopt;
    // A copy, because savedRow() returns a reference into the form. It is empty unless _save()
    // ran, which is how Cancel and a delete come to answer none.
    const std::optional<Row> saved = form->savedRow();
    form->deleteLater();
    co_return saved;
}

Row DriveTimeEntryForm::savedRows() const
{
    return m_savedRow ? Row::array({*m_savedRow}) : Row::array();
}

void DriveTimeEntryForm::showWriteError(const QString& message)
{
    m_writeError->setText(message);
    m_writeError->show();
}

int DriveTimeEntryForm::hours() const
{
    // The list starts at 0 and counts by one, so the position is the hour itself.
    return m_hoursBox->currentIndex();
}

int DriveTimeEntryForm::minutes() const
{
    // Position 6 is 30 minutes.
    return m_minutesBox->currentIndex() * kMinuteStep;
}

void DriveTimeEntryForm::buildLayout()
{
    auto* title = new QLabel(QStringLiteral("Drive Time Entry"), this);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPixelSize(20);
    title->setFont(titleFont);

    m_dateLabel = new QLabel(this);
    m_dateLabel->setObjectName(QStringLiteral("dateLabel"));
    m_pickDateButton = new QToolButton(this);
    m_pickDateButton->setObjectName(QStringLiteral("pickDateButton"));
    m_pickDateButton->setIcon(teqIcon(IconName::Edit));
    m_pickDateButton->setToolTip(QStringLiteral("Pick Date"));
    m_pickDateButton->setAccessibleName(QStringLiteral("Pick Date"));
    connect(m_pickDateButton, &QToolButton::clicked, this,
            [this] { launch(_pickDate(), QStringLiteral("Picking the drive time date")); });
    auto* dateRow = new QHBoxLayout;
    dateRow->addWidget(buddyLabel(QStringLiteral("Date:"), m_pickDateButton));
    dateRow->addWidget(m_dateLabel);
    dateRow->addWidget(m_pickDateButton);
    dateRow->addStretch();

    m_hoursBox = new QComboBox(this);
    m_hoursBox->setObjectName(QStringLiteral("hoursBox"));
    m_hoursBox->setAccessibleName(QStringLiteral("Hours"));
    focusWhenShown(m_hoursBox);
    // 25 lines, 0 to 24. The position must equal the hour, as hours() and loadEntry() rely on it.
    for (int hour = 0; hour <= kMaxHours; ++hour) m_hoursBox->addItem(QString::number(hour));
    m_minutesBox = new QComboBox(this);
    m_minutesBox->setObjectName(QStringLiteral("minutesBox"));
    m_minutesBox->setAccessibleName(QStringLiteral("Minutes"));
    // Twelve lines, "00" to "55".
    for (int minute = 0; minute < 60; minute += kMinuteStep)
        m_minutesBox->addItem(QStringLiteral("%1").arg(minute, 2, 10, QLatin1Char('0')));
    auto* timeRow = new QHBoxLayout;
    timeRow->addWidget(buddyLabel(QStringLiteral("Hours:"), m_hoursBox));
    timeRow->addWidget(m_hoursBox);
    timeRow->addSpacing(16);
    timeRow->addWidget(buddyLabel(QStringLiteral("Minutes:"), m_minutesBox));
    timeRow->addWidget(m_minutesBox);
    timeRow->addStretch();

    m_noteField = new TextField(QStringLiteral("Note"), this);
    m_noteField->setObjectName(QStringLiteral("noteField"));

    m_deleteButton = new QToolButton(this);
    m_deleteButton->setObjectName(QStringLiteral("deleteButton"));
    m_deleteButton->setIcon(teqIcon(IconName::Delete));
    m_deleteButton->setToolTip(QStringLiteral("Delete"));
    m_deleteButton->setAccessibleName(QStringLiteral("Delete"));
    connect(m_deleteButton, &QToolButton::clicked, this,
            [this] { launch(deleteStoredEntry(), QStringLiteral("Deleting a drive time entry")); });
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    // Cancel gets no other connection: this call is what makes it reject the dialog. The values
    // loadEntry() fills in later count as untouched, since the baseline is taken at the first
    // input.
    askBeforeDiscarding(this, m_cancelButton);
    m_saveButton = new QPushButton(QStringLiteral("Save"), this);
    m_saveButton->setObjectName(QStringLiteral("saveButton"));
    // Enter saves the form.
    m_saveButton->setDefault(true);
    connect(m_saveButton, &QPushButton::clicked, this, &DriveTimeEntryForm::_save);
    m_writeError = writeErrorLine(this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_deleteButton);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_saveButton);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addLayout(dateRow);
    layout->addLayout(timeRow);
    layout->addWidget(m_noteField);
    layout->addWidget(m_writeError);
    layout->addLayout(buttons);
}

void DriveTimeEntryForm::loadEntry(const Row& entry)
{
    _entryData = entry;
    debugLog(QStringLiteral("Entry data: ") + fromStd(entry.dump()));
    m_chosenDate = initialDate(entry);

    const std::optional<double> stored = numberOf(entry, "time");
    // A missing or negative time opens as 0 h 00 m.
    const double time = std::max(0.0, stored.value_or(0.0));
    int wholeHours = int(std::floor(time));
    // 1.6 h gives 1 h and 36 minutes; 36 % 15 is 6, so the form opens at 1 h 30 m. 1.99 h gives 59
    // minutes and opens at 1 h 45 m, while 1.999 h rounds to 60 minutes and is carried into the
    // hour below.
    int wholeMinutes = int(std::lround((time - wholeHours) * 60));
    wholeMinutes -= wholeMinutes % kLoadedMinuteStep;
    if (wholeMinutes == 60) {  // 1.999 h is as good as 2 h
        ++wholeHours;
        wholeMinutes = 0;
    }
    // A position past the end would leave the box without a selection, so longer times show as 24
    // hours.
    m_hoursBox->setCurrentIndex(std::min(wholeHours, kMaxHours));
    m_minutesBox->setCurrentIndex(wholeMinutes / kMinuteStep);
    // Read back from the boxes after they were set, so chosenTime() compares with what is really
    // shown, including the cap at 24 hours. Without a stored number nothing is remembered, and the
    // boxes alone decide.
    if (stored) m_loadedTime = LoadedTime{*stored, hours(), minutes()};
    m_noteField->setText(textOf(entry, "note"));
}

std::optional<QString> DriveTimeEntryForm::storedId() const
{
    // A row map without an id is just a starting point for a new entry, so the delete button stays
    // disabled for it.
    if (!_entryData || !hasValue(*_entryData, "id")) return std::nullopt;
    return textOf(*_entryData, "id");
}

void DriveTimeEntryForm::showChosenDate()
{
    m_dateLabel->setText(formatYMd(m_chosenDate.date()));
}

QCoro::Task<> DriveTimeEntryForm::_pickDate()
{
    QPointer self(this);
    const auto picked = co_await pickDate(this, m_chosenDate.date(), QDate(2000, 1, 1), QDate(2100, 1, 1));
    // `self` comes first because the form may have gone while the picker was open. Cancelling or
    // picking the same day leaves everything as it is.
    if (!self || !picked || *picked == m_chosenDate.date()) co_return;
    // The time of day is carried over, though only the date is shown and saved.
    m_chosenDate = QDateTime(*picked, m_chosenDate.time());
    showChosenDate();
}

void DriveTimeEntryForm::_save()
{
    const QString note = m_noteField->text();
    Row row = Row::object();
    // The signed-in user is written whatever employee the loaded entry named. The map has no "id"
    // either, so a caller saving an edit has to keep that itself.
    row["employee_id"] = toStd(signedInUserId());
    row["time"] = chosenTime();
    // An empty note is saved as JSON null and not as an empty string.
    row["note"] = note.isEmpty() ? Row() : Row(toStd(note));
    row["date"] = toStd(formatIsoDate(m_chosenDate.date()));
    // The map must be in place before accept(), because closing the dialog lets the waiting caller
    // go on and read it.
    m_savedRow = std::move(row);
    accept();
}

double DriveTimeEntryForm::chosenTime() const
{
    // With 1.6 h stored and 1 h 30 m shown, an unchanged form answers 1.6, so editing just the
    // note does not alter the time. Moving the boxes away and back gives 1.6 as well.
    if (m_loadedTime && hours() == m_loadedTime->hours && minutes() == m_loadedTime->minutes)
        return m_loadedTime->stored;
    // 1 h 45 m becomes 1.75. The cast is needed since 45 / 60 in integers would be 0.
    return hours() + double(minutes()) / 60;
}

QCoro::Task<> DriveTimeEntryForm::deleteStoredEntry()
{
    const auto id = storedId();
    if (!id) co_return;
    const bool deleted = co_await confirmAndDelete(this, QStringLiteral("Are you sure you want to delete this entry?"),
                                                   &appStores().store<DriveTimeEntryManager>(), *id);
    // Rejecting leaves m_savedRow unset, so the caller finds no map to write for the deleted
    // entry.
    if (deleted) reject();
}

}  // namespace teq
