#pragma once
// A sheet that rises from the bottom of the window over a dimmed backdrop.

#include <QWidget>

class QPropertyAnimation;

namespace teq {

class BottomSheet : public QWidget {
    Q_OBJECT
public:
    // The sheet covers the window of `anchor`; it deletes itself once closed.
    explicit BottomSheet(QWidget* anchor, int height = 400);

    void setContent(QWidget* content);
    QWidget* panel() const;

    void open();
    // Closes it; closed() follows. A click on the backdrop or Escape also closes it.
    void dismiss();

signals:
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void fitToWindow();

    QWidget* m_panel = nullptr;
    int m_height = 400;
    bool m_closing = false;
};

}  // namespace teq
