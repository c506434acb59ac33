/*
 * Lists the authorizations of the signed-in user's clients that need attention and opens the
 * progress screen of a clicked one. reload() reads the rows, hands them to entriesOf(), which
 * filters and sorts them without touching any widget, and _show() then rebuilds the list from
 * _entries. The reads are coroutines, so a second reload() can start while the first still waits;
 * _generation lets only the newest one change the card. A failed read goes to _showError() and
 * leaves the earlier entries in place.
 */
#include "myWidgets/authorizations_attention_card.h"

#include "myWidgets/navigator.h"
#include "myWidgets/spinner.h"
#include "pages/authorization_progress_screen.h"
#include "supabase/supabase_client.h"
#include "utils/authorization_usage.h"
#include "utils/clock.h"
#include "utils/constants.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace teq {

namespace {

// The values are the indexes in _pages, so they must follow the order in which the constructor
// adds the spinner and the scroll area.
enum Page { LoadingPage, ListPage };

// A client without a name is listed by its number: id 42 with an empty name gives "Client 42".
QString attentionClientLabel(const QString& name, qint64 id)
{
    return name.isEmpty() ? QStringLiteral("Client ") + QString::number(id) : name;
}

}  // namespace

AuthorizationsAttentionCard::AuthorizationsAttentionCard(QWidget* parent) : Card(parent, 8, 4)
{
    setObjectName(QStringLiteral("authorizationsAttentionCard"));
    auto* title = new QLabel(QStringLiteral("Authorizations needing attention"));
    title->setObjectName(QStringLiteral("cardTitle"));
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold;"));
    contentLayout()->addWidget(title);

    _pages = new QStackedWidget;
    _pages->addWidget(Spinner::centered());
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("attentionList"));
    scroll->setAccessibleName(QStringLiteral("Authorizations needing attention"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);  // entries wrap to the card's width
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    _error = new QLabel;
    _error->setObjectName(QStringLiteral("attentionError"));
    _error->setWordWrap(true);
    _error->setStyleSheet(QStringLiteral("color: #C62828;"));
    _error->hide();
    column->addWidget(_error);
    // _list is a layout of its own inside column, so _show() can empty it without touching the
    // error label above it or the stretch below, which keeps a short list at the top.
    _list = new QVBoxLayout;
    _list->setSpacing(4);
    column->addLayout(_list);
    column->addStretch(1);
    scroll->setWidget(content);
    _pages->addWidget(scroll);
    contentLayout()->addWidget(_pages, 1);
}

QList<AuthorizationsAttentionCard::Entry> AuthorizationsAttentionCard::entriesOf(const QHash<qint64, QString>& clients,
                                                                                 const Row& authorizations,
                                                                                 const Row& sessions,
                                                                                 const QDateTime& now)
{
    // The sessions are converted once, before the loop; each authorization then picks its own part
    // of them through its usage scope.
    const std::vector<CountedSession> counted = countedSessions(sessions);
    QList<Entry> entries;
    for (const Row& authorization : authorizations) {
        const auto clientId = integerOf(authorization, "client_id");
        // Rows without a client id, of a client not in the map, or not current at `now` are passed
        // over before any forecast is computed.
        if (!clientId || !clients.contains(*clientId) || !isCurrentAuthorization(authorization, now)) continue;
        const AuthorizationPlan plan = planOf(authorization, usagesIn(counted, usageScopeOf(*clientId, authorization)));
        const AuthorizationForecast forecast = forecastAuthorization(plan, now);
        if (!needsAttention(plan, forecast)) continue;
        const Row* service = findField(authorization, "services");
        QString serviceName = service ? textOf(*service, "name") : QString();
        if (serviceName.isEmpty()) serviceName = QStringLiteral("Unknown Service");
        entries.append({*clientId, attentionClientLabel(clients.value(*clientId), *clientId), serviceName,
                        textOf(authorization, "pa_number"), forecast.summary, forecast.method});
    }
    // Names are compared in the order of the user's locale, and the service decides only when the
    // client names compare equal. Entries equal in both keep the order of the authorization rows,
    // because the sort is stable.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        const int byClient = a.clientName.localeAwareCompare(b.clientName);
        return byClient != 0 ? byClient < 0 : a.serviceName.localeAwareCompare(b.serviceName) < 0;
    });
    return entries;
}

QCoro::Task<> AuthorizationsAttentionCard::reload()
{
    // The card can be destroyed while a request is pending. The pointer then turns null, so it
    // must be tested after every co_await and before any member is used, _generation included.
    QPointer<AuthorizationsAttentionCard> self(this);
    // Each call takes the next number. If call 1 is still waiting when call 2 starts, _generation
    // is 2, and call 1 stops at its next check instead of overwriting the newer result.
    const quint64 generation = ++_generation;
    const auto user = supabase().auth().currentUser();
    if (!user) co_return;
    try {
        const Row assignments = co_await supabase()
                                    .from(QStringLiteral("employee_clients"))
                                    .select(QStringLiteral("client:clients(id, full_name)"))
                                    .eq(QStringLiteral("employee_id"), user->id)
                                    .execute();
        if (!self || generation != _generation) co_return;
        QHash<qint64, QString> clients;
        QList<supabase::FilterValue> ids;
        for (const Row& assignment : assignments) {
            const Row* client = findField(assignment, "client");
            const auto id = client && client->is_object() ? integerOf(*client, "id") : std::nullopt;
            // A row whose embedded client is missing or has no id is skipped, and a client
            // assigned twice enters the map and the id filter once.
            if (!id || clients.contains(*id)) continue;
            clients.insert(*id, textOf(*client, "full_name"));
            ids << *id;
        }
        // Both start as empty arrays, so a user without clients gets an empty list with no further
        // request.
        Row authorizations = Row::array();
        Row sessions = Row::array();
        if (!ids.isEmpty()) {
            authorizations = co_await supabase()
                                 .from(QStringLiteral("client_services"))
                                 .select(QStringLiteral("client_id, service_id, approved_hours, auth_start, auth_stop, "
                                                        "pa_number, services(name)"))
                                 .inFilter(QStringLiteral("client_id"), ids)
                                 .execute();
            if (!self || generation != _generation) co_return;
            const QDateTime now = Clock::now();
            // Only current authorizations contribute a scope, which keeps the sessions request
            // from reaching back for periods that are not listed. One span is derived from all
            // scopes, so a single read serves every authorization; without a span, sessions stays
            // empty.
            std::vector<UsageScope> scopes;
            for (const Row& authorization : authorizations)
                if (const auto clientId = integerOf(authorization, "client_id");
                    clientId && isCurrentAuthorization(authorization, now))
                    scopes.push_back(usageScopeOf(*clientId, authorization));
            if (const auto span = usageSpanOf(scopes)) {
                sessions = co_await fetchUsageSessions(*span);
                if (!self || generation != _generation) co_return;
            }
        }
        _entries = entriesOf(clients, authorizations, sessions, Clock::now());
    } catch (const std::exception& error) {
        // An overtaken reload must not report its failure over the newer one's result, hence the
        // same check as after a successful read.
        if (!self || generation != _generation) co_return;
        _showError(QStringLiteral("The authorizations could not be read: ") + errorText(error));
        co_return;
    }
    _loaded = true;
    _show();
}

void AuthorizationsAttentionCard::_show()
{
    // takeAt() hands over the layout item but not its widget, so both are disposed of separately.
    // The widget is hidden at once because deleteLater() removes it only when control is back in
    // the event loop.
    while (QLayoutItem* item = _list->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    _error->hide();
    if (_entries.isEmpty()) {
        auto* none = new QLabel(QStringLiteral("No authorization needs attention."));
        none->setObjectName(QStringLiteral("noAttentionNeeded"));
        _list->addWidget(none);
    }
    for (const Entry& entry : std::as_const(_entries)) {
        QString heading = entry.clientName + QStringLiteral(" · ") + entry.serviceName;
        if (!entry.paNumber.isEmpty()) heading += QStringLiteral(" (PA ") + entry.paNumber + QStringLiteral(")");
        auto* row = new Card(nullptr, 4, 0);
        row->setObjectName(QStringLiteral("attentionEntry"));
        row->setClickable(true);
        row->setCursor(Qt::PointingHandCursor);
        row->setToolTip(entry.method);
        row->setAccessibleName(heading + QStringLiteral(": ") + entry.summary);
        row->contentLayout()->setContentsMargins(8, 6, 8, 6);
        row->contentLayout()->setSpacing(2);
        auto* headingLabel = new QLabel(heading);
        headingLabel->setObjectName(QStringLiteral("attentionHeading"));
        headingLabel->setWordWrap(true);
        headingLabel->setStyleSheet(QStringLiteral("font-weight: bold;"));
        auto* summaryLabel = new QLabel(entry.summary);
        summaryLabel->setObjectName(QStringLiteral("attentionSummary"));
        summaryLabel->setWordWrap(true);
        row->contentLayout()->addWidget(headingLabel);
        row->contentLayout()->addWidget(summaryLabel);
        // The id is copied for the lambda, since `entry` refers into _entries, which the next
        // reload replaces.
        const qint64 clientId = entry.clientId;
        connect(row, &Card::clicked, this, [clientId] { navigator().push(new AuthorizationProgressScreen(clientId)); });
        _list->addWidget(row);
    }
    _pages->setCurrentIndex(ListPage);
}

// Switches to the list page because the error label lives there; this also ends the spinner when
// the first read fails. _entries, its rows and _loaded stay as they were, and the next successful
// _show() hides the message.
void AuthorizationsAttentionCard::_showError(const QString& message)
{
    _error->setText(message);
    _error->show();
    _pages->setCurrentIndex(ListPage);
}

}  // namespace teq
