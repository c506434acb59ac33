#pragma once

#include "myWidgets/row_chooser_dialog.h"

namespace teq {

// Picks one of the signed-in user's clients; the result is the client object {id, full_name}.
class FilterByClientDialogue : public RowChooserDialog {
    Q_OBJECT
public:
    explicit FilterByClientDialogue(QWidget* parent = nullptr);

    // Opens the dialogue on `parent` and waits: the chosen client, or nothing on Cancel.
    static QCoro::Task<std::optional<supabase::Row>> ask(QWidget* parent);

private:
    QCoro::Task<> loadClients();
};

}  // namespace teq
