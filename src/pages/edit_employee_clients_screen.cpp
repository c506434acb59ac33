/*
 * Lists employees in a table and lets each one's name and assigned clients be edited in a dialog.
 * The screen loads clients first, then employees, and shows a spinner until both are in. An edit
 * button reads that employee's stored assignments, merges them with the loaded clients into one
 * ordered list of id and flag, and hands the list to the dialog. The dialog only changes its own
 * copy; the screen reads it back after "Save", writes the differences and reloads. Coroutines that
 * touch the screen after waiting hold a QPointer to it and stop once it is gone.
 */
#include "pages/edit_employee_clients_screen.h"

#include "myWidgets/dialog_buttons.h"
#include "myWidgets/discard_guard.h"
#include "myWidgets/icons.h"
#include "myWidgets/mnemonics.h"
#include "myWidgets/notices.h"
#include "myWidgets/open_dialog.h"
#include "myWidgets/row_table_model.h"
#include "myWidgets/row_table_view.h"
#include "myWidgets/spinner.h"
#include "myWidgets/table_action_buttons.h"
#include "myWidgets/teq_page_title.h"
#include "myWidgets/text_field.h"
#include "supabase/supabase_client.h"
#include "utils/async.h"
#include "utils/constants.h"
#include "utils/rows.h"

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace teq {

using supabase::Row;

namespace {

// These values double as indexes in the page stack, so _buildBody must insert the pages in this
// order.
enum BodyPage { LoadingPage, TablePage };
// Positions in the column list given to the model in _buildBody; the edit buttons are placed by
// ActionColumn, so both must change together.
enum Column { NameColumn, ActionColumn };

// Built outside the coroutines: GCC 12 rejects braced rows of string keys inside a co_await.
Row nameRow(const QString& name)
{
    return Row{{"full_name", toStd(name)}};
}

Row assignmentRow(const QString& employeeId, qint64 clientId)
{
    return Row{{"employee_id", toStd(employeeId)}, {"client_id", clientId}};
}

}  // namespace

// The dialog stores nothing itself: "Save" merely accepts it, and the caller then reads name() and
// assigned(). The order at the end matters, because _showSelectAll needs both the "Select All" box
// and the client boxes that _buildClientList creates.
EmployeeDialog::EmployeeDialog(const Row& employee, const Row& clients, AssignedMap assigned, QWidget* parent)
    : QDialog(parent), m_assigned(std::move(assigned))
{
    setObjectName(QStringLiteral("employeeDialog"));
    setWindowTitle(QStringLiteral("Edit Employee"));
    setMinimumSize(420, 540);

    auto* heading = new QLabel(QStringLiteral("Edit Employee"));
    heading->setObjectName(QStringLiteral("dialogTitle"));
    heading->setStyleSheet(QStringLiteral("font-size: 20px;"));
    m_name = new TextField(QStringLiteral("Employee Name"));
    m_name->setObjectName(QStringLiteral("employeeNameField"));
    m_name->setText(textOf(employee, "full_name"));
    auto* clientsHeading = new QLabel(QStringLiteral("Assigned Clients"));
    clientsHeading->setStyleSheet(QStringLiteral("font-weight: bold;"));
    auto* search = new TextField(QStringLiteral("Search Clients"));
    search->setObjectName(QStringLiteral("searchClientsField"));
    search->setLeadingIcon(teqIcon(IconName::Search));
    DiscardGuard::leaveOut(search);
    connect(search, &TextField::textChanged, this, &EmployeeDialog::_applySearch);
    m_selectAll = new QCheckBox(QStringLiteral("Select All"));
    m_selectAll->setObjectName(QStringLiteral("selectAllCheck"));
    // Connected to clicked, which setChecked does not emit. With toggled, each update made by
    // _showSelectAll would count as a choice of the user and change all the matching clients.
    connect(m_selectAll, &QCheckBox::clicked, this, &EmployeeDialog::_selectAllMatching);

    auto* cancel = dialogTextButton(QStringLiteral("Cancel"), QStringLiteral("cancelButton"));
    auto* save = dialogTextButton(QStringLiteral("Save"), QStringLiteral("saveButton"));
    askBeforeDiscarding(this, cancel);
    connect(save, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(10);
    layout->addWidget(heading);
    layout->addWidget(m_name);
    layout->addWidget(clientsHeading);
    layout->addWidget(search);
    layout->addWidget(m_selectAll);
    layout->addWidget(_buildClientList(clients), 1);
    layout->addLayout(dialogButtonRow({cancel, save}));
    _showSelectAll();
}

// Makes one check box per client and remembers it with its lower-case name for the search. The
// flags come from m_assigned; a client missing there starts unticked.
QWidget* EmployeeDialog::_buildClientList(const Row& clients)
{
    // A hash of the flags saves walking the whole assignment list once for each client.
    QHash<qint64, bool> flags;
    for (const auto& [id, on] : m_assigned) flags.insert(id, on);
    auto* list = new QWidget;
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 0, 0, 0);
    for (const Row& client : clients) {
        const qint64 id = integerOf(client, "id").value_or(0);
        const QString name = textOf(client, "full_name");
        auto* box = new QCheckBox(asWritten(name));
        box->setObjectName(QStringLiteral("clientCheck_%1").arg(id));
        // A box without text would give a screen reader nothing to announce, so the id stands in
        // for the name.
        if (name.isEmpty()) box->setAccessibleName(QStringLiteral("Client %1").arg(id));
        // Set before the connection below, so that filling in the stored state does not run the
        // handler while the list is still being built.
        box->setChecked(flags.value(id));
        connect(box, &QCheckBox::toggled, this, [this, id](bool on) {
            _setAssigned(id, on);
            _showSelectAll();
        });
        layout->addWidget(box);
        m_clientBoxes.append({box, name.toLower()});
    }
    layout->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("assignedClients"));
    scroll->setAccessibleName(QStringLiteral("Assigned Clients"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(list);
    return scroll;
}

QString EmployeeDialog::name() const
{
    return m_name->text();
}

// Hides the boxes whose name lacks the text, in any letter case. Hidden boxes keep their tick and
// their entry in m_assigned, so a search never changes what is saved; only "Select All" is worked
// out again for the boxes left.
void EmployeeDialog::_applySearch(const QString& text)
{
    const QString needle = text.toLower();
    for (const auto& [box, name] : m_clientBoxes) box->setVisible(needle.isEmpty() || name.contains(needle));
    _showSelectAll();
}

// Changes the flag in place, which keeps the order of the entries and so the order of the writes.
// An id that is not in the list is ignored.
void EmployeeDialog::_setAssigned(qint64 clientId, bool on)
{
    for (auto& entry : m_assigned)
        if (entry.first == clientId) entry.second = on;
}

// Acts only on the boxes the search leaves: with three clients and two matching, the third keeps
// its state. Each box that really changes emits toggled, and that handler updates m_assigned.
void EmployeeDialog::_selectAllMatching(bool on)
{
    // The toggled handlers may flip "Select All" back during this loop, for instance after the
    // first of several boxes is ticked. The loop is unaffected because it works from its own copy
    // of the wanted state.
    for (const auto& [box, name] : m_clientBoxes)
        if (!box->isHidden()) box->setChecked(on);
    // Needed even when no box changed: a click while nothing matches ticks "Select All", and this
    // unticks it again.
    _showSelectAll();
}

// Ticked when at least one client matches and every matching client is assigned.
void EmployeeDialog::_showSelectAll()
{
    bool anyMatching = false;
    bool allAssigned = true;
    for (const auto& [box, name] : m_clientBoxes) {
        // isHidden tells only whether the box itself was hidden, so this also works in the
        // constructor; isVisible would be false for every box until the dialog is on screen.
        if (box->isHidden()) continue;
        anyMatching = true;
        allAssigned = allAssigned && box->isChecked();
    }
    m_selectAll->setChecked(anyMatching && allAssigned);
}

// The body must exist before the load starts, since _loadData ends in _redraw, which uses the page
// stack. The last call shows the spinner as long as the load is still waiting.
EditEmployeeClientsScreen::EditEmployeeClientsScreen(QWidget* parent) : ScreenScaffold(parent)
{
    setObjectName(QStringLiteral("editEmployeeClientsScreen"));
    setTitleBarColors(appTheme().primary, Qt::white);
    setTitleWidget(teqPageTitle(QStringLiteral("Edit Employee - Client Assignments"), Qt::white));
    setBody(_buildBody());
    launch(_loadData(), QStringLiteral("Loading employees"));
    _redraw();
}

QWidget* EditEmployeeClientsScreen::_buildBody()
{
    _bodyPages = new QStackedWidget;
    _bodyPages->insertWidget(LoadingPage, Spinner::centered());
    // The "Action" column has no text of its own because its cells receive the edit buttons.
    _model = new RowTableModel({{QStringLiteral("Employee Name"), [](const Row& row) { return personName(row); }},
                                {QStringLiteral("Action"), [](const Row&) { return QString(); }}},
                               this);
    _table = new RowTableView;
    _table->setObjectName(QStringLiteral("employeesTable"));
    _table->setAccessibleName(QStringLiteral("Employees"));
    _table->setSelectionMode(QAbstractItemView::NoSelection);
    _table->setRowModel(_model);
    _bodyPages->insertWidget(TablePage, _table);
    return _bodyPages;
}

// Shows the spinner while loading and otherwise rebuilds the table before switching to it.
void EditEmployeeClientsScreen::_redraw()
{
    if (_loading) {
        _bodyPages->setCurrentIndex(LoadingPage);
        return;
    }
    _buildEmployeesTable();
    _bodyPages->setCurrentIndex(TablePage);
}

// _loading is cleared only after both reads, so the first table never appears before the clients
// its dialogs need. It is not set again, so a reload after a save leaves the old table in view
// until the new rows arrive.
QCoro::Task<> EditEmployeeClientsScreen::_loadData()
{
    QPointer<EditEmployeeClientsScreen> self(this);
    co_await _loadClients();
    if (!self) co_return;
    co_await _loadEmployees();
    if (!self) co_return;
    _loading = false;
    _redraw();
}

QCoro::Task<> EditEmployeeClientsScreen::_loadClients()
{
    QPointer<EditEmployeeClientsScreen> self(this);
    Row rows = co_await supabase()
                   .from(QStringLiteral("clients"))
                   .select(QStringLiteral("id, full_name"))
                   .order(QStringLiteral("full_name"))
                   .execute();
    if (!self) co_return;
    // Replaced only once the answer is complete, so a read that throws leaves the earlier clients
    // in place.
    _clients = std::move(rows);
}

QCoro::Task<> EditEmployeeClientsScreen::_loadEmployees()
{
    QPointer<EditEmployeeClientsScreen> self(this);
    Row rows = co_await supabase()
                   .from(QStringLiteral("profiles"))
                   .select(QStringLiteral("id, full_name, username"))
                   .order(QStringLiteral("full_name"))
                   .execute();
    if (!self) co_return;
    _employees = std::move(rows);
}

// Fills the model, then gives each row a fresh edit button.
void EditEmployeeClientsScreen::_buildEmployeesTable()
{
    _model->setRows(_employees);
    for (int row = 0; row < _model->size(); ++row) {
        // Read back from the model so that the button belongs to the row displayed at this
        // position. The handler keeps its own copy, which stays valid when _employees is replaced
        // by a reload.
        const Row employee = _model->rowAt(row);
        auto* edit = tableIconButton(IconName::Edit, QStringLiteral("Edit"), QStringLiteral("editEmployeeButton"));
        connect(edit, &QToolButton::clicked, this,
                [this, employee] { launch(_openEmployeeDialog(employee), QStringLiteral("Editing an employee")); });
        setRowActions(_table, row, ActionColumn, {edit});
    }
}

// Takes the row by value, because the coroutine outlives the click that started it.
QCoro::Task<> EditEmployeeClientsScreen::_openEmployeeDialog(Row employee)
{
    QPointer<EditEmployeeClientsScreen> self(this);
    const QString employeeId = textOf(employee, "id");
    // A failure here opens no dialog (the error goes to the log).
    const Row rows = co_await supabase()
                         .from(QStringLiteral("employee_clients"))
                         .select(QStringLiteral("client_id"))
                         .eq(QStringLiteral("employee_id"), employeeId)
                         .execute();
    if (!self) co_return;
    // Stored assignments come first, then the remaining clients as unassigned; the set keeps each
    // id to one entry. Stored ids 7 and 3 with clients 3, 5 and 7 give (7, true), (3, true), (5,
    // false). A stored id absent from _clients stays true and gets no check box, so saving keeps
    // it.
    AssignedMap assigned;
    QSet<qint64> inMap;
    for (const Row& row : rows) {
        const qint64 id = integerOf(row, "client_id").value_or(0);
        if (!inMap.contains(id)) assigned.append({id, true});
        inMap.insert(id);
    }
    for (const Row& client : _clients) {
        const qint64 id = integerOf(client, "id").value_or(0);
        if (!inMap.contains(id)) assigned.append({id, false});
        inMap.insert(id);
    }

    QPointer<EmployeeDialog> dialog = new EmployeeDialog(employee, _clients, assigned, this);
    const int result = co_await openDialog(dialog);
    // The dialog is a child of the screen and can be destroyed with it during the wait, so both
    // pointers are checked before either is used.
    if (!self || !dialog) co_return;
    const QString name = dialog->name().trimmed();
    assigned = dialog->assigned();
    dialog->deleteLater();
    // Cancelling, or saving a name that is blank after trimming, writes nothing and skips the
    // reload.
    if (result != QDialog::Accepted || name.isEmpty()) co_return;

    try {
        co_await _updateEmployee(employeeId, name, std::move(assigned));
    } catch (const std::exception& error) {
        // The writes made before the failure stay; the reload shows what is stored.
        if (self) showErrorNotice(this, QStringLiteral("Could not save employee: ") + errorText(error));
    }
    if (!self) co_return;
    // Runs after a failure as well as after a success.
    co_await _loadData();
}

// The parameters are copies because they must survive every wait. No member of the screen is used,
// so no QPointer is needed here.
QCoro::Task<> EditEmployeeClientsScreen::_updateEmployee(QString employeeId, QString name, AssignedMap assigned)
{
    co_await supabase()
        .from(QStringLiteral("employees"))
        .update(nameRow(name))
        .eq(QStringLiteral("id"), employeeId)
        .execute();
    // The assignments are read again at save time, so the comparison uses what is stored now and
    // not what was stored when the dialog opened.
    const Row rows = co_await supabase()
                         .from(QStringLiteral("employee_clients"))
                         .select(QStringLiteral("client_id"))
                         .eq(QStringLiteral("employee_id"), employeeId)
                         .execute();
    QSet<qint64> stored;
    for (const Row& row : rows) stored.insert(integerOf(row, "client_id").value_or(0));
    // Only differences are written, one after another in list order. With 3 and 7 stored, the
    // entries (7, true), (3, false), (5, true) leave 7 alone, remove 3 and insert 5.
    for (const QPair<qint64, bool>& entry : assigned) {
        const qint64 clientId = entry.first;
        const bool on = entry.second;
        if (on && !stored.contains(clientId))
            co_await supabase()
                .from(QStringLiteral("employee_clients"))
                .insert(assignmentRow(employeeId, clientId))
                .execute();
        else if (!on && stored.contains(clientId))
            co_await supabase()
                .from(QStringLiteral("employee_clients"))
                .remove()
                .eq(QStringLiteral("employee_id"), employeeId)
                .eq(QStringLiteral("client_id"), clientId)
                .execute();
    }
}

}  // namespace teq
