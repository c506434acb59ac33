/*
 * Draws each icon as vector shapes and wraps it in a QIcon. teqIcon() hands an engine holding the
 * name and colour to QIcon; when a size is asked for, the engine's paint() maps the 24-unit grid
 * onto the target rectangle and calls draw(), which picks the shapes by name. The shape helpers
 * use whatever pen and brush the painter holds, so a case must set these before calling them.
 * teqIconPixmap() and greenCheckLabel() go through the same path for a fixed size.
 */
#include "myWidgets/icons.h"

#include <QIconEngine>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>

namespace teq {

namespace {

// Every icon is drawn on a 24 by 24 grid, in the manner of the Material symbols.
void strokeLine(QPainter& p, QPointF from, QPointF to)
{
    p.drawLine(from, to);
}

// The head is a circle above the centre and the body a closed curve below it. At centre (12, 12)
// and scale 1 the head sits at (12, 8) with radius 3.6, and the body spans x 5 to 19 with its base
// at y 20. The pen width does not follow the scale, so small figures look relatively heavier.
void drawPerson(QPainter& p, QPointF center, double scale)
{
    p.drawEllipse(QPointF(center.x(), center.y() - 4 * scale), 3.6 * scale, 3.6 * scale);
    QPainterPath body;
    body.moveTo(center.x() - 7 * scale, center.y() + 8 * scale);
    body.cubicTo(center.x() - 7 * scale, center.y() + 1 * scale, center.x() + 7 * scale, center.y() + 1 * scale,
                 center.x() + 7 * scale, center.y() + 8 * scale);
    body.closeSubpath();
    p.drawPath(body);
}

QPainterPath shieldPath()
{
    QPainterPath shield;
    shield.moveTo(12, 2);
    shield.lineTo(20, 5);
    shield.lineTo(20, 11);
    shield.cubicTo(20, 16, 16.5, 20.5, 12, 22);
    shield.cubicTo(7.5, 20.5, 4, 16, 4, 11);
    shield.lineTo(4, 5);
    shield.closeSubpath();
    return shield;
}

// Builds eight teeth, one every 45 degrees, and a round body. Each tooth is a rectangle above the
// origin that is turned first and then moved to the centre. With radius 7 the teeth reach from
// 4.55 to 8.05 units from the centre and the body has radius 5.95, so they overlap. The brush is
// cleared at the end: a caller that fills anything afterwards must set it again.
void drawGear(QPainter& p, QPointF center, double radius)
{
    QPainterPath gear;
    for (int tooth = 0; tooth < 8; ++tooth) {
        QTransform turn;
        turn.translate(center.x(), center.y());
        turn.rotate(tooth * 45.0);
        gear.addPolygon(turn.map(QPolygonF(QRectF(-radius * 0.22, -radius * 1.15, radius * 0.44, radius * 0.5))));
    }
    gear.addEllipse(center, radius * 0.85, radius * 0.85);
    p.drawPath(gear.simplified());
    p.setBrush(Qt::NoBrush);
}

// Starts from an outline style, a round pen 2 units wide and no brush, which cases change as they
// need. Nothing is put back here, because paint() saves and restores the painter around the call.
// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// new IconName without a drawing.
void draw(QPainter& p, IconName name, const QColor& color)
{
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QBrush fill(color);
    switch (name) {
    case IconName::ArrowBack:
        strokeLine(p, {20, 12}, {5, 12});
        strokeLine(p, {11, 6}, {5, 12});
        strokeLine(p, {11, 18}, {5, 12});
        break;
    case IconName::ArrowForward:
        strokeLine(p, {4, 12}, {19, 12});
        strokeLine(p, {13, 6}, {19, 12});
        strokeLine(p, {13, 18}, {19, 12});
        break;
    case IconName::Menu:
        for (double y : {6.0, 12.0, 18.0}) strokeLine(p, {3, y}, {21, y});
        break;
    case IconName::Search:
        p.drawEllipse(QPointF(10, 10), 6, 6);
        p.setPen(QPen(color, 2.6, Qt::SolidLine, Qt::RoundCap));
        // The lens edge lies at 10 + 6 × 0.707, about 14.2, on the diagonal, so the handle starts
        // right at the ring.
        strokeLine(p, {14.5, 14.5}, {20, 20});
        break;
    case IconName::Cancel: {
        // The cross is cut out of the disc, so it shows whatever lies behind the icon: a white
        // disc on a purple title bar keeps a purple cross.
        QPainterPath disc;
        disc.addEllipse(QPointF(12, 12), 10, 10);
        QPainterPath cross;
        cross.moveTo(8.5, 8.5);
        cross.lineTo(15.5, 15.5);
        cross.moveTo(15.5, 8.5);
        cross.lineTo(8.5, 15.5);
        // The cross consists of bare lines without area; the stroker turns them into a shape 2
        // units wide that can be subtracted from the disc.
        QPainterPathStroker stroker;
        stroker.setWidth(2.0);
        stroker.setCapStyle(Qt::RoundCap);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawPath(disc.subtracted(stroker.createStroke(cross)));
        break;
    }
    case IconName::Close:
    case IconName::Clear:
        strokeLine(p, {6, 6}, {18, 18});
        strokeLine(p, {18, 6}, {6, 18});
        break;
    case IconName::FilterList: {
        QPainterPath funnel;
        funnel.moveTo(3, 5);
        funnel.lineTo(21, 5);
        funnel.lineTo(14, 13);
        funnel.lineTo(14, 20);
        funnel.lineTo(10, 18);
        funnel.lineTo(10, 13);
        funnel.closeSubpath();
        p.setBrush(fill);
        p.drawPath(funnel);
        break;
    }
    case IconName::DateRange:
        p.drawRoundedRect(QRectF(3.5, 5, 17, 15), 2, 2);
        strokeLine(p, {3.5, 9.5}, {20.5, 9.5});
        strokeLine(p, {8, 3}, {8, 6});
        strokeLine(p, {16, 3}, {16, 6});
        p.setBrush(fill);
        // Day marks 2 units wide, centred on each x: 7 to 9, 11 to 13 and 15 to 17.
        for (double x : {8.0, 12.0, 16.0}) p.drawRect(QRectF(x - 1, 13, 2, 2));
        break;
    case IconName::Person:
        p.setBrush(fill);
        drawPerson(p, {12, 12}, 1.0);
        break;
    case IconName::PersonSearch:
        p.setBrush(fill);
        drawPerson(p, {9, 12}, 0.8);
        // The person is filled but the lens must stay an open ring, so the brush goes off in
        // between.
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(17, 14), 3, 3);
        strokeLine(p, {19.2, 16.2}, {21.5, 18.5});
        break;
    case IconName::Group:
        p.setBrush(fill);
        drawPerson(p, {8, 12}, 0.75);
        drawPerson(p, {16, 12}, 0.75);
        break;
    case IconName::Add:
        strokeLine(p, {12, 5}, {12, 19});
        strokeLine(p, {5, 12}, {19, 12});
        break;
    case IconName::Delete:
        p.drawRect(QRectF(6.5, 7.5, 11, 13));
        strokeLine(p, {4, 5.5}, {20, 5.5});
        strokeLine(p, {9.5, 3.5}, {14.5, 3.5});
        strokeLine(p, {10, 10.5}, {10, 17.5});
        strokeLine(p, {14, 10.5}, {14, 17.5});
        break;
    case IconName::Edit: {
        QPainterPath pencil;
        pencil.moveTo(4, 20);
        pencil.lineTo(5, 15.5);
        pencil.lineTo(15.5, 5);
        pencil.lineTo(19, 8.5);
        pencil.lineTo(8.5, 19);
        pencil.closeSubpath();
        p.setBrush(fill);
        p.drawPath(pencil);
        break;
    }
    case IconName::Check:
        strokeLine(p, {5, 12.5}, {10, 17.5});
        strokeLine(p, {10, 17.5}, {19.5, 7});
        break;
    case IconName::CheckCircle:
        p.setBrush(fill);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(12, 12), 10, 10);
        // The tick is painted in white over the disc, not cut out of it, so it stays white on any
        // background and for any icon colour.
        p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        strokeLine(p, {7, 12.5}, {10.5, 16});
        strokeLine(p, {10.5, 16}, {17, 8.5});
        break;
    case IconName::TableChart:
        p.drawRect(QRectF(3.5, 4.5, 17, 15));
        strokeLine(p, {3.5, 9.5}, {20.5, 9.5});
        strokeLine(p, {3.5, 14.5}, {20.5, 14.5});
        strokeLine(p, {9.5, 9.5}, {9.5, 19.5});
        strokeLine(p, {15, 9.5}, {15, 19.5});
        break;
    case IconName::MiscServices:
        p.setBrush(fill);
        drawGear(p, {9, 9}, 4.5);
        // Needed again, since the first drawGear() call cleared the brush and the second gear
        // would be a bare outline.
        p.setBrush(fill);
        drawGear(p, {17, 16}, 3.5);
        break;
    case IconName::Logout:
        strokeLine(p, {10, 4}, {4, 4});
        strokeLine(p, {4, 4}, {4, 20});
        strokeLine(p, {4, 20}, {10, 20});
        strokeLine(p, {9, 12}, {20, 12});
        strokeLine(p, {16, 8}, {20, 12});
        strokeLine(p, {16, 16}, {20, 12});
        break;
    case IconName::AccessTime:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        strokeLine(p, {12, 7}, {12, 12});
        strokeLine(p, {12, 12}, {15.5, 14.5});
        break;
    case IconName::Work:
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(3, 7, 18, 13), 2, 2);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(9, 3.5, 6, 4), 1, 1);
        break;
    case IconName::DirectionsCar: {
        QPainterPath car;
        car.moveTo(3, 17);
        car.lineTo(3, 12);
        car.lineTo(6, 6);
        car.lineTo(18, 6);
        car.lineTo(21, 12);
        car.lineTo(21, 17);
        car.closeSubpath();
        p.setBrush(fill);
        p.drawPath(car);
        // The wheels hang from y 17, the lower edge of the body.
        p.drawRect(QRectF(4, 17, 3, 3));
        p.drawRect(QRectF(17, 17, 3, 3));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(7, 13.5), 1.5, 1.5);
        p.drawEllipse(QPointF(17, 13.5), 1.5, 1.5);
        break;
    }
    case IconName::AdminPanelSettings:
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawPath(shieldPath());
        break;
    case IconName::Settings:
        p.setBrush(fill);
        drawGear(p, {12, 12}, 7);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(12, 12), 2.8, 2.8);
        break;
    case IconName::Warning: {
        QPainterPath triangle;
        triangle.moveTo(12, 2.5);
        triangle.lineTo(22, 20.5);
        triangle.lineTo(2, 20.5);
        triangle.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawPath(triangle);
        p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
        strokeLine(p, {12, 9}, {12, 14});
        // A line only 0.1 units long: the round caps of the 2.2-unit pen turn it into the dot of
        // the exclamation mark.
        strokeLine(p, {12, 17.5}, {12, 17.6});
        break;
    }
    case IconName::Send: {
        QPainterPath plane;
        plane.moveTo(3, 3.5);
        plane.lineTo(21, 12);
        plane.lineTo(3, 20.5);
        plane.lineTo(3, 14);
        plane.lineTo(14, 12);
        plane.lineTo(3, 10);
        plane.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawPath(plane);
        break;
    }
    case IconName::Upload:
        strokeLine(p, {12, 16}, {12, 4});
        strokeLine(p, {7, 9}, {12, 4});
        strokeLine(p, {17, 9}, {12, 4});
        strokeLine(p, {5, 20}, {19, 20});
        break;
    case IconName::Refresh: {
        // QPainter counts angles in sixteenths of a degree, counter-clockwise from three o'clock.
        // The arc runs from 30 to 330 degrees and leaves a 60-degree gap on the right; it begins
        // near (18.1, 8.5), where the arrow head is placed.
        p.drawArc(QRectF(5, 5, 14, 14), 30 * 16, 300 * 16);
        QPainterPath head;
        head.moveTo(19.5, 4);
        head.lineTo(19.5, 9.5);
        head.lineTo(14, 9.5);
        head.closeSubpath();
        p.setBrush(fill);
        p.drawPath(head);
        break;
    }
    case IconName::Info:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        strokeLine(p, {12, 11}, {12, 16.5});
        strokeLine(p, {12, 7.5}, {12, 7.6});
        break;
    case IconName::Receipt: {
        // A till slip torn off at both ends, with printed lines.
        QPainterPath slip;
        slip.moveTo(5, 2);
        // Seven steps of 2 units cross from x 5 to 19, odd ones at y 3.5 and even ones at y 2. The
        // last ends at (19, 3.5), from where the right edge goes down.
        for (int tooth = 1; tooth <= 7; ++tooth) slip.lineTo(5 + 2 * tooth, tooth % 2 ? 3.5 : 2);
        slip.lineTo(19, 20.5);
        // The same zigzag backwards along the bottom, ending at (5, 22); closing the path then
        // draws the left edge.
        for (int tooth = 1; tooth <= 7; ++tooth) slip.lineTo(19 - 2 * tooth, tooth % 2 ? 22 : 20.5);
        slip.closeSubpath();
        p.drawPath(slip);
        strokeLine(p, {8.5, 8}, {15.5, 8});
        strokeLine(p, {8.5, 12}, {15.5, 12});
        strokeLine(p, {8.5, 16}, {13, 16});
        break;
    }
    case IconName::Flag: {
        // A pennant on a pole.
        strokeLine(p, {6, 3}, {6, 21});
        QPainterPath cloth;
        cloth.moveTo(6, 4);
        cloth.lineTo(19, 4);
        cloth.lineTo(16, 8.5);
        cloth.lineTo(19, 13);
        cloth.lineTo(6, 13);
        cloth.closeSubpath();
        p.setBrush(fill);
        p.drawPath(cloth);
        break;
    }
    case IconName::Input: {
        // An arrow entering an open box from the left.
        QPainterPath box;
        box.moveTo(9, 7);
        box.lineTo(9, 4);
        box.lineTo(20, 4);
        box.lineTo(20, 20);
        box.lineTo(9, 20);
        box.lineTo(9, 17);
        // The path is left open on purpose of the shape: the gap in the left side from y 7 to 17
        // is where the arrow passes.
        p.drawPath(box);
        strokeLine(p, {3, 12}, {15, 12});
        strokeLine(p, {11, 8}, {15, 12});
        strokeLine(p, {11, 16}, {15, 12});
        break;
    }
    case IconName::Signpost: {
        // A post with one sign pointing right and one pointing left.
        strokeLine(p, {12, 2}, {12, 22});
        QPainterPath signs;
        signs.addPolygon(QPolygonF({QPointF(5, 5), QPointF(17, 5), QPointF(20, 7.5), QPointF(17, 10), QPointF(5, 10)}));
        // Closes only the current subpath, so each sign needs its own call before the next polygon
        // begins.
        signs.closeSubpath();
        signs.addPolygon(
            QPolygonF({QPointF(19, 12), QPointF(7, 12), QPointF(4, 14.5), QPointF(7, 17), QPointF(19, 17)}));
        signs.closeSubpath();
        p.setBrush(fill);
        p.drawPath(signs);
        break;
    }
    case IconName::MoreVert:
        // Three dots one above the other.
        p.setBrush(fill);
        // The outline adds 1 unit to the radius of 2, so dots 7 units apart are left with a gap of
        // 1.
        for (const double y : {5.0, 12.0, 19.0}) p.drawEllipse(QPointF(12, y), 2, 2);
        break;
    }
}

// Draws afresh at every size, so icons stay sharp on any screen.
class DrawnIconEngine : public QIconEngine {
public:
    DrawnIconEngine(IconName name, QColor color) : m_name(name), m_color(color) { }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->translate(rect.topLeft());
        // The grid is stretched to the rectangle, pen widths included: at 48 by 48 pixels the
        // factor is 2 and a 2-unit line is 4 pixels wide. A rectangle that is not square distorts
        // the icon.
        painter->scale(rect.width() / 24.0, rect.height() / 24.0);
        QColor color = m_color;
        // 97 of 255 is about 38 percent opacity. It replaces any alpha the colour had; the other
        // modes draw the colour unchanged.
        if (mode == QIcon::Disabled) color.setAlpha(97);
        draw(*painter, m_name, color);
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap image(size);
        // A new QPixmap has undefined content, so it is cleared before the icon is painted on it.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return image;
    }

    // QIcon calls this when a shared icon has to be detached, so any field added to the engine
    // must be passed on here too.
    QIconEngine* clone() const override { return new DrawnIconEngine(m_name, m_color); }

private:
    IconName m_name;
    QColor m_color;
};

}  // namespace

QIcon teqIcon(IconName name, const QColor& color)
{
    // The QIcon takes ownership of the engine and deletes it.
    return QIcon(new DrawnIconEngine(name, color));
}

QPixmap teqIconPixmap(IconName name, int size, const QColor& color)
{
    return teqIcon(name, color).pixmap(size, size);
}

// The label belongs to `parent`; without one the caller has to place or delete it. The check is
// rendered once at 20 by 20, so resizing the label does not redraw it.
QLabel* greenCheckLabel(const QString& objectName, QWidget* parent)
{
    auto* check = new QLabel(parent);
    check->setObjectName(objectName);
    check->setPixmap(teqIconPixmap(IconName::CheckCircle, 20, QColor(0x4C, 0xAF, 0x50)));
    return check;
}

}  // namespace teq
