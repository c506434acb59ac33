#pragma once
// A turning arc that says "loading" ("spinner").

#include <QColor>
#include <QTimer>
#include <QWidget>

class QPainter;

namespace teq {

class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(QWidget* parent = nullptr, const QColor& color = {}, int diameter = 36);

    // A widget that holds only a spinner in its middle.
    static QWidget* centered(QWidget* parent = nullptr, const QColor& color = {});

    QSize sizeHint() const override;

    // The arc as a spinner of `box`'s size draws it, turned by `angle` degrees: for views that
    // paint their own spinners.
    static void paintArc(QPainter& painter, const QRectF& box, const QColor& color, int angle);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QColor m_color;
    int m_diameter;
    int m_angle = 0;
    QTimer m_timer;
};

}  // namespace teq
