/*
 * A modal dialog that edits one stored service session or gathers several new ones, checks them
 * and hands them back as rows without writing them itself. The blocks in _blocks are the one
 * source for what is drawn: input handlers write into them, and _redraw rebuilds the cards from
 * them. Lookups load behind a spinner, and _applyLookups then picks the client and starts the
 * authorization figures. Saving runs the checks, builds the rows and accepts the dialog, which
 * lets ask return them. The methods that wait for replies test a QPointer afterwards, since the
 * form can be gone by then.
 */
#include "myWidgets/entry_form.h"

#include "myWidgets/confirm_dialog.h"
#include "myWidgets/date_picker.h"
#include "myWidgets/date_time_chip.h"
#include "myWidgets/discard_guard.h"
#include "myWidgets/icons.h"
#include "myWidgets/open_dialog.h"
#include "myWidgets/open_until_written.h"
#include "myWidgets/spinner.h"
#include "myWidgets/teq_drop_down_search.h"
#include "myWidgets/text_field.h"
#include "myWidgets/time_entry_overlap.h"
#include "myWidgets/time_picker.h"
#include "pages/time_entry_manager.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "utils/constants.h"
#include "utils/debug_log.h"
#include "utils/formats.h"
#include "utils/rows.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <cmath>

namespace teq {

using supabase::Row;

namespace {

// Keeps "no value" apart from a text, so a caller can choose its own fallback with value_or or
// store the absence as it is.
std::optional<QString> presentText(const Row& map, std::string_view key)
{
    return hasValue(map, key) ? std::optional<QString>(textOf(map, key)) : std::nullopt;
}

// A client without a name stays recognisable by its id: id 7 gives "Client 7". The picker and the
// conflict message both use this, so they name a client alike.
QString clientLabel(const Row& client)
{
    const QString name = textOf(client, "full_name");
    return name.isEmpty() ? QStringLiteral("Client ") + textOf(client, "id") : name;
}

QString serviceLabel(const EntryFormService& service)
{
    return service.name.isEmpty() ? QStringLiteral("Service ") + QString::number(service.id) : service.name;
}

// The label is created without a parent and gets one when the caller adds it to a layout that is
// installed on a widget.
QLabel* fieldLabel(const QString& text, QWidget* field)
{
    auto* label = new QLabel(text);
    label->setBuddy(field);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(appTheme().fieldLabel.name()));
    return label;
}

// The client of a stored session as {id, full_name}; none when the session or its client is gone.
QCoro::Task<std::optional<Row>> storedClientOf(QString sessionId)
{
    const auto session = co_await supabase()
                             .from(QStringLiteral("time_entries"))
                             .select(QStringLiteral("client:clients(id, full_name)"))
                             .eq(QStringLiteral("id"), sessionId)
                             .maybeSingle();
    // A missing session, a client that is not an object and a client without a readable id all end
    // as none, so a caller can rely on the id of a returned client.
    const Row* client = session ? findField(*session, "client") : nullptr;
    if (!client || !client->is_object() || !integerOf(*client, "id")) co_return std::nullopt;
    co_return *client;
}

// The test of id comes first because two empty optionals compare equal: without it, an absent id
// would match a client row that has no readable id.
bool listsClient(const Row& clients, std::optional<qint64> id)
{
    return id && std::any_of(clients.begin(), clients.end(), [&](const Row& client) {
               return integerOf(client, "id") == id;
           });
}

// A new block starts now; everything else is chosen by the user.
ServiceEntryData blockStartingNow()
{
    ServiceEntryData block;
    block.start = Clock::now();
    return block;
}

// Returns a pointer into the passed array, or null when nothing fits, so it must not outlive that
// array or a change to it. The first current row for the service wins if there are several.
const Row* currentAuthorization(const Row& authorizations, qint64 serviceId, const QDateTime& now)
{
    for (const Row& authorization : authorizations)
        if (integerOf(authorization, "service_id") == serviceId && isCurrentAuthorization(authorization, now))
            return &authorization;
    return nullptr;
}

// With sign -1 the usages are added as negative amounts on the same days, which takes them out of
// a total: an entry of 2 is followed by one of -2. The original entry stays in the list.
void append(std::vector<DatedUsage>& usages, const std::vector<DatedUsage>& more, double sign = 1)
{
    for (const DatedUsage& usage : more) usages.push_back({usage.day, sign * usage.amount});
}

double sumOf(const std::vector<DatedUsage>& usages)
{
    double sum = 0;
    for (const DatedUsage& usage : usages) sum += usage.amount;
    return sum;
}

}  // namespace

// The first block must exist and all widgets must be built before _redraw runs at the end, because
// it goes through _blocks and touches the pages, the picker, the employee line and the block
// layout.
EntryForm::EntryForm(std::optional<Row> entry, bool isNewEntry, QWidget* parent)
    : QDialog(parent), _isNewEntry(isNewEntry)
{
    setObjectName(QStringLiteral("entryForm"));
    setWindowTitle(QStringLiteral("Service Entry"));
    setModal(true);
    resize(560, 720);

    // An entry that is not an object is treated like no entry at all, and the form opens with one
    // fresh block.
    if (entry && entry->is_object())
        _readEntry(*entry);
    else
        _blocks.push_back(blockStartingNow());

    auto* layout = new QVBoxLayout(this);
    _pages = new QStackedWidget(this);
    // The spinner must be added first: _redraw selects page 0 while loading and page 1, the scroll
    // area, afterwards.
    _pages->addWidget(Spinner::centered(this));

    auto* scroll = new QScrollArea(this);
    scroll->setAccessibleName(QStringLiteral("Service entries"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* contentLayout = new QVBoxLayout(content);
    _clientPicker = new TeqDropDownSearch(
        Row::array(), std::nullopt, clientLabel, [this](const Row& client) { _selectClient(client); },
        QStringLiteral("Client"), QStringLiteral("Select Client"), content);
    _clientPicker->setObjectName(QStringLiteral("clientPicker"));
    contentLayout->addWidget(_clientPicker);
    _employeeLine = new QLabel(content);
    _employeeLine->setObjectName(QStringLiteral("employeeLine"));
    _employeeLine->setStyleSheet(QStringLiteral("color: blue; font-weight: bold;"));
    contentLayout->addWidget(_employeeLine);
    // The cards get a layout of their own, so _redraw can empty it completely without taking out
    // the picker above or the add button below.
    _blocksLayout = new QVBoxLayout();
    contentLayout->addLayout(_blocksLayout);
    auto* addRow = new QHBoxLayout();
    addRow->addStretch();
    auto* addButton = new QPushButton(teqIcon(IconName::Add, appTheme().raisedButtonText),
                                      QStringLiteral("Add Another Service"), content);
    addButton->setObjectName(QStringLiteral("addAnotherServiceButton"));
    addButton->setAutoDefault(false);  // Enter in a field must not add a block
    connect(addButton, &QPushButton::clicked, this, [this] { _addBlock(); });
    addRow->addWidget(addButton);
    contentLayout->addLayout(addRow);
    contentLayout->addStretch();
    scroll->setWidget(content);
    _pages->addWidget(scroll);
    layout->addWidget(_pages, 1);

    _writeError = writeErrorLine(this);
    layout->addWidget(_writeError);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    auto* cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    askBeforeDiscarding(this, cancelButton);
    _saveButton = new QPushButton(QStringLiteral("Save"), this);
    _saveButton->setObjectName(QStringLiteral("saveButton"));
    _saveButton->setAutoDefault(false);
    _saveButton->setDefault(true);
    focusWhenShown(_clientPicker);
    // An auto-default button takes over Enter while it has the focus. With this off, Save stays
    // the button that Enter presses.
    cancelButton->setAutoDefault(false);
    connect(_saveButton, &QPushButton::clicked, this, [this] { launch(_save(), QStringLiteral("EntryForm save")); });
    buttons->addWidget(cancelButton);
    buttons->addWidget(_saveButton);
    layout->addLayout(buttons);

    _redraw();
    if (entry && entry->is_object()) launch(_getEmployeeName(_employeeId), QStringLiteral("EntryForm employee name"));
    launch(_loadLookups(), QStringLiteral("EntryForm lookups"));
}

// Shows the form and waits for it to close. The result is none when the user did not accept or
// when the form was destroyed during the wait, for instance together with its parent.
QCoro::Task<std::optional<Row>> EntryForm::ask(QWidget* parent, std::optional<Row> entry, bool isNewEntry)
{
    QPointer<EntryForm> form = new EntryForm(std::move(entry), isNewEntry, parent);
    const int code = co_await openDialog(form);
    if (!form) co_return std::nullopt;
    // deleteLater only schedules the deletion for the event loop, so reading the saved rows right
    // after it still reaches a living form.
    form->deleteLater();
    if (code != QDialog::Accepted) co_return std::nullopt;
    co_return form->savedRows();
}

// Turns a row into the given ids or names, the remembered stored session and the first block.
// Client and service may each come as an object with an id, an object with just a name, or a plain
// id. A name alone can't be resolved yet and waits for _applyLookups.
void EntryForm::_readEntry(const Row& entry)
{
    // A row without an id is a template for a new session: _editedSessionId stays empty, and with
    // it the rules that apply to an edited session stay off.
    if (entry.contains("id") && !entry["id"].is_null()) {
        _entryId = entry["id"];
        _editedSessionId = textOf(entry["id"]);
    }

    if (entry.contains("client") && !entry["client"].is_null()) {
        const Row& client = entry["client"];
        if (client.is_object()) {
            if (client.contains("id"))
                _givenClientId = integerOf(client["id"]);
            else
                _givenClientName = presentText(client, "full_name");
        } else {
            _givenClientId = integerOf(client);
        }
    }

    const auto startText = presentText(entry, "start_ts");
    const auto endText = presentText(entry, "end_ts");
    const auto start = startText ? parseIsoMoment(*startText) : std::nullopt;
    const auto end = endText ? parseIsoMoment(*endText) : std::nullopt;

    if (entry.contains("service") && !entry["service"].is_null()) {
        const Row& service = entry["service"];
        if (service.is_object() && service.contains("id")) {
            _givenServiceId = integerOf(service["id"]);
            debugLog(QStringLiteral("Service ID: ") + textOf(service["id"]));
        } else if (service.is_object()) {
            _givenServiceName = presentText(service, "name");
        } else {
            // A row read without embedding holds the plain service id.
            _givenServiceId = integerOf(service);
        }
    }

    _employeeId = presentText(entry, "employee_id");
    // Remembers the session as it was before any edit. _authorizationLineOf subtracts its usage,
    // so the old and the new version of the same session are not both counted.
    if (_editedSessionId)
        _storedSession = Row{{"client", _givenClientId ? Row(*_givenClientId) : Row(nullptr)},
                             {"service", _givenServiceId ? Row(*_givenServiceId) : Row(nullptr)},
                             {"start_ts", entry.value("start_ts", Row(nullptr))},
                             {"end_ts", entry.value("end_ts", Row(nullptr))},
                             {"miles_w_client", entry.value("miles_w_client", Row(nullptr))}};

    // A missing or unreadable start becomes the current time, while a missing end stays open.
    // QDateTime holds milliseconds at most, so the parsed microseconds travel beside it and
    // rowForBlock joins them again. A time the user doesn't touch thus keeps its precision.
    _blocks.push_back(ServiceEntryData{
        .serviceId = _givenServiceId,
        .start = start ? start->dateTime : Clock::now(),
        .end = end ? std::optional<QDateTime>(end->dateTime) : std::nullopt,
        .employeeId = _employeeId,
        .note = presentText(entry, "note").value_or(QString()),
        .miles = presentText(entry, "miles_w_client").value_or(QString()),
        .moneySpent = presentText(entry, "money_spent").value_or(QString()),
        .startMicroseconds = start ? start->microseconds : 0,
        .endMicroseconds = end ? end->microseconds : 0,
    });
}

// Empty when nobody is signed in; callers get no separate sign for that case.
QString EntryForm::_signedInUserId() const
{
    const auto user = supabase().auth().currentUser();
    return user ? user->id : QString();
}

// The id is taken by value because the coroutine can go on after the caller's argument is gone.
// Without an id it shows the placeholder at once and sends no request.
QCoro::Task<> EntryForm::_getEmployeeName(std::optional<QString> employeeId)
{
    QPointer<EntryForm> self(this);
    if (!employeeId) {
        _employeeName = QStringLiteral("*UNKNOWN*");
        _redraw();
        co_return;
    }
    const Row row = co_await supabase()
                        .from(QStringLiteral("profiles"))
                        .select(QStringLiteral("full_name"))
                        .eq(QStringLiteral("id"), *employeeId)
                        .single();
    if (!self) co_return;
    _employeeName = presentText(row, "full_name").value_or(QStringLiteral("*UNKNOWN*"));
    _redraw();
}

// Reads the user's clients, the services and the permitted pairs one after another and fills the
// members after the third reply. The spinner stays up until _applyLookups clears _loading, so the
// user can't work with half-filled lists.
QCoro::Task<> EntryForm::_loadLookups()
{
    QPointer<EntryForm> self(this);
    const QString userId = _signedInUserId();
    const Row assignments = co_await supabase()
                                .from(QStringLiteral("employee_clients"))
                                .select(QStringLiteral("client:clients(id, full_name)"))
                                .eq(QStringLiteral("employee_id"), userId)
                                .execute();
    if (!self) co_return;
    const Row serviceRows = co_await supabase()
                                .from(QStringLiteral("services"))
                                .select(QStringLiteral("id, name"))
                                .neq(QStringLiteral("service_code"), "S0215")
                                .execute();
    if (!self) co_return;
    const Row lockRows = co_await supabase()
                             .from(QStringLiteral("client_service_locks"))
                             .select(QStringLiteral("client_id, service_id"))
                             .execute();
    if (!self) co_return;

    _clients = Row::array();
    // Two assignments can name the same client. The set lets the first one through and drops the
    // rest, so assignments to clients 4, 9 and 4 list 4 and 9.
    QSet<qint64> seenClientIds;
    for (const Row& assignment : assignments) {
        if (!assignment.contains("client") || !assignment["client"].is_object()) continue;
        const Row& client = assignment["client"];
        const auto id = integerOf(client, "id");
        if (!id || seenClientIds.contains(*id)) continue;
        seenClientIds.insert(*id);
        _clients.push_back(client);
    }
    // An edited session keeps its own client, also one the user does not serve (a supervisor
    // editing a colleague's session): offering only others would move the session.
    if (_editedSessionId && !listsClient(_clients, _givenClientId)) {
        std::optional<Row> sessionClient;
        // A failed read is only logged, so the form still opens with the lists it already has.
        try {
            sessionClient = co_await storedClientOf(*_editedSessionId);
        } catch (const std::exception& error) {
            debugLog(QStringLiteral("Reading the session's client failed: ") + errorText(error));
        }
        if (!self) co_return;
        if (sessionClient) {
            // The stored client replaces what the entry said, which also supplies the id when the
            // entry gave just a name.
            _givenClientId = integerOf(*sessionClient, "id");
            // The list is tested again because the first test may have failed merely for want of
            // an id. The client can be listed already, and would then appear twice.
            if (!listsClient(_clients, _givenClientId)) _clients.push_back(*sessionClient);
        }
    }
    _services.clear();
    for (const Row& service : serviceRows) {
        if (const auto id = integerOf(service, "id"))
            _services.append({*id, presentText(service, "name").value_or(QString())});
    }
    _allowedPairs.clear();
    // Despite the table's name, a row here permits a combination: _isAllowed is true exactly for
    // the pairs collected in this loop.
    for (const Row& lock : lockRows) {
        const auto clientId = integerOf(lock, "client_id");
        const auto serviceId = integerOf(lock, "service_id");
        if (clientId && serviceId) _allowedPairs.append({*clientId, *serviceId});
    }
    _applyLookups();
}

// Matches what the entry gave against the loaded lists, so it must run after they are filled. A
// client id found in the list goes before a name. If neither matches, no client is selected and
// the user has to choose one.
void EntryForm::_applyLookups()
{
    _selectedClientId.reset();
    if (listsClient(_clients, _givenClientId)) {
        _selectedClientId = _givenClientId;
    } else if (_givenClientName) {
        for (const Row& client : _clients) {
            if (presentText(client, "full_name") == _givenClientName) {
                _selectedClientId = integerOf(client, "id");
                break;
            }
        }
    }

    // Names are compared without regard to case, and the first match wins. The id goes into the
    // block and also into _givenServiceId, because _servicesForSelectedClient uses that to keep
    // the session's own service on offer.
    if (_givenServiceName && !_givenServiceId) {
        for (const EntryFormService& service : _services) {
            if (service.name.compare(*_givenServiceName, Qt::CaseInsensitive) == 0) {
                _givenServiceId = service.id;
                _blocks.front().serviceId = service.id;
                break;
            }
        }
    }
    if (_employeeId) _blocks.front().employeeId = _employeeId;
    // Must be cleared before _redraw, which would otherwise keep showing the spinner page.
    _loading = false;
    _redraw();
    if (_selectedClientId) launch(_loadAuthorizations(*_selectedClientId), QStringLiteral("EntryForm authorizations"));
}

// Choosing a client redraws the cards because the offered services depend on it. A value that is
// not an object clears the selection.
void EntryForm::_selectClient(const Row& client)
{
    _selectedClientId = client.is_object() ? integerOf(client, "id") : std::nullopt;
    _redraw();
    // Choosing the client whose figures were requested last starts no new request.
    if (_selectedClientId && _selectedClientId != _authorizationsClientId)
        launch(_loadAuthorizations(*_selectedClientId), QStringLiteral("EntryForm authorizations"));
}

// Fetches the client's current authorizations and the sessions that count against them. The old
// figures are cleared first, so the lines stay hidden during the wait instead of showing another
// client's numbers.
QCoro::Task<> EntryForm::_loadAuthorizations(qint64 clientId)
{
    QPointer<EntryForm> self(this);
    // Each call takes a new number and gives up after a wait if a later call has raised the
    // counter. If client A is chosen and then B, A's late reply carries 1 while the counter is at
    // 2, so it can't overwrite B's figures.
    const quint64 generation = ++_authorizationsGeneration;
    _authorizationsClientId = clientId;
    _authorizations = Row::array();
    _countedSessions.clear();
    _updateAuthorizationLines();
    const Row rows = co_await supabase()
                         .from(QStringLiteral("client_services"))
                         .select(QStringLiteral("service_id, approved_hours, auth_start, auth_stop, pa_number"))
                         .eq(QStringLiteral("client_id"), clientId)
                         .execute();
    if (!self || generation != _authorizationsGeneration) co_return;
    const QDateTime now = Clock::now();
    Row current = Row::array();
    std::vector<UsageScope> scopes;
    for (const Row& authorization : rows) {
        const auto serviceId = integerOf(authorization, "service_id");
        if (!serviceId || !isCurrentAuthorization(authorization, now)) continue;
        current.push_back(authorization);
        scopes.push_back(usageScopeOf(clientId, authorization));
    }
    // One span is made from all the scopes, so a single request fetches the sessions for every
    // current authorization. Without any there is no span, and the lists stay empty.
    const std::optional<UsageSpan> span = usageSpanOf(scopes);
    if (!span) co_return;
    const Row sessions = co_await fetchUsageSessions(*span);
    if (!self || generation != _authorizationsGeneration) co_return;
    // Authorizations and sessions are stored together, after both replies are in. Setting the
    // first one earlier would let a redraw show the full amount as unused.
    _authorizations = std::move(current);
    _countedSessions = countedSessions(sessions);
    _updateAuthorizationLines();
}

// Relies on _authorizationLines having one pair per block in the same order, which _redraw
// ensures. Empty texts hide their labels, so they take up no room in the card.
void EntryForm::_updateAuthorizationLines()
{
    for (int index = 0; index < int(_authorizationLines.size()); ++index) {
        const auto [line, warning] = _authorizationLineOf(index);
        _authorizationLines[index].first->setText(line);
        _authorizationLines[index].first->setVisible(!line.isEmpty());
        _authorizationLines[index].second->setText(warning);
        _authorizationLines[index].second->setVisible(!warning.isEmpty());
    }
}

// Returns the information line and the warning for one block. Both are empty while the figures
// belong to another client, or while the block lacks a service, an end or a current authorization.
// It compares two forecasts, one without this form and one with all its blocks, so each card also
// reflects what the other cards use.
std::pair<QString, QString> EntryForm::_authorizationLineOf(int blockIndex) const
{
    const ServiceEntryData& block = _blocks[blockIndex];
    if (!_selectedClientId || _selectedClientId != _authorizationsClientId || !block.serviceId || !block.end) return {};
    const QDateTime now = Clock::now();
    // Tested again with the present time, so an authorization that expired while the form was open
    // no longer yields a line.
    const Row* authorization = currentAuthorization(_authorizations, *block.serviceId, now);
    if (!authorization) return {};
    const qint64 clientId = *_selectedClientId;
    const UsageScope scope = usageScopeOf(clientId, *authorization);

    // Stored: what the authorization counts now, without the edited session as it was stored.
    std::vector<DatedUsage> stored = usagesIn(_countedSessions, scope);
    if (_editedSessionId && _storedSession.is_object())
        append(stored, usagesIn(countedSessions(Row::array({_storedSession})), scope), -1);
    std::vector<DatedUsage> withForm = stored;
    double thisBlock = 0;
    for (int index = 0; index < int(_blocks.size()); ++index) {
        if (!_blocks[index].end) continue;
        // Uses the same row builder as saving, so the forecast rests on the values that would be
        // stored. The ids play no part here and are null.
        const Row row = rowForBlock(_blocks[index], Row(nullptr), Row(nullptr), clientId);
        const std::vector<DatedUsage> uses = usagesIn(countedSessions(Row::array({row})), scope);
        append(withForm, uses);
        if (index == blockIndex) thisBlock = sumOf(uses);
    }
    const AuthorizationPlan before = planOf(*authorization, stored);
    const AuthorizationForecast current = forecastAuthorization(before, now);
    const AuthorizationForecast after = forecastAuthorization(planOf(*authorization, withForm), now);
    const bool miles = before.miles;
    // The form's use is the drop between the two forecasts. If the rest falls from 10 to 5 and
    // this block uses 2, formUse is 5 and the other blocks account for 3.
    const double formUse = current.left - after.left;

    const QString pa = textOf(*authorization, "pa_number");
    QString line = (pa.isEmpty() ? QStringLiteral("The authorization") : QStringLiteral("PA ") + pa)
                   + QStringLiteral(": ") + amountText(std::max(0.0, current.left), miles)
                   + QStringLiteral(" left until ") + formatYMMMd(before.authStop.date())
                   + QStringLiteral(". This block uses ") + amountText(thisBlock, miles);
    line += QStringLiteral("; ");
    // Differences under half a hundredth are ignored, so a rounding remainder of the
    // floating-point sums doesn't show up as use by other blocks.
    if (formUse - thisBlock >= 0.005)
        line += QStringLiteral("with the form's other blocks (") + amountText(formUse - thisBlock, miles)
                + QStringLiteral(") ");
    line += amountText(std::max(0.0, after.left), miles) + QStringLiteral(" remain");
    if (after.paceToUseRest && after.left > 0)
        line += QStringLiteral(", ") + paceText(*after.paceToUseRest, miles) + QStringLiteral(" would use them");
    line += QStringLiteral(".");
    QString warning;
    // The line above shows a negative rest as 0, and the excess appears here instead: a rest of
    // -1.5 reads as 1.5 beyond the approved amount. The test of formUse keeps the warning away
    // when the amount was already exceeded and the form adds nothing.
    if (after.left <= -0.005 && formUse > 0)
        warning = QStringLiteral("This form goes ") + amountText(-after.left, miles)
                  + QStringLiteral(" beyond the approved amount of ") + amountText(before.approved, miles)
                  + QStringLiteral(".");
    return {line, warning};
}

bool EntryForm::_isAllowed(qint64 clientId, qint64 serviceId) const
{
    return _allowedPairs.contains(EntryFormAllowedPair{clientId, serviceId});
}

// Keeps the order of _services and gives an empty list until a client is selected.
QList<EntryFormService> EntryForm::_servicesForSelectedClient() const
{
    QList<EntryFormService> offered;
    if (!_selectedClientId) return offered;
    // The edited session's own service stays listed with its own client, allowed or not (Save
    // still refuses a combination that is no longer allowed).
    const bool sessionsClient = _editedSessionId && _selectedClientId == _givenClientId;
    for (const EntryFormService& service : _services)
        if (_isAllowed(*_selectedClientId, service.id) || (sessionsClient && service.id == _givenServiceId))
            offered.append(service);
    return offered;
}

void EntryForm::_addBlock()
{
    _blocks.push_back(blockStartingNow());
    _redraw();
}

// The form keeps at least one block, since other methods use _blocks.front() without asking. The
// redraw is needed because the blocks behind the removed one move down, while the old cards still
// hold their former indices.
void EntryForm::_removeBlock(int blockIndex)
{
    if (_blocks.size() <= 1 || blockIndex < 0 || blockIndex >= int(_blocks.size())) return;
    _blocks.erase(_blocks.begin() + blockIndex);
    _redraw();
}

// Rebuilds the cards from _blocks after any change to the blocks, the client or the loading state.
// Typed text survives because the fields write each change into their block at once.
void EntryForm::_redraw()
{
    _pages->setCurrentIndex(_loading ? 0 : 1);

    // An empty object stands for "no client" when nothing is selected or the selected id is not in
    // the list.
    Row selected = Row::object();
    for (const Row& client : _clients)
        if (_selectedClientId && integerOf(client, "id") == _selectedClientId) selected = client;
    _clientPicker->setItems(_clients);
    _clientPicker->setSelectedItem(selected);

    // The employee is named just for an existing entry of someone else. An entry without an
    // employee counts as an empty id, so it differs from a signed-in user and shows the line too.
    const bool showEmployee = !_isNewEntry && _employeeId.value_or(QString()) != _signedInUserId();
    _employeeLine->setVisible(showEmployee);
    _employeeLine->setText(QStringLiteral("Employee: ") + _employeeName);

    // The button that asked for this redraw may be inside an old card: delete them later.
    while (QLayoutItem* item = _blocksLayout->takeAt(0)) {
        if (QWidget* card = item->widget()) {
            card->hide();
            card->setParent(nullptr);  // out of the tree now, gone once its handler returned
            card->deleteLater();
        }
        // takeAt hands the layout item to the caller, and deleting that item does not delete the
        // card it held.
        delete item;
    }
    // Must be emptied before the cards are built, as _buildBlockCard appends to it. The old
    // pointers refer to labels inside the discarded cards.
    _authorizationLines.clear();
    for (int index = 0; index < int(_blocks.size()); ++index) _blocksLayout->addWidget(_buildBlockCard(index));
    _updateAuthorizationLines();
}

// Builds one card and connects its inputs. The handlers capture the block's index and look the
// block up again when they run, because a reference into the vector would dangle once a block is
// added or removed. That index holds until the next redraw replaces the card.
QWidget* EntryForm::_buildBlockCard(int blockIndex)
{
    ServiceEntryData& block = _blocks[blockIndex];
    const QString suffix = QStringLiteral("_") + QString::number(blockIndex);
    auto* card = new QFrame();
    card->setObjectName(QStringLiteral("serviceEntryBlock") + suffix);
    card->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(card);

    auto* heading = new QHBoxLayout();
    auto* title = new QLabel(QStringLiteral("Service Entry ") + QString::number(blockIndex + 1), card);
    title->setStyleSheet(QStringLiteral("font-weight: bold;"));
    heading->addWidget(title);
    heading->addStretch();
    if (_blocks.size() > 1) {
        auto* remove = new QToolButton(card);
        remove->setObjectName(QStringLiteral("removeBlockButton") + suffix);
        remove->setIcon(teqIcon(IconName::Cancel, Qt::red));
        remove->setToolTip(QStringLiteral("Remove this service entry"));
        remove->setAccessibleName(QStringLiteral("Remove service entry %1").arg(blockIndex + 1));
        connect(remove, &QToolButton::clicked, this, [this, blockIndex] { _removeBlock(blockIndex); });
        heading->addWidget(remove);
    }
    layout->addLayout(heading);

    auto* service = new QComboBox(card);
    layout->addWidget(fieldLabel(QStringLiteral("Service"), service));
    service->setObjectName(QStringLiteral("serviceDropDown") + suffix);
    service->setPlaceholderText(QStringLiteral("Select Service"));
    service->setAccessibleName(QStringLiteral("Service"));
    const auto offered = _servicesForSelectedClient();
    for (const EntryFormService& item : offered) service->addItem(serviceLabel(item), item.id);
    // findData gives -1 for a service that is not on offer, so the box then shows its placeholder.
    service->setCurrentIndex(block.serviceId ? service->findData(*block.serviceId) : -1);
    // The activated signal comes from a choice by the user, not from setCurrentIndex, so filling
    // the box doesn't write to the block.
    connect(service, &QComboBox::activated, this, [this, blockIndex, service](int index) {
        _blocks[blockIndex].serviceId = service->itemData(index).toLongLong();
        _updateAuthorizationLines();
    });
    layout->addWidget(service);

    const auto addTimeRow = [&](const QString& label, const QDateTime& shown, bool pickEnd) {
        auto* row = new QHBoxLayout();
        const QString name = pickEnd ? QStringLiteral("end") : QStringLiteral("start");
        auto pick = [this, blockIndex, pickEnd] {
            launch(_pickDateTime(blockIndex, pickEnd), QStringLiteral("EntryForm date pick"));
        };
        auto* chip = new DateTimeChip(shown, label, pick, card);
        chip->setObjectName(name + QStringLiteral("Chip") + suffix);
        row->addWidget(chip);
        auto* edit = new QToolButton(card);
        edit->setObjectName(name + QStringLiteral("EditButton") + suffix);
        edit->setIcon(teqIcon(IconName::Edit, appTheme().primary));
        edit->setToolTip(QStringLiteral("Pick %1").arg(label));
        edit->setAccessibleName(QStringLiteral("Pick %1").arg(label));
        connect(edit, &QToolButton::clicked, this, pick);
        row->addWidget(edit);
        row->addStretch();
        layout->addLayout(row);
    };
    addTimeRow(QStringLiteral("Start"), block.start, false);
    // An open end is shown as the current time but not stored. The block counts as open until the
    // user picks an end or Save fills it in, and until then it has no authorization line.
    addTimeRow(QStringLiteral("End"), block.end.value_or(Clock::now()), true);

    auto* note = new TextField(QStringLiteral("Note"), card, TextField::Lines::Many);
    note->setObjectName(QStringLiteral("noteField") + suffix);
    note->setText(block.note);
    connect(note, &TextField::textChanged, this,
            [this, blockIndex](const QString& text) { _blocks[blockIndex].note = text; });
    layout->addWidget(note);

    // The pointer to member tells the shared handler which of the block's texts to write. Text is
    // kept exactly as typed and becomes a number in rowForBlock, so a half-typed value isn't
    // changed under the user's hands.
    const auto addNumberField = [&](const QString& label, const QString& name, QString ServiceEntryData::*field,
                                    const QString& prefix) {
        auto* edit = new TextField(label, card);
        edit->setObjectName(name + suffix);
        edit->setText(block.*field);
        edit->setHint(QStringLiteral("0.0"));
        if (!prefix.isEmpty()) edit->setPrefix(prefix);
        edit->lineEdit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        // Connected after setText, so filling in the stored value doesn't run the handler while
        // the cards are still being built.
        connect(edit, &TextField::textChanged, this, [this, blockIndex, field](const QString& text) {
            _blocks[blockIndex].*field = text;
            if (field == &ServiceEntryData::miles) _updateAuthorizationLines();
        });
        layout->addWidget(edit);
    };
    addNumberField(QStringLiteral("Miles with Client"), QStringLiteral("milesField"), &ServiceEntryData::miles, {});
    addNumberField(QStringLiteral("Money Spent"), QStringLiteral("moneyField"), &ServiceEntryData::moneySpent,
                   QStringLiteral("$"));

    auto* authorizationLine = new QLabel(card);
    authorizationLine->setObjectName(QStringLiteral("authorizationLine") + suffix);
    authorizationLine->setWordWrap(true);
    authorizationLine->setStyleSheet(QStringLiteral("color: %1;").arg(appTheme().fieldLabel.name()));
    authorizationLine->hide();
    layout->addWidget(authorizationLine);
    auto* authorizationWarning = new QLabel(card);
    authorizationWarning->setObjectName(QStringLiteral("authorizationWarning") + suffix);
    authorizationWarning->setWordWrap(true);
    authorizationWarning->setStyleSheet(QStringLiteral("color: #B71C1C; font-weight: bold;"));
    authorizationWarning->hide();
    layout->addWidget(authorizationWarning);
    // Position in this list is the only link between labels and block, so the cards must be built
    // in block order.
    _authorizationLines.emplace_back(authorizationLine, authorizationWarning);
    return card;
}

// Asks for a date and then a time; cancelling either leaves the block as it was. The starting
// value is copied before the first wait, and the block is looked up again afterwards.
QCoro::Task<> EntryForm::_pickDateTime(int blockIndex, bool pickEnd)
{
    QPointer<EntryForm> self(this);
    const ServiceEntryData& block = _blocks[blockIndex];
    const QDateTime initial = pickEnd ? block.end.value_or(Clock::now()) : block.start;
    const auto date =
        co_await pickDate(this, initial.date(), QDate(2020, 1, 1), QDate(2100, 1, 1),
                          pickEnd ? QStringLiteral("Select End Date") : QStringLiteral("Select Start Date"));
    if (!self || !date) co_return;
    const auto time = co_await pickTime(this, QTime(initial.time().hour(), initial.time().minute()));
    // The index is tested again because the number of blocks may have shrunk during the waits.
    if (!self || !time || blockIndex >= int(_blocks.size())) co_return;
    // Seconds are dropped: a start of 14:37:25 opens the time picker at 14:37, and confirming that
    // stores 14:37:00.
    const QDateTime chosen(*date, QTime(time->hour(), time->minute()));
    ServiceEntryData& picked = _blocks[blockIndex];
    if (pickEnd) {
        picked.end = chosen;
        // The old microseconds belonged to the replaced time and would otherwise be written with
        // the new one.
        picked.endMicroseconds = 0;
    } else {
        picked.start = chosen;
        picked.startMicroseconds = 0;
    }
    _redraw();
}

// Runs the checks and, if they pass, builds the rows and accepts the dialog. The _saving flag
// turns away a second call while the first one waits, for instance for a message to be closed.
QCoro::Task<> EntryForm::_save()
{
    if (_saving) co_return;
    QPointer<EntryForm> self(this);
    _saving = true;
    _saveButton->setEnabled(false);
    _pages->setEnabled(false);  // blocks must not change while their checks wait

    bool passed = false;
    try {
        passed = co_await _runSaveChecks();
    } catch (const std::exception& error) {
        // A failed overlap read ends the save quietly; the form keeps its values.
        debugLog(QStringLiteral("Overlap check failed: ") + errorText(error));
    }
    if (!self) co_return;
    _saving = false;
    _saveButton->setEnabled(true);
    _pages->setEnabled(true);
    // The checks can fill in open ends, so the cards are redrawn even when the save goes no
    // further.
    _redraw();
    if (!passed) co_return;

    // Started afresh, so rows from an earlier save of the same form are not returned again.
    _savedRows = Row::array();
    // The first row takes the edited session's id and the others get null. The client can be read
    // without a test because the checks don't pass without one.
    for (int index = 0; index < int(_blocks.size()); ++index)
        _savedRows.push_back(rowForBlock(_blocks[index], index == 0 ? _entryId : Row(nullptr),
                                         _employeeId ? Row(_employeeId->toStdString()) : Row(nullptr),
                                         *_selectedClientId));
    needsRebuild = true;
    debugLog(QStringLiteral("Payloads werent empty, needsRebuild set to true"));
    accept();
}

// Takes the blocks in order and stops at the first problem, so the user sees one message at a
// time. It holds references to blocks across its waits, which is why _save disables the pages
// first. The branches that show a message touch no member afterwards and so don't test whether the
// form still exists.
QCoro::Task<bool> EntryForm::_runSaveChecks()
{
    QPointer<EntryForm> self(this);
    if (!_selectedClientId) {
        co_await showMessage(this, QStringLiteral("Error"), QStringLiteral("Please select a client"), false);
        co_return false;
    }
    const qint64 clientId = *_selectedClientId;
    for (int index = 0; index < int(_blocks.size()); ++index) {
        ServiceEntryData& block = _blocks[index];
        if (!block.serviceId) {
            co_await showMessage(this, QStringLiteral("Error"),
                                 QStringLiteral("Please select a service for each entry"), false);
            co_return false;
        }
        if (!_isAllowed(clientId, *block.serviceId)) {
            co_await showMessage(this, QStringLiteral("Invalid Selection"),
                                 QStringLiteral("Invalid client-service combination in one of the entries"), false);
            co_return false;
        }
        if (block.start > Clock::now()) {
            co_await showMessage(this, QStringLiteral("Error"), QStringLiteral("Start time cannot be in the future"),
                                 false);
            co_return false;
        }
        // An open end becomes the time of saving and stays in the block even if a later check
        // fails. The checks below read the end without testing it.
        if (!block.end) {
            block.end = Clock::now();
            block.endMicroseconds = 0;
        }
        const double hours = hoursBetween(block.start, *block.end);
        // Exactly 0 and exactly 24 hours pass. A shift from 22:00 to 06:00 the next day has 8
        // hours, while an end at 06:00 on the same day gives -16 and is refused.
        if (hours < 0 || hours > 24) {
            co_await showMessage(this, QStringLiteral("Invalid Time Range"),
                                 QStringLiteral("The duration between start and end must be between 0 and 24 hours."),
                                 true);
            co_return false;
        }
        // The form's own blocks are compared first, as that needs no request.
        std::optional<QString> conflict = _blockConflict(index);
        if (!conflict) {
            // This looks at every block that already has an end, not just the current one, so a
            // conflict of a later block may be reported early. Blocks that are still open are
            // skipped and covered once their turn has filled in the end.
            conflict = co_await _storedConflict();
            if (!self) co_return false;
        }
        if (conflict) {
            co_await _showConflictMessage(*conflict);
            co_return false;
        }
    }
    co_return true;
}

// Compares a block with those before it, so going through all blocks tests each pair once: 0 with
// 1, then 0 and 1 with 2. The block's end must be set, which _runSaveChecks sees to before the
// call.
std::optional<QString> EntryForm::_blockConflict(int blockIndex) const
{
    // Every block of the form is the same client's and is stored for the same employee, so any
    // two that overlap conflict.
    const ServiceEntryData& later = _blocks[blockIndex];
    for (int index = 0; index < blockIndex; ++index) {
        const ServiceEntryData& earlier = _blocks[index];
        if (timesOverlap(earlier.start, earlier.end, later.start, *later.end))
            return conflictLine(QStringLiteral("Service Entry ") + QString::number(index + 1), earlier.start,
                                earlier.end, _selectedClientName(), std::nullopt);
    }
    return std::nullopt;
}

// Searches the stored sessions block by block and describes the first conflict found. A client
// must be selected, as its id is read without a test.
QCoro::Task<std::optional<QString>> EntryForm::_storedConflict()
{
    QPointer<EntryForm> self(this);
    const qint64 clientId = *_selectedClientId;
    for (int index = 0; index < int(_blocks.size()); ++index) {
        // A copy, so the values stay the same through the wait below.
        const ServiceEntryData block = _blocks[index];
        if (!block.end) continue;
        const QString employeeId = _employeeOf(block);
        const std::optional<Row> conflict = co_await _findTimeEntryOverlap(block.start, *block.end, employeeId,
                                                                           clientId, _editedSessionId, block.serviceId);
        if (!self) co_return std::nullopt;
        if (conflict) {
            const QString line = co_await describeConflictingSession(*conflict, employeeId);
            co_return line;
        }
    }
    co_return std::nullopt;
}

// The block's own employee goes first, then the form's, then the signed-in user.
QString EntryForm::_employeeOf(const ServiceEntryData& block) const
{
    // Added blocks of an edited session are stored in that session's employee's name.
    return block.employeeId.value_or(_employeeId.value_or(_signedInUserId()));
}

QString EntryForm::_selectedClientName() const
{
    for (const Row& client : _clients)
        if (integerOf(client, "id") == _selectedClientId) return clientLabel(client);
    return QString();
}

// For use after a save that stored only the first rows: with three blocks and two written, the
// third remains. At least one block is kept even if the count covers them all, because the form
// can't work with an empty list.
void EntryForm::keepUnwrittenRows(int written)
{
    if (written <= 0) return;
    written = std::min(written, int(_blocks.size()) - 1);
    _blocks.erase(_blocks.begin(), _blocks.begin() + written);
    // The edited session is stored now; what is left are further sessions.
    _entryId = Row(nullptr);
    // Must be cleared together with _entryId. Otherwise the remaining blocks would still be
    // treated as the edited session, and its stored usage would still be subtracted in their
    // authorization lines.
    _editedSessionId.reset();
    _redraw();
}

// The message sits below the pages and outside the cards, so a redraw doesn't remove it and
// scrolling doesn't hide it.
void EntryForm::showWriteError(const QString& message)
{
    _writeError->setText(message);
    _writeError->show();
}

// Builds the row both for saving and for the authorization forecast. A missing service, a missing
// end and an empty note become null, while unreadable miles or money become 0.
Row EntryForm::rowForBlock(const ServiceEntryData& block, const Row& id, const Row& employeeId, qint64 clientId)
{
    Row row = Row::object();
    row["id"] = id;
    row["employee_id"] = employeeId;
    row["client"] = clientId;
    row["service"] = block.serviceId ? Row(*block.serviceId) : Row(nullptr);
    row["start_ts"] = toIsoText(IsoMoment{block.start, block.startMicroseconds}).toStdString();
    row["end_ts"] =
        block.end ? Row(toIsoText(IsoMoment{*block.end, block.endMicroseconds}).toStdString()) : Row(nullptr);
    row["note"] = block.note.isEmpty() ? Row(nullptr) : Row(block.note.toStdString());
    row["miles_w_client"] = decimalOrZero(block.miles);
    row["money_spent"] = decimalOrZero(block.moneySpent);
    return row;
}

// Reads with the C locale, so a point is the decimal sign whatever the system's language: " 3.5 "
// gives 3.5, and an empty or unreadable text gives 0. The text "inf" parses as a number, so the
// finite test is needed to turn it into 0 as well.
double EntryForm::decimalOrZero(const QString& text)
{
    bool ok = false;
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    return ok && std::isfinite(value) ? value : 0.0;
}

QCoro::Task<> EntryForm::_showConflictMessage(QString conflict)
{
    const QString text =
        QStringLiteral("There is an existing time entry that overlaps with your new entry(s).\n"
                       "Either the entry's employee or the selected client are involved in another time entry "
                       "during this period.\n\n"
                       "Please double-check the details of your entry(s) and make sure there are no mistakes.\n\n")
        + conflict;
    // Held in a QPointer because the dialog is a child of the form and goes with it if the form is
    // destroyed while the message is open.
    QPointer<MessageDialog> dialog = new MessageDialog(this, QStringLiteral("Time Entry Conflict"), text);
    dialog->setObjectName(QStringLiteral("timeEntryConflictDialog"));
    dialog->setTitleIcon(teqIcon(IconName::Warning, Qt::red), Qt::red);
    dialog->setDismissOnClickOutside(true);
    co_await openDialog(dialog);
    if (dialog) dialog->deleteLater();
}

}  // namespace teq
