#pragma once

#include "supabase/types.h"

#include <QDialog>
#include <qcoro/qcorotask.h>

class QVBoxLayout;

namespace teq {

class EntryHistorySection;

// One stored service session, with edit and delete for its employee and for supervisors.
// It never reloads the host's list: it leaves needsRebuild set and the host reloads on close.
class EntryDetailsPopup : public QDialog {
    Q_OBJECT
public:
    EntryDetailsPopup(supabase::Row entry, int userBadge, QWidget* parent = nullptr);

    // Opens the popup on `parent` and waits until it closes.
    static QCoro::Task<> showAndWait(QWidget* parent, supabase::Row entry, int userBadge);

    const supabase::Row& entryData() const { return _entryData; }

    static QString _getEmployeeDisplay(const supabase::Row& entry);
    static QString _getClientDisplay(const supabase::Row& entry);
    static QString _getServiceDisplay(const supabase::Row& entry);

private:
    bool _isOwnSession() const;
    void _redraw();
    QWidget* _buildButtons();
    QCoro::Task<> _deleteEntry();
    QCoro::Task<> _updateEntry();
    QCoro::Task<> _writeSession(supabase::Row map);
    QCoro::Task<> _reloadEntry(QString id);

    supabase::Row _entryData;
    int _userBadge;
    bool _busy = false;
    QVBoxLayout* _content = nullptr;
    EntryHistorySection* _history = nullptr;  // kept across redraws
};

}  // namespace teq
