#pragma once

#include "myWidgets/screen_scaffold.h"
#include "supabase/types.h"

#include <optional>
#include <qcoro/qcorotask.h>

class QStackedWidget;

namespace teq {

class RowTableModel;
class RowTableView;
class ServiceTypesManager;

// "TEQ Service Types": the catalogue of services, by code; adds, edits and deletes services
// through the shared store.
class ServiceTypesScreen : public ScreenScaffold {
    Q_OBJECT
public:
    explicit ServiceTypesScreen(QWidget* parent = nullptr);

    RowTableView* table() const { return _table; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* _buildBody();
    void _redraw();
    void _addRowActions();
    QCoro::Task<> _editService(std::optional<supabase::Row> service);
    QCoro::Task<> _deleteService(qint64 id);

    ServiceTypesManager& _store;
    bool _fetchStarted = false;
    QStackedWidget* _bodyPages = nullptr;
    RowTableModel* _model = nullptr;
    RowTableView* _table = nullptr;
};

}  // namespace teq
