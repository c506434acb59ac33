#pragma once
// The "History" section of an entry's details popup: every change of the entry, newest first,
// for the users who may read the history (level 3 and up); nothing at all for the others.

#include "utils/entry_history.h"

#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QVBoxLayout;

namespace teq {

class EntryHistorySection : public QWidget {
    Q_OBJECT
public:
    // `badge`: the opener's badge level; none reads the signed-in user's own. The section stays
    // hidden below level 3 and for an entry without an id.
    EntryHistorySection(EntryKind kind, QString entryId, std::optional<int> badge, QWidget* parent = nullptr);

    // Reads the history again (after an edit made through the popup).
    void reload();
    // True once the last read has been shown (or has failed).
    bool isLoaded() const { return _loaded; }

signals:
    void loaded();

private:
    QCoro::Task<> _load(quint64 serial);
    void _showChanges(const std::vector<EntryChange>& changes);
    void _clearItems();
    void _growWindowToShow();

    EntryKind _kind;
    QString _entryId;
    std::optional<int> _badge;
    quint64 _serial = 0;
    bool _loaded = false;

    QLabel* _status = nullptr;
    QVBoxLayout* _items = nullptr;
};

}  // namespace teq
