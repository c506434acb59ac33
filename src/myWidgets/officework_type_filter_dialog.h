#pragma once

#include "myWidgets/row_chooser_dialog.h"

namespace teq {

// Picks one officework type; the result is its row {id, name}.
class OfficeworkTypeFilterDialog : public RowChooserDialog {
    Q_OBJECT
public:
    explicit OfficeworkTypeFilterDialog(QWidget* parent = nullptr);

    // Opens the dialog on `parent` and waits: the chosen type, or nothing on Cancel.
    static QCoro::Task<std::optional<supabase::Row>> ask(QWidget* parent);

private:
    QCoro::Task<> loadTypes();
};

}  // namespace teq
