/*
 * Builds two kinds of dialog, a yes/no question and a message with one button, and wraps each in a
 * coroutine that opens it, waits and disposes of it. confirm() turns the dialog's result into a
 * bool; showMessage() has nothing to return. A message can also be closed by a click elsewhere in
 * the application, for which the dialog filters the application's events and opens non-modally.
 * That choice has to be made before the dialog is opened.
 */
#include "myWidgets/confirm_dialog.h"

#include "myWidgets/dialog_buttons.h"
#include "myWidgets/notices.h"
#include "myWidgets/open_dialog.h"
#include "utils/constants.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>

namespace teq {

namespace {

QLabel* dialogTitle(const QString& title)
{
    auto* label = new QLabel(title);
    label->setObjectName(QStringLiteral("dialogTitle"));
    label->setStyleSheet(QStringLiteral("font-size: 20px;"));
    label->setWordWrap(true);
    return label;
}

QLabel* dialogText(const QString& text)
{
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("dialogText"));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

}  // namespace

ConfirmDialog::ConfirmDialog(QWidget* parent, const QString& title, const QString& text, const QString& confirmText,
                             const QString& cancelText, ConfirmLook look)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("confirmDialog"));
    setWindowTitle(title);
    setMinimumWidth(320);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(16);
    column->addWidget(dialogTitle(title));
    column->addWidget(dialogText(text));
    m_cancel = dialogTextButton(cancelText, QStringLiteral("cancelButton"));
    m_confirm = dialogTextButton(confirmText, QStringLiteral("confirmButton"));
    if (look == ConfirmLook::destructive)
        m_confirm->setStyleSheet(QStringLiteral("QPushButton { color: #D32F2F; font-weight: bold; }"));
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_confirm, &QPushButton::clicked, this, &QDialog::accept);
    // Enter answers yes; the focus stays on the answer that changes nothing.
    m_confirm->setDefault(true);
    focusWhenShown(m_cancel);
    column->addLayout(dialogButtonRow({m_cancel, m_confirm}));
}

QPushButton* ConfirmDialog::confirmButton() const
{
    return m_confirm;
}

QPushButton* ConfirmDialog::cancelButton() const
{
    return m_cancel;
}

QCoro::Task<bool> confirm(QWidget* parent, QString title, QString text, QString confirmText, QString cancelText,
                          ConfirmLook look)
{
    // The dialog can be destroyed along with its parent while the answer is awaited; the pointer
    // is then null and there is nothing left to delete.
    QPointer<ConfirmDialog> dialog = new ConfirmDialog(parent, title, text, confirmText, cancelText, look);
    const int result = co_await openDialog(dialog);
    if (dialog) dialog->deleteLater();
    co_return result == QDialog::Accepted;
}

MessageDialog::MessageDialog(QWidget* parent, const QString& title, const QString& text, const QString& buttonText)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("messageDialog"));
    setWindowTitle(title);
    setMinimumWidth(320);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(16);
    auto* titleRow = new QHBoxLayout;
    m_titleIcon = new QLabel;
    // Hidden until setTitleIcon(), so a message without an icon leaves no gap before its title.
    m_titleIcon->hide();
    m_title = dialogTitle(title);
    titleRow->addWidget(m_titleIcon);
    titleRow->addWidget(m_title, 1);
    column->addLayout(titleRow);
    m_text = dialogText(text);
    column->addWidget(m_text);
    m_button = dialogTextButton(buttonText, QStringLiteral("okButton"));
    connect(m_button, &QPushButton::clicked, this, &QDialog::accept);
    column->addLayout(dialogButtonRow({m_button}));
}

void MessageDialog::setTitleIcon(const QIcon& icon, const QColor& titleColor)
{
    m_titleIcon->setPixmap(icon.pixmap(28, 28));
    m_titleIcon->show();
    // A new style sheet replaces the old one, so the font size from dialogTitle() is repeated
    // here.
    m_title->setStyleSheet(QStringLiteral("font-size: 20px; color: %1;").arg(titleColor.name()));
}

void MessageDialog::setDismissOnClickOutside(bool dismiss)
{
    // Skips a repeated value, so the filter is installed or removed once per change. Qt drops the
    // filter by itself when the dialog is destroyed.
    if (dismiss == m_dismissOutside) return;
    m_dismissOutside = dismiss;
    if (dismiss)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

QPushButton* MessageDialog::button() const
{
    return m_button;
}

QLabel* MessageDialog::titleLabel() const
{
    return m_title;
}

QLabel* MessageDialog::textLabel() const
{
    return m_text;
}

// Closing on a click outside needs the other windows to receive the click, so such a message is
// not modal; the click closes it and goes no further.
void MessageDialog::open()
{
    if (!m_dismissOutside) {
        QDialog::open();
        return;
    }
    setWindowModality(Qt::NonModal);
    show();
    // A non-modal window can end up behind others, so it is brought forward explicitly.
    raise();
    activateWindow();
}

// A press in another window of the application while this one shows closes it.
bool MessageDialog::eventFilter(QObject* watched, QEvent* event)
{
    // The filter sees the events of all the application's widgets and stays installed after the
    // dialog closes; testing type and visibility lets the rest pass.
    if (event->type() == QEvent::MouseButtonPress && isVisible()) {
        auto* widget = qobject_cast<QWidget*>(watched);
        // A press on the message's own button or text has this dialog as its window and passes. A
        // press that is first delivered to a QWindow passes as well, since the cast above gives
        // null for it.
        if (widget && widget->window() != this) {
            reject();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

QCoro::Task<> showMessage(QWidget* parent, QString title, QString text, bool dismissOnClickOutside)
{
    QPointer<MessageDialog> dialog = new MessageDialog(parent, title, text);
    // open() reads the flag to choose between modal and non-modal, so it is set first.
    dialog->setDismissOnClickOutside(dismissOnClickOutside);
    co_await openDialog(dialog);
    if (dialog) dialog->deleteLater();
}

void showDeleteError(QWidget* dialog, const std::exception& error)
{
    showErrorNotice(dialog, QStringLiteral("Error deleting entry: ") + errorText(error));
}

}  // namespace teq
