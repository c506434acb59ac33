/*
 * Fills a row chooser with the id and name of the officework types. The constructor starts the
 * query, so ask() can open the dialog on its spinner while the rows are on their way, and
 * showRows() then swaps in the list.
 */
#include "myWidgets/officework_type_filter_dialog.h"

#include "myWidgets/text_field.h"
#include "supabase/supabase_client.h"
#include "utils/async.h"
#include "utils/constants.h"
#include "utils/rows.h"

#include <QListWidget>
#include <QPointer>
#include <QStackedWidget>

namespace teq {

using supabase::Row;

namespace {

constexpr int kContentHeight = 350;

QString typeName(const Row& type)
{
    // A nameless type still gets a line, but the search looks in the stored name, so typing
    // "unknown" does not find it.
    const QString name = textOf(type, "name");
    return name.isEmpty() ? QStringLiteral("Unknown") : name;
}

}  // namespace

OfficeworkTypeFilterDialog::OfficeworkTypeFilterDialog(QWidget* parent)
    : RowChooserDialog(parent, QStringLiteral("Select Officework Type"), QStringLiteral("Search Types"), "name",
                       typeName)
{
    setObjectName(QStringLiteral("officeworkTypeFilterDialog"));
    searchField()->setObjectName(QStringLiteral("searchTypesField"));
    list()->setObjectName(QStringLiteral("typeList"));
    content()->setFixedHeight(kContentHeight);
    resize(380, sizeHint().height());
    launch(loadTypes(), QStringLiteral("Type list of OfficeworkTypeFilterDialog"));
}

QCoro::Task<std::optional<Row>> OfficeworkTypeFilterDialog::ask(QWidget* parent)
{
    return choose(new OfficeworkTypeFilterDialog(parent));
}

QCoro::Task<> OfficeworkTypeFilterDialog::loadTypes()
{
    QPointer<OfficeworkTypeFilterDialog> self(this);
    Row types =
        co_await supabase().from(QStringLiteral("officework_types")).select(QStringLiteral("id, name")).execute();
    // The dialog may be destroyed while the query runs; no member may be touched then.
    if (!self) co_return;
    showRows(std::move(types));
}

}  // namespace teq
