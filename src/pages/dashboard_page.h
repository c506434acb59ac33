#pragma once

#include "myWidgets/screen_scaffold.h"

#include <QList>
#include <qcoro/qcorotask.h>

class QGridLayout;
class QScrollArea;
class QStackedWidget;

namespace teq {

class AuthorizationsAttentionCard;
class TotalHoursWorkedCard;

// "Dashboard": the home screen of a signed-in user. Cards open the main screens; which cards
// show depends on the badge level, read once when the screen opens.
class DashboardPage : public ScreenScaffold {
    Q_OBJECT
public:
    explicit DashboardPage(QWidget* parent = nullptr);

    int badgeLevel() const { return _badgeLevel; }

    // Columns of the card grid for the width available inside the margin; 0 means the
    // narrow layout with the cards side by side in one row.
    static int gridColumns(int availableWidth);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<> _fetchBadgeLevel(QString userId);
    QWidget* _buildSidePanel();
    QWidget* _buildCardArea();
    void _redraw();
    void _placeCards();
    void _orderTabStops();
    QCoro::Task<> _logout();
    void _openProfile();
    void _openClientData();
    void _openServiceTypes();
    void _openEmployeeInfo();
    void _openChangedAfterEntry();
    void _onHistoryChanged();

    int _badgeLevel = 1;
    bool _loading = true;
    int _placedColumns = -1;
    int _placedWidth = -1;
    // A screen was pushed over the dashboard and has not left yet.
    bool _coveredByScreen = false;

    QStackedWidget* _pages = nullptr;
    QScrollArea* _scroll = nullptr;
    QGridLayout* _grid = nullptr;
    QList<QWidget*> _cards;
    QWidget* _changedAfterEntryEntry = nullptr;  // side panel, level 3 and up
    TotalHoursWorkedCard* _hoursCard = nullptr;
    AuthorizationsAttentionCard* _attentionCard = nullptr;  // for supervisors, once the level is known
};

}  // namespace teq
