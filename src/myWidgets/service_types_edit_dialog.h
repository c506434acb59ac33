#pragma once
// "Add Service" / "Edit Service": the code and name of one service type.

#include "supabase/types.h"

#include <QDialog>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

namespace teq {

class TextField;

class ServiceTypesEditDialog : public QDialog {
    Q_OBJECT
public:
    // `service`: the row to edit, or none to add a service. `usedCodes`: the codes of the other
    // services, which "Save" refuses.
    explicit ServiceTypesEditDialog(std::optional<supabase::Row> service, QStringList usedCodes = {},
                                    QWidget* parent = nullptr);

    // Opens the dialog on `parent`; answers {"service_code", "name"} (both trimmed) on "Save",
    // none on "Cancel" or when the dialog went away.
    static QCoro::Task<std::optional<supabase::Row>> ask(QWidget* parent, std::optional<supabase::Row> service,
                                                         QStringList usedCodes);

    const std::optional<supabase::Row>& savedRow() const { return m_savedRow; }

private:
    void _save();

    QStringList m_usedCodes;
    TextField* m_code = nullptr;
    TextField* m_name = nullptr;
    std::optional<supabase::Row> m_savedRow;
};

}  // namespace teq
