#include "myWidgets/filter_by_client_dialogue.h"

#include "myWidgets/icons.h"
#include "myWidgets/open_dialog.h"
#include "myWidgets/spinner.h"
#include "myWidgets/text_field.h"
#include "supabase/supabase_client.h"
#include "utils/async.h"
#include "utils/constants.h"
#include "utils/rows.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace teq {

using supabase::Row;

namespace {

QString clientName(const Row& client)
{
    const QString name = textOf(client, "full_name");
    return name.isEmpty() ? QStringLiteral("Client ") + textOf(client, "id") : name;
}

}  // namespace

FilterByClientDialogue::FilterByClientDialogue(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("filterByClientDialogue"));
    setWindowTitle(QStringLiteral("Select Client"));
    resize(380, 480);

    auto* layout = new QVBoxLayout(this);
    m_pages = new QStackedWidget(this);
    m_pages->addWidget(Spinner::centered(this));
    auto* listPage = new QWidget(this);
    auto* listLayout = new QVBoxLayout(listPage);
    listLayout->setContentsMargins(0, 0, 0, 0);
    m_searchField = new TextField(QStringLiteral("Search Clients"), listPage);
    m_searchField->setObjectName(QStringLiteral("searchClientsField"));
    m_searchField->setLeadingIcon(teqIcon(IconName::Search));
    connect(m_searchField, &TextField::textChanged, this, [this](const QString& text) {
        m_searchText = text;
        showMatchingClients();
    });
    listLayout->addWidget(m_searchField);
    m_list = new QListWidget(listPage);
    m_list->setObjectName(QStringLiteral("clientList"));
    connect(m_list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { choose(m_list->row(item)); });
    connect(m_list, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { choose(m_list->row(item)); });
    listLayout->addWidget(m_list, 1);
    m_pages->addWidget(listPage);
    layout->addWidget(m_pages, 1);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    launch(loadClients(), QStringLiteral("Client list of FilterByClientDialogue"));
}

QCoro::Task<std::optional<Row>> FilterByClientDialogue::ask(QWidget* parent)
{
    QPointer<FilterByClientDialogue> dialog = new FilterByClientDialogue(parent);
    const int code = co_await openDialog(dialog);
    if (!dialog) co_return std::nullopt;
    dialog->deleteLater();
    if (code != QDialog::Accepted) co_return std::nullopt;
    co_return dialog->chosenClient();
}

QCoro::Task<> FilterByClientDialogue::loadClients()
{
    QPointer<FilterByClientDialogue> self(this);
    const auto user = supabase().auth().currentUser();
    const QString userId = user ? user->id : QString();
    const Row rows = co_await supabase().from(QStringLiteral("employee_clients"))
                         .select(QStringLiteral("client:clients(id, full_name)"))
                         .eq(QStringLiteral("employee_id"), userId).execute();
    if (!self) co_return;
    m_clients = Row::array();
    for (const Row& row : rows)
        if (const Row* client = findField(row, "client"); client && client->is_object())
            m_clients.push_back(*client);
    m_loading = false;
    showMatchingClients();
    m_pages->setCurrentIndex(1);
    m_searchField->setFocus();
}

void FilterByClientDialogue::showMatchingClients()
{
    const QString search = m_searchText.toLower();
    m_list->clear();
    m_shownIndexes.clear();
    for (int index = 0; index < int(m_clients.size()); ++index) {
        const Row& client = m_clients[index];
        if (!textOf(client, "full_name").toLower().contains(search)) continue;
        m_shownIndexes.push_back(index);
        m_list->addItem(clientName(client));
    }
}

void FilterByClientDialogue::choose(int listRow)
{
    if (listRow < 0 || listRow >= int(m_shownIndexes.size())) return;
    m_chosen = m_clients[m_shownIndexes[listRow]];
    accept();
}

}  // namespace teq
