#pragma once
// The history of screens in the one main window.

#include <QList>
#include <QStackedWidget>
#include <qcoro/qcorotask.h>

namespace teq {

class Navigator : public QStackedWidget {
    Q_OBJECT
public:
    // The newest navigator alive is the one navigator() answers.
    explicit Navigator(QWidget* parent = nullptr);
    ~Navigator() override;
    static Navigator* instance();

    // Each takes ownership of `screen`; screens leaving the history are deleted later.
    void push(QWidget* screen);
    bool pop();  // false (nothing happens) at the first screen
    void pushReplacement(QWidget* screen);  // closes the top screen, opens `screen` in its place
    void replaceAll(QWidget* screen);  // the whole history becomes `screen` alone

    // Pushes `screen` and finishes when it has left the history (popped or replaced).
    QCoro::Task<> pushAndWait(QWidget* screen);

    bool canPop() const;
    int depth() const;
    QWidget* top() const;
    QList<QWidget*> history() const;  // first screen first
    bool contains(const QWidget* screen) const;
    // The history entry holding `widget` (the widget itself or one of its ancestors).
    QWidget* screenOf(const QWidget* widget) const;

signals:
    void historyChanged();

private:
    void removeScreen(QWidget* screen);
};

Navigator& navigator();

}  // namespace teq
