#pragma once

#include "myWidgets/screen_scaffold.h"
#include "supabase/types.h"

#include <optional>
#include <qcoro/qcorotask.h>

class QStackedWidget;

namespace teq {

class DriveTimeEntryManager;
class RowTableModel;
class RowTableView;

// "Drive Time Entries": the signed-in employee's drive time, newest day first; adds an entry
// and edits or deletes one through the drive time form.
class DriveTimeEntryTableScreen : public ScreenScaffold {
    Q_OBJECT
public:
    explicit DriveTimeEntryTableScreen(QWidget* parent = nullptr);

    // The screen to open for this list (the sibling lists' tabs open it).
    static QWidget* route();

    int badgeLevel() const { return _badgeLevel; }
    bool isBadgeLoading() const { return _badgeLoading; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* _buildBody();
    void _buildTabs();
    void _redraw();
    QCoro::Task<> _fetchBadgeLevel(QString userId);
    void _showBadgeLevel(int level);
    // The form for a new entry (none) or the tapped one; saves what it returns.
    QCoro::Task<> _openForm(std::optional<supabase::Row> entry);
    QCoro::Task<> _saveEntry(supabase::Row row, std::optional<QString> id);

    DriveTimeEntryManager& _store;
    int _badgeLevel = 1;
    bool _badgeLoading = true;

    QWidget* _screenSpinner = nullptr;
    QStackedWidget* _bodyPages = nullptr;
    RowTableModel* _model = nullptr;
    RowTableView* _table = nullptr;
};

}  // namespace teq
