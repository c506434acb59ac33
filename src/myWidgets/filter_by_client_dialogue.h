#pragma once

#include "supabase/types.h"

#include <QDialog>
#include <optional>
#include <qcoro/qcorotask.h>

class QListWidget;
class QStackedWidget;

namespace teq {

class TextField;

// Picks one of the signed-in user's clients; the result is the client object {id, full_name}.
class FilterByClientDialogue : public QDialog {
    Q_OBJECT
public:
    explicit FilterByClientDialogue(QWidget* parent = nullptr);

    // Opens the dialogue on `parent` and waits: the chosen client, or nothing on Cancel.
    static QCoro::Task<std::optional<supabase::Row>> ask(QWidget* parent);

    const std::optional<supabase::Row>& chosenClient() const { return m_chosen; }
    bool isLoading() const { return m_loading; }

private:
    QCoro::Task<> loadClients();
    void showMatchingClients();
    void choose(int listRow);

    supabase::Row m_clients = supabase::Row::array();
    std::vector<int> m_shownIndexes;   // positions in m_clients of the listed clients
    bool m_loading = true;
    QString m_searchText;
    std::optional<supabase::Row> m_chosen;

    QStackedWidget* m_pages = nullptr;
    TextField* m_searchField = nullptr;
    QListWidget* m_list = nullptr;
};

}  // namespace teq
