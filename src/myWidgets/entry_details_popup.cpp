/*
 * Shows one session and lets its own employee, or a user whose badge is above 2, edit or delete
 * it. What is shown comes from _entryData: _redraw() discards the old widgets and builds new ones
 * from it, sparing the history widget. Deleting and editing are coroutines started by the buttons;
 * they share _busy, so one cannot start while the other runs, and they check that the popup still
 * exists after a wait. After an edit _reloadEntry() fetches the row again, because the displayed
 * names come from joined tables.
 */
#include "myWidgets/entry_details_popup.h"

#include "myWidgets/confirm_dialog.h"
#include "myWidgets/detail_row.h"
#include "myWidgets/entry_form.h"
#include "myWidgets/entry_history_section.h"
#include "myWidgets/icons.h"
#include "myWidgets/notices.h"
#include "myWidgets/open_dialog.h"
#include "myWidgets/open_until_written.h"
#include "myWidgets/teq_badge_button.h"
#include "pages/time_entry_manager.h"
#include "supabase/supabase_client.h"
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
#include <QToolButton>
#include <QVBoxLayout>

namespace teq {

using supabase::Row;

namespace {

// "Client: " of a session: the embedded name, else a plain id, else none.
QString embeddedDisplay(const Row& entry, std::string_view key, std::string_view nameKey)
{
    const Row* value = findField(entry, key);
    if (!value) return kNoValue;
    // A joined row such as {"id": 7, "full_name": ...} shows its name, while a bare 7 shows as
    // "7". Other kinds of value, a fraction or a boolean for instance, give kNoValue.
    if (value->is_object()) {
        const Row* name = findField(*value, nameKey);
        return name ? textOf(*name) : kNoValue;
    }
    if (value->is_number_integer() || value->is_string()) return textOf(*value);
    return kNoValue;
}

QLabel* boldLine(const QString& text, const QString& objectName)
{
    auto* label = new QLabel(text);
    label->setObjectName(objectName);
    label->setStyleSheet(QStringLiteral("font-weight: bold;"));
    label->setWordWrap(true);
    return label;
}

// The receipt icon, then "Money Spent: " in bold and the amount in dollars.
QWidget* moneyRow(double money)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("moneyIcon"));
    icon->setPixmap(teqIconPixmap(IconName::Receipt, 20));
    // Two decimals, so 12.5 reads "$12.50". The bold tags make QLabel treat the line as rich text.
    auto* line = new QLabel(QStringLiteral("<b>Money Spent: </b>$") + QString::number(money, 'f', 2));
    line->setObjectName(QStringLiteral("moneyLine"));
    layout->addWidget(icon);
    layout->addWidget(line, 1);
    return row;
}

QString timestampDisplay(const Row& entry, std::string_view key)
{
    const auto moment = dateTimeOf(entry, key);
    return moment && moment->isValid() ? formatYMdJm(*moment) : kNoValue;
}

}  // namespace

EntryDetailsPopup::EntryDetailsPopup(Row entry, int userBadge, QWidget* parent)
    : QDialog(parent), _entryData(std::move(entry)), _userBadge(userBadge)
{
    setObjectName(QStringLiteral("entryDetailsPopup"));
    setWindowTitle(QStringLiteral("Session Details"));
    setMinimumWidth(420);
    _content = new QVBoxLayout(this);
    // Created once, before the first _redraw(), which puts it into the layout. The id is passed
    // just here.
    _history = new EntryHistorySection(EntryKind::Session, textOf(_entryData, "id"), _userBadge, this);
    _redraw();
}

QCoro::Task<> EntryDetailsPopup::showAndWait(QWidget* parent, Row entry, int userBadge)
{
    // The popup may be destroyed along with `parent` before the wait ends; the QPointer then keeps
    // the deletion below from touching it.
    QPointer<EntryDetailsPopup> popup = new EntryDetailsPopup(std::move(entry), userBadge, parent);
    co_await openDialog(popup);
    if (popup) popup->deleteLater();
}

QString EntryDetailsPopup::_getEmployeeDisplay(const Row& entry)
{
    const Row* employee = findField(entry, "employee");
    // Stricter than the client and service lines: a bare employee id is not shown, and neither is
    // an empty name.
    if (!employee || !employee->is_object()) return kNoValue;
    const Row* name = findField(*employee, "full_name");
    return name && name->is_string() && !name->get<std::string>().empty() ? textOf(*name) : kNoValue;
}

QString EntryDetailsPopup::_getClientDisplay(const Row& entry)
{
    return embeddedDisplay(entry, "client", "full_name");
}

QString EntryDetailsPopup::_getServiceDisplay(const Row& entry)
{
    return embeddedDisplay(entry, "service", "name");
}

bool EntryDetailsPopup::_isOwnSession() const
{
    // A session without an employee is nobody's own, even when no user id is available to compare
    // with.
    return hasValue(_entryData, "employee_id") && textOf(_entryData, "employee_id") == signedInUserId();
}

void EntryDetailsPopup::_redraw()
{
    // Taking an item out of the layout frees neither the item nor its widget, so both are dealt
    // with here. The history widget loses its place in the layout but stays a child of the popup.
    while (QLayoutItem* item = _content->takeAt(0)) {
        if (QWidget* widget = item->widget(); widget && widget != _history) {
            widget->hide();
            widget->setParent(nullptr);  // out of the tree now, gone once its handler returned
            widget->deleteLater();  // may be the button whose press asked for this redraw
        }
        // Deletes the layout's wrapper, not the widget in it.
        delete item;
    }

    const bool own = _isOwnSession();
    // Badge 3 and up may change other people's sessions; _buildButtons() uses the same limit and
    // has to be changed together with this.
    const bool mayChange = own || _userBadge > 2;
    // The employee is named just on somebody else's session.
    if (!own)
        _content->addWidget(
            boldLine(QStringLiteral("Employee: ") + _getEmployeeDisplay(_entryData), QStringLiteral("employeeLine")));
    _content->addWidget(
        boldLine(QStringLiteral("Client: ") + _getClientDisplay(_entryData), QStringLiteral("clientLine")));
    _content->addWidget(
        boldLine(QStringLiteral("Service: ") + _getServiceDisplay(_entryData), QStringLiteral("serviceLine")));
    auto* start = new DetailRow(QStringLiteral("Start"), timestampDisplay(_entryData, "start_ts"));
    start->setObjectName(QStringLiteral("startRow"));
    _content->addWidget(start);
    auto* end = new DetailRow(QStringLiteral("End"), timestampDisplay(_entryData, "end_ts"));
    end->setObjectName(QStringLiteral("endRow"));
    _content->addWidget(end);
    // The amount is shown to those who may change the session, and a missing one reads "$0.00".
    if (mayChange) _content->addWidget(moneyRow(numberOf(_entryData, "money_spent").value_or(0.0)));
    _content->addWidget(boldLine(QStringLiteral("Note:"), QStringLiteral("noteHeading")));
    auto* note = new QLabel(displayText(_entryData, "note"));
    note->setObjectName(QStringLiteral("noteText"));
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignJustify | Qt::AlignTop);
    // The note is typed text; markup in it appears as written and is not interpreted.
    note->setTextFormat(Qt::PlainText);
    _content->addWidget(note);
    // The same widget goes back in, so a redraw does not by itself start its history anew.
    _content->addWidget(_history);
    _content->addWidget(_buildButtons());
}

QWidget* EntryDetailsPopup::_buildButtons()
{
    auto* row = new QWidget();
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->addStretch();
    // Both kinds of button below share these two handlers. They start coroutines, which a click
    // handler cannot wait for.
    const auto onDelete = [this] { launch(_deleteEntry(), QStringLiteral("Deleting a session")); };
    const auto onEdit = [this] { launch(_updateEntry(), QStringLiteral("Editing a session")); };
    // Ownership is tested first, so an owner with a high badge gets the plain buttons and not the
    // badge ones.
    if (_isOwnSession()) {
        auto* remove = new QToolButton(row);
        remove->setObjectName(QStringLiteral("deleteButton"));
        remove->setIcon(teqIcon(IconName::Delete, appTheme().primary));
        remove->setToolTip(QStringLiteral("Delete"));
        remove->setAccessibleName(QStringLiteral("Delete"));
        connect(remove, &QToolButton::clicked, this, onDelete);
        layout->addWidget(remove);
        auto* edit = new QPushButton(QStringLiteral("Edit"), row);
        edit->setObjectName(QStringLiteral("editButton"));
        // A dialog makes a focused auto-default button its default one. Turning that off here and
        // on the badge buttons keeps Enter with Close.
        edit->setAutoDefault(false);
        connect(edit, &QPushButton::clicked, this, onEdit);
        layout->addWidget(edit);
    } else if (_userBadge > 2) {
        auto* remove = new TeqBadgeButton(_userBadge, teqIcon(IconName::Delete, Qt::white), onDelete, row);
        remove->setObjectName(QStringLiteral("deleteButton"));
        remove->button()->setAccessibleName(QStringLiteral("Delete"));
        remove->button()->setAutoDefault(false);
        layout->addWidget(remove);
        auto* edit = new TeqBadgeButton(_userBadge, QStringLiteral("Edit"), onEdit, row);
        edit->setObjectName(QStringLiteral("editButton"));
        edit->button()->setAutoDefault(false);
        layout->addWidget(edit);
    }
    auto* close = new QPushButton(QStringLiteral("Close"), row);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setDefault(true);
    focusWhenShown(close);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(close);
    return row;
}

QCoro::Task<> EntryDetailsPopup::_deleteEntry()
{
    // A second press, or a press on Edit while a deletion is under way, does nothing.
    if (_busy) co_return;
    QPointer<EntryDetailsPopup> self(this);
    _busy = true;
    // Taken before the first wait, so the deletion still has its id should the popup disappear
    // during the store call.
    const QString id = textOf(_entryData, "id");
    const bool confirmed =
        co_await confirm(this, QStringLiteral("Confirm Deletion"),
                         QStringLiteral("Are you sure you want to delete this entry?"), QStringLiteral("Delete"));
    // `self` is tested before _busy is reset, as the flag is a member of the popup that may be
    // gone.
    if (!self) co_return;
    if (!confirmed) {
        _busy = false;
        co_return;
    }
    try {
        co_await appStores().store<TimeEntryManager>().deleteEntry(id);
    } catch (const std::exception& error) {
        if (self) {
            // The session was not deleted, so the popup stays open and the buttons work again.
            _busy = false;
            showErrorNotice(this, errorText(error));
        }
        co_return;
    }
    // Set before `self` is tested: the session is deleted whether or not the popup still exists.
    // _busy stays set, since the popup closes next.
    needsRebuild = true;
    if (!self) co_return;
    accept();
}

QCoro::Task<> EntryDetailsPopup::_updateEntry()
{
    if (_busy) co_return;
    QPointer<EntryDetailsPopup> self(this);
    _busy = true;
    const QString id = textOf(_entryData, "id");
    QPointer<EntryForm> form = new EntryForm(_entryData, false, this);
    const auto write = [this](Row map) { return _writeSession(std::move(map)); };
    // The form opens on the values held now, and each map it hands over passes through
    // _writeSession().
    const int written =
        co_await openUntilWritten(form, QPointer<QWidget>(this), QStringLiteral("Error saving session: "), write);
    if (!self) co_return;
    // After a cancelled form the shown values still hold and no request is made.
    if (written > 0) {
        try {
            co_await _reloadEntry(id);
        } catch (const std::exception& error) {
            // Here the edit itself is already stored and only reading it back failed, so the popup
            // keeps showing the old values along with the notice.
            if (self) showErrorNotice(this, errorText(error));
        }
        // The popup can also go away during the reload, so it is tested once more before _busy is
        // cleared.
        if (!self) co_return;
    }
    _busy = false;
}

QCoro::Task<> EntryDetailsPopup::_writeSession(Row map)
{
    // The first map carries the edited session's id; further blocks are new sessions.
    if (!map.is_object()) co_return;
    // Read before the map is moved into the call below. It stays empty for a new session, which
    // tells the store that there is no existing row to update.
    std::optional<QString> mapId;
    if (hasValue(map, "id")) mapId = textOf(map, "id");
    co_await appStores().store<TimeEntryManager>().addOrUpdateEntry(this, std::move(map), std::move(mapId));
}

QCoro::Task<> EntryDetailsPopup::_reloadEntry(QString id)
{
    QPointer<EntryDetailsPopup> self(this);
    // The aliases employee, client and service give the row the nested form that the display
    // functions read. A plain row would show no employee name and bare ids for the others.
    const auto row = co_await supabase()
                         .from(QStringLiteral("time_entries"))
                         .select(QStringLiteral("*, employee:profiles(id, full_name), client:clients(id, full_name), "
                                                "service:services(id, name)"))
                         .eq(QStringLiteral("id"), id)
                         .maybeSingle();
    // Everything after this touches members, so a popup that closed during the request ends here.
    if (!self) co_return;
    // When the row is not found the old values remain, and the redraw below shows them again.
    if (row) _entryData = *row;
    _redraw();
    // The edit may have added to the history, and _redraw() merely puts its widget back in place.
    _history->reload();
}

}  // namespace teq
