#pragma once
// The "My Clients" side panel ("clientsDrawer"): a search over the clients, and per client an
// entry that opens to "All Sessions", "Goals" and "Authorization Progress".

#include "supabase/types.h"

#include <QWidget>
#include <optional>
#include <vector>

class QScrollArea;
class QToolButton;

namespace teq {

class SidePanelHeader;
class TextField;

class ClientsSidePanel : public QWidget {
    Q_OBJECT
public:
    explicit ClientsSidePanel(QWidget* parent = nullptr);

    // Lists `clients` afresh with the search emptied: the selected one open, with "Goals" or
    // "All Sessions" marked as the one shown.
    void showClients(const supabase::Row& clients, std::optional<qint64> selectedClientId, bool goalsShown);
    // Adds a control to the panel's header, after its heading.
    void addHeaderButton(QWidget* button);

signals:
    void allSessionsChosen(qint64 clientId);
    void goalsChosen(qint64 clientId);
    void authorizationProgressChosen(qint64 clientId);

private:
    QWidget* clientEntry(const supabase::Row& client);
    void showMatchingClients();

    struct Entry {
        QWidget* widget;
        QString name;  // lower case, for the search
        std::optional<qint64> clientId;
    };

    std::optional<qint64> m_selectedClientId;
    bool m_goalsShown = false;
    std::vector<Entry> m_entries;

    SidePanelHeader* m_header = nullptr;
    TextField* m_searchField = nullptr;
    QToolButton* m_searchClear = nullptr;
    QScrollArea* m_listArea = nullptr;
};

}  // namespace teq
