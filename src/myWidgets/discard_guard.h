#pragma once
// Asks "Discard changes?" before a form with input of the person's own goes away by Escape, by
// closing its window, by its Cancel button or by the back arrow; a form left as it opened goes at
// once.

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QAbstractButton;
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

    // `control` (a search over the form's lists, say) holds nothing of the form's work: what is
    // typed in it is never asked about.
    static void leaveOut(QWidget* control);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString snapshot() const;

    QWidget* m_form;
    QString m_baseline;
    QPointer<QDialog> m_question;
    bool m_touched = false;
};

// Escape, closing the window and `cancel` ask before the dialog is rejected.
void askBeforeDiscarding(QDialog* dialog, QAbstractButton* cancel);

}  // namespace teq
