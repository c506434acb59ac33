#pragma once

#include "myWidgets/screen_scaffold.h"
#include "supabase/types.h"

#include <QDialog>
#include <QList>
#include <QPair>
#include <qcoro/qcorotask.h>

class QCheckBox;
class QStackedWidget;

namespace teq {

class RowTableModel;
class RowTableView;
class TextField;

// Client id and whether it is assigned, in the order the writes go out.
using AssignedMap = QList<QPair<qint64, bool>>;

// "Edit Employee": an employee's name and assigned clients, with a search over the clients.
class EmployeeDialog : public QDialog {
    Q_OBJECT
public:
    EmployeeDialog(const supabase::Row& employee, const supabase::Row& clients, AssignedMap assigned,
                   QWidget* parent = nullptr);

    QString name() const;
    const AssignedMap& assigned() const { return m_assigned; }

private:
    QWidget* _buildClientList(const supabase::Row& clients);
    void _applySearch(const QString& text);
    void _setAssigned(qint64 clientId, bool on);
    void _selectAllMatching(bool on);
    void _showSelectAll();

    TextField* m_name = nullptr;
    QCheckBox* m_selectAll = nullptr;
    QList<QPair<QCheckBox*, QString>> m_clientBoxes;  // with the lower-case name matched
    AssignedMap m_assigned;
};

// "Edit Employee - Client Assignments": every employee, and through the dialog the clients each
// one serves.
class EditEmployeeClientsScreen : public ScreenScaffold {
    Q_OBJECT
public:
    explicit EditEmployeeClientsScreen(QWidget* parent = nullptr);

    RowTableView* table() const { return _table; }
    bool isLoading() const { return _loading; }

private:
    QWidget* _buildBody();
    void _redraw();
    QCoro::Task<> _loadData();
    QCoro::Task<> _loadClients();
    QCoro::Task<> _loadEmployees();
    void _buildEmployeesTable();
    QCoro::Task<> _openEmployeeDialog(supabase::Row employee);
    QCoro::Task<> _updateEmployee(QString employeeId, QString name, AssignedMap assigned);

    supabase::Row _employees = supabase::Row::array();
    supabase::Row _clients = supabase::Row::array();
    bool _loading = true;

    QStackedWidget* _bodyPages = nullptr;
    RowTableModel* _model = nullptr;
    RowTableView* _table = nullptr;
};

}  // namespace teq
