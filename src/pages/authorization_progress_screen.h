#pragma once

#include "myWidgets/screen_scaffold.h"
#include "utils/authorization_usage.h"
#include "utils/rows.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <memory>
#include <optional>
#include <vector>
#include <qcoro/qcorotask.h>

class QLabel;
class QScrollArea;
class QToolButton;
class QVariantAnimation;

namespace teq {

class AuthorizationTile;

// "Authorization Progress": every current authorization of the signed-in user's clients, one
// client per page, starting at `clientId`.
class AuthorizationProgressScreen : public ScreenScaffold {
    Q_OBJECT
public:
    explicit AuthorizationProgressScreen(qint64 clientId, QWidget* parent = nullptr);

    int badgeLevel() const { return _badgeLevel; }
    int currentIndex() const { return _currentIndex; }

    static QCoro::Task<Row> _fetchCombinedDataForClient(qint64 clientId);
    // The services whose combination with the client is active.
    static QCoro::Task<QSet<qint64>> _fetchActiveServices(qint64 clientId);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<> _loadBadgeLevel(QString userId);
    QCoro::Task<> _loadAssignedClients(QString userId);
    void _showClients();
    QWidget* _buildHeader();
    void _updateHeader();
    void _goToPage(int index);
    void _slideTo(int index);
    void _dragPages(QEvent* event);
    void _placePages();
    void _refreshCombinedData();
    void _refreshKeepingView();
    QCoro::Task<> _buildCombinedListForClient(int index, quint64 generation);
    QWidget* _buildAuthorizationList(qint64 clientId, const Row& authorizations, const QDateTime& now);
    // The page's tiles share one read of the activity and one of the sessions, which answer the
    // tiles in `tiles` (filled once they are built).
    using TileList = std::shared_ptr<QList<QPointer<AuthorizationTile>>>;
    static QCoro::Task<> _loadActivity(qint64 clientId, TileList tiles);
    static QCoro::Task<> _loadUsage(std::vector<UsageScope> scopes, TileList tiles);
    void _setPageContent(int index, QWidget* content);
    void _restoreScroll(QScrollArea* list, int value);

    qint64 _clientId;
    int _badgeLevel = 1;
    Row _clients = Row::array();
    int _currentIndex = 0;
    // Bumped by every page load, so that an answer for a page already left is dropped.
    quint64 _loadGeneration = 0;
    // For a redraw in place: the list's scroll position and what the tiles knew of their
    // activity, by service id.
    std::optional<int> _keptScroll;
    QHash<qint64, bool> _knownActivity;

    QToolButton* _csvUpdateButton = nullptr;
    QToolButton* _previousButton = nullptr;
    QToolButton* _nextButton = nullptr;
    QLabel* _clientName = nullptr;
    QWidget* _pageController = nullptr;
    QList<QWidget*> _pages;
    QVariantAnimation* _slide = nullptr;
    int _offset = 0;
    std::optional<int> _dragStartX;
    int _dragStartOffset = 0;
};

}  // namespace teq
