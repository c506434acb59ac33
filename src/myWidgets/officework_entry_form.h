#pragma once
// Dialog in which one office work entry is entered or edited. It writes nothing: "Save" closes
// it with the row map to store.

#include "supabase/types.h"
#include "utils/officework_entry_data.h"

#include <QDialog>
#include <optional>
#include <qcoro/qcorotask.h>

class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace teq {

class TextField;

class OfficeworkEntryForm : public QDialog {
    Q_OBJECT
public:
    // `entry`: a stored entry to edit (its `id`, `officework_type`, `relevant_client`,
    // `start_ts`, `stop_ts` and `note` are read), or none for a new entry.
    explicit OfficeworkEntryForm(std::optional<supabase::Row> entry, QWidget* parent = nullptr);

    // Opens the form on `parent` and answers the row map {id, employee_id, officework_type,
    // relevant_client, start_ts, stop_ts, note} on "Save"; none on "Cancel" or when the form
    // went away.
    static QCoro::Task<std::optional<supabase::Row>> ask(QWidget* parent, std::optional<supabase::Row> entry);

    // The clients of the employee's assignments (rows holding an embedded `client`): one per id,
    // in order of first appearance, each with the values of its last row. None when a row carries
    // no client: the list is then not to be trusted.
    static std::optional<supabase::Row> uniqueClients(const supabase::Row& assignments);

    const OfficeworkEntryData& entryData() const { return _entryData; }
    // True until both the type list and the client list have finished loading.
    bool isLoading() const { return !_typesLoaded || !_clientsLoaded; }
    // The map built by the last successful "Save"; none until then.
    const std::optional<supabase::Row>& savedRow() const { return _savedRow; }
    // The same as a list of one map, for the caller that writes it (empty until "Save").
    supabase::Row savedRows() const;
    // Shown in the form opened again after its entry could not be stored.
    void showWriteError(const QString& message);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _readEntry(const supabase::Row& entry);
    QWidget* _buildFields();
    TextField* _addTimeField(QVBoxLayout* column, const QString& label, const QString& name, bool isStart);
    QCoro::Task<> _fetchOfficeworkTypes();
    QCoro::Task<> _fetchClients();
    QCoro::Task<> _pickDateTime(bool isStart);
    void _redraw();
    void _fillTypeBox();
    void _fillClientBox();
    void _save();

    supabase::Row _entryId;  // the stored entry's `id` as given; null for a new entry
    OfficeworkEntryData _entryData;
    supabase::Row _types = supabase::Row::array();
    supabase::Row _clients = supabase::Row::array();
    bool _typesLoaded = false;
    bool _clientsLoaded = false;
    std::optional<supabase::Row> _savedRow;

    QStackedWidget* _pages = nullptr;
    QComboBox* _typeBox = nullptr;
    QLabel* _typeError = nullptr;
    QComboBox* _clientBox = nullptr;
    TextField* _startField = nullptr;
    TextField* _stopField = nullptr;
    TextField* _noteField = nullptr;
    QLabel* _writeError = nullptr;
};

}  // namespace teq
