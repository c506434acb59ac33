#pragma once
// Asks "Discard changes?" before a form with input of the person's own goes away by Escape, by
// closing its window or by the back arrow; a form left as it opened goes at once.

#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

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
    // True when nothing was changed, or the person chose to discard the changes.
    QCoro::Task<bool> mayDiscard();
    // What the form shows now was saved: only changes from here on are asked about.
    void keepCurrent();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString snapshot() const;

    QWidget* m_form;
    QString m_baseline;
    bool m_touched = false;
};

// Escape and closing the window ask before the dialog is rejected; Cancel still rejects at once.
void askBeforeDiscarding(QDialog* dialog);

}  // namespace teq
