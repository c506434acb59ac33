#pragma once
// One authorization of a client as a card: its service, whether the client-service combination
// is active (with "Activate Service"), how much of it is used, how much of its period has passed,
// the days left, the weekly pace that would use up the rest, and a burn-down with its forecast.

#include "myWidgets/card.h"
#include "utils/authorization_usage.h"
#include "utils/rows.h"

#include <QColor>
#include <QDateTime>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QProgressBar;
class QWidget;

namespace teq {

class BurnDownChart;

// The WCAG contrast ratio of two colours, 1 (none) to 21 (black on white).
double contrastRatio(const QColor& first, const QColor& second);

// What a tile shows about the period of an authorization at the moment `now`.
struct AuthorizationTimes {
    QString stateText;  // "" or "Authorization Not Started"
    double timeFraction = 0;  // 0..1 over the period, whose last day is the stop day
    QColor timeColor;
    int remainingDays = -1;  // -1: not computed
    int remainingWeekDays = -1;
    std::optional<double> weeksLeft;  // set only while a pace can be computed

    static AuthorizationTimes at(const QDateTime& now, const std::optional<QDateTime>& authStart,
                                 const std::optional<QDateTime>& authStop);
};

class AuthorizationTile : public Card {
    Q_OBJECT
public:
    // `authorization`: a row of client_services with service_id, approved_hours, auth_start,
    // auth_stop and the embedded services(name). `knownActive`: what an earlier drawing of the
    // page found, shown until the page's check answers.
    AuthorizationTile(qint64 clientId, const Row& authorization, std::optional<bool> knownActive = std::nullopt,
                      QWidget* parent = nullptr);

    qint64 serviceId() const { return _serviceId; }
    // Whether the client-service combination is active, once known.
    std::optional<bool> isActive() const { return _active; }

    // Whether the authorization is listed at `now`: it has a stop day and that day is not over.
    static bool isListed(const Row& authorization, const QDateTime& now);

    // What the tile of `authorization` counts of the client's sessions; nothing when it counts
    // nothing (no approved amount). The page reads for all its tiles at once and hands each its part.
    static std::optional<UsageScope> usageScopeOf(qint64 clientId, const Row& authorization);
    bool countsUsage() const { return _approved > 0; }
    UsageScope usageScope() const { return {_clientId, _serviceId, _authStart, _authStop}; }
    void showActive(bool active);
    void showUsed(double used);
    // The used amount with its days: also the burn-down and the forecast beneath it.
    void showUsage(const std::vector<DatedUsage>& usages);
    // A figure that could not be read is not shown as 0: no amount, no bar and no pace.
    void showUsedUnavailable();

signals:
    // The combination was activated; the page redraws.
    void serviceActivated();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* _buildActivityLine();
    void _buildUsageSection();
    void _buildTimeSection();
    void _buildStateOverlay();
    QCoro::Task<> _activateService();

    qint64 _clientId;
    qint64 _serviceId;
    double _approved;
    std::optional<QDateTime> _authStart;
    std::optional<QDateTime> _authStop;
    QDateTime _now;
    AuthorizationTimes _times;
    std::optional<bool> _active;

    QWidget* _activityLine = nullptr;
    QLabel* _usageText = nullptr;
    QProgressBar* _usageBar = nullptr;
    QLabel* _usageError = nullptr;
    QLabel* _optimalPace = nullptr;
    QLabel* _stateOverlay = nullptr;
    BurnDownChart* _burnDown = nullptr;
    QLabel* _forecastLine = nullptr;
};

}  // namespace teq
