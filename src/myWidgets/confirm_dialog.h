#pragma once
// Questions and messages with exact button texts.

#include <QDialog>
#include <QIcon>
#include <QString>
#include <QPointer>
#include <exception>
#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;

namespace teq {

// A destructive confirming button is drawn red.
enum class ConfirmLook { plain, destructive };

// Title, text, "Cancel" ("cancelButton") and a confirming button ("confirmButton").
class ConfirmDialog : public QDialog {
    Q_OBJECT
public:
    ConfirmDialog(QWidget* parent, const QString& title, const QString& text, const QString& confirmText,
                  const QString& cancelText = QStringLiteral("Cancel"), ConfirmLook look = ConfirmLook::plain);

    QPushButton* confirmButton() const;
    QPushButton* cancelButton() const;

private:
    QPushButton* m_confirm = nullptr;
    QPushButton* m_cancel = nullptr;
};

// True when the confirming button was pressed; Cancel, Escape or closing give false.
QCoro::Task<bool> confirm(QWidget* parent, QString title, QString text, QString confirmText,
                          QString cancelText = QStringLiteral("Cancel"), ConfirmLook look = ConfirmLook::plain);

// Shows "Error deleting entry: " and the error's text on `dialog`.
void showDeleteError(QWidget* dialog, const std::exception& error);

// Asks "Confirm Deletion" with `question` ("Cancel" / "Delete"); on "Delete" deletes entry `id`
// through `store`. A failed delete is shown on `dialog`. True once deleted while `dialog` is
// still there. Await it into a local, not inside an if: GCC 12 resumes a freed frame for a
// co_await on a call with temporaries there, and for a lambda turned into a std::function.
template <class Store> QCoro::Task<bool> confirmAndDelete(QWidget* dialog, QString question, Store* store, QString id)
{
    QPointer<QWidget> self(dialog);
    const bool confirmed =
        co_await confirm(dialog, QStringLiteral("Confirm Deletion"), question, QStringLiteral("Delete"));
    if (!self || !confirmed) co_return false;
    try {
        co_await store->deleteEntry(id);
    } catch (const std::exception& error) {
        if (self) showDeleteError(self, error);
        co_return false;
    }
    co_return !self.isNull();
}

// A message with one button ("okButton", "OK" unless told otherwise). Optionally a coloured
// title with an icon, and closing on a click outside it.
class MessageDialog : public QDialog {
    Q_OBJECT
public:
    MessageDialog(QWidget* parent, const QString& title, const QString& text,
                  const QString& buttonText = QStringLiteral("OK"));

    void setTitleIcon(const QIcon& icon, const QColor& titleColor);
    void setDismissOnClickOutside(bool dismiss);
    QPushButton* button() const;
    QLabel* titleLabel() const;
    QLabel* textLabel() const;

    void open() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* m_titleIcon = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_text = nullptr;
    QPushButton* m_button = nullptr;
    bool m_dismissOutside = false;
};

QCoro::Task<> showMessage(QWidget* parent, QString title, QString text, bool dismissOnClickOutside = false);

}  // namespace teq
