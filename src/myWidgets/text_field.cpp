/*
 * Wraps a line edit or a plain text edit in a framed field with a label above and an error line
 * below. The constructor creates just one of the two editors and leaves the other pointer null,
 * and the methods branch on m_line to reach the right one. The error label's text is also the
 * error state: updateFrame() reads it, together with the editor's focus, to choose the colours. It
 * therefore has to run after either of them changes.
 */
#include "myWidgets/text_field.h"

#include "utils/constants.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace teq {

// The label, frame and error widgets are created even when unused and are just hidden, so the
// other methods can use them without null checks.
TextField::TextField(const QString& label, QWidget* parent, Lines lines) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);

    m_label = new QLabel(label);
    m_label->setObjectName(QStringLiteral("fieldLabel"));
    column->addWidget(m_label);
    m_label->setVisible(!label.isEmpty());  // once inside the field: shown alone it would be a window

    m_frame = new QWidget;
    m_frame->setObjectName(QStringLiteral("fieldFrame"));
    m_frame->setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(m_frame);
    row->setContentsMargins(10, 2, 10, 2);
    row->setSpacing(6);
    m_icon = new QLabel;
    m_icon->hide();
    m_prefix = new QLabel;
    m_prefix->hide();
    row->addWidget(m_icon);
    row->addWidget(m_prefix);
    QWidget* editor = nullptr;
    if (lines == Lines::One) {
        m_line = new QLineEdit;
        connect(m_line, &QLineEdit::textChanged, this, &TextField::textChanged);
        connect(m_line, &QLineEdit::returnPressed, this, &TextField::submitted);
        editor = m_line;
    } else {
        m_plain = new QPlainTextEdit;
        // Tab moves on to the next field instead of typing a tab character.
        m_plain->setTabChangesFocus(true);
        m_plain->setMinimumHeight(72);
        // QPlainTextEdit's signal carries no text, so the current text is read here to give both
        // kinds of field the same signal.
        connect(m_plain, &QPlainTextEdit::textChanged, this, [this] { emit textChanged(m_plain->toPlainText()); });
        editor = m_plain;
    }
    editor->setObjectName(QStringLiteral("field"));
    editor->setAccessibleName(label);
    m_label->setBuddy(editor);
    editor->setStyleSheet(QStringLiteral("border: none; background: transparent; padding: 6px 0;"));
    // Focus events go to the editor, not to this widget, so they have to be watched from outside
    // to recolour the label.
    editor->installEventFilter(this);
    row->addWidget(editor, 1);
    column->addWidget(m_frame);
    // Calling setFocus() on the field puts the cursor in the editor.
    setFocusProxy(editor);

    m_error = new QLabel;
    m_error->setObjectName(QStringLiteral("fieldError"));
    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(appTheme().error.name()));
    m_error->hide();
    column->addWidget(m_error);
    // Comes last because it reads the error label and styles the frame and the label, which must
    // all exist.
    updateFrame();
}

QString TextField::text() const
{
    return m_line ? m_line->text() : m_plain->toPlainText();
}

// Also leads to textChanged when the text changes, as both editors report changes made by code as
// well as by typing.
void TextField::setText(const QString& text)
{
    if (m_line)
        m_line->setText(text);
    else
        m_plain->setPlainText(text);
}

void TextField::setHint(const QString& hint)
{
    // The cast gives both branches of the conditional a common type, which two unrelated editor
    // pointers lack.
    QWidget* editor = m_line ? static_cast<QWidget*>(m_line) : m_plain;
    if (m_line)
        m_line->setPlaceholderText(hint);
    else
        m_plain->setPlaceholderText(hint);
    // A field without a label is known by its hint, without the trailing dots.
    if (m_label->text().isEmpty()) editor->setAccessibleName(QString(hint).remove(QStringLiteral("...")));
}

void TextField::setPrefix(const QString& prefix)
{
    m_prefix->setText(prefix);
    m_prefix->setVisible(!prefix.isEmpty());
}

void TextField::setLeadingIcon(const QIcon& icon)
{
    m_icon->setPixmap(icon.pixmap(20, 20));
    m_icon->setVisible(!icon.isNull());
}

// Has no effect on a many-line field, since the echo mode belongs to QLineEdit.
void TextField::setPassword(bool hidden)
{
    if (m_line) m_line->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
}

void TextField::setErrorText(const QString& error)
{
    // The text must be set before updateFrame(), which decides between error and normal colours by
    // whether it is empty.
    m_error->setText(error);
    m_error->setVisible(!error.isEmpty());
    updateFrame();
}

QString TextField::errorText() const
{
    return m_error->text();
}

// Null for a many-line field, just as plainTextEdit() is null for a one-line field.
QLineEdit* TextField::lineEdit() const
{
    return m_line;
}

QPlainTextEdit* TextField::plainTextEdit() const
{
    return m_plain;
}

QLabel* TextField::label() const
{
    return m_label;
}

QLabel* TextField::errorLabel() const
{
    return m_error;
}

bool TextField::eventFilter(QObject* watched, QEvent* event)
{
    // Qt has already moved the focus when it sends these events, so hasFocus() gives the new state
    // in updateFrame(). The event is only observed, and the base call lets it go on to the editor.
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) updateFrame();
    return QWidget::eventFilter(watched, event);
}

// Outlined in the theme's colour; the label takes the focus colour while typing, red on error.
void TextField::updateFrame()
{
    const AppTheme& theme = appTheme();
    const bool hasError = !m_error->text().isEmpty();
    const QWidget* editor = m_line ? static_cast<QWidget*>(m_line) : m_plain;
    const QColor border = hasError ? theme.error : theme.fieldBorder;
    // An error outranks focus, so a faulty field keeps its error colour while being edited. The
    // border reacts to the error alone.
    const QColor labelColor = hasError ? theme.error : (editor->hasFocus() ? theme.focus : theme.fieldLabel);
    // The selector names the frame, so the border is not inherited by the icon, prefix and editor
    // inside it.
    m_frame->setStyleSheet(
        QStringLiteral("#fieldFrame { border: %1px solid %2; border-radius: 4px; background: white; }")
            .arg(theme.fieldBorderWidth)
            .arg(border.name()));
    m_label->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(labelColor.name()));
}

}  // namespace teq
