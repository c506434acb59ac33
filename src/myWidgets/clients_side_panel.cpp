/*
 * Lists clients as collapsible entries under a search field and reports clicks on their items as
 * signals carrying the client's id. showClients() builds the list and a parallel record of name,
 * id and widget; typing then runs only showMatchingClients(), which shows or hides those widgets
 * and scrolls to the selected client. The panel does not change the selection on a click: the
 * marks follow from the arguments of the latest showClients() call.
 */
#include "myWidgets/clients_side_panel.h"

#include "myWidgets/icons.h"
#include "myWidgets/mnemonics.h"
#include "myWidgets/side_panel_header.h"
#include "myWidgets/text_field.h"
#include "utils/constants.h"
#include "utils/rows.h"

#include <QEasingCurve>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace teq {

using supabase::Row;

namespace {

// Fixed height of an entry's title row, and so of a closed entry; the scroll target is computed
// from it.
constexpr int kClientEntryHeight = 55;
constexpr int kScrollDurationMs = 300;

QString clientTitle(const Row& client)
{
    const QString name = textOf(client, "full_name");
    return name.isEmpty() ? QStringLiteral("Client ") + textOf(client, "id") : name;
}

}  // namespace

ClientsSidePanel::ClientsSidePanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("clientsDrawer"));
    setStyleSheet(QStringLiteral("#clientsDrawer { background: white; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_header = new SidePanelHeader(QStringLiteral("drawerHeader"), {QStringLiteral("My Clients")}, 40,
                                   SidePanelHeader::Arrangement::logoBeside, this);
    m_header->logo()->setObjectName(QStringLiteral("logo"));
    m_header->heading()->setObjectName(QStringLiteral("drawerHeading"));
    layout->addWidget(m_header);

    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(8, 8, 8, 8);
    m_searchField = new TextField(QString(), this);
    m_searchField->setObjectName(QStringLiteral("clientSearchField"));
    m_searchField->setHint(QStringLiteral("Search clients..."));
    m_searchField->setLeadingIcon(teqIcon(IconName::Search));
    connect(m_searchField, &TextField::textChanged, this, [this] { showMatchingClients(); });
    searchRow->addWidget(m_searchField, 1);
    m_searchClear = new QToolButton(this);
    m_searchClear->setObjectName(QStringLiteral("clearClientSearchButton"));
    m_searchClear->setIcon(teqIcon(IconName::Clear));
    m_searchClear->setAutoRaise(true);
    connect(m_searchClear, &QToolButton::clicked, this, [this] { m_searchField->setText(QString()); });
    searchRow->addWidget(m_searchClear);
    layout->addLayout(searchRow);

    m_listArea = new QScrollArea(this);
    m_listArea->setObjectName(QStringLiteral("clientListArea"));
    m_listArea->setAccessibleName(QStringLiteral("Clients"));
    m_listArea->setWidgetResizable(true);
    m_listArea->setFrameShape(QFrame::NoFrame);
    m_listArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_listArea->setStyleSheet(QStringLiteral("#clientListArea, #clientList { background: white; }"));
    layout->addWidget(m_listArea, 1);
}

void ClientsSidePanel::addHeaderButton(QWidget* button)
{
    m_header->addTrailing(button);
}

// One entry per client, built anew here; the search only hides entries, so typing stays quick
// with many clients.
void ClientsSidePanel::showClients(const Row& clients, std::optional<qint64> selectedClientId, bool goalsShown)
{
    m_selectedClientId = selectedClientId;
    m_goalsShown = goalsShown;
    {
        // The signal would run showMatchingClients() over the old entries; the call at the end
        // does it once for the new ones.
        const QSignalBlocker quiet(m_searchField);
        m_searchField->setText(QString());
    }
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("clientList"));
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The records point at widgets of the old list, so they go before that list is given up.
    m_entries.clear();
    for (const Row& client : clients) {
        QWidget* entry = clientEntry(client);
        layout->addWidget(entry);
        // The search works on full_name, not on the title shown: an entry titled "Client 17" for
        // want of a name has an empty name here and appears only while the search is empty.
        m_entries.push_back({entry, textOf(client, "full_name").toLower(), integerOf(client, "id")});
    }
    layout->addStretch(1);
    // The old list may hold the item being clicked right now: delete it once that click is over.
    if (QWidget* previous = m_listArea->takeWidget()) previous->deleteLater();
    // setWidget() deletes a widget still in place at once, which is why the old list had to be
    // taken out first.
    m_listArea->setWidget(list);
    showMatchingClients();
}

// Shows the entries whose client name holds the search text, case ignored, and scrolls to the
// selected client's place among them.
void ClientsSidePanel::showMatchingClients()
{
    const QString search = m_searchField->text().toLower();
    m_searchClear->setVisible(!search.isEmpty());
    int position = 0;
    std::optional<int> selectedPosition;
    for (const Entry& entry : m_entries) {
        // Every string contains the empty one, so an empty search shows all entries.
        const bool shown = entry.name.contains(search);
        entry.widget->setVisible(shown);
        if (!shown) continue;
        entry.widget->setProperty("position", position);
        if (entry.clientId == m_selectedClientId) selectedPosition = position;
        ++position;
    }
    if (selectedPosition) {
        // A selected client that is third among the shown entries has position 2, so the target is
        // 2 * 55 = 110 pixels.
        const int offset = *selectedPosition * kClientEntryHeight;
        // Waits for the event loop, because the scroll bar's range follows the layout and a value
        // beyond the present range would be cut off. The area may be gone by then, hence the
        // guarded pointer.
        QTimer::singleShot(0, m_listArea, [area = QPointer<QScrollArea>(m_listArea), offset] {
            if (!area) return;
            // No start value is set, so the movement begins wherever the bar stands; the animation
            // deletes itself at the end.
            auto* scroll = new QPropertyAnimation(area->verticalScrollBar(), "value", area);
            scroll->setDuration(kScrollDurationMs);
            scroll->setEasingCurve(QEasingCurve::InOutCubic);
            scroll->setEndValue(offset);
            scroll->start(QAbstractAnimation::DeleteWhenStopped);
        });
    }
}

// Builds a title row of fixed height above three items and returns the entry without a parent; the
// layout in showClients() adopts it. Opening and closing only changes the visibility of the items,
// so their click handlers exist from the start.
QWidget* ClientsSidePanel::clientEntry(const Row& client)
{
    const qint64 id = integerOf(client, "id").value_or(0);
    // With no client selected the empty optional equals no id, and the entry starts closed and
    // unmarked.
    const bool selected = m_selectedClientId == id;
    auto* entry = new QFrame;
    entry->setObjectName(QStringLiteral("clientEntry"));
    entry->setProperty("clientId", id);
    auto* layout = new QVBoxLayout(entry);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(entry);
    header->setFixedHeight(kClientEntryHeight);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 0, 8, 0);
    auto* expand = new QToolButton(header);
    expand->setObjectName(QStringLiteral("clientEntryTitle"));
    expand->setText(asWritten(clientTitle(client)));
    QFont bold = expand->font();
    bold.setBold(true);
    expand->setFont(bold);
    expand->setCheckable(true);
    // The toggled handler is connected at the very end, so this sets the button alone; arrow and
    // items get their first state by hand.
    expand->setChecked(selected);
    expand->setArrowType(selected ? Qt::DownArrow : Qt::RightArrow);
    expand->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    expand->setAutoRaise(true);
    expand->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    expand->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    headerRow->addWidget(expand, 1);
    if (selected) headerRow->addWidget(greenCheckLabel(QStringLiteral("selectedClientCheck"), header));
    layout->addWidget(header);

    auto* items = new QWidget(entry);
    items->setObjectName(QStringLiteral("clientEntryItems"));
    auto* itemsLayout = new QVBoxLayout(items);
    itemsLayout->setContentsMargins(28, 0, 8, 8);
    itemsLayout->setSpacing(0);
    const auto addItem = [&](const QString& text, const QString& name, bool highlighted) {
        auto* item = new QPushButton(text, items);
        item->setObjectName(name);
        item->setFlat(true);
        item->setAutoDefault(false);
        item->setProperty("highlighted", highlighted);
        item->setStyleSheet(highlighted ? QStringLiteral("text-align: left; padding: 6px; font-weight: bold;"
                                                         " background: #E1BEE7; color: %1;")
                                              .arg(appTheme().primary.name())
                                        : QStringLiteral("text-align: left; padding: 6px;"));
        itemsLayout->addWidget(item);
        return item;
    };
    // The id is captured by value: the handler outlives the client row passed in.
    connect(addItem(QStringLiteral("All Sessions"), QStringLiteral("allSessionsItem"), selected && !m_goalsShown),
            &QPushButton::clicked, this, [this, id] { emit allSessionsChosen(id); });
    connect(addItem(QStringLiteral("Goals"), QStringLiteral("goalsItem"), selected && m_goalsShown),
            &QPushButton::clicked, this, [this, id] { emit goalsChosen(id); });
    connect(addItem(QStringLiteral("Authorization Progress"), QStringLiteral("authorizationProgressItem"), false),
            &QPushButton::clicked, this, [this, id] { emit authorizationProgressChosen(id); });
    items->setVisible(selected);
    layout->addWidget(items);
    // Each title switches its own items only, so several clients can be open at once.
    connect(expand, &QToolButton::toggled, entry, [expand, items](bool open) {
        items->setVisible(open);
        expand->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    });
    return entry;
}

}  // namespace teq
