#pragma once
// Asks "Discard changes?" before a form with input of the person's own goes away by Escape, by
// closing its window or by the back arrow; a form left as it opened goes at once.

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QDialog;
class QWidget;

namespace teq {

class DiscardGuard : public QObject {
    Q_OBJECT
public:
    // Watches the controls inside `form`.
    explicit DiscardGuard(QWidget* form);

    // True when a control shows another value than when the person first touched the form.
    bool hasUnsavedInput() const;
    // Runs `discard` at once when nothing was changed, else once the person chose to discard the
    // changes; while the question is open, asking again does nothing.
    void discardAfterAsking(std::function<void()> discard);
    // What the form shows now was saved: only changes from here on are asked about.
    void keepCurrent();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString snapshot() const;

    QWidget* m_form;
    QString m_baseline;
    QPointer<QDialog> m_question;
    bool m_touched = false;
};

// Escape and closing the window ask before the dialog is rejected; Cancel still rejects at once.
void askBeforeDiscarding(QDialog* dialog);

}  // namespace teq
