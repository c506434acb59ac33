/*
 * Lists the changes and deletions recorded for sessions, office work and drive time over a range
 * of days, and opens an entry's popup from its line. The constructor registers two loads with the
 * scaffold, the badge lookup and the history; picking a range or closing a popup runs the history
 * load again. That load gathers the three kinds, sorts them by time of change and replaces
 * _changes and the model's rows together, so a clicked line number can index _changes. The
 * screen's coroutines hold a QPointer to it and check that before they touch members after a wait,
 * because the screen may be gone by then.
 */
#include "pages/changed_after_entry_screen.h"

#include "myWidgets/date_range_picker.h"
#include "myWidgets/drive_time_entry_details_popup.h"
#include "myWidgets/entry_details_popup.h"
#include "myWidgets/list_shortcuts.h"
#include "myWidgets/notices.h"
#include "myWidgets/officework_entry_details_popup.h"
#include "myWidgets/row_table_model.h"
#include "myWidgets/row_table_view.h"
#include "myWidgets/spinner.h"
#include "supabase/supabase_client.h"
#include "utils/async.h"
#include "utils/badge_level.h"
#include "utils/clock.h"
#include "utils/constants.h"
#include "utils/drive_time_entry_manager.h"
#include "utils/formats.h"
#include "utils/officework_entry_manager.h"
#include "utils/rows.h"

#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace teq {

using supabase::Row;

namespace {

// The values double as indexes into _pages, so the constructor has to insert the widgets in this
// order.
enum Page { SpinnerPage, TablePage, MessagePage };

// The load is registered under this name and later run by it, so both sides must use the same
// string.
const QString kChangesLoad = QStringLiteral("Loading changed entries");

QList<RowColumn> changeColumns()
{
    // The inner lambda keeps the bare pointer, which is fine for string literals since they live
    // as long as the program.
    const auto text = [](const char* key) { return [key](const Row& row) { return textOf(row, key); }; };
    return {
        {QStringLiteral("Entry"), text("entry")},       {QStringLiteral("Date"), text("date")},
        {QStringLiteral("Employee"), text("employee")}, {QStringLiteral("Changed"), text("changed")},
        {QStringLiteral("Changed By"), text("author")}, {QStringLiteral("Changes"), text("changes")},
    };
}

QString changesText(const EntryChange& change)
{
    // A deletion is told by this one word; its field changes, if there are any, are not spelled
    // out.
    if (change.operation == QLatin1String("DELETE")) return QStringLiteral("Deleted");
    // Two changed fields become one cell, "first; second". A change without fields gives an empty
    // cell.
    QStringList lines;
    for (const FieldChange& field : change.fields) lines << fieldChangeText(field);
    return lines.join(QStringLiteral("; "));
}

// The keys must match those read in changeColumns(). A date or time that is not valid shows
// kNoValue instead of a formatted blank.
Row tableLine(const EntryChange& change)
{
    return Row{{"entry", toStd(entryKindName(change.kind))},
               {"date", toStd(change.entryDay.isValid() ? formatYMd(change.entryDay) : kNoValue)},
               {"employee", toStd(change.employee)},
               {"changed", toStd(change.changedAt.isValid() ? formatYMdJm(change.changedAt) : kNoValue)},
               {"author", toStd(change.author)},
               {"changes", toStd(changesText(change))}};
}

// The entry as its popup shows it now; none once it has been deleted.
QCoro::Task<std::optional<Row>> readEntry(EntryKind kind, QString id)
{
    // Each kind has its own table and its own columns to select, because each popup takes a row of
    // its own shape. maybeSingle() yields no row instead of an error when the id is no longer
    // there.
    switch (kind) {
    case EntryKind::Session:
        co_return co_await supabase()
            .from(QStringLiteral("time_entries"))
            .select(QStringLiteral("*, employee:profiles(id, full_name), client:clients(id, full_name), "
                                   "service:services(id, name)"))
            .eq(QStringLiteral("id"), id)
            .maybeSingle();
    case EntryKind::Officework:
        co_return co_await supabase()
            .from(QStringLiteral("officework_entries"))
            .select(OfficeworkEntryManager::rowShape())
            .eq(QStringLiteral("id"), id)
            .maybeSingle();
    case EntryKind::DriveTime:
        co_return co_await supabase()
            .from(QStringLiteral("drive_time_entries"))
            .select(QStringLiteral("*"))
            .eq(QStringLiteral("id"), id)
            .maybeSingle();
    }
    // Reached just for a value outside the three enumerators.
    co_return std::nullopt;
}

}  // namespace

ChangedAfterEntryScreen::ChangedAfterEntryScreen(QWidget* parent) : ScreenScaffold(parent)
{
    setObjectName(QStringLiteral("changedAfterEntryScreen"));
    setTitle(QStringLiteral("Changed after entry"));

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 16);
    _rangeButton = newDateRangeButton();
    connect(_rangeButton, &QPushButton::clicked, this,
            [this] { launch(_pickDateRange(), QStringLiteral("Picking the range of changed entries")); });
    column->addWidget(_rangeButton, 0, Qt::AlignLeft);

    _pages = new QStackedWidget;
    _pages->insertWidget(SpinnerPage, Spinner::centered());
    _model = new RowTableModel(changeColumns(), this);
    _table = new RowTableView;
    _table->setObjectName(QStringLiteral("changedEntriesTable"));
    _table->setRowModel(_model);
    _table->verticalHeader()->setDefaultSectionSize(28);
    connect(_table, &RowTableView::rowClicked, this,
            [this](int line) { launch(_openEntry(line), QStringLiteral("Opening a changed entry")); });
    _pages->insertWidget(TablePage, _table);
    _message = new QLabel;
    _message->setObjectName(QStringLiteral("changedEntriesMessage"));
    _message->setAlignment(Qt::AlignCenter);
    _message->setWordWrap(true);
    _pages->insertWidget(MessagePage, _message);
    column->addWidget(_pages, 1);
    setBody(body);

    // Both ends count, so the range starts out as seven days: with today the 15th, it runs from
    // the 9th to the 15th. The dates are set before the loads are registered, since _loadChanges()
    // queries by them.
    _lastDay = Clock::today();
    _firstDay = _lastDay.addDays(-6);
    addLoad(QStringLiteral("Badge lookup of Changed after entry"), [this] { return _fetchBadgeLevel(); });
    addLoad(kChangesLoad, [this] { return _loadChanges(); });
    installListShortcuts(*this, {nullptr, nullptr, [this] { rerunLoads(); }});
}

QCoro::Task<> ChangedAfterEntryScreen::_fetchBadgeLevel()
{
    QPointer self(this);
    const std::optional<int> level = co_await badgeLevelOf(signedInUserId());
    if (!self) co_return;
    // A user without a stored level is treated as level 1.
    _badgeLevel = level.value_or(1);
}

void ChangedAfterEntryScreen::_redraw()
{
    _rangeButton->setText(QStringLiteral("Range: ") + formatYMd(_firstDay) + QStringLiteral(" - ")
                          + formatYMd(_lastDay));
    // Loading is tested first, so an error left from the previous load stays hidden behind the
    // spinner while a new one runs.
    if (_loading) return _pages->setCurrentIndex(SpinnerPage);
    // After a failed load _changes may still hold the earlier rows; the error is shown in their
    // place.
    if (_error || _changes.empty()) {
        _message->setText(_error ? QStringLiteral("Error: ") + *_error
                                 : QStringLiteral("No entry of the selected date range was changed after entry"));
        return _pages->setCurrentIndex(MessagePage);
    }
    _pages->setCurrentIndex(TablePage);
}

QCoro::Task<> ChangedAfterEntryScreen::_loadChanges()
{
    QPointer self(this);
    // Numbers the loads so that the latest one wins: if a range is picked while load 1 runs, load
    // 2 raises the serial, and load 1 finds 1 != 2 and drops its result.
    const quint64 serial = ++_loadSerial;
    // Back from an entry's popup the table stays in view, at its place, while it reloads.
    const bool keepPlace = std::exchange(_keepPlace, false) && !_changes.empty();
    // The exchange clears the flag even when there are no rows to keep, so it applies to one load
    // at most.
    if (!keepPlace) {
        _loading = true;
        _redraw();
    }
    EntryHistoryQuery query;
    query.firstDay = _firstDay;
    query.lastDay = _lastDay;
    query.editsOnly = true;
    std::vector<EntryChange> changes;
    std::optional<QString> error;
    std::exception_ptr failed;
    // The failure is carried out of the handler so that the screen can be updated before it is
    // thrown again. One failing kind discards what the others returned: a partial list would look
    // complete.
    try {
        for (const EntryKind kind : {EntryKind::Session, EntryKind::Officework, EntryKind::DriveTime}) {
            std::vector<EntryChange> ofKind = co_await fetchEntryHistory(kind, query);
            std::move(ofKind.begin(), ofKind.end(), std::back_inserter(changes));
        }
    } catch (const std::exception& failure) {
        error = errorText(failure);
        failed = std::current_exception();
    }
    // A load that has been overtaken ends quietly here, even if it failed, and leaves the screen
    // to its successor.
    if (!self || serial != _loadSerial) co_return;
    // Being stable, the sort keeps changes with equal times in fetch order: sessions, office work,
    // drive time.
    std::stable_sort(changes.begin(), changes.end(),
                     [](const EntryChange& a, const EntryChange& b) { return a.changedAt > b.changedAt; });
    _error = error;
    // On failure _changes and the model both keep their old rows, so they still match line by
    // line.
    if (!error) {
        _changes = std::move(changes);
        std::vector<Row> lines;
        lines.reserve(_changes.size());
        for (const EntryChange& change : _changes) lines.push_back(tableLine(change));
        _model->setRows(std::move(lines));
    }
    _loading = false;
    _redraw();
    // Shown above; the scaffold still learns of it, to load again once the backend answers.
    if (failed) std::rethrow_exception(failed);
}

QCoro::Task<> ChangedAfterEntryScreen::_pickDateRange()
{
    QPointer self(this);
    const auto picked = co_await pickDateRange(this, DateRange{_firstDay, _lastDay}, QDate(2020, 1, 1), Clock::today(),
                                               QStringLiteral("Select Date Range"), QStringLiteral("Apply"));
    // Closing the picker without a choice leaves the dates and the table as they are.
    if (!self || !picked) co_return;
    _firstDay = picked->start;
    _lastDay = picked->end;
    runLoad(kChangesLoad);
}

// A deleted entry opens on its last stored version, so that its history shows the deletion.
QCoro::Task<> ChangedAfterEntryScreen::_openEntry(int line)
{
    // The line comes from the table's click and is checked before it is used as an index.
    if (line < 0 || line >= int(_changes.size())) co_return;
    QPointer self(this);
    // A copy, because a load finishing during the waits below replaces _changes and would leave a
    // reference dangling.
    const EntryChange change = _changes[size_t(line)];
    std::optional<Row> entry;
    try {
        entry = co_await readEntry(change.kind, change.entryId);
    } catch (const std::exception& failure) {
        if (self) showErrorNotice(this, errorText(failure));
        co_return;
    }
    if (!self) co_return;
    Row shown = entry ? *entry : change.entryRow;
    switch (change.kind) {
    case EntryKind::Session:
        co_await EntryDetailsPopup::showAndWait(this, std::move(shown), _badgeLevel);
        break;
    case EntryKind::Officework:
        co_await OfficeworkEntryDetailsPopup::present(this, std::move(shown));
        break;
    case EntryKind::DriveTime:
        co_await DriveTimeEntryDetailsPopup::present(this, std::move(shown));
        break;
    }
    // The popup may have stayed open longer than this screen existed.
    if (!self) co_return;
    // Set right before the load that uses it up; set any earlier, another load could take it while
    // the popup is open.
    _keepPlace = true;
    runLoad(kChangesLoad);  // the popup may have changed the entry
}

}  // namespace teq
