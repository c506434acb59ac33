/*
 * Shows one office work entry as labelled rows and runs the edit or the delete started from it.
 * Both actions are coroutines guarded by `_busy`, so a second one returns at once while the first
 * still waits. An edit goes through the form to the store's write, and then the row is read back
 * from the server; that reading is what replaces `_entryData` and redraws the rows. A delete
 * closes the popup as accepted. The popup may be destroyed during a wait, so the coroutines hold a
 * QPointer to it and test that before they touch its members again.
 */
#include "myWidgets/officework_entry_details_popup.h"

#include "myWidgets/confirm_dialog.h"
#include "myWidgets/detail_row.h"
#include "myWidgets/entry_history_section.h"
#include "myWidgets/icons.h"
#include "myWidgets/notices.h"
#include "myWidgets/officework_entry_form.h"
#include "myWidgets/open_dialog.h"
#include "myWidgets/open_until_written.h"
#include "supabase/supabase_client.h"
#include "utils/app_stores.h"
#include "utils/async.h"
#include "utils/constants.h"
#include "utils/drive_time_entry_manager.h"
#include "utils/formats.h"
#include "utils/officework_entry_manager.h"
#include "utils/rows.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace teq {

using supabase::Row;

namespace {

// A name inside an embedded row, or an empty text.
QString embeddedName(const Row& entry, std::string_view embedded, std::string_view nameKey)
{
    // An embedded row can be absent or null instead of an object; both end as the empty text, on
    // which the two callers choose their fallback.
    const Row* row = findField(entry, embedded);
    return row && row->is_object() ? textOf(*row, nameKey) : QString();
}

QString clientDisplay(const Row& entry)
{
    const QString name = embeddedName(entry, "client", "full_name");
    return name.isEmpty() ? kNoValue : name;
}

// Without an embedded name the plain column is shown, so an entry that carries just the type's
// number still tells something.
QString typeDisplay(const Row& entry)
{
    const QString name = embeddedName(entry, "officework_types", "name");
    if (!name.isEmpty()) return name;
    return displayText(entry, "officework_type");
}

const Row& fieldOrNull(const Row& entry, std::string_view key)
{
    // Static because a reference is returned: a local value would be gone before the caller reads
    // it. It stays null, which `_formatTimestamp` turns into the sign for no value.
    static const Row none;
    const Row* value = findField(entry, key);
    return value ? *value : none;
}

DetailRow* addDetailRow(QVBoxLayout* column, const QString& label, const QString& name)
{
    // Starts with no value, as `_redraw` fills it in; the layout gives the row its parent, since
    // `column` is already installed on a widget.
    auto* row = new DetailRow(label, QString());
    row->setObjectName(name);
    column->addWidget(row);
    return row;
}

}  // namespace

OfficeworkEntryDetailsPopup::OfficeworkEntryDetailsPopup(Row entry, QWidget* parent)
    : QDialog(parent), _entryData(std::move(entry))
{
    setObjectName(QStringLiteral("officeworkEntryDetailsPopup"));
    setWindowTitle(QStringLiteral("Office Work Entry Details"));
    setMinimumWidth(420);
    resize(460, 380);

    auto* title = new QLabel(QStringLiteral("Office Work Entry Details"));
    title->setObjectName(QStringLiteral("popupTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: bold;"));
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);

    auto* details = new QWidget;
    auto* column = new QVBoxLayout(details);
    column->addWidget(title);
    column->addWidget(divider);
    _clientRow = addDetailRow(column, QStringLiteral("Client"), QStringLiteral("clientRow"));
    _typeRow = addDetailRow(column, QStringLiteral("Officework Type"), QStringLiteral("typeRow"));
    _startRow = addDetailRow(column, QStringLiteral("Start"), QStringLiteral("startRow"));
    _stopRow = addDetailRow(column, QStringLiteral("Stop"), QStringLiteral("stopRow"));
    _noteRow = addDetailRow(column, QStringLiteral("Note"), QStringLiteral("noteRow"));
    // The id must come from `_entryData`: `entry` was moved from in the initializer list.
    _history = new EntryHistorySection(EntryKind::Officework, textOf(_entryData, "id"), std::nullopt);
    column->addWidget(_history);
    column->addStretch();
    auto* scroll = new QScrollArea;
    scroll->setAccessibleName(QStringLiteral("Office Work Entry Details"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(details);

    auto* remove = new QToolButton;
    remove->setObjectName(QStringLiteral("deleteButton"));
    remove->setIcon(teqIcon(IconName::Delete, appTheme().primary));
    remove->setToolTip(QStringLiteral("Delete"));
    remove->setAccessibleName(QStringLiteral("Delete"));
    connect(remove, &QToolButton::clicked, this,
            [this] { launch(_deleteEntry(), QStringLiteral("Deleting an office work entry")); });
    auto* edit = new QPushButton(QStringLiteral("Edit"));
    edit->setObjectName(QStringLiteral("editButton"));
    // Push buttons in a dialog are auto-default, so a focused Edit would take the Enter key. With
    // this off, Enter stays with Close.
    edit->setAutoDefault(false);
    connect(edit, &QPushButton::clicked, this,
            [this] { launch(_updateEntry(), QStringLiteral("Editing an office work entry")); });
    auto* close = new QPushButton(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("closeButton"));
    close->setDefault(true);
    focusWhenShown(close);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(remove);
    buttons->addWidget(edit);
    buttons->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(scroll, 1);
    layout->addLayout(buttons);
    // Comes last because it writes to all five rows, which must exist by then.
    _redraw();
}

QCoro::Task<> OfficeworkEntryDetailsPopup::present(QWidget* parent, Row entry)
{
    // If `parent` is destroyed while the dialog is open, it takes the popup with it; the QPointer
    // is then null and the deletion below is skipped.
    QPointer<OfficeworkEntryDetailsPopup> popup = new OfficeworkEntryDetailsPopup(std::move(entry), parent);
    co_await openDialog(popup);
    if (popup) popup->deleteLater();
}

QString OfficeworkEntryDetailsPopup::_formatTimestamp(const Row& value)
{
    if (value.is_null()) return kNoValue;
    if (const auto moment = dateTimeOf(value)) return formatYMdJm(*moment);
    return textOf(value);
}

void OfficeworkEntryDetailsPopup::_redraw()
{
    _clientRow->setValue(clientDisplay(_entryData));
    _typeRow->setValue(typeDisplay(_entryData));
    _startRow->setValue(_formatTimestamp(fieldOrNull(_entryData, "start_ts")));
    _stopRow->setValue(_formatTimestamp(fieldOrNull(_entryData, "stop_ts")));
    _noteRow->setValue(displayText(_entryData, "note"));
}

QCoro::Task<> OfficeworkEntryDetailsPopup::_updateEntry()
{
    // Nothing is awaited between this test and setting the flag, so two quick clicks cannot both
    // get past it.
    if (_busy) co_return;
    QPointer self(this);
    _busy = true;
    const QString id = textOf(_entryData, "id");
    // The entry stays in its own employee's name, also when a supervisor edits it.
    const QString employeeId =
        hasValue(_entryData, "employee_id") ? textOf(_entryData, "employee_id") : signedInUserId();
    QPointer<OfficeworkEntryForm> form = new OfficeworkEntryForm(_entryData, this);
    const int written = co_await openUntilWritten(
        form, QPointer<QWidget>(this), QStringLiteral("Error updating entry: "), [employeeId, id](Row edited) {
            // `_save` of the form puts the signed-in user's id into the row. When B edits an entry
            // of A, the row arrives here with B's id and leaves with A's. The captures are copies,
            // so the write does not need the popup to be alive.
            edited["employee_id"] = toStd(employeeId);
            return appStores().store<OfficeworkEntryManager>().addOrUpdateEntry(edited, id);
        });
    if (!self) co_return;
    // With nothing written, the shown values still hold and no reading is needed.
    if (written > 0) {
        try {
            // The write is over at this point, so a failure here concerns the reading back; the
            // popup then stays open with the values it had.
            co_await _reloadEntry(id);
        } catch (const std::exception& error) {
            if (self) showErrorNotice(this, QStringLiteral("Error updating entry: ") + errorText(error));
        }
        if (!self) co_return;
    }
    // Cleared after the reload, not before, so that the next edit starts from the values just
    // read.
    _busy = false;
}

// Reads the entry back as the store lists it, so the popup shows the stored values with their
// names; this also finds entries of other employees, which the store's list does not hold.
QCoro::Task<> OfficeworkEntryDetailsPopup::_reloadEntry(QString id)
{
    QPointer self(this);
    const auto row = co_await supabase()
                         .from(QStringLiteral("officework_entries"))
                         .select(OfficeworkEntryManager::rowShape())
                         .eq(QStringLiteral("id"), id)
                         .maybeSingle();
    if (!self) co_return;
    // When no row comes back, the previous values stay; the rows and the history are refreshed
    // either way.
    if (row) _entryData = *row;
    _redraw();
    _history->reload();
}

QCoro::Task<> OfficeworkEntryDetailsPopup::_deleteEntry()
{
    if (_busy) co_return;
    QPointer self(this);
    _busy = true;
    const QString id = textOf(_entryData, "id");
    const bool deleted = co_await confirmAndDelete(this, QStringLiteral("Are you sure you want to delete this entry?"),
                                                   &appStores().store<OfficeworkEntryManager>(), id);
    // Must precede the reset of `_busy`, which would otherwise write into a destroyed popup.
    if (!self) co_return;
    _busy = false;
    // Closing also ends the wait in `present`. After a refusal the popup stays open, with both
    // actions available again.
    if (deleted) accept();
}

}  // namespace teq
