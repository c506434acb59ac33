/*
 * Sums the signed-in user's hours since Sunday from three entry stores and shows them as worked
 * time and drive time. Fetching and drawing are separate: a refresh only reloads the stores, and
 * their change signals make the card recompute both sums from what the stores hold. The first
 * showing starts one refresh, and the button starts further ones. The sums can therefore be drawn
 * at any time, also before a fetch has finished.
 */
#include "myWidgets/total_hours_worked_card.h"

#include "myWidgets/icons.h"
#include "pages/time_entry_manager.h"
#include "utils/app_stores.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "utils/drive_time_entry_manager.h"
#include "utils/formats.h"
#include "utils/officework_entry_manager.h"
#include "utils/rows.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <exception>
#include <string_view>
#include <vector>

namespace teq {

namespace {

const QColor kSumBlue(0x21, 0x96, 0xF3);

// An empty id matches no row, so the sums are zero when nobody is signed in.
bool belongsTo(const Row& row, const QString& employeeId)
{
    return !employeeId.isEmpty() && textOf(row, "employee_id") == employeeId;
}

// Sessions and office work differ only in the name of their end column.
double hoursStartedSince(const Row& rows, const QString& employeeId, std::string_view endKey)
{
    const QDateTime weekStart = getLastSunday();
    double total = 0;
    if (!rows.is_array()) return total;
    for (const Row& row : rows) {
        if (!belongsTo(row, employeeId)) continue;
        const auto start = dateTimeOf(row, "start_ts");
        const auto end = dateTimeOf(row, endKey);
        // The start alone decides the week. A session from Saturday 23:00 to Sunday 02:00 adds
        // nothing, while one that starts on Sunday at 00:00 or later counts in full. A row lacking
        // a readable start or end is passed over.
        if (start && end && *start >= weekStart) total += hoursBetween(*start, *end);
    }
    return total;
}

// Awaits every task, so that none is left running unobserved, then raises the first failure.
QCoro::Task<> allOf(std::vector<QCoro::Task<>> tasks)
{
    std::exception_ptr firstFailure;
    // QCoro tasks start running when they are created, so awaiting them in turn does not make the
    // fetches run one after another. The failure raised at the end is the first in list order,
    // which need not be the first in time.
    for (QCoro::Task<>& task : tasks) {
        try {
            co_await std::move(task);
        } catch (...) {
            // Later failures are dropped; keeping the exception instead of rethrowing here lets
            // the loop reach the remaining tasks.
            if (!firstFailure) firstFailure = std::current_exception();
        }
    }
    if (firstFailure) std::rethrow_exception(firstFailure);
}

QLabel* heading(const QString& text)
{
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 16px;"));
    return label;
}

// The large blue sum followed by "hours"; answers the row and, through `value`, the sum's label.
QWidget* sumRow(const QString& objectName, QLabel** value)
{
    auto* row = new QWidget;
    // The layout is installed on the row, so labels added to it become the row's children and are
    // deleted with it.
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    *value = new QLabel;
    (*value)->setObjectName(objectName);
    (*value)->setStyleSheet(QStringLiteral("font-size: 32px; color: %1;").arg(kSumBlue.name()));
    auto* unit = new QLabel(QStringLiteral("hours"));
    unit->setStyleSheet(QStringLiteral("font-size: 16px;"));
    layout->addStretch(1);
    layout->addWidget(*value, 0, Qt::AlignBaseline);
    layout->addWidget(unit, 0, Qt::AlignBaseline);
    layout->addStretch(1);
    return row;
}

QLabel* sinceLine(const QString& objectName)
{
    // Created without text; _redraw writes the date into it.
    auto* label = new QLabel;
    label->setObjectName(objectName);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QFrame* divider()
{
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: #E0E0E0;"));
    return line;
}

}  // namespace

QDateTime getLastSunday()
{
    const QDate today = Clock::today();
    const int daysSinceSunday = today.dayOfWeek() % 7;  // Monday 1 ... Sunday 7 → 0
    // Wednesday is day 3 and goes back three days, Sunday is 7 % 7 = 0 and stays. startOfDay also
    // copes with a zone whose clock change skips midnight, where it gives the first moment that
    // exists.
    return today.addDays(-daysSinceSunday).startOfDay();
}

TotalHoursWorkedCard::TotalHoursWorkedCard(QWidget* parent) : Card(parent, 8, 4)
{
    setObjectName(QStringLiteral("totalHoursWorkedCard"));

    auto* sums = new QVBoxLayout;
    sums->setSpacing(6);
    sums->addStretch(1);
    sums->addWidget(heading(QStringLiteral("Total Hours Worked")));
    sums->addWidget(sumRow(QStringLiteral("workedHours"), &_workedHours));
    sums->addWidget(_workedSince = sinceLine(QStringLiteral("workedSince")));
    sums->addWidget(divider());
    sums->addWidget(heading(QStringLiteral("Total Drive Time")));
    sums->addWidget(sumRow(QStringLiteral("driveHours"), &_driveHours));
    sums->addWidget(_driveSince = sinceLine(QStringLiteral("driveSince")));
    sums->addStretch(1);

    auto* refresh = new QToolButton;
    refresh->setObjectName(QStringLiteral("refreshButton"));
    refresh->setIcon(teqIcon(IconName::Refresh, kSumBlue));
    refresh->setIconSize(QSize(40, 40));
    refresh->setAutoRaise(true);
    refresh->setCursor(Qt::PointingHandCursor);
    refresh->setToolTip(QStringLiteral("Refresh"));
    refresh->setAccessibleName(QStringLiteral("Refresh the weekly hours"));
    connect(refresh, &QToolButton::clicked, this,
            [this] { launch(refreshEntries(), QStringLiteral("Refreshing the weekly hours")); });

    auto* row = new QHBoxLayout;
    row->addLayout(sums, 1);
    row->addWidget(refresh, 0, Qt::AlignVCenter);
    contentLayout()->addLayout(row);

    AppStores& stores = appStores();
    // These connections are the only way a refresh reaches the labels, since refreshEntries does
    // not redraw. Each store redraws the card on its own, so one slow fetch does not hold back the
    // others' hours.
    connect(&stores.store<TimeEntryManager>(), &TimeEntryManager::entriesChanged, this, &TotalHoursWorkedCard::_redraw);
    connect(&stores.store<DriveTimeEntryManager>(), &DriveTimeEntryManager::entriesChanged, this,
            &TotalHoursWorkedCard::_redraw);
    connect(&stores.store<OfficeworkEntryManager>(), &OfficeworkEntryManager::changed, this,
            &TotalHoursWorkedCard::_redraw);
    // Needs all four labels, so it comes after the layout is built. It shows what the stores
    // already hold before any fetch.
    _redraw();
}

QCoro::Task<> TotalHoursWorkedCard::refreshEntries()
{
    const QString userId = signedInUserId();
    if (userId.isEmpty()) co_return;
    AppStores& stores = appStores();
    // Each call starts its fetch while the list is being filled, so all three are under way before
    // the first is awaited.
    std::vector<QCoro::Task<>> fetches;
    fetches.push_back(stores.store<TimeEntryManager>().fetchEntries(userId));
    fetches.push_back(stores.store<DriveTimeEntryManager>().fetchEntries(userId));
    fetches.push_back(stores.store<OfficeworkEntryManager>().fetchEntries(userId));
    co_await allOf(std::move(fetches));
}

double TotalHoursWorkedCard::_calculateTimeEntryHours(const supabase::Row& rows, const QString& employeeId)
{
    return hoursStartedSince(rows, employeeId, "end_ts");
}

double TotalHoursWorkedCard::_calculateOfficeworkHours(const supabase::Row& rows, const QString& employeeId)
{
    return hoursStartedSince(rows, employeeId, "stop_ts");
}

double TotalHoursWorkedCard::_calculateDriveHours(const supabase::Row& rows, const QString& employeeId)
{
    const QDateTime weekStart = getLastSunday();
    double total = 0;
    if (!rows.is_array()) return total;
    for (const Row& row : rows) {
        if (!belongsTo(row, employeeId)) continue;
        // An entry without a date belongs to no week in particular, so it always counts.
        const auto day = dateTimeOf(row, "date");
        // A date that is present but cannot be read excludes the entry; only a missing one lets it
        // through. An entry dated exactly at the week's start counts.
        if (hasValue(row, "date") && !(day && *day >= weekStart)) continue;
        // An entry without a numeric time adds zero and does not spoil the sum.
        total += numberOf(row, "time").value_or(0.0);
    }
    return total;
}

// Qt sends this event each time the card is shown again, for instance after a change of page. The
// flag limits the automatic load to the first time; later reloads come from the button.
void TotalHoursWorkedCard::showEvent(QShowEvent* event)
{
    Card::showEvent(event);
    if (_shownOnce) return;
    _shownOnce = true;
    // Once the first frame is on screen, so that the card never waits blank for the backend.
    QTimer::singleShot(0, this, [this] { launch(refreshEntries(), QStringLiteral("Loading the weekly hours")); });
}

void TotalHoursWorkedCard::_redraw()
{
    AppStores& stores = appStores();
    const QString userId = signedInUserId();
    // With 12.5 hours of sessions and 3 hours of office work the card shows a worked sum of 15.5,
    // with drive time left out. The week's start is worked out anew on each redraw, so a card left
    // open past Saturday midnight moves to the new week at its next redraw, not at midnight
    // itself.
    const double worked = _calculateTimeEntryHours(stores.store<TimeEntryManager>().entries(), userId)
                          + _calculateOfficeworkHours(stores.store<OfficeworkEntryManager>().entries(), userId);
    const double driven = _calculateDriveHours(stores.store<DriveTimeEntryManager>().entries(), userId);
    const QString since = QStringLiteral("Since ") + formatYMd(getLastSunday().date());
    _workedHours->setText(formatHours(worked));
    _driveHours->setText(formatHours(driven));
    _workedSince->setText(since);
    _driveSince->setText(since);
}

}  // namespace teq
