/*
 * Lists the service types in a table and lets the user add, edit and delete them. The rows belong
 * to a shared store: its changed signal leads to _redraw, which copies them into the model and
 * puts new buttons in each row. Edits and deletions go to the store, not to the model, and a
 * failed one shows a notice and fetches the list again. The first fetch waits until the screen is
 * shown, so opening it is not held up.
 */
#include "pages/service_types_screen.h"

#include "myWidgets/confirm_dialog.h"
#include "myWidgets/icons.h"
#include "myWidgets/list_shortcuts.h"
#include "myWidgets/notices.h"
#include "myWidgets/row_table_model.h"
#include "myWidgets/row_table_view.h"
#include "myWidgets/service_types_edit_dialog.h"
#include "myWidgets/spinner.h"
#include "myWidgets/table_action_buttons.h"
#include "myWidgets/table_report_menu.h"
#include "myWidgets/teq_page_title.h"
#include "supabase/exceptions.h"
#include "utils/app_stores.h"
#include "utils/async.h"
#include "utils/constants.h"
#include "utils/formats.h"
#include "utils/rows.h"
#include "utils/service_types_manager.h"

#include <QFont>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>

namespace teq {

using supabase::Row;

namespace {

// Serves as the key of the load: the constructor registers it under this text and showEvent runs
// it by the same text.
const QString kServicesLoad = QStringLiteral("Loading service types");
// The values are the indexes at which _buildBody inserts the pages.
enum BodyPage { LoadingPage, TablePage };
// Must follow the order of the list in serviceColumns(): the model's styling, the underline
// delegate and the row buttons all address columns by these numbers.
enum Column { CodeColumn, NameColumn, CreatedColumn, ActionsColumn };

// The code column is the row's bold green mark (its underline is drawn by ServiceCodeDelegate).
class ServiceTypesModel : public RowTableModel {
public:
    using RowTableModel::RowTableModel;

    // Overrides colour and font for the code column only and leaves other roles and columns to the
    // base class. The font sets nothing but bold; the delegate takes the remaining attributes from
    // the view's font.
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (index.column() == CodeColumn && role == Qt::ForegroundRole) return QColor(0x0D, 0xAF, 0x61);
        if (index.column() == CodeColumn && role == Qt::FontRole) {
            QFont font;
            font.setBold(true);
            return font;
        }
        return RowTableModel::data(index, role);
    }
};

// The code's underline is black under the green text.
class ServiceCodeDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The option passed in is const and lacks the cell's text and font, so a copy is filled to
        // measure them. The base class gets the untouched option because it does the same filling
        // itself.
        QStyleOptionViewItem cell(option);
        initStyleOption(&cell, index);
        QStyledItemDelegate::paint(painter, option, index);
        const QRect text = cell.widget->style()->subElementRect(QStyle::SE_ItemViewItemText, &cell, cell.widget);
        const QFontMetrics metrics(cell.font);
        // Limited to the text area, so the line does not run on when the code is cut short: a text
        // 90 pixels wide in an area of 60 gets a line of 60.
        const int width = std::min(metrics.horizontalAdvance(cell.text), text.width());
        // Places the line just below the letters: with the centre at 15 and an ascent of 12 it is
        // drawn at 15 + 6 + 2 = 23.
        const int y = text.center().y() + metrics.ascent() / 2 + 2;
        // The view goes on painting other cells with this painter, so the black pen must not stay
        // set.
        painter->save();
        painter->setPen(QPen(Qt::black, 1));
        painter->drawLine(text.left() + 3, y, text.left() + 3 + width, y);
        painter->restore();
    }
};

// Each entry pairs a heading with a function that turns a row into its text. The Actions column
// has empty text because _addRowActions places buttons over it.
QList<RowColumn> serviceColumns()
{
    return {
        {QStringLiteral("Service Code"), [](const Row& row) { return textOf(row, "service_code"); }},
        {QStringLiteral("Name"), [](const Row& row) { return textOf(row, "name"); }},
        {QStringLiteral("Created At"),
         [](const Row& row) {
             // A missing or unreadable time gives an empty cell.
             const auto created = dateTimeOf(row, "created_at");
             return created && created->isValid() ? formatMddyyyyHmma(*created) : QString();
         }},
        {QStringLiteral("Actions"), [](const Row&) { return QString(); }, Qt::AlignLeft | Qt::AlignVCenter, false},
    };
}

}  // namespace

// _buildBody must come before the signal connection and the first _redraw, which both rely on the
// model and pages it creates. That _redraw shows what the shared store already holds; the load is
// only registered here.
ServiceTypesScreen::ServiceTypesScreen(QWidget* parent)
    : ScreenScaffold(parent), _store(appStores().store<ServiceTypesManager>())
{
    setObjectName(QStringLiteral("serviceTypesScreen"));
    setTitleWidget(teqPageTitle(QStringLiteral("TEQ Service Types"), Qt::black));
    // The menu gets a function, not the pointer, because _table is still null here; it is created
    // further down by _buildBody.
    addTableReportMenu(
        this, [this] { return _table; },
        [] {
            return TableReport{QStringLiteral("TEQ Service Types"), {}, {}};
        });
    setBody(_buildBody());
    auto* add = setFloatingButton(teqIcon(IconName::Add, Qt::white), QString(), QStringLiteral("addServiceButton"));
    add->setAccessibleName(QStringLiteral("Add Service Type"));
    connect(add, &QPushButton::clicked, this,
            [this] { launch(_editService(std::nullopt), QStringLiteral("Adding a service type")); });
    installListShortcuts(*this, {add, nullptr, [this] { rerunLoads(); }});
    // The screen is the receiver, so Qt drops the connection when the screen is destroyed while
    // the shared store lives on.
    connect(&_store, &ServiceTypesManager::changed, this, &ServiceTypesScreen::_redraw);
    addLoad(
        kServicesLoad, [this] { return _store.fetchServices(); }, false);
    _redraw();
}

// Qt sends a show event each time the screen reappears; the flag limits the automatic fetch to the
// first one.
void ServiceTypesScreen::showEvent(QShowEvent* event)
{
    ScreenScaffold::showEvent(event);
    if (_fetchStarted) return;
    _fetchStarted = true;
    // After the first frame, so the screen shows at once with the previous list or a spinner.
    QTimer::singleShot(0, this, [this] { runLoad(kServicesLoad); });
}

QWidget* ServiceTypesScreen::_buildBody()
{
    _bodyPages = new QStackedWidget;
    _bodyPages->setObjectName(QStringLiteral("bodyPages"));
    _bodyPages->insertWidget(LoadingPage, Spinner::centered());

    _model = new ServiceTypesModel(serviceColumns(), this);
    _table = new RowTableView;
    _table->setObjectName(QStringLiteral("serviceTypesTable"));
    _table->setAccessibleName(QStringLiteral("Service Types"));
    _table->setSelectionMode(QAbstractItemView::NoSelection);
    _table->setRowModel(_model);
    // A view does not take ownership of its delegates, so the table is made the parent to have
    // this one deleted with it.
    _table->setItemDelegateForColumn(CodeColumn, new ServiceCodeDelegate(_table));
    _table->setColumnWidth(ActionsColumn, 100);
    // A click on a row opens the same editor as its Edit button, which is why selection is turned
    // off above.
    connect(_table, &RowTableView::rowClicked, this, [this](int, const Row& service) {
        launch(_editService(service), QStringLiteral("Editing a service type"));
    });
    _bodyPages->insertWidget(TablePage, _table);
    return _bodyPages;
}

// While the store is loading, the spinner is shown and the model is left as it is. Otherwise the
// rows are set before the buttons, since _addRowActions walks the model's rows.
void ServiceTypesScreen::_redraw()
{
    if (_store.isLoading()) {
        _bodyPages->setCurrentIndex(LoadingPage);
        return;
    }
    _model->setRows(_store.services());
    _addRowActions();
    _bodyPages->setCurrentIndex(TablePage);
}

void ServiceTypesScreen::_addRowActions()
{
    for (int row = 0; row < _model->size(); ++row) {
        // The handlers below capture a copy of the row, or its id, rather than the row number, so
        // a button still means its own service if the list changes before the click is handled.
        const Row service = _model->rowAt(row);
        auto* edit = tableIconButton(IconName::Edit, QStringLiteral("Edit"), QStringLiteral("editServiceButton"));
        auto* remove =
            tableIconButton(IconName::Delete, QStringLiteral("Delete"), QStringLiteral("deleteServiceButton"));
        connect(edit, &QToolButton::clicked, this,
                [this, service] { launch(_editService(service), QStringLiteral("Editing a service type")); });
        const qint64 id = integerOf(service, "id").value_or(0);
        connect(remove, &QToolButton::clicked, this,
                [this, id] { launch(_deleteService(id), QStringLiteral("Deleting a service type")); });
        setRowActions(_table, row, ActionsColumn, {edit, remove});
    }
}

// Adds a service when `service` is empty and edits the given one otherwise; the id is what tells
// the store which it is. The row is taken by value, so it stays valid in the coroutine while the
// dialog is open.
QCoro::Task<> ServiceTypesScreen::_editService(std::optional<Row> service)
{
    QPointer<ServiceTypesScreen> self(this);
    std::optional<qint64> id;
    if (service) id = integerOf(*service, "id");
    // Collects the codes of the other services for the dialog. With service 1 coded A1 and service
    // 2 coded B2, editing service 2 passes only A1, so it may keep its own code; adding passes
    // both.
    QStringList usedCodes;
    for (const Row& other : _store.services())
        if (!id || integerOf(other, "id") != id) usedCodes << textOf(other, "service_code");
    std::optional<Row> row = co_await ServiceTypesEditDialog::ask(this, std::move(service), std::move(usedCodes));
    if (!self || !row) co_return;
    // Copied now because the row is moved into the store call below, and the message for a
    // duplicate still needs the code.
    const QString code = textOf(*row, "service_code");
    std::optional<QString> problem;
    try {
        co_await _store.addOrUpdateService(std::move(*row), id);
    } catch (const supabase::PostgrestException& error) {
        // Another user may have taken the code since the list was read.
        problem = error.code == QStringLiteral("23505")
                      ? QStringLiteral("The service code %1 is already used by another service.").arg(code)
                      : errorText(error);
    } catch (const std::exception& error) {
        problem = errorText(error);
    }
    // A cancelled dialog has already returned above; a successful save ends here without a notice.
    if (!self || !problem) co_return;
    showErrorNotice(this, QStringLiteral("Could not save service: ") + *problem);
    // Read again after a failure, so that the table shows a change made elsewhere, such as a code
    // another user has just taken.
    launch(_store.fetchServices(), QStringLiteral("Loading service types"));
}

// Asks for confirmation first; closing the question without agreeing leaves the store untouched.
QCoro::Task<> ServiceTypesScreen::_deleteService(qint64 id)
{
    QPointer<ServiceTypesScreen> self(this);
    const bool confirmed = co_await confirm(this, QStringLiteral("Confirm Delete"),
                                            QStringLiteral("Are you sure you want to delete this service type?"),
                                            QStringLiteral("Delete"));
    if (!self || !confirmed) co_return;
    try {
        co_await _store.deleteService(id);
    } catch (const std::exception& error) {
        if (!self) co_return;
        showErrorNotice(this, QStringLiteral("Could not delete service: ") + errorText(error));
        // Launched rather than awaited, because C++ does not allow co_await inside a catch
        // handler.
        launch(_store.fetchServices(), QStringLiteral("Loading service types"));
    }
}

}  // namespace teq
