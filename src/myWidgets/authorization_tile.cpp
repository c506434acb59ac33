/*
 * Draws one client's authorization for a service as a card: how much of the approved amount is
 * used, how much of the period has passed, the pace that would use up the rest, and a burn-down
 * chart with a forecast. The constructor reads the row, fixes the current time once and builds the
 * sections; usage arrives later through showUsage(), showUsed() or showUsedUnavailable(). Sections
 * are optional: a null _usageText means no approved amount, a null _burnDown that the amount or a
 * date is missing. AuthorizationTimes::at() does the date arithmetic apart from the widgets.
 */
#include "myWidgets/authorization_tile.h"

#include "myWidgets/burn_down_chart.h"
#include "myWidgets/icons.h"
#include "myWidgets/notices.h"
#include "supabase/supabase_client.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "utils/constants.h"
#include "utils/formats.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace teq {

namespace {

constexpr qint64 kMsecsPerDay = 86'400'000;
// The bars count in thousandths, so a fraction of 0.256 is drawn as 256.
constexpr int kBarSteps = 1000;
constexpr int kWarningWeekDays = 10;
const QColor kBlue(0x21, 0x96, 0xF3);
const QColor kYellow(0xFF, 0xEB, 0x3B);
const QColor kRed(0xF4, 0x43, 0x36);
const QColor kGreen(0x4C, 0xAF, 0x50);
const QColor kLightGrey(0xE0, 0xE0, 0xE0);
const QColor kErrorRed(0xF4, 0x43, 0x36);
const QColor kSmallGrey(0x80, 0x80, 0x80);
constexpr double kReadableContrast = 4.5;  // WCAG AA for text

// Mixes each channel linearly, t = 0 giving `from` and t = 1 giving `to`. Halfway from kYellow to
// kRed is (250, 151, 57), halves being rounded up.
QColor blend(const QColor& from, const QColor& to, double t)
{
    const auto channel = [t](int a, int b) { return int(std::lround(a + (b - a) * t)); };
    return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()), channel(from.blue(), to.blue()));
}

// The bar colours are too light for text on the white card (yellow hardly shows): text takes
// the same hue, darkened until it reads.
QColor readableOnWhite(const QColor& color)
{
    QColor text = color;
    // Each step mixes black into the original colour, not into the last result, so t is the whole
    // share of black. A colour that already reads well comes back unchanged, and the bound on t
    // ends the loop.
    for (double t = 0.02; contrastRatio(text, Qt::white) < kReadableContrast && t <= 1.0; t += 0.02)
        text = blend(color, Qt::black, t);
    return text;
}

QString textColorStyle(const QColor& color)
{
    return QStringLiteral("color: %1;").arg(readableOnWhite(color).name());
}

QString twoDecimals(double value)
{
    return QString::number(value, 'f', 2);
}

QLabel* label(const QString& text, const QString& objectName, const QString& style = {})
{
    auto* result = new QLabel(text);
    result->setObjectName(objectName);
    result->setWordWrap(true);
    if (!style.isEmpty()) result->setStyleSheet(style);
    return result;
}

QProgressBar* bar(const QString& objectName, double fraction, const QColor& color)
{
    auto* result = new QProgressBar;
    result->setObjectName(objectName);
    result->setRange(0, kBarSteps);
    // A fraction outside 0 to 1, as when the period is over, is drawn as an empty or a full bar.
    result->setValue(int(std::lround(std::clamp(fraction, 0.0, 1.0) * kBarSteps)));
    result->setTextVisible(false);
    result->setFixedHeight(8);
    result->setProperty("barColor", color);
    result->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 2px; }"
                                         "QProgressBar::chunk { background: %2; border-radius: 2px; }")
                              .arg(kLightGrey.name(), color.name()));
    return result;
}

}  // namespace

// The order of the colours makes no difference, since the lighter one is put on top. Results run
// from 1 for equal colours to 21 for black on white: (1 + 0.05) / (0 + 0.05).
double contrastRatio(const QColor& first, const QColor& second)
{
    const auto luminance = [](const QColor& color) {
        const auto linear = [](double channel) {
            return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
    };
    const double lighter = std::max(luminance(first), luminance(second));
    const double darker = std::min(luminance(first), luminance(second));
    return (lighter + 0.05) / (darker + 0.05);
}

AuthorizationTimes AuthorizationTimes::at(const QDateTime& now, const std::optional<QDateTime>& authStart,
                                          const std::optional<QDateTime>& authStop)
{
    AuthorizationTimes times;
    times.timeColor = kBlue;
    // Without both dates there is no period to measure: the result keeps its defaults apart from
    // the blue.
    if (!authStart || !authStop) return times;
    // The stop day is the period's last day: it is counted as a day (and a weekday) left.
    const QDateTime stop = endOfLastDay(*authStop);
    if (now < *authStart) {
        times.stateText = QStringLiteral("Authorization Not Started");
    } else {
        const qint64 period = authStart->secsTo(stop);
        // A period of no length, or with the stop before the start, counts as fully passed, which
        // also avoids a division by zero.
        times.timeFraction = period > 0 ? double(authStart->secsTo(now)) / double(period) : 1.0;
    }
    if (now < stop) {
        const qint64 wholeDays = now.msecsTo(stop) / kMsecsPerDay;
        // The day under way counts as well: with 36 hours to go there is one whole day and 2 is
        // shown; with 5 hours to go, 1.
        times.remainingDays = int(wholeDays) + 1;
        times.remainingWeekDays = countBusinessDays(now, stop);
        // Blue holds down to 11 weekdays left, then the colour runs from yellow to red: 10 left
        // gives a share of 0, 5 gives 0.5 and 0 gives full red.
        if (times.remainingWeekDays <= kWarningWeekDays)
            times.timeColor =
                blend(kYellow, kRed, double(kWarningWeekDays - times.remainingWeekDays) / kWarningWeekDays);
        times.weeksLeft = weeksLeftAt(now, *authStart, *authStop);
    }
    return times;
}

// Members are initialised in the order the class declares them, so _now and the two dates have to
// be declared before _times, which is computed from them. A number that is not found becomes 0,
// which for approved_hours leads to a tile without a usage section.
AuthorizationTile::AuthorizationTile(qint64 clientId, const Row& authorization, std::optional<bool> knownActive,
                                     QWidget* parent)
    : Card(parent), _clientId(clientId), _serviceId(integerOf(authorization, "service_id").value_or(0)),
      _approved(numberOf(authorization, "approved_hours").value_or(0)),
      _authStart(authorizationDate(authorization, "auth_start")),
      _authStop(authorizationDate(authorization, "auth_stop")), _now(Clock::now()),
      _times(AuthorizationTimes::at(_now, _authStart, _authStop)), _active(knownActive)
{
    setObjectName(QStringLiteral("authorizationTile"));
    // The name sits in a nested `services` row; a missing row and an empty name both end in the
    // fallback text.
    const Row* service = findField(authorization, "services");
    QString serviceName = service ? textOf(*service, "name") : QString();
    if (serviceName.isEmpty()) serviceName = QStringLiteral("Unknown Service");
    contentLayout()->addWidget(
        label(serviceName, QStringLiteral("serviceName"), QStringLiteral("font-weight: bold; font-size: 16px;")));
    contentLayout()->addWidget(_buildActivityLine());
    if (_approved <= 0) {
        contentLayout()->addWidget(label(QStringLiteral("No Approved Hours"), QStringLiteral("noApprovedHours"),
                                         QStringLiteral("font-weight: bold;") + textColorStyle(kErrorRed)));
    } else {
        _buildUsageSection();
    }
    // Comes last, so that raise() puts the overlay above the sections built before it.
    _buildStateOverlay();
}

// Without a stop date an authorization is not listed. With one it stays listed through that whole
// day, the same reading of the last day as in AuthorizationTimes::at().
bool AuthorizationTile::isListed(const Row& authorization, const QDateTime& now)
{
    const auto authStop = authorizationDate(authorization, "auth_stop");
    return authStop && now < endOfLastDay(*authStop);
}

std::optional<UsageScope> AuthorizationTile::usageScopeOf(qint64 clientId, const Row& authorization)
{
    // The same test as in the constructor: a tile without approved hours has no place to show
    // usage, so it gets no scope.
    if (numberOf(authorization, "approved_hours").value_or(0) <= 0) return std::nullopt;
    return UsageScope{clientId, integerOf(authorization, "service_id").value_or(0),
                      authorizationDate(authorization, "auth_start"), authorizationDate(authorization, "auth_stop")};
}

QWidget* AuthorizationTile::_buildActivityLine()
{
    _activityLine = new QWidget;
    _activityLine->setObjectName(QStringLiteral("activityLine"));
    auto* row = new QHBoxLayout(_activityLine);
    row->setContentsMargins(0, 4, 0, 4);
    row->addWidget(label(QStringLiteral("SERVICE NOT CURRENTLY ACTIVE"), QStringLiteral("inactiveText"),
                         QStringLiteral("font-weight: bold;") + textColorStyle(kErrorRed)),
                   1);
    auto* activate = new QPushButton(teqIcon(IconName::Check, Qt::white), QStringLiteral("Activate Service"));
    activate->setObjectName(QStringLiteral("activateServiceButton"));
    connect(activate, &QPushButton::clicked, this, [this, activate] {
        // Disabled before the request starts, so a second click cannot send another;
        // _activateService() enables it again after a failure.
        activate->setEnabled(false);
        launch(_activateService(), QStringLiteral("Activating the service"));
    });
    row->addWidget(activate);
    // An unknown state (nullopt) is not equal to false, so the line stays hidden until
    // showActive() settles it.
    _activityLine->setVisible(_active == false);
    return _activityLine;
}

void AuthorizationTile::_buildUsageSection()
{
    _usageText = label(QString(), QStringLiteral("usageText"));
    contentLayout()->addWidget(_usageText);
    _usageBar = bar(QStringLiteral("usageBar"), 0, kGreen);
    contentLayout()->addWidget(_usageBar);
    _usageError = label(QString(), QStringLiteral("usageError"), textColorStyle(kErrorRed));
    _usageError->hide();
    contentLayout()->addWidget(_usageError);
    if (_authStart && _authStop) _buildTimeSection();
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: #E0E0E0;"));
    contentLayout()->addWidget(divider);
    _optimalPace = label(QString(), QStringLiteral("optimalPace"));
    contentLayout()->addWidget(_optimalPace);
    // Both hold their room before the usage arrives, so that the list keeps its height (and a
    // restored scroll position) when it does.
    if (_authStart && _authStop) {
        _burnDown = new BurnDownChart;
        contentLayout()->addWidget(_burnDown);
        _forecastLine = label(QStringLiteral(" "), QStringLiteral("forecastLine"));
        contentLayout()->addWidget(_forecastLine);
    }
    // Has to follow the creation of the widgets: showUsed() tests only _usageText and then uses
    // the bar and the pace line.
    showUsed(0);
}

void AuthorizationTile::_buildTimeSection()
{
    const QString smallGrey = QStringLiteral("font-size: 11px;") + textColorStyle(kSmallGrey);
    auto* dates = new QHBoxLayout;
    dates->addWidget(label(formatYMMMd(_authStart->date()), QStringLiteral("authStartText"), smallGrey));
    dates->addStretch(1);
    auto* stop = label(formatYMMMd(_authStop->date()), QStringLiteral("authStopText"), smallGrey);
    stop->setAlignment(Qt::AlignRight);
    dates->addWidget(stop);
    contentLayout()->addLayout(dates);
    contentLayout()->addWidget(bar(QStringLiteral("timeBar"), _times.timeFraction, _times.timeColor));
    if (_times.remainingWeekDays < 0) return;
    const QString colored = textColorStyle(_times.timeColor);
    contentLayout()->addWidget(label(QStringLiteral("Remaining Days: ") + QString::number(_times.remainingDays),
                                     QStringLiteral("remainingDays"), colored));
    contentLayout()->addWidget(
        label(QStringLiteral("Remaining Week Days (Mon-Fri): ") + QString::number(_times.remainingWeekDays),
              QStringLiteral("remainingWeekDays"), colored));
}

void AuthorizationTile::_buildStateOverlay()
{
    if (_times.stateText.isEmpty()) return;
    // A child of the tile but in no layout, so it can lie over the content; resizeEvent() keeps it
    // at the tile's size.
    _stateOverlay = new QLabel(_times.stateText, this);
    _stateOverlay->setObjectName(QStringLiteral("stateOverlay"));
    _stateOverlay->setAlignment(Qt::AlignCenter);
    _stateOverlay->setWordWrap(true);
    _stateOverlay->setAttribute(Qt::WA_StyledBackground);
    _stateOverlay->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 150); color: white; font-size: 22px;"
                                                " font-weight: bold; border-radius: 8px;"));
    _stateOverlay->raise();
}

void AuthorizationTile::resizeEvent(QResizeEvent* event)
{
    Card::resizeEvent(event);
    if (_stateOverlay) _stateOverlay->setGeometry(rect());
}

void AuthorizationTile::showUsed(double used)
{
    // Null when there is no approved amount, so past this line _approved is above zero and can be
    // divided by.
    if (!_usageText) return;
    const bool miles = _serviceId == kMileageServiceId;
    _usageText->setText((miles ? QStringLiteral("Miles Used: ") : QStringLiteral("Hours Used: ")) + twoDecimals(used)
                        + QStringLiteral(" / ") + twoDecimals(_approved));
    _usageBar->setValue(int(std::lround(std::clamp(used / _approved, 0.0, 1.0) * kBarSteps)));
    _optimalPace->setVisible(_times.weeksLeft.has_value());
    if (!_times.weeksLeft) return;
    // What is left, spread over the weeks left: 100 approved, 40 used and 12 weeks to go give 5.00
    // a week.
    const double pace = (_approved - used) / *_times.weeksLeft;
    _optimalPace->setText(QStringLiteral("Optimal: ") + twoDecimals(pace)
                          + (miles ? QStringLiteral(" miles/week") : QStringLiteral(" hrs/week")));
}

void AuthorizationTile::showUsedUnavailable()
{
    if (!_usageText) return;
    const bool miles = _serviceId == kMileageServiceId;
    _usageText->setText((miles ? QStringLiteral("Miles Used: ") : QStringLiteral("Hours Used: ")) + kNoValue
                        + QStringLiteral(" / ") + twoDecimals(_approved));
    _usageError->setText(miles ? QStringLiteral("The miles used could not be read.")
                               : QStringLiteral("The hours used could not be read."));
    _usageError->show();
    _usageBar->hide();
    _optimalPace->hide();
    if (_burnDown) _burnDown->hide();
    if (_forecastLine) _forecastLine->hide();
}

void AuthorizationTile::showUsage(const std::vector<DatedUsage>& usages)
{
    double used = 0;
    for (const DatedUsage& usage : usages) used += usage.amount;
    showUsed(used);
    if (!_burnDown) return;
    // _burnDown exists only when both dates are known, so they can be dereferenced here. The
    // forecast takes the tile's own _now, the same moment the days shown were counted from.
    const AuthorizationPlan plan{_approved, *_authStart, *_authStop, _serviceId == kMileageServiceId, usages};
    const AuthorizationForecast forecast = forecastAuthorization(plan, _now);
    _burnDown->draw(plan, forecast);
    _forecastLine->setText(forecast.summary.isEmpty() ? QStringLiteral(" ") : forecast.summary);
    _forecastLine->setToolTip(forecast.method);
}

void AuthorizationTile::showActive(bool active)
{
    _active = active;
    _activityLine->setVisible(!active);
}

QCoro::Task<> AuthorizationTile::_activateService()
{
    // The tile may be gone when the request ends; both outcomes check that before touching a
    // member.
    QPointer<AuthorizationTile> self(this);
    const Row lock{{"client_id", _clientId}, {"service_id", _serviceId}};
    try {
        co_await supabase().from(QStringLiteral("client_service_locks")).upsert(lock).execute();
    } catch (const std::exception& error) {
        if (!self) co_return;
        showErrorNotice(this, errorText(error));
        // The button is not kept as a member, so it is found by the object name given in
        // _buildActivityLine(); the two must match.
        if (auto* activate = findChild<QPushButton*>(QStringLiteral("activateServiceButton")))
            activate->setEnabled(true);
        co_return;
    }
    if (!self) co_return;
    _active = true;
    emit serviceActivated();
}

}  // namespace teq
