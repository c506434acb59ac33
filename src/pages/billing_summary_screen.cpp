/*
 * Builds a billing table for one funding agency and one period, with a line per authorization and
 * totals per client and for the agency. Opening checks the badge level, reads the agencies into
 * the picker and loads the first; picking another agency or period loads again. A load works out
 * how much of the recorded use still fits the approved amount, prices that part and hands lines
 * and totals to the base screen. Loads are numbered, and only the latest may draw its result.
 */
#include "pages/billing_summary_screen.h"

#include "supabase/supabase_client.h"
#include "utils/async.h"
#include "utils/authorization_usage.h"
#include "utils/badge_level.h"
#include "utils/clock.h"
#include "utils/constants.h"
#include "utils/formats.h"

#include <QComboBox>
#include <QHash>
#include <QHBoxLayout>
#include <QPointer>
#include <algorithm>

namespace teq {

namespace {

// Billing rates are set and seen from this level on.
constexpr int kBillingLevel = 4;

// A missing value gives an empty cell, as in totals rows, which carry no quantities; 3.5 gives
// 3.50.
QString twoDecimals(const Row& row, std::string_view key)
{
    const auto value = numberOf(row, key);
    return value ? QString::number(*value, 'f', 2) : QString();
}

// Unlike twoDecimals, a missing value shows kNoValue, so a line without a rate is not mistaken for
// one worth $0.00.
QString dollars(const Row& row, std::string_view key)
{
    const auto value = numberOf(row, key);
    return value ? QStringLiteral("$") + QString::number(*value, 'f', 2) : kNoValue;
}

// Totals rows carry only the client, amount and note keys, so the other cells have to cope with
// absent values. The rate cell tests pa_number first for that reason: without it a totals row
// would show kNoValue there.
QList<RowColumn> billingColumns()
{
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    const auto text = [](const char* key) { return [key](const Row& row) { return textOf(row, key); }; };
    return {
        {QStringLiteral("Client"), text("client")},
        {QStringLiteral("Member ID"), text("member_id")},
        {QStringLiteral("PA Number"), text("pa_number")},
        {QStringLiteral("Service Code"), text("service_code")},
        {QStringLiteral("Modifiers"), text("modifiers")},
        {QStringLiteral("Billing Rate"),
         [](const Row& row) { return hasValue(row, "pa_number") ? dollars(row, "billing_rate") : QString(); }, right},
        {QStringLiteral("Unit"), text("unit")},
        {QStringLiteral("Recorded"), [](const Row& row) { return twoDecimals(row, "recorded"); }, right},
        {QStringLiteral("Beyond Approved"), [](const Row& row) { return twoDecimals(row, "beyond"); }, right},
        {QStringLiteral("Billable"), [](const Row& row) { return twoDecimals(row, "billable"); }, right},
        {QStringLiteral("Billable Amount"), [](const Row& row) { return dollars(row, "amount"); }, right},
        {QStringLiteral("Note"), text("note")},
    };
}

// Goes to the first of the month before stepping back, so the length of the months plays no part.
// Any day in January gives 1 December of the year before.
QDate lastMonthStart()
{
    const QDate today = Clock::today();
    return QDate(today.year(), today.month(), 1).addMonths(-1);
}

// Whether the authorization's dates meet the period (an absent date leaves that side open).
bool meetsPeriod(const Row& authorization, const DateRange& period)
{
    const auto start = authorizationDate(authorization, "auth_start");
    const auto stop = authorizationDate(authorization, "auth_stop");
    // Both ends count: for a period of 1 to 31 March, an authorization that stops on 1 March or
    // starts on 31 March still meets it.
    return (!start || start->date() <= period.end) && (!stop || stop->date() >= period.start);
}

// Skips blank modifiers, so that a blank mod_1 with a mod_2 of B gives B with no leading space.
QString modifiersOf(const Row& authorization)
{
    QStringList modifiers;
    for (const char* key : {"mod_1", "mod_2"})
        if (!textOf(authorization, key).trimmed().isEmpty()) modifiers << textOf(authorization, key).trimmed();
    return modifiers.join(QLatin1Char(' '));
}

// The billing rates of the clients' authorizations, by authorization id. Rates are read apart from
// the authorizations: only level 4 may see them, through authorization_rates.
QCoro::Task<QHash<qint64, std::optional<double>>> fetchBillingRates(QList<supabase::FilterValue> clientIds)
{
    const Row rows = co_await supabase()
                         .from(QStringLiteral("authorization_rates"))
                         .select(QStringLiteral("id, billing_rate"))
                         .inFilter(QStringLiteral("client_id"), clientIds)
                         .execute();
    QHash<qint64, std::optional<double>> rates;
    for (const Row& row : rows)
        if (const auto id = integerOf(row, "id")) rates.insert(*id, numberOf(row, "billing_rate"));
    co_return rates;
}

// Uses the same keys as the lines, so the same columns can draw it. The note appears only if some
// line went beyond its approved amount.
Row totalRow(const QString& name, double amount, int beyondLines)
{
    Row total{{"client", toStd(QStringLiteral("Total: ") + name)}, {"amount", amount}};
    if (beyondLines > 0) total["note"] = toStd(QStringLiteral("%1 line(s) beyond approved").arg(beyondLines));
    return total;
}

}  // namespace

BillingSummaryScreen::BillingSummaryScreen(QWidget* parent)
    : SummaryScreen(QStringLiteral("Billing Summary"), QStringLiteral("Period"), billingColumns(), parent)
{
    setObjectName(QStringLiteral("billingSummaryScreen"));
    _agencyPicker = new QComboBox;
    _agencyPicker->setObjectName(QStringLiteral("agencyPicker"));
    _agencyPicker->setMinimumWidth(220);
    controls()->insertWidget(0, _agencyPicker);
    // Every later change of agency loads again; _load itself sorts out the overlaps.
    connect(_agencyPicker, &QComboBox::currentIndexChanged, this,
            [this] { launch(_load(), QStringLiteral("Loading the billing summary")); });
    const QDate start = lastMonthStart();
    // The end is the day before the first of the next month, which gives the right last day for
    // months of any length. The period is set before _open starts, since the first load reads it.
    setRange({start, start.addMonths(1).addDays(-1)});
    showSpinner();
    launch(_open(), QStringLiteral("Opening the billing summary"));
}

QString BillingSummaryScreen::scope() const
{
    return QStringLiteral("Funding agency: ") + _agencyPicker->currentText() + QStringLiteral("; ") + rangeText();
}

void BillingSummaryScreen::rangePicked()
{
    launch(_load(), QStringLiteral("Loading the billing summary"));
}

QCoro::Task<> BillingSummaryScreen::_open()
{
    QPointer self(this);
    try {
        const int level = co_await fetchSignedInBadgeLevel();
        if (!self) co_return;
        // Below the level the function ends before the agencies are read, so _agencies stays empty
        // and _load has nothing to work on.
        if (level < kBillingLevel) {
            _agencyPicker->setEnabled(false);
            showMessage(QStringLiteral("The billing summary is open from level %1.").arg(kBillingLevel));
            co_return;
        }
        const Row agencies = co_await supabase()
                                 .from(QStringLiteral("funding_agencies"))
                                 .select(QStringLiteral("id, name"))
                                 .order(QStringLiteral("name"))
                                 .execute();
        if (!self) co_return;
        _agencies = agencies;
    } catch (const std::exception& error) {
        if (self) showMessage(QStringLiteral("Error: ") + errorText(error));
        co_return;
    }
    if (_agencies.empty()) {
        showMessage(QStringLiteral("No funding agencies"));
        co_return;
    }
    {
        // Filled quietly: the one load below is for the first agency.
        const QSignalBlocker quiet(_agencyPicker);
        for (const Row& agency : _agencies) _agencyPicker->addItem(textOf(agency, "name"));
        // The picker's index is also the index into _agencies, so the entries must keep the order
        // of the rows.
        _agencyPicker->setCurrentIndex(0);
    }
    co_await _load();
}

QCoro::Task<> BillingSummaryScreen::_load()
{
    const int index = _agencyPicker->currentIndex();
    // An empty picker has index -1. A period picked before the agencies are in, or by a user below
    // the billing level, therefore ends here and leaves the body as it is.
    if (index < 0 || index >= int(_agencies.size())) co_return;
    QPointer self(this);
    // If load 1 for one agency is still running when load 2 starts for another, load 1 finds 1
    // against 2 on its return and draws nothing, whether it succeeded or failed.
    const quint64 serial = ++_loadSerial;
    showSpinner();
    try {
        // Agency and period are passed by value, so the computation keeps its own copies while the
        // user changes the pickers.
        Summary summary = co_await _fetchSummary(_agencies[std::size_t(index)], range());
        if (!self || serial != _loadSerial) co_return;
        if (summary.lines.empty())
            showMessage(QStringLiteral("No authorizations in this period"));
        else
            showRows(std::move(summary.lines), std::move(summary.totals));
    } catch (const std::exception& error) {
        if (!self || serial != _loadSerial) co_return;
        showMessage(QStringLiteral("Error: ") + errorText(error));
    }
}

// Reads clients, authorizations and rates in one query each, then the usage for each authorization
// in turn, up to two reads apiece. An error in any of them reaches _load, which shows it in place
// of the table.
QCoro::Task<BillingSummaryScreen::Summary> BillingSummaryScreen::_fetchSummary(Row agency, DateRange period)
{
    const Row clients = co_await supabase()
                            .from(QStringLiteral("clients"))
                            .select(QStringLiteral("id, full_name, member_id"))
                            .eq(QStringLiteral("agency"), integerOf(agency, "id").value_or(0))
                            .order(QStringLiteral("full_name"))
                            .execute();
    Summary summary;
    // An empty summary is a normal result; _load turns it into a message.
    if (clients.empty()) co_return summary;
    QList<supabase::FilterValue> clientIds;
    for (const Row& client : clients) clientIds << integerOf(client, "id").value_or(0);
    const Row authorizations =
        co_await supabase()
            .from(QStringLiteral("client_services"))
            .select(QStringLiteral("id, client_id, service_id, pa_number, approved_hours, auth_start, auth_stop, mod_1,"
                                   " mod_2, services(service_code)"))
            .inFilter(QStringLiteral("client_id"), clientIds)
            .order(QStringLiteral("pa_number"))
            .execute();
    const QHash<qint64, std::optional<double>> rates = co_await fetchBillingRates(clientIds);

    double agencyAmount = 0;
    int agencyBeyond = 0;
    // Going through the clients outside and the authorizations inside keeps the lines sorted by
    // client name, and by pa_number within a client.
    for (const Row& client : clients) {
        const qint64 clientId = integerOf(client, "id").value_or(0);
        double clientAmount = 0;
        int clientBeyond = 0;
        bool listed = false;
        for (const Row& authorization : authorizations) {
            if (integerOf(authorization, "client_id") != clientId || !meetsPeriod(authorization, period)) continue;
            const qint64 serviceId = integerOf(authorization, "service_id").value_or(0);
            const auto authStart = authorizationDate(authorization, "auth_start");
            const auto authStop = authorizationDate(authorization, "auth_stop");
            const double recorded = co_await fetchAuthorizationUsage(clientId, serviceId, authStart, authStop,
                                                                     StartDays{period.start, period.end});
            // What was used before the period counts against the approved amount first.
            double usedBefore = 0;
            // An authorization that starts within the period cannot have earlier use, so the
            // second read is left out and usedBefore stays 0. Without a start date, earlier use is
            // possible and is read.
            if (!authStart || authStart->date() < period.start)
                usedBefore = co_await fetchAuthorizationUsage(clientId, serviceId, authStart, authStop,
                                                              StartDays{QDate(), period.start.addDays(-1)});
            // A missing approved amount counts as 0, which puts all recorded use beyond it.
            const double approved = numberOf(authorization, "approved_hours").value_or(0);
            // With 40 approved, 30 used before and 15 recorded, 10 are left, so 10 are billable
            // and 5 beyond. With 45 used before, the remainder of -5 is raised to 0 and all 15 are
            // beyond.
            const double billable = std::clamp(approved - usedBefore, 0.0, recorded);
            const double beyond = recorded - billable;
            // An authorization missing from the rates and one whose rate is null both come out as
            // no rate, which is kept apart from a rate of 0.
            const std::optional<double> rate = rates.value(integerOf(authorization, "id").value_or(0));
            const Row* service = findField(authorization, "services");

            QStringList notes;
            if (beyond > 0) notes << QStringLiteral("Beyond approved amount, not billable");
            if (!rate) notes << QStringLiteral("No billing rate");
            // Without a rate, both the rate and the amount are stored as null, so the table shows
            // kNoValue for the amount. The client_id and approved keys have no column of their own
            // in billingColumns.
            Row line{{"client_id", clientId},
                     {"client", toStd(textOf(client, "full_name"))},
                     {"member_id", toStd(textOf(client, "member_id"))},
                     {"pa_number", toStd(textOf(authorization, "pa_number"))},
                     {"service_code", toStd(service ? textOf(*service, "service_code") : QString())},
                     {"modifiers", toStd(modifiersOf(authorization))},
                     {"billing_rate", rate ? Row(*rate) : Row(nullptr)},
                     {"unit", serviceId == kMileageServiceId ? "miles" : "hours"},
                     {"approved", approved},
                     {"recorded", recorded},
                     {"beyond", beyond},
                     {"billable", billable},
                     {"amount", rate ? Row(billable * *rate) : Row(nullptr)},
                     {"note", toStd(notes.join(QStringLiteral("; ")))}};
            summary.lines.push_back(std::move(line));
            listed = true;
            // Lines without a rate add nothing to the amount, but are still counted below when
            // they go beyond the approved amount.
            if (rate) clientAmount += billable * *rate;
            if (beyond > 0) ++clientBeyond;
        }
        // A client with no authorization in the period gets no totals row.
        if (!listed) continue;
        summary.totals.push_back(totalRow(textOf(client, "full_name"), clientAmount, clientBeyond));
        agencyAmount += clientAmount;
        agencyBeyond += clientBeyond;
    }
    // The agency's total is added last, after those of its clients, and only when there is at
    // least one line, so that an empty summary stays empty.
    if (!summary.lines.empty()) summary.totals.push_back(totalRow(textOf(agency, "name"), agencyAmount, agencyBeyond));
    co_return summary;
}

}  // namespace teq
