#pragma once
// A rounded chip with an optional icon and an optional clear button ("clearButton").

#include <QFrame>
#include <QIcon>
#include <QString>

class QLabel;
class QToolButton;

namespace teq {

class Chip : public QFrame {
    Q_OBJECT
public:
    explicit Chip(const QString& text, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;
    void setIcon(const QIcon& icon);
    QLabel* label() const;

    // Adds the clear button with this tooltip; pressing it emits cleared().
    QToolButton* setClearable(const QString& toolTip);
    QToolButton* clearButton() const;

signals:
    void cleared();
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* m_icon = nullptr;
    QLabel* m_label = nullptr;
    QToolButton* m_clear = nullptr;
};

}  // namespace teq
