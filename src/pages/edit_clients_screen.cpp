/*
 * Lists the clients in a searchable table and lets the user add, edit or delete one together with
 * its approved services. The screen loads agencies, services and clients in turn, then builds the
 * table once. ClientDialog only collects input: it closes with a result code, and
 * _openClientDialog reads its values and passes them to the save or delete coroutine. Those write
 * to the database and then load everything again, so the table follows what is stored. Coroutines
 * hold a QPointer to their object and check it after a wait, since the user may have closed the
 * screen by then.
 */
#include "pages/edit_clients_screen.h"

#include "myWidgets/confirm_dialog.h"
#include "myWidgets/dialog_buttons.h"
#include "myWidgets/discard_guard.h"
#include "myWidgets/icons.h"
#include "myWidgets/list_shortcuts.h"
#include "myWidgets/mnemonics.h"
#include "myWidgets/notices.h"
#include "myWidgets/open_dialog.h"
#include "myWidgets/row_table_model.h"
#include "myWidgets/row_table_view.h"
#include "myWidgets/spinner.h"
#include "myWidgets/table_action_buttons.h"
#include "myWidgets/teq_page_title.h"
#include "myWidgets/text_field.h"
#include "supabase/exceptions.h"
#include "supabase/supabase_client.h"
#include "utils/async.h"
#include "utils/constants.h"
#include "utils/debug_log.h"
#include "utils/rows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace teq {

using supabase::Row;

namespace {

// The values are the page indexes in _bodyPages and have to match the order of insertion in
// _buildBody.
enum BodyPage { LoadingPage, ContentPage };
// The order matches the columns given to RowTableModel in _buildBody; _buildClientsTable places
// the edit button by ActionColumn.
enum Column { IdColumn, NameColumn, ActionColumn };

const QColor kCodeGreen(0x06, 0xAD, 0x00);

// The surname for names such as "Ann Lee", else the whole name.
QString sortKey(const QString& fullName)
{
    // A name of one word is its own key. With several words only the last counts, so "Mary Ann
    // Lee" is sorted under "Lee".
    if (!fullName.contains(QLatin1Char(' '))) return fullName;
    return fullName.split(QLatin1Char(' ')).last();
}

QFont serviceCodeFont()
{
    // Cascadia Mono where it is installed; the system's fixed-width font otherwise.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setFamilies({QStringLiteral("Cascadia Mono"), font.family()});
    font.setPixelSize(12);
    return font;
}

QWidget* checkRow(QCheckBox* box, const QString& code)
{
    // The layout makes the box and the code label children of this row, so they are deleted with
    // it. The label's left margin sets the code in beneath the box's text.
    auto* row = new QWidget;
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(0);
    layout->addWidget(box);
    auto* subtitle = new QLabel(code);
    subtitle->setObjectName(QStringLiteral("serviceCode"));
    subtitle->setFont(serviceCodeFont());
    subtitle->setStyleSheet(QStringLiteral("color: %1; margin-left: 24px;").arg(kCodeGreen.name()));
    layout->addWidget(subtitle);
    return row;
}

// Built outside the coroutines: GCC 12 rejects braced rows of string keys inside a co_await.
Row clientRow(const QString& name, qint64 agencyId, const std::optional<QString>& memberId)
{
    // A missing member id is sent as an explicit null, so that emptying the field in an edit also
    // clears the stored value; leaving the key out would keep the old one.
    return Row{{"full_name", toStd(name)},
               {"agency", agencyId},
               {"member_id", memberId ? Row(toStd(*memberId)) : Row(nullptr)}};
}

QString memberIdTakenText(const QString& memberId, const QString& holder)
{
    return QStringLiteral("Member ID %1 is already used by %2.").arg(memberId, holder);
}

// The database's refusal of a member id that another client has (unique violation).
bool isMemberIdTaken(const std::exception& error)
{
    // The cast gives null for any other kind of exception, such as a failed connection, and the
    // answer is then false. The search for the column name tells this refusal from a unique
    // violation on something else.
    const auto* refusal = dynamic_cast<const supabase::PostgrestException*>(&error);
    return refusal && refusal->code == QStringLiteral("23505")
           && errorText(error).contains(QStringLiteral("member_id"));
}

// A row in client_service_locks means that the service is approved for the client; taking the
// approval away deletes the row.
Row lockRow(qint64 clientId, qint64 serviceId)
{
    return Row{{"client_id", clientId}, {"service_id", serviceId}};
}

}  // namespace

// A given client makes this an edit and adds the delete button; without one the dialog adds a
// client. The caller passes in the ticked services and the member ids of the other clients with
// their holders' names, so the dialog needs no database access of its own.
ClientDialog::ClientDialog(std::optional<Row> client, const Row& agencies, const Row& services,
                           QMap<qint64, bool> checked, QMap<QString, QString> takenMemberIds, QWidget* parent)
    : QDialog(parent), m_checked(std::move(checked)), m_takenMemberIds(std::move(takenMemberIds))
{
    setObjectName(QStringLiteral("clientDialog"));
    const QString title = client ? QStringLiteral("Edit Client") : QStringLiteral("Add Client");
    setWindowTitle(title);
    setMinimumSize(420, 520);

    auto* heading = new QLabel(title);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    heading->setStyleSheet(QStringLiteral("font-size: 20px;"));
    auto* headingRow = new QHBoxLayout;
    headingRow->addWidget(heading, 1);
    if (client) {
        auto* remove = new QToolButton;
        remove->setObjectName(QStringLiteral("deleteClientButton"));
        remove->setIcon(teqIcon(IconName::Delete, Qt::white));
        remove->setToolTip(QStringLiteral("Delete"));
        remove->setAccessibleName(QStringLiteral("Delete Client"));
        remove->setFixedSize(40, 40);
        remove->setCursor(Qt::PointingHandCursor);
        remove->setStyleSheet(QStringLiteral("QToolButton { background: #E53935; border-radius: 20px; }"));
        connect(remove, &QToolButton::clicked, this,
                [this] { launch(_confirmDelete(), QStringLiteral("Deleting a client")); });
        headingRow->addWidget(remove);
    }

    m_name = new TextField(QStringLiteral("Client Name"));
    m_name->setObjectName(QStringLiteral("clientNameField"));
    if (client) m_name->setText(textOf(*client, "full_name"));
    // Optional: the authorization import finds the client by it.
    m_memberId = new TextField(QStringLiteral("Member ID"));
    m_memberId->setObjectName(QStringLiteral("memberIdField"));
    if (client) m_memberId->setText(textOf(*client, "member_id"));
    // The complaint about a taken member id belongs to the text that was refused, so it goes as
    // soon as the text changes.
    connect(m_memberId, &TextField::textChanged, m_memberId, [this] { m_memberId->setErrorText({}); });

    auto* agencyLabel = new QLabel(QStringLiteral("Funding Agency"));
    m_agency = new QComboBox;
    agencyLabel->setBuddy(m_agency);
    m_agency->setObjectName(QStringLiteral("fundingAgencyCombo"));
    m_agency->setPlaceholderText(QStringLiteral("Funding Agency"));
    m_agency->setAccessibleName(QStringLiteral("Funding Agency"));
    // Each item carries the agency's id as its data; agencyId() reads it back from there, and the
    // edit case below searches by it.
    for (const Row& agency : agencies) m_agency->addItem(textOf(agency, "name"), integerOf(agency, "id").value_or(0));
    if (client) {
        const auto agencyId = integerOf(*client, "agency");
        // findData gives -1 when the client's agency is not in the list. The combo then shows no
        // choice, as for a client without an agency, and _save does not accept until one is
        // picked.
        m_agency->setCurrentIndex(agencyId ? m_agency->findData(*agencyId) : -1);
    } else {
        // Starts without a choice, so that a new client is not given the first agency in the list
        // unnoticed.
        m_agency->setCurrentIndex(-1);
    }

    auto* servicesHeading = new QLabel(QStringLiteral("Approved Services"));
    servicesHeading->setStyleSheet(QStringLiteral("font-weight: bold;"));

    auto* cancel = dialogTextButton(QStringLiteral("Cancel"), QStringLiteral("cancelButton"));
    auto* save = dialogTextButton(QStringLiteral("Save"), QStringLiteral("saveButton"));
    askBeforeDiscarding(this, cancel);
    connect(save, &QPushButton::clicked, this, &ClientDialog::_save);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(10);
    layout->addLayout(headingRow);
    layout->addWidget(m_name);
    layout->addWidget(m_memberId);
    layout->addWidget(agencyLabel);
    layout->addWidget(m_agency);
    layout->addWidget(servicesHeading);
    // The stretch factor gives spare height to the service list, which scrolls, while the fields
    // above keep their size.
    layout->addWidget(_buildServiceList(services), 1);
    layout->addLayout(dialogButtonRow({cancel, save}));
}

QWidget* ClientDialog::_buildServiceList(const Row& services)
{
    auto* list = new QWidget;
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 0, 0, 0);
    for (const Row& service : services) {
        const qint64 id = integerOf(service, "id").value_or(0);
        // The name goes through asWritten because a QCheckBox takes an ampersand in its text as
        // the mark of a keyboard shortcut.
        auto* box = new QCheckBox(asWritten(textOf(service, "name")));
        box->setObjectName(QStringLiteral("serviceCheck_%1").arg(id));
        // A service without a name still has its code, shown beneath.
        if (box->text().isEmpty()) box->setAccessibleName(textOf(service, "service_code"));
        // A service missing from the map counts as unticked. The state is set before the signal is
        // connected, so only later changes are written to m_checked.
        box->setChecked(m_checked.value(id));
        connect(box, &QCheckBox::toggled, this, [this, id](bool on) { m_checked[id] = on; });
        layout->addWidget(checkRow(box, textOf(service, "service_code")));
    }
    layout->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("approvedServices"));
    scroll->setAccessibleName(QStringLiteral("Approved Services"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(list);
    return scroll;
}

QString ClientDialog::name() const
{
    return m_name->text();
}

std::optional<qint64> ClientDialog::agencyId() const
{
    // An index of -1 means nothing is chosen; currentData would then turn into 0, which could pass
    // for an id.
    if (m_agency->currentIndex() < 0) return std::nullopt;
    return m_agency->currentData().toLongLong();
}

std::optional<QString> ClientDialog::memberId() const
{
    // Blanks alone count as no member id, so they end up as null in the database and not as text.
    const QString text = m_memberId->text().trimmed();
    if (text.isEmpty()) return std::nullopt;
    return text;
}

void ClientDialog::_save()
{
    // Catches a clash with the clients this screen has loaded before anything is sent. An id taken
    // since then is caught in _saveClient through the database's refusal.
    if (const auto id = memberId(); id && m_takenMemberIds.contains(*id)) {
        m_memberId->setErrorText(memberIdTakenText(*id, m_takenMemberIds.value(*id)));
        return;
    }
    // Without an agency the dialog stays open, since a client is not saved without one.
    if (agencyId()) accept();
}

QCoro::Task<> ClientDialog::_confirmDelete()
{
    // The dialog can be destroyed while the question is open, so it is checked before done() is
    // called on it.
    QPointer<ClientDialog> self(this);
    const bool confirmed = co_await confirm(
        this, QStringLiteral("Confirm Delete"), QStringLiteral("Are you sure you want to delete this client?"),
        QStringLiteral("Delete"), QStringLiteral("Cancel"), ConfirmLook::destructive);
    // Closes with a result of its own, which lets _openClientDialog tell a deletion from Accepted
    // and from a cancelled dialog.
    if (self && confirmed) done(DeleteChosen);
}

EditClientsScreen::EditClientsScreen(QWidget* parent) : ScreenScaffold(parent)
{
    setObjectName(QStringLiteral("editClientsScreen"));
    setTitleBarColors(appTheme().primary, Qt::white);
    setTitleWidget(teqPageTitle(QStringLiteral("Edit Client-Service Combos"), Qt::white));
    // The body has to exist before _loadData and _redraw run, as both work on the widgets made
    // there.
    setBody(_buildBody());
    auto* add = setFloatingButton(teqIcon(IconName::Add, Qt::white), QStringLiteral("Add Client"),
                                  QStringLiteral("addClientButton"));
    connect(add, &QPushButton::clicked, this,
            [this] { launch(_openClientDialog(std::nullopt), QStringLiteral("Adding a client")); });
    installListShortcuts(*this, {add, nullptr, [this] { launch(_loadData(), QStringLiteral("Reloading clients")); }});
    launch(_loadData(), QStringLiteral("Loading clients"));
    _redraw();
}

QWidget* EditClientsScreen::_buildBody()
{
    _bodyPages = new QStackedWidget;
    _bodyPages->insertWidget(LoadingPage, Spinner::centered());

    _search = new TextField(QStringLiteral("Search Clients"));
    _search->setObjectName(QStringLiteral("searchClientsField"));
    _clearSearch = new QToolButton;
    _clearSearch->setObjectName(QStringLiteral("clearSearchButton"));
    _clearSearch->setIcon(teqIcon(IconName::Clear));
    _clearSearch->setToolTip(QStringLiteral("Clear"));
    _clearSearch->setAutoRaise(true);
    _clearSearch->hide();
    connect(_clearSearch, &QToolButton::clicked, _search, [this] { _search->setText(QString()); });
    // _redraw only updates the clear button and the page here; _applySearch does the filtering on
    // the rows already loaded, without asking the database.
    connect(_search, &TextField::textChanged, this, [this](const QString& text) {
        _searchText = text;
        _redraw();
        _applySearch();
    });

    // The Action column has no text of its own; _buildClientsTable puts a button in each of its
    // cells.
    _model =
        new RowTableModel({{QStringLiteral("ID"), [](const Row& row) { return textOf(row, "id"); }},
                           {QStringLiteral("Client Name"), [](const Row& row) { return textOf(row, "full_name"); }},
                           {QStringLiteral("Action"), [](const Row&) { return QString(); }}},
                          this);
    _table = new RowTableView;
    _table->setObjectName(QStringLiteral("clientsTable"));
    _table->setAccessibleName(QStringLiteral("Client-Service Combos"));
    _table->setSelectionMode(QAbstractItemView::NoSelection);
    _table->setRowModel(_model);

    auto* content = new QWidget;
    auto* searchRow = new QHBoxLayout;
    searchRow->addWidget(_search, 1);
    searchRow->addWidget(_clearSearch);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(16, 16, 16, 0);
    layout->addLayout(searchRow);
    layout->addWidget(_table, 1);
    _bodyPages->insertWidget(ContentPage, content);
    return _bodyPages;
}

void EditClientsScreen::_redraw()
{
    _clearSearch->setVisible(!_searchText.isEmpty());
    _bodyPages->setCurrentIndex(_loading ? LoadingPage : ContentPage);
}

// Loads the three lists one after the other and builds the table only when all are in. Nothing
// here sets _loading back to true, so during a reload the former table stays visible instead of
// the spinner.
QCoro::Task<> EditClientsScreen::_loadData()
{
    QPointer<EditClientsScreen> self(this);
    co_await _loadFundingAgencies();
    if (!self) co_return;
    co_await _loadServices();
    if (!self) co_return;
    co_await _loadClients();
    if (!self) co_return;
    _loading = false;
    _buildClientsTable();
    _redraw();
}

QCoro::Task<> EditClientsScreen::_loadFundingAgencies()
{
    QPointer<EditClientsScreen> self(this);
    // The reply is held in a local until self has been checked; assigning it to the member
    // straight away would write into a destroyed screen if the user had left during the wait.
    Row rows = co_await supabase()
                   .from(QStringLiteral("funding_agencies"))
                   .select(QStringLiteral("id, name"))
                   .order(QStringLiteral("name"))
                   .execute();
    if (!self) co_return;
    _fundingAgencies = std::move(rows);
    _redraw();
}

QCoro::Task<> EditClientsScreen::_loadServices()
{
    QPointer<EditClientsScreen> self(this);
    // The service code is read along with the name because the dialog shows it under each box and
    // _serviceLabel puts it into error messages.
    Row rows = co_await supabase()
                   .from(QStringLiteral("services"))
                   .select(QStringLiteral("id, name, service_code"))
                   .order(QStringLiteral("name"))
                   .execute();
    if (!self) co_return;
    _services = std::move(rows);
}

QCoro::Task<> EditClientsScreen::_loadClients()
{
    QPointer<EditClientsScreen> self(this);
    // The agency and member id do not appear in the table, but the dialog is filled from these
    // rows and _memberIdsExcept collects the taken ids from them.
    Row rows = co_await supabase()
                   .from(QStringLiteral("clients"))
                   .select(QStringLiteral("id, full_name, agency, member_id"))
                   .order(QStringLiteral("full_name"))
                   .execute();
    if (!self) co_return;
    _clients = std::move(rows);
}

// Every loaded client with its edit button, built once per load; the search only hides rows, so
// typing stays quick with many clients.
void EditClientsScreen::_buildClientsTable()
{
    // Sorts a copy, so _clients stays in the order the database gave. The stable sort keeps that
    // full-name order among equal surnames: "Ann Lee" stays ahead of "Bob Lee".
    std::vector<Row> rows(_clients.begin(), _clients.end());
    // Character codes: upper-case letters come before lower-case ones.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return sortKey(textOf(a, "full_name")) < sortKey(textOf(b, "full_name"));
    });
    _model->setRows(std::move(rows));
    for (int row = 0; row < _model->size(); ++row) {
        // Copied, and captured by value below, so each button keeps the client it was made for and
        // does not depend on a row number or on the model's storage.
        const Row client = _model->rowAt(row);
        auto* edit = tableIconButton(IconName::Edit, QStringLiteral("Edit"), QStringLiteral("editClientButton"));
        connect(edit, &QToolButton::clicked, this,
                [this, client] { launch(_openClientDialog(client), QStringLiteral("Editing a client")); });
        setRowActions(_table, row, ActionColumn, {edit});
    }
    // Rows are hidden by position, so after new rows arrive the search has to be applied again;
    // this also keeps a search in force across a reload.
    _applySearch();
}

// Shows the clients whose name holds the search text, case ignored.
void EditClientsScreen::_applySearch()
{
    // An empty search text is contained in every name, so clearing the field brings all rows back.
    const QString needle = _searchText.toLower();
    for (int row = 0; row < _model->size(); ++row)
        _table->setRowHidden(row, !textOf(_model->rowAt(row), "full_name").toLower().contains(needle));
}

QMap<QString, QString> EditClientsScreen::_memberIdsExcept(std::optional<qint64> clientId) const
{
    // Maps each member id in use to the name of its holder, or to a text such as "client 12" if
    // the name is missing. The client being edited is left out so that it can keep its own id. For
    // a new client clientId is empty and equals no stored id, so nobody is left out.
    QMap<QString, QString> taken;
    for (const Row& client : _clients)
        if (hasValue(client, "member_id") && integerOf(client, "id") != clientId)
            taken.insert(textOf(client, "member_id"), hasValue(client, "full_name")
                                                          ? textOf(client, "full_name")
                                                          : QStringLiteral("client ") + textOf(client, "id"));
    return taken;
}

QCoro::Task<> EditClientsScreen::_openClientDialog(std::optional<Row> client)
{
    QPointer<EditClientsScreen> self(this);
    std::optional<qint64> clientId;
    QMap<qint64, bool> checked;
    // Every service starts with a false entry. The entries left at false matter later:
    // _updateClient goes through this map and finds the approvals to delete by them.
    for (const Row& service : _services) checked.insert(integerOf(service, "id").value_or(0), false);
    if (client) {
        clientId = integerOf(*client, "id");
        // A failure here opens no dialog (the error goes to the log).
        const Row locks = co_await supabase()
                              .from(QStringLiteral("client_service_locks"))
                              .select(QStringLiteral("service_id"))
                              .eq(QStringLiteral("client_id"), *clientId)
                              .execute();
        if (!self) co_return;
        // An approved service that is not in _services gets an entry here too. It has no box in
        // the dialog, so it stays true and _updateClient leaves its row alone.
        for (const Row& lock : locks) checked[integerOf(lock, "service_id").value_or(0)] = true;
    }

    QPointer<ClientDialog> dialog =
        new ClientDialog(client, _fundingAgencies, _services, checked, _memberIdsExcept(clientId), this);
    const int result = co_await openDialog(dialog);
    // The dialog is a child of this screen, so either may be gone once the wait ends; nothing is
    // read from them before this check.
    if (!self || !dialog) co_return;
    // All values are copied out before deleteLater, because the waits below return to the event
    // loop, which then deletes the dialog.
    const QString name = dialog->name().trimmed();
    const std::optional<qint64> agencyId = dialog->agencyId();
    const std::optional<QString> memberId = dialog->memberId();
    checked = dialog->checked();
    dialog->deleteLater();

    // Only a dialog opened for an existing client has the delete button; the check on clientId
    // also guards the dereference below.
    if (result == ClientDialog::DeleteChosen && clientId) {
        co_await _deleteClient(*clientId);
        co_return;
    }
    if (result != QDialog::Accepted || name.isEmpty() || !agencyId) co_return;
    co_await _saveClient(clientId, name, *agencyId, memberId, std::move(checked));
}

QCoro::Task<> EditClientsScreen::_saveClient(std::optional<qint64> clientId, QString name, qint64 agencyId,
                                             std::optional<QString> memberId, QMap<qint64, bool> checked)
{
    QPointer<EditClientsScreen> self(this);
    QStringList unsaved;
    // Two kinds of failure meet here. If the client's own row cannot be written, an exception
    // arrives and is shown below; if single services fail, their labels come back as a list. After
    // an exception that list is empty, so at most one of the two notices appears.
    try {
        if (clientId) {
            const QStringList failed = co_await _updateClient(*clientId, name, agencyId, memberId, std::move(checked));
            unsaved = failed;
        } else {
            const QStringList failed = co_await _addClient(name, agencyId, memberId, std::move(checked));
            unsaved = failed;
        }
    } catch (const std::exception& error) {
        // Another client took the member id since this screen read the clients.
        const QString reason = isMemberIdTaken(error) && memberId
                                   ? memberIdTakenText(*memberId, QStringLiteral("another client"))
                                   : errorText(error);
        if (self) showErrorNotice(this, QStringLiteral("Could not save client: ") + reason);
    }
    if (!self) co_return;
    if (!unsaved.isEmpty())
        showErrorNotice(
            this,
            QStringLiteral("Could not save these services of %1: %2").arg(name, unsaved.join(QStringLiteral(", "))));
    // Runs after a failure as well, since part of the changes may have been stored; the table then
    // shows what the database holds.
    co_await _loadData();
}

QString EditClientsScreen::_serviceLabel(qint64 serviceId) const
{
    // A service called "Speech" with code "S1" gives "Speech (S1)". If the id is not among the
    // loaded services, the bare number is used.
    for (const Row& service : _services)
        if (integerOf(service, "id") == serviceId)
            return QStringLiteral("%1 (%2)").arg(textOf(service, "name"), textOf(service, "service_code"));
    return QString::number(serviceId);
}

QCoro::Task<QStringList> EditClientsScreen::_addClient(QString name, qint64 agencyId, std::optional<QString> memberId,
                                                       QMap<qint64, bool> checked)
{
    QPointer<EditClientsScreen> self(this);
    // The client goes first because the service rows need its new id, which select() and single()
    // bring back as one row. If this fails, the exception leaves the method before any service is
    // written.
    const Row inserted = co_await supabase()
                             .from(QStringLiteral("clients"))
                             .insert(clientRow(name, agencyId, memberId))
                             .select()
                             .single();
    const qint64 clientId = integerOf(inserted, "id").value_or(0);
    QStringList unsaved;
    // The map is a by-value parameter and lives in the coroutine's frame, so the iterator stays
    // valid across the waits in the loop.
    for (auto it = checked.cbegin(); it != checked.cend(); ++it) {
        if (!it.value()) continue;
        const qint64 serviceId = it.key();
        // Each service is written by its own request with its own catch, so one refused row does
        // not keep the others from being stored.
        try {
            co_await supabase()
                .from(QStringLiteral("client_service_locks"))
                .insert(lockRow(clientId, serviceId))
                .execute();
        } catch (const std::exception& error) {
            debugLog(QStringLiteral("Error inserting client service lock: ") + errorText(error));
            // _serviceLabel reads the screen's service list, so it may be called only while the
            // screen still exists.
            if (self) unsaved << _serviceLabel(serviceId);
        }
        if (!self) co_return unsaved;
    }
    co_return unsaved;
}

QCoro::Task<QStringList> EditClientsScreen::_updateClient(qint64 clientId, QString name, qint64 agencyId,
                                                          std::optional<QString> memberId, QMap<qint64, bool> checked)
{
    QPointer<EditClientsScreen> self(this);
    co_await supabase()
        .from(QStringLiteral("clients"))
        .update(clientRow(name, agencyId, memberId))
        .eq(QStringLiteral("id"), clientId)
        .execute();
    // The approvals are read again at this point instead of using those from when the dialog
    // opened, so the comparison below works on what is stored now.
    const Row locks = co_await supabase()
                          .from(QStringLiteral("client_service_locks"))
                          .select(QStringLiteral("service_id"))
                          .eq(QStringLiteral("client_id"), clientId)
                          .execute();
    QSet<qint64> stored;
    for (const Row& lock : locks) stored.insert(integerOf(lock, "service_id").value_or(0));

    QStringList unsaved;
    for (auto it = checked.cbegin(); it != checked.cend(); ++it) {
        const qint64 serviceId = it.key();
        // Only differences are written. With 1 and 2 stored and the map holding 1 true, 2 false
        // and 3 true, service 1 is skipped, 2 is deleted and 3 is inserted.
        const bool add = it.value() && !stored.contains(serviceId);
        const bool remove = !it.value() && stored.contains(serviceId);
        if (!add && !remove) continue;
        try {
            // The deletion filters by both client and service; with the client alone it would take
            // away all of that client's approvals.
            if (add)
                co_await supabase()
                    .from(QStringLiteral("client_service_locks"))
                    .insert(lockRow(clientId, serviceId))
                    .execute();
            else
                co_await supabase()
                    .from(QStringLiteral("client_service_locks"))
                    .remove()
                    .eq(QStringLiteral("client_id"), clientId)
                    .eq(QStringLiteral("service_id"), serviceId)
                    .execute();
        } catch (const std::exception& error) {
            // The log gets the database's message, while the user is told only which services were
            // not saved, all together in one notice from _saveClient.
            debugLog((add ? QStringLiteral("Error inserting client service lock: ")
                          : QStringLiteral("Error deleting client service lock: "))
                     + errorText(error));
            if (self) unsaved << _serviceLabel(serviceId);
        }
        if (!self) co_return unsaved;
    }
    co_return unsaved;
}

QCoro::Task<> EditClientsScreen::_deleteClient(qint64 clientId)
{
    QPointer<EditClientsScreen> self(this);
    // The client's combinations go with it in the same statement; sessions, office work and
    // authorizations make the database refuse, and then nothing is changed.
    try {
        co_await supabase().from(QStringLiteral("clients")).remove().eq(QStringLiteral("id"), clientId).execute();
    } catch (const std::exception& error) {
        if (self) showErrorNotice(this, QStringLiteral("Could not delete client: ") + errorText(error));
    }
    if (!self) co_return;
    // Reloads after a refusal too, so a client that could not be deleted is still listed.
    co_await _loadData();
}

}  // namespace teq
