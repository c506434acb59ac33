#pragma once

#include "myWidgets/screen_scaffold.h"
#include "supabase/types.h"

#include <QDialog>
#include <QMap>
#include <optional>
#include <qcoro/qcorotask.h>

class QCheckBox;
class QComboBox;
class QStackedWidget;
class QToolButton;

namespace teq {

class RowTableModel;
class RowTableView;
class TextField;

// "Add Client" / "Edit Client": a client's name, funding agency and approved services.
class ClientDialog : public QDialog {
    Q_OBJECT
public:
    // Closed this way after "Delete" was confirmed.
    static constexpr int DeleteChosen = 2;

    // `takenMemberIds`: the member ids of the other clients, each with that client's name.
    ClientDialog(std::optional<supabase::Row> client, const supabase::Row& agencies, const supabase::Row& services,
                 QMap<qint64, bool> checked, QMap<QString, QString> takenMemberIds, QWidget* parent = nullptr);

    QString name() const;
    std::optional<qint64> agencyId() const;
    // The trimmed "Member ID", none when it is left blank.
    std::optional<QString> memberId() const;
    const QMap<qint64, bool>& checked() const { return m_checked; }

private:
    QWidget* _buildServiceList(const supabase::Row& services);
    void _save();
    QCoro::Task<> _confirmDelete();

    TextField* m_name = nullptr;
    TextField* m_memberId = nullptr;
    QComboBox* m_agency = nullptr;
    QMap<qint64, bool> m_checked;
    QMap<QString, QString> m_takenMemberIds;
};

// "Edit Client-Service Combos": the clients, searchable and sorted by surname, and the services
// each of them may receive.
class EditClientsScreen : public ScreenScaffold {
    Q_OBJECT
public:
    explicit EditClientsScreen(QWidget* parent = nullptr);

    RowTableView* table() const { return _table; }
    // True until the first full load is done; later reloads leave it false.
    bool isLoading() const { return _loading; }

private:
    QWidget* _buildBody();
    void _redraw();
    QCoro::Task<> _loadData();
    QCoro::Task<> _loadFundingAgencies();
    QCoro::Task<> _loadServices();
    QCoro::Task<> _loadClients();
    void _buildClientsTable();
    void _applySearch();
    QMap<QString, QString> _memberIdsExcept(std::optional<qint64> clientId) const;
    QCoro::Task<> _openClientDialog(std::optional<supabase::Row> client);
    QCoro::Task<> _saveClient(std::optional<qint64> clientId, QString name, qint64 agencyId,
                              std::optional<QString> memberId, QMap<qint64, bool> checked);
    QCoro::Task<QStringList> _addClient(QString name, qint64 agencyId, std::optional<QString> memberId,
                                        QMap<qint64, bool> checked);
    QCoro::Task<QStringList> _updateClient(qint64 clientId, QString name, qint64 agencyId,
                                           std::optional<QString> memberId, QMap<qint64, bool> checked);
    QCoro::Task<> _deleteClient(qint64 clientId);
    QString _serviceLabel(qint64 serviceId) const;

    // Empty arrays from the start, so loops over the lists work before the first load.
    supabase::Row _clients = supabase::Row::array();
    supabase::Row _services = supabase::Row::array();
    supabase::Row _fundingAgencies = supabase::Row::array();
    bool _loading = true;
    QString _searchText;

    QStackedWidget* _bodyPages = nullptr;
    TextField* _search = nullptr;
    QToolButton* _clearSearch = nullptr;
    RowTableModel* _model = nullptr;
    RowTableView* _table = nullptr;
};

}  // namespace teq
