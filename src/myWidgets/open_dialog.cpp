/*
 * Waits for a dialog's result without blocking the event loop, and gives a control the focus
 * whenever it is shown.
 */
#include "myWidgets/open_dialog.h"

#include "utils/async.h"

#include <QEvent>
#include <QWidget>
#include <memory>

namespace teq {

namespace {

class FocusWhenShown : public QObject {
public:
    explicit FocusWhenShown(QWidget* control) : QObject(control), m_control(control)
    {
        // The control is also this filter's parent, so the two go away together.
        control->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_control && event->type() == QEvent::Show) m_control->setFocus(Qt::OtherFocusReason);
        return false;
    }

private:
    QWidget* m_control;
};

}  // namespace

void focusWhenShown(QWidget* control)
{
    new FocusWhenShown(control);
}

QCoro::Task<int> openDialog(QDialog* dialog)
{
    auto result = std::make_shared<int>(QDialog::Rejected);
    // Connected before the wait, so the code is stored by the time the coroutine resumes; without
    // it, Rejected stands.
    QObject::connect(dialog, &QDialog::finished, dialog, [result](int code) { *result = code; });
    dialog->open();
    co_await signalOrDestroyed(dialog, &QDialog::finished);
    co_return *result;
}

}  // namespace teq
