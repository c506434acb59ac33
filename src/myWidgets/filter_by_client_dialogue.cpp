/*
 * Lets the user choose one client from those linked to the signed-in employee. The constructor
 * names the inherited widgets and starts the read, which hands its rows to the base dialog when
 * they arrive; the base class also supplies the waiting for a choice.
 */
#include "myWidgets/filter_by_client_dialogue.h"

#include "myWidgets/text_field.h"
#include "supabase/supabase_client.h"
#include "utils/async.h"
#include "utils/constants.h"
#include "utils/drive_time_entry_manager.h"
#include "utils/rows.h"

#include <QListWidget>
#include <QPointer>

namespace teq {

using supabase::Row;

namespace {

// A client without a name is labelled by its id, such as "Client 17", so its row is not blank.
QString clientName(const Row& client)
{
    const QString name = textOf(client, "full_name");
    return name.isEmpty() ? QStringLiteral("Client ") + textOf(client, "id") : name;
}

}  // namespace

FilterByClientDialogue::FilterByClientDialogue(QWidget* parent)
    : RowChooserDialog(parent, QStringLiteral("Select Client"), QStringLiteral("Search Clients"), "full_name",
                       clientName)
{
    setObjectName(QStringLiteral("filterByClientDialogue"));
    searchField()->setObjectName(QStringLiteral("searchClientsField"));
    list()->setObjectName(QStringLiteral("clientList"));
    resize(380, 480);
    launch(loadClients(), QStringLiteral("Client list of FilterByClientDialogue"));
}

QCoro::Task<std::optional<Row>> FilterByClientDialogue::ask(QWidget* parent)
{
    return choose(new FilterByClientDialogue(parent));
}

QCoro::Task<> FilterByClientDialogue::loadClients()
{
    QPointer<FilterByClientDialogue> self(this);
    const Row rows = co_await supabase()
                         .from(QStringLiteral("employee_clients"))
                         .select(QStringLiteral("client:clients(id, full_name)"))
                         .eq(QStringLiteral("employee_id"), signedInUserId())
                         .execute();
    // The dialog can be closed and destroyed while the query runs, so no member may be touched
    // before this test.
    if (!self) co_return;
    Row clients = Row::array();
    // Each row wraps its client under the "client" key set by the alias in the select. Rows where
    // that is missing or null are skipped, and the inner objects alone are passed on.
    for (const Row& row : rows)
        if (const Row* client = findField(row, "client"); client && client->is_object()) clients.push_back(*client);
    showRows(std::move(clients));
}

}  // namespace teq
