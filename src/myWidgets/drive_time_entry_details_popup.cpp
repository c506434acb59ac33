/*
 * Shows one drive time entry with its history and offers editing and deleting when the entry
 * belongs to the signed-in user. present() opens the popup, waits for it to close and then
 * schedules its deletion. An edit runs through the entry form, whose map goes to writeEdit() and
 * on to the store; editEntry() then refreshes _entryData and redraws the labels and the history
 * from it. buildLayout() has to run before showEntry(), which fills the labels it creates.
 */
#include "myWidgets/drive_time_entry_details_popup.h"

#include "myWidgets/confirm_dialog.h"
#include "myWidgets/drive_time_entry_form.h"
#include "myWidgets/entry_history_section.h"
#include "myWidgets/icons.h"
#include "myWidgets/open_dialog.h"
#include "myWidgets/open_until_written.h"
#include "utils/app_stores.h"
#include "utils/async.h"
#include "utils/constants.h"
#include "utils/drive_time_entry_manager.h"
#include "utils/formats.h"
#include "utils/rows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace teq {

namespace {

// The first of the two fields that is not empty decides. A "date" that is filled in but cannot be
// read gives kNoValue and does not fall back to "created_at".
QString entryDateText(const Row& entry)
{
    for (const char* key : {"date", "created_at"}) {
        if (!textOf(entry, key).isEmpty()) {
            const auto moment = dateTimeOf(entry, key);
            return moment ? formatYMd(moment->date()) : kNoValue;
        }
    }
    return kNoValue;
}

QLabel* boldLabel(QWidget* parent, const QString& objectName)
{
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

}  // namespace

QString _formatDriveTime(double hours)
{
    // For 2.1 h the whole part is 2 and the rest 0.1 * 60, which rounds to 6 minutes, giving "2 h
    // 06 m". Rounding to the nearest minute also absorbs the small error that decimal hours have
    // in binary.
    int wholeHours = int(std::floor(hours));
    int minutes = int(std::lround((hours - wholeHours) * 60));
    if (minutes == 60) {  // 1.9999 h reads 2 h 00 m, not 1 h 60 m
        ++wholeHours;
        minutes = 0;
    }
    return QStringLiteral("%1 h %2 m").arg(wholeHours).arg(minutes, 2, 10, QLatin1Char('0'));
}

DriveTimeEntryDetailsPopup::DriveTimeEntryDetailsPopup(Row entry, QWidget* parent)
    : QDialog(parent), _entryData(std::move(entry))
{
    setObjectName(QStringLiteral("driveTimeEntryDetailsPopup"));
    setWindowTitle(QStringLiteral("Drive Time Entry"));
    buildLayout();
    showEntry();
}

QCoro::Task<> DriveTimeEntryDetailsPopup::present(QWidget* parent, Row entry)
{
    // The popup is a child of `parent` and can be destroyed with it during the wait; the QPointer
    // turns null then, and the deletion below is skipped.
    QPointer<DriveTimeEntryDetailsPopup> popup = new DriveTimeEntryDetailsPopup(std::move(entry), parent);
    co_await openDialog(popup);
    if (popup) popup->deleteLater();
}

void DriveTimeEntryDetailsPopup::buildLayout()
{
    m_dateLabel = boldLabel(this, QStringLiteral("dateLabel"));
    m_driveTimeLabel = boldLabel(this, QStringLiteral("driveTimeLabel"));
    QLabel* noteHeading = boldLabel(this, QStringLiteral("noteHeading"));
    noteHeading->setText(QStringLiteral("Note:"));
    m_noteLabel = new QLabel(this);
    m_noteLabel->setObjectName(QStringLiteral("noteLabel"));
    m_noteLabel->setWordWrap(true);
    m_noteLabel->setAlignment(Qt::AlignJustify | Qt::AlignTop);
    m_noteLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // Has no parent yet: the scroll area takes ownership in setWidget(). The labels made as
    // children of the popup move into it when they are added to its layout.
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->addWidget(m_dateLabel);
    column->addWidget(m_driveTimeLabel);
    column->addWidget(noteHeading);
    column->addWidget(m_noteLabel);
    // The id is handed over once, here; after an edit, editEntry() just calls reload().
    m_history = new EntryHistorySection(EntryKind::DriveTime, textOf(_entryData, "id"), std::nullopt);
    column->addWidget(m_history);
    column->addStretch();
    auto* scroll = new QScrollArea(this);
    scroll->setAccessibleName(QStringLiteral("Drive Time Entry"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    // For somebody else's entry both buttons are not created and their members stay null, so code
    // that uses them has to check. The choice is made once, when the popup is built.
    if (isOwnEntry()) {
        m_deleteButton = new QToolButton(this);
        m_deleteButton->setObjectName(QStringLiteral("deleteButton"));
        m_deleteButton->setIcon(teqIcon(IconName::Delete));
        m_deleteButton->setToolTip(QStringLiteral("Delete"));
        m_deleteButton->setAccessibleName(QStringLiteral("Delete"));
        connect(m_deleteButton, &QToolButton::clicked, this,
                [this] { launch(deleteEntry(), QStringLiteral("Deleting a drive time entry")); });
        m_editButton = new QPushButton(QStringLiteral("Edit"), this);
        m_editButton->setObjectName(QStringLiteral("editButton"));
        connect(m_editButton, &QPushButton::clicked, this,
                [this] { launch(editEntry(), QStringLiteral("Editing a drive time entry")); });
        buttons->addWidget(m_deleteButton);
        buttons->addWidget(m_editButton);
    }
    m_closeButton = new QPushButton(QStringLiteral("Close"), this);
    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    // Enter closes the popup and does not start an edit.
    m_closeButton->setDefault(true);
    focusWhenShown(m_closeButton);
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(m_closeButton);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(scroll);
    layout->addLayout(buttons);
}

void DriveTimeEntryDetailsPopup::showEntry()
{
    m_dateLabel->setText(QStringLiteral("Date: ") + entryDateText(_entryData));
    // A missing time reads "0 h 00 m".
    m_driveTimeLabel->setText(QStringLiteral("Drive Time: ")
                              + _formatDriveTime(numberOf(_entryData, "time").value_or(0)));
    m_noteLabel->setText(displayText(_entryData, "note"));
}

bool DriveTimeEntryDetailsPopup::isOwnEntry() const
{
    const QString employeeId = textOf(_entryData, "employee_id");
    // An entry without an employee is nobody's own. Without the first test it would match an empty
    // user id.
    return !employeeId.isEmpty() && employeeId == signedInUserId();
}

QCoro::Task<> DriveTimeEntryDetailsPopup::editEntry()
{
    // The popup may be destroyed while the form is open. After the wait, `self` is tested before
    // any member is touched.
    QPointer self(this);
    const QString id = textOf(_entryData, "id");
    QPointer<DriveTimeEntryForm> form = new DriveTimeEntryForm(_entryData, this);
    const int written = co_await openUntilWritten(form, QPointer<QWidget>(this), QStringLiteral("Error saving entry: "),
                                                  [this, id](Row edited) { return writeEdit(std::move(edited), id); });
    // Nothing was written, so the shown values and the history still hold.
    if (!self || written == 0) co_return;
    // The store has reloaded the signed-in user's entries; without the entry among them, the
    // values saved are laid over the old ones.
    const Row& entries = appStores().store<DriveTimeEntryManager>().entries();
    // The entry is copied out of the store's list with no co_await in between, so the list cannot
    // be reloaded while it is being searched.
    const auto fresh =
        std::find_if(entries.begin(), entries.end(), [&](const Row& row) { return textOf(row, "id") == id; });
    if (fresh != entries.end()) {
        _entryData = *fresh;
    } else {
        // The form's map holds just employee_id, time, note and date. Laying it over the old row
        // keeps other fields such as "id", which later edits and deletes need.
        for (const auto& [key, value] : m_savedEdit.items()) _entryData[key] = value;
    }
    showEntry();
    m_history->reload();
}

QCoro::Task<> DriveTimeEntryDetailsPopup::writeEdit(Row edited, QString id)
{
    edited["employee_id"] = toStd(signedInUserId());
    // The copy has to be made before the map is moved into the store call. editEntry() falls back
    // on it when the reloaded list lacks the entry.
    m_savedEdit = edited;
    co_await appStores().store<DriveTimeEntryManager>().addOrUpdateEntry(std::move(edited), std::move(id));
}

QCoro::Task<> DriveTimeEntryDetailsPopup::deleteEntry()
{
    const QString id = textOf(_entryData, "id");
    const bool deleted =
        co_await confirmAndDelete(this, QStringLiteral("Are you sure you want to delete this drive time entry?"),
                                  &appStores().store<DriveTimeEntryManager>(), id);
    // Closing the popup lets the wait in present() finish. When nothing was deleted it stays open
    // with the entry as it was.
    if (deleted) accept();
}

}  // namespace teq
