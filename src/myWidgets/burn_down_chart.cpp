/*
 * Draws the burn-down of an authorization as three lines: ideal, recorded and forecast. draw()
 * turns the plan and the forecast into points of (days since the start, amount left), together
 * with the value range and the pace flag, and requests a repaint. paintEvent() only scales these
 * stored points to the current size, so resizing needs no new computation.
 */
#include "myWidgets/burn_down_chart.h"

#include "utils/formats.h"

#include <QPainter>
#include <QPainterPath>
#include <QPaintEvent>
#include <algorithm>

namespace teq {

namespace {

constexpr int kHeight = 120;
constexpr int kMargin = 4;
const QColor kIdealGrey(0x9E, 0x9E, 0x9E);
const QColor kRecordedBlue(0x19, 0x76, 0xD2);
const QColor kOnPaceGreen(0x2E, 0x7D, 0x32);
const QColor kOffPaceOrange(0xE6, 0x51, 0x00);
const QColor kAxisGrey(0x75, 0x75, 0x75);

// Days from the start: a day's point sits at its midnight, so the period ends after the stop day.
qreal dayOf(const QDate& start, const QDate& day)
{
    return qreal(start.daysTo(day));
}

}  // namespace

BurnDownChart::BurnDownChart(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("burnDownChart"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setToolTip(QStringLiteral("Dashed grey: the approved amount falling to zero along the period.\n"
                              "Blue: what was left after each recorded week.\n"
                              "Dotted: the forecast of the rest at the recent pace."));
}

QSize BurnDownChart::sizeHint() const
{
    return {240, kHeight};
}

QSize BurnDownChart::minimumSizeHint() const
{
    return {120, kHeight};
}

void BurnDownChart::draw(const AuthorizationPlan& plan, const AuthorizationForecast& forecast)
{
    _start = plan.authStart.date();
    _afterStop = plan.authStop.date().addDays(1);
    _ideal = {{0, plan.approved}, {dayOf(_start, _afterStop), 0}};

    _recorded.clear();
    _forecast.clear();
    // Before the start only the ideal line exists; the other two lists stay empty and are not
    // drawn.
    if (forecast.started) {
        double left = plan.approved;
        _recorded << QPointF(0, left);
        for (const WeekUsage& week : forecast.weeks) {
            left -= week.amount;
            // A week's point sits at its end, but not beyond the end of today or of the period. A
            // week from day 14 with today on day 16 gets its point at day 17 instead of 21.
            const QDate weekEnd = std::min({week.from.addDays(7), forecast.today.addDays(1), _afterStop});
            _recorded << QPointF(dayOf(_start, weekEnd), left);
        }
        // The forecast continues from the last recorded point, and is left out once that point has
        // reached the end of the period. One more day on runsOutOn puts the zero at the end of
        // that day.
        const QPointF now = _recorded.back();
        if (now.x() < dayOf(_start, _afterStop)) {
            _forecast << now;
            if (forecast.left <= 0)
                _forecast << QPointF(dayOf(_start, _afterStop), now.y());  // nothing left to use
            else if (forecast.runsOutOn)
                _forecast << QPointF(dayOf(_start, forecast.runsOutOn->addDays(1)), 0);
            else
                _forecast << QPointF(dayOf(_start, _afterStop), forecast.unusedAtEnd);
        }
    }
    _top = std::max(plan.approved, 0.0);
    _bottom = 0;
    // Use beyond the approved amount makes the remainder negative: 40 approved and 46 used lower
    // the bottom to -6, so the line stays inside the plot.
    for (const QPointF& point : std::as_const(_recorded)) _bottom = std::min(_bottom, point.y());
    // Off pace means running out early or leaving more than a fifth unused: above 8 of 40
    // approved.
    _offPace = forecast.runsOutEarly(plan.authStop.date()) || forecast.unusedAtEnd > plan.approved / 5;
    update();
}

void BurnDownChart::paintEvent(QPaintEvent*)
{
    // Nothing is drawn before the first draw(), whose dates are still invalid, nor for an empty
    // value range, which toPixel would divide by.
    if (!_start.isValid() || _top <= _bottom) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont small = font();
    small.setPointSizeF(std::max(6.0, small.pointSizeF() - 2));
    painter.setFont(small);
    const QFontMetrics metrics(small);

    const QString topLabel = QString::number(_top, 'f', 0);
    const int left = kMargin + metrics.horizontalAdvance(topLabel) + kMargin;
    const QRectF plot(left, kMargin, width() - left - kMargin, height() - 2 * kMargin - metrics.height());
    const qreal days = std::max<qreal>(1, dayOf(_start, _afterStop));
    // Pixel y grows downwards, so the distance is taken from the top. With a range of 40 to -10,
    // an amount of 0 lies at 40/50, or 80% of the plot's height.
    const auto toPixel = [&](const QPointF& point) {
        return QPointF(plot.left() + point.x() / days * plot.width(),
                       plot.top() + (_top - point.y()) / (_top - _bottom) * plot.height());
    };

    painter.setPen(kAxisGrey);
    painter.drawLine(plot.bottomLeft(), plot.bottomRight());
    painter.drawLine(plot.bottomLeft(), plot.topLeft());
    painter.drawText(QRectF(kMargin, plot.top(), left - 2 * kMargin, metrics.height()), Qt::AlignRight, topLabel);
    // The 0 label follows the zero level, which lies above the bottom axis when the amount is
    // overused.
    painter.drawText(
        QRectF(kMargin, toPixel({0, 0}).y() - metrics.height() / 2.0, left - 2 * kMargin, metrics.height()),
        Qt::AlignRight, QStringLiteral("0"));
    const QRectF dates(plot.left(), plot.bottom() + 1, plot.width(), metrics.height());
    painter.drawText(dates, Qt::AlignLeft, formatYMMMd(_start));
    painter.drawText(dates, Qt::AlignRight, formatYMMMd(_afterStop.addDays(-1)));

    const auto drawLine = [&](const QList<QPointF>& points, const QColor& color, Qt::PenStyle style) {
        if (points.size() < 2) return;
        QPen pen(color, 2, style);
        painter.setPen(pen);
        QPainterPath path(toPixel(points.front()));
        for (qsizetype index = 1; index < points.size(); ++index) path.lineTo(toPixel(points[index]));
        painter.drawPath(path);
    };
    // The recorded line comes last so that it covers the others where they overlap.
    drawLine(_ideal, kIdealGrey, Qt::DashLine);
    drawLine(_forecast, _offPace ? kOffPaceOrange : kOnPaceGreen, Qt::DotLine);
    drawLine(_recorded, kRecordedBlue, Qt::SolidLine);
}

}  // namespace teq
