/*
 * Decides whether a form holds input worth asking about by comparing two text snapshots of its
 * controls: one taken at the first key press, mouse press or wheel turn inside the form, the other
 * at the moment of leaving. A filter on the whole application takes the first snapshot and then
 * removes itself. The question is a dialog opened without blocking, and its finished signal
 * carries out the discard. askBeforeDiscarding() ties this to a QDialog with a second filter, on
 * the dialog itself, that catches Escape and closing.
 */
#include "myWidgets/discard_guard.h"

#include "myWidgets/confirm_dialog.h"
#include "myWidgets/date_time_chip.h"
#include "myWidgets/mnemonics.h"
#include "myWidgets/teq_drop_down_search.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace teq {

namespace {

// An application-wide filter sees these events before the control does, so a snapshot taken on one
// of them still holds the value from before that input.
bool isInput(QEvent::Type type)
{
    return type == QEvent::KeyPress || type == QEvent::MouseButtonPress || type == QEvent::Wheel;
}

const char* const kLeftOut = "teqLeftOutOfDiscardCheck";

bool isLeftOut(const QWidget* widget, const QWidget* form)
{
    // Walks up to the form, so marking a compound control also leaves out the editors nested in
    // it. The form's own mark is not looked at.
    for (; widget && widget != form; widget = widget->parentWidget())
        if (widget->property(kLeftOut).toBool()) return true;
    return false;
}

class LeavingAsks : public QObject {
public:
    LeavingAsks(QDialog* dialog, QAbstractButton* cancel)
        : QObject(dialog), m_dialog(dialog), m_guard(new DiscardGuard(dialog))
    {
        // Escape that no child control takes travels up to the dialog and passes this filter
        // before QDialog would reject on it.
        dialog->installEventFilter(this);
        connect(cancel, &QAbstractButton::clicked, this, [this] { m_guard->discardAfterAsking(rejecting()); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_dialog) return false;
        const bool escape = event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape
                            && static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier;
        const bool closing = event->type() == QEvent::Close && m_dialog->isVisible();
        // With nothing to lose the event goes on to QDialog, which leaves in its usual way.
        if ((!escape && !closing) || !m_guard->hasUnsavedInput()) return false;
        // A close event starts out accepted, so without ignore() the window would close behind the
        // question. Returning true then keeps QDialog from handling the event as well.
        event->ignore();
        m_guard->discardAfterAsking(rejecting());
        return true;
    }

private:
    std::function<void()> rejecting() const
    {
        return [dialog = m_dialog] { dialog->reject(); };
    }

    QDialog* m_dialog;
    DiscardGuard* m_guard;
};

}  // namespace

DiscardGuard::DiscardGuard(QWidget* form) : QObject(form), m_form(form)
{
    // Input is delivered to the child controls and not to the form, hence a filter on the
    // application.
    qApp->installEventFilter(this);
}

// The baseline is what the form shows when the person first acts on it, so that the values a
// form fills in after it opens (lookups, the stored entry) count as untouched.
bool DiscardGuard::eventFilter(QObject* watched, QEvent* event)
{
    // Windows receive input events as plain QObjects too; the type check makes the cast below
    // valid.
    if (!m_touched && isInput(event->type()) && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        // isAncestorOf() covers just the form's own window, so input in a dialog opened on top of
        // it does not set the baseline.
        if (widget == m_form || m_form->isAncestorOf(widget)) {
            m_touched = true;
            m_baseline = snapshot();
            qApp->removeEventFilter(this);
        }
    }
    return false;
}

void DiscardGuard::keepCurrent()
{
    // The filter is still installed only while the form is untouched. Marking it touched here also
    // stops a later key press from replacing the saved baseline.
    if (!m_touched) qApp->removeEventFilter(this);
    m_touched = true;
    m_baseline = snapshot();
}

void DiscardGuard::leaveOut(QWidget* control)
{
    control->setProperty(kLeftOut, true);
}

bool DiscardGuard::hasUnsavedInput() const
{
    // Before the first touch the baseline is an empty string that says nothing about the form. A
    // value changed from 5 to 6 and back to 5 counts as unchanged.
    return m_touched && snapshot() != m_baseline;
}

void DiscardGuard::discardAfterAsking(std::function<void()> discard)
{
    if (!hasUnsavedInput()) {
        discard();
        return;
    }
    // A second Escape or close while the question is open must not stack another one.
    if (m_question) return;
    m_question = new ConfirmDialog(m_form, QStringLiteral("Discard changes?"),
                                   QStringLiteral("What you entered in this form will be lost."),
                                   QStringLiteral("Discard"), QStringLiteral("Keep Editing"));
    // The dialog is still emitting its signal here, so it is deleted later, and m_question is
    // cleared before discard() runs because that may close the form.
    connect(m_question, &QDialog::finished, this, [this, discard = std::move(discard)](int result) {
        m_question->deleteLater();
        m_question = nullptr;
        if (result == QDialog::Accepted) discard();
    });
    m_question->open();
}

QString DiscardGuard::snapshot() const
{
    QStringList values;
    for (QWidget* widget : m_form->findChildren<QWidget*>()) {
        if (isLeftOut(widget, m_form)) continue;
        // The inner line edit of an editable combo box is found as a child of its own, so its text
        // is listed twice, which does not disturb the comparison. Buttons that cannot be checked
        // hold no value and are skipped.
        if (auto* line = qobject_cast<QLineEdit*>(widget))
            values << line->text();
        else if (auto* text = qobject_cast<QPlainTextEdit*>(widget))
            values << text->toPlainText();
        else if (auto* combo = qobject_cast<QComboBox*>(widget))
            values << combo->currentText();
        else if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget))
            values << spin->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(widget); button && button->isCheckable())
            values << QString::number(button->isChecked());
        else if (qobject_cast<DateTimeChip*>(widget) || qobject_cast<TeqDropDownSearch*>(widget))
            for (const QLabel* label : widget->findChildren<QLabel*>()) values << withoutMnemonic(label->text());
    }
    // The separator keeps neighbouring values apart: "a", "bc" and "ab", "c" would otherwise both
    // read "abc".
    return values.join(QChar(0x1F));
}

void askBeforeDiscarding(QDialog* dialog, QAbstractButton* cancel)
{
    // The dialog owns the helper. The call may come before all controls exist, because they are
    // looked up when a snapshot is taken.
    new LeavingAsks(dialog, cancel);
}

}  // namespace teq
