#pragma once

#include "supabase/supabase_client.h"
#include "utils/authorization_usage.h"

#include <QDateTime>
#include <QDialog>
#include <QPointer>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace teq {

class TeqDropDownSearch;

// One session block of the form: its service, times and the texts as typed.
struct ServiceEntryData {
    std::optional<qint64> serviceId;
    QDateTime start;
    std::optional<QDateTime> end;
    std::optional<QString> employeeId;
    QString note;
    QString miles;
    QString moneySpent;
    // Microseconds past the millisecond that a stored start or end carries (QDateTime holds none),
    // written back unchanged until the time is picked anew.
    int startMicroseconds = 0;
    int endMicroseconds = 0;
};

// A service the form offers: {id, name}.
struct EntryFormService {
    qint64 id = 0;
    QString name;
};

// An allowed client-service pair (a row of client_service_locks).
struct EntryFormAllowedPair {
    qint64 clientId = 0;
    qint64 serviceId = 0;
    bool operator==(const EntryFormAllowedPair&) const = default;
};

// The dialog in which service sessions are recorded or one stored session is edited.
// It writes nothing: it closes returning one row map per block (see `result`).
class EntryForm : public QDialog {
    Q_OBJECT
public:
    EntryForm(std::optional<supabase::Row> entry, bool isNewEntry, QWidget* parent = nullptr);

    // Opens the form on `parent` and waits until it closes: the list of row maps on Save,
    // nothing on Cancel. The caller must check its own QPointer afterwards.
    static QCoro::Task<std::optional<supabase::Row>> ask(QWidget* parent, std::optional<supabase::Row> entry,
                                                         bool isNewEntry);

    // The rows built by the last successful Save (a JSON array); empty before that.
    const supabase::Row& savedRows() const { return _savedRows; }
    // The first `written` rows of the last Save were stored before a write failed: the form, to be
    // opened again, keeps only the other blocks. Once the edited session's row is stored, the
    // remaining blocks are new sessions.
    void keepUnwrittenRows(int written);
    // Shown in the form opened again after its sessions could not be stored.
    void showWriteError(const QString& message);

    // Row map of one block, keys in table order.
    static supabase::Row rowForBlock(const ServiceEntryData& block, const supabase::Row& id,
                                     const supabase::Row& employeeId, qint64 clientId);
    // "12.5" with blanks around → 12.5; empty or not a number → 0.0.
    static double decimalOrZero(const QString& text);

    bool isLoading() const { return _loading; }
    const std::vector<ServiceEntryData>& blocks() const { return _blocks; }

private:
    void _readEntry(const supabase::Row& entry);
    QCoro::Task<> _loadLookups();
    QCoro::Task<> _getEmployeeName(std::optional<QString> employeeId);
    void _applyLookups();
    QCoro::Task<> _save();
    QCoro::Task<bool> _runSaveChecks();
    // The line naming what a block collides with: an earlier block of this form, else a stored
    // session (the first block with an end that meets one); none without a conflict.
    std::optional<QString> _blockConflict(int blockIndex) const;
    QCoro::Task<std::optional<QString>> _storedConflict();
    QCoro::Task<> _pickDateTime(int blockIndex, bool pickEnd);
    QCoro::Task<> _showConflictMessage(QString conflict);
    // Whose sessions a block is checked against: the employee it is stored for.
    QString _employeeOf(const ServiceEntryData& block) const;
    QString _selectedClientName() const;

    // The current authorizations of the client and the sessions they count, for the line under
    // each block.
    QCoro::Task<> _loadAuthorizations(qint64 clientId);
    void _updateAuthorizationLines();
    // The line under a block, and its warning; both empty without a current authorization.
    std::pair<QString, QString> _authorizationLineOf(int blockIndex) const;

    void _addBlock();
    void _removeBlock(int blockIndex);
    void _selectClient(const supabase::Row& client);
    void _redraw();
    QWidget* _buildBlockCard(int blockIndex);
    QList<EntryFormService> _servicesForSelectedClient() const;
    bool _isAllowed(qint64 clientId, qint64 serviceId) const;
    QString _signedInUserId() const;

    bool _isNewEntry;
    std::optional<QString> _editedSessionId;
    supabase::Row _entryId;  // entry's `id` as given (null for new sessions)
    std::optional<qint64> _selectedClientId;
    std::optional<qint64> _givenClientId;
    std::optional<QString> _givenClientName;
    std::optional<qint64> _givenServiceId;
    std::optional<QString> _givenServiceName;
    std::optional<QString> _employeeId;
    QString _employeeName;
    supabase::Row _clients = supabase::Row::array();
    QList<EntryFormService> _services;
    QList<EntryFormAllowedPair> _allowedPairs;
    bool _loading = true;
    bool _saving = false;
    std::vector<ServiceEntryData> _blocks;
    supabase::Row _savedRows = supabase::Row::array();
    // The edited session as stored: its use is replaced by the first block's.
    supabase::Row _storedSession;
    std::optional<qint64> _authorizationsClientId;
    quint64 _authorizationsGeneration = 0;
    supabase::Row _authorizations = supabase::Row::array();
    std::vector<CountedSession> _countedSessions;
    std::vector<std::pair<QLabel*, QLabel*>> _authorizationLines;  // per block: the line, the warning

    QStackedWidget* _pages = nullptr;
    TeqDropDownSearch* _clientPicker = nullptr;
    QLabel* _employeeLine = nullptr;
    QVBoxLayout* _blocksLayout = nullptr;
    QPushButton* _saveButton = nullptr;
    QLabel* _writeError = nullptr;
};

}  // namespace teq
