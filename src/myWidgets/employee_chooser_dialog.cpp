/*
 * Lets the user pick one of the employees linked to a client. ask() loads the links and their
 * profiles first, then builds the dialog from the finished rows and waits for the choice. Because
 * loading comes before the dialog exists, a failed read opens nothing.
 */
#include "myWidgets/employee_chooser_dialog.h"

#include "supabase/supabase_client.h"
#include "utils/async.h"
#include "utils/constants.h"
#include "utils/debug_log.h"
#include "utils/rows.h"

#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QVBoxLayout>

namespace teq {

using supabase::Row;

namespace {

// The profiles of the employees linked to `clientId`, in the order of the links.
QCoro::Task<Row> assignedEmployees(qint64 clientId)
{
    // The links hold just employee ids, so one more request per link fetches its profile. The
    // requests run one after another, which keeps the profiles in link order.
    const Row links = co_await supabase()
                          .from(QStringLiteral("employee_clients"))
                          .select(QStringLiteral("employee_id"))
                          .eq(QStringLiteral("client_id"), clientId)
                          .execute();
    Row profiles = Row::array();
    for (const Row& link : links) {
        const QString employeeId = textOf(link, "employee_id");
        const std::optional<Row> profile = co_await supabase()
                                               .from(QStringLiteral("profiles"))
                                               .select(QStringLiteral("id, full_name, username"))
                                               .eq(QStringLiteral("id"), employeeId)
                                               .maybeSingle();
        // A link whose profile is not found is left out. With no links at all the result is an
        // empty array.
        if (profile) profiles.push_back(*profile);
    }
    co_return profiles;
}

}  // namespace

EmployeeChooserDialog::EmployeeChooserDialog(QWidget* parent, Row profiles)
    : RowChooserDialog(parent, QStringLiteral("Select Employee"), QStringLiteral("Search Employees"), "full_name",
                       labelOf)
{
    setObjectName(QStringLiteral("employeeSelectionDialog"));
    list()->setObjectName(QStringLiteral("employeeOptions"));
    auto* title = new QLabel(QStringLiteral("Select Employee"), this);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    title->setFont(titleFont);
    // The base class has already built its layout, so the title is inserted above what is there.
    if (auto* column = qobject_cast<QVBoxLayout*>(layout())) column->insertWidget(0, title);
    showRows(std::move(profiles));
}

QString EmployeeChooserDialog::labelOf(const Row& profile)
{
    QString label = textOf(profile, "full_name");
    if (label.isEmpty()) label = textOf(profile, "username");
    if (label.isEmpty()) label = QStringLiteral("Employee");
    return label;
}

QCoro::Task<std::optional<Row>> EmployeeChooserDialog::ask(QWidget* parent, qint64 clientId)
{
    // `parent` can be destroyed while the employees load; the guard shows this before a dialog is
    // built on it.
    QPointer<QWidget> guard(parent);
    Row profiles;
    try {
        profiles = co_await assignedEmployees(clientId);
    } catch (const std::exception& error) {
        // A failed read gives the caller the same empty answer as a cancelled choice; the log
        // alone tells them apart.
        debugLog(QStringLiteral("Error loading employees: ") + errorText(error));
        co_return std::nullopt;
    }
    if (!guard) co_return std::nullopt;
    co_return co_await choose(new EmployeeChooserDialog(guard, std::move(profiles)));
}

}  // namespace teq
