#pragma once
// A small burn-down of one authorization: the approved amount falling to zero along the straight
// line of the period, what is left after each recorded week, and the forecast of the rest.

#include "utils/authorization_forecast.h"

#include <QWidget>

namespace teq {

class BurnDownChart : public QWidget {
    Q_OBJECT
public:
    explicit BurnDownChart(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    void draw(const AuthorizationPlan& plan, const AuthorizationForecast& forecast);

    // What is drawn, as (day, amount left) points: for tests and tooltips alike.
    const QList<QPointF>& idealPoints() const { return _ideal; }
    const QList<QPointF>& recordedPoints() const { return _recorded; }
    const QList<QPointF>& forecastPoints() const { return _forecast; }

private:
    QList<QPointF> _ideal;
    QList<QPointF> _recorded;
    QList<QPointF> _forecast;
    QDate _start;
    QDate _afterStop;
    double _top = 0;
    double _bottom = 0;
    bool _offPace = false;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace teq
