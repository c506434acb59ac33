#pragma once
// The dialog in which a supervisor writes a client's goals; it saves them itself.

#include <QDialog>
#include <QString>
#include <exception>
#include <optional>
#include <qcoro/qcorotask.h>

class QPushButton;
class QStackedWidget;

namespace teq {

class TextField;

class GoalsEntryForm : public QDialog {
    Q_OBJECT
public:
    GoalsEntryForm(qint64 clientId, const QString& initialContent, QWidget* parent = nullptr);

    // Opens the form on `parent`; the saved text, or none on "Cancel" or when it went away.
    static QCoro::Task<std::optional<QString>> ask(QWidget* parent, qint64 clientId, QString initialContent);

    bool isSaving() const { return _saving; }
    const std::optional<QString>& savedText() const { return _savedText; }

private:
    QCoro::Task<> _saveGoals();
    void _setSaving(bool saving);
    void _saveFailed(const std::exception& error);

    qint64 _clientId;
    bool _saving = false;
    std::optional<QString> _savedText;

    TextField* _controller = nullptr;
    QStackedWidget* _saveSlot = nullptr;
};

}  // namespace teq
