/*
 * Draws a three-quarter arc that a timer turns while the widget is shown. Each tick advances the
 * angle and asks for a repaint, and paintEvent() hands the angle to paintArc(), which keeps no
 * state and so also serves other painters.
 */
#include "myWidgets/spinner.h"

#include "utils/constants.h"

#include <QPainter>
#include <QVBoxLayout>

namespace teq {

Spinner::Spinner(QWidget* parent, const QColor& color, int diameter)
    : QWidget(parent), m_color(color.isValid() ? color : appTheme().primary), m_diameter(diameter)
{
    setObjectName(QStringLiteral("spinner"));
    setFixedSize(diameter, diameter);
    m_timer.setInterval(16);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // A turn takes 360 / 6 = 60 ticks of 16 ms, about one second.
        m_angle = (m_angle + 6) % 360;
        update();
    });
}

QWidget* Spinner::centered(QWidget* parent, const QColor& color)
{
    auto* holder = new QWidget(parent);
    holder->setObjectName(QStringLiteral("spinnerHolder"));
    auto* layout = new QVBoxLayout(holder);
    layout->addWidget(new Spinner(nullptr, color), 0, Qt::AlignCenter);
    return holder;
}

QSize Spinner::sizeHint() const
{
    return {m_diameter, m_diameter};
}

void Spinner::paintArc(QPainter& painter, const QRectF& box, const QColor& color, int angle)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A 36 px box gives a stroke of 36 / 9 = 4; an 18 px box would give 2 and is raised to 3.
    const int stroke = qMax(3, int(box.width()) / 9);
    painter.setPen(QPen(color, stroke, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    // The pen is centred on the circle's edge, so without this inset half the stroke would fall
    // outside the box.
    const QRectF circle = box.adjusted(stroke, stroke, -stroke, -stroke);
    // Qt counts arcs in sixteenths of a degree, anticlockwise; the minus sign makes a growing
    // angle turn clockwise.
    painter.drawArc(circle, -angle * 16, 270 * 16);
    painter.restore();
}

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintArc(painter, QRectF(rect()), m_color, m_angle);
}

void Spinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_timer.start();
}

void Spinner::hideEvent(QHideEvent* event)
{
    m_timer.stop();
    QWidget::hideEvent(event);
}

}  // namespace teq
