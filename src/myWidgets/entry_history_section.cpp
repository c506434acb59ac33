/*
 * Shows the recorded changes of one entry as a scrolling list inside the window that holds it. The
 * constructor builds the widgets hidden and starts the first read. Each read settles the badge
 * level first, then reveals the section, enlarges the window, fetches the changes and replaces the
 * list or shows the error text. Reads may overlap, so each carries a serial number and only the
 * latest one may fill the list and report that it is loaded.
 */
#include "myWidgets/entry_history_section.h"

#include "supabase/supabase_client.h"
#include "utils/async.h"
#include "utils/badge_level.h"
#include "utils/constants.h"
#include "utils/drive_time_entry_manager.h"
#include "utils/formats.h"
#include "utils/rows.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

namespace teq {

namespace {

constexpr int kFirstHistoryLevel = 3;
constexpr int kHistoryMaxHeight = 260;
constexpr int kHistoryPopupWidth = 440;
constexpr int kHistoryPopupHeight = 520;

QLabel* historyLabel(const QString& text, const QString& objectName, bool bold = false)
{
    auto* label = new QLabel(text);
    label->setObjectName(objectName);
    // Plain text keeps author names and field values containing characters such as < from being
    // rendered as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (bold) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    return label;
}

// One change: when and by whom, then what it did.
QWidget* historyItem(const EntryChange& change)
{
    auto* item = new QWidget;
    item->setObjectName(QStringLiteral("historyItem"));
    auto* column = new QVBoxLayout(item);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(2);
    const QString when = change.changedAt.isValid() ? formatYMdJm(change.changedAt) : kNoValue;
    column->addWidget(
        historyLabel(when + QStringLiteral(" · ") + change.author, QStringLiteral("historyHeader"), true));
    if (change.operation == QLatin1String("INSERT")) {
        column->addWidget(historyLabel(QStringLiteral("Entered"), QStringLiteral("historyLine")));
    } else if (change.operation == QLatin1String("DELETE")) {
        // Inserts and deletes get one fixed line; any other operation gets one line per changed
        // field, so with no fields only the header appears.
        column->addWidget(historyLabel(QStringLiteral("Deleted"), QStringLiteral("historyLine")));
    } else {
        for (const FieldChange& field : change.fields)
            column->addWidget(historyLabel(fieldChangeText(field), QStringLiteral("historyLine")));
    }
    return item;
}

}  // namespace

EntryHistorySection::EntryHistorySection(EntryKind kind, QString entryId, std::optional<int> badge, QWidget* parent)
    : QWidget(parent), _kind(kind), _entryId(std::move(entryId)), _badge(badge)
{
    setObjectName(QStringLiteral("historySection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 0);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);
    column->addWidget(historyLabel(QStringLiteral("History"), QStringLiteral("historyTitle"), true));
    _status = historyLabel(QString(), QStringLiteral("historyStatus"));
    column->addWidget(_status);

    auto* list = new QWidget;
    _items = new QVBoxLayout(list);
    _items->setContentsMargins(0, 0, 0, 0);
    _items->setSpacing(4);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("historyScroll"));
    scroll->setAccessibleName(QStringLiteral("History"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(list);
    column->addWidget(scroll);

    // Hiding must come before reload(): the coroutine runs at once up to its first suspension, and
    // with a known level of 3 or more it makes the section visible on the way.
    setVisible(false);
    reload();
}

void EntryHistorySection::reload()
{
    if (_entryId.isEmpty()) return;
    // Raising the serial outdates a read still under way. If read 1 is waiting when read 2 starts,
    // read 1 later finds _serial at 2 and ends without touching the list or emitting loaded().
    launch(_load(++_serial), QStringLiteral("Reading an entry's history"));
}

QCoro::Task<> EntryHistorySection::_load(quint64 serial)
{
    QPointer self(this);
    const EntryKind kind = _kind;
    const QString entryId = _entryId;
    _loaded = false;
    // The level is looked up only while none is stored, so later reloads reuse it; a failed lookup
    // is stored as level 1 as well.
    if (!_badge) {
        int level = 1;
        try {
            level = (co_await badgeLevelOf(signedInUserId())).value_or(1);
        } catch (const std::exception&) {
            // Without a level the section stays hidden, as for a level below 3.
        }
        if (!self) co_return;
        _badge = level;
    }
    // With a level below 3 passed to the constructor, this branch runs before the constructor
    // returns, so nobody can be connected to loaded() yet; isLoaded() tells such an opener that
    // the read is over.
    if (*_badge < kFirstHistoryLevel) {
        _loaded = true;
        emit loaded();
        co_return;
    }
    setVisible(true);
    _growWindowToShow();
    // On a reload the old changes stay on screen until the new ones arrive. The stretch that
    // _showChanges() adds counts as an item too.
    if (_items->count() == 0) {
        _status->setText(QStringLiteral("Loading history…"));
        _status->setVisible(true);
    }
    std::vector<EntryChange> changes;
    std::optional<QString> error;
    try {
        EntryHistoryQuery query;
        query.entryId = entryId;
        changes = co_await fetchEntryHistory(kind, query);
    } catch (const std::exception& failure) {
        error = errorText(failure);
    }
    // The section may have been destroyed during the fetch, so self is tested before the member
    // _serial is read.
    if (!self || serial != _serial) co_return;
    if (error) {
        _clearItems();
        _status->setText(QStringLiteral("The history could not be read: ") + *error);
        _status->setVisible(true);
    } else {
        _showChanges(changes);
    }
    _loaded = true;
    emit loaded();
}

void EntryHistorySection::_clearItems()
{
    // takeAt() hands over the layout item but not its widget, so both are deleted. The trailing
    // stretch has no widget, and deleting null does nothing.
    while (QLayoutItem* item = _items->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

void EntryHistorySection::_showChanges(const std::vector<EntryChange>& changes)
{
    _clearItems();
    // An empty list counts as unchanged too, so the status line appears for it.
    const bool changed = std::any_of(changes.begin(), changes.end(), [](const EntryChange& change) {
        return change.operation != QLatin1String("INSERT");
    });
    _status->setText(changed ? QString() : QStringLiteral("No changes since it was entered"));
    _status->setVisible(!changed);
    for (const EntryChange& change : changes) {
        QWidget* item = historyItem(change);
        _items->addWidget(item);
        item->show();  // now, not on a later turn, so that the height below counts it
    }
    _items->addStretch();
    // As tall as the changes, up to a height that keeps the popup's buttons in view.
    auto* scroll = findChild<QScrollArea*>(QStringLiteral("historyScroll"));
    // Content 90 pixels high gives a height of 90, while 700 is capped at 260 and scrolls.
    scroll->setFixedHeight(qMin(scroll->widget()->sizeHint().height(), kHistoryMaxHeight));
}

// A popup sized for its details alone grows to make room for its history, within the screen.
void EntryHistorySection::_growWindowToShow()
{
    QWidget* popup = window();
    if (popup == this) return;
    QSize wanted(kHistoryPopupWidth, kHistoryPopupHeight);
    if (const QScreen* screen = popup->screen()) wanted = wanted.boundedTo(screen->availableGeometry().size());
    // The popup never shrinks here: at 400 by 600 it becomes 440 by 600, since expandedTo() takes
    // the larger value of each dimension.
    if (wanted.width() > popup->width() || wanted.height() > popup->height())
        popup->resize(popup->size().expandedTo(wanted));
}

}  // namespace teq
