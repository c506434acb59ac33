#pragma once
// Popup that shows one office work entry and lets it be edited (through the office work form)
// or deleted. It is opened on the user's own entries and, by supervisors, on other employees'.

#include "supabase/types.h"

#include <QDialog>
#include <QString>
#include <qcoro/qcorotask.h>

namespace teq {

class DetailRow;
class EntryHistorySection;

class OfficeworkEntryDetailsPopup : public QDialog {
    Q_OBJECT
public:
    // `entry`: a row map with the plain columns and the embedded `client` {full_name} and
    // `officework_types` {name}; what is missing shows as "—".
    explicit OfficeworkEntryDetailsPopup(supabase::Row entry, QWidget* parent = nullptr);

    // Opens the popup on `parent` and completes when it has closed.
    static QCoro::Task<> present(QWidget* parent, supabase::Row entry);

    const supabase::Row& entryData() const { return _entryData; }

    // "—" for none; an ISO timestamp as "yMd jm"; any other value as its text, unchanged.
    static QString _formatTimestamp(const supabase::Row& value);

private:
    void _redraw();
    QCoro::Task<> _updateEntry();
    QCoro::Task<> _deleteEntry();
    QCoro::Task<> _reloadEntry(QString id);

    supabase::Row _entryData;
    bool _busy = false;  // an edit or a delete is under way

    DetailRow* _clientRow = nullptr;
    DetailRow* _typeRow = nullptr;
    DetailRow* _startRow = nullptr;
    DetailRow* _stopRow = nullptr;
    DetailRow* _noteRow = nullptr;
    EntryHistorySection* _history = nullptr;
};

}  // namespace teq
