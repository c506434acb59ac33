/*
 * Lets the user edit one client's goals and writes the text to the client_goals table, updating
 * the client's row or inserting one. ask() creates the form, waits for it and returns _savedText,
 * which is set only after a write has succeeded. Saving is a coroutine, so the form may be
 * destroyed during a wait; both coroutines hold it by QPointer for that reason. The _saving flag
 * blocks a second save and goes together with the page the save slot shows.
 */
#include "myWidgets/goals_entry_form.h"

#include "myWidgets/dialog_buttons.h"
#include "myWidgets/discard_guard.h"
#include "myWidgets/notices.h"
#include "myWidgets/open_dialog.h"
#include "myWidgets/spinner.h"
#include "myWidgets/text_field.h"
#include "supabase/supabase_client.h"
#include "utils/async.h"
#include "utils/constants.h"
#include "utils/debug_log.h"
#include "utils/rows.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace teq {

using supabase::Row;

namespace {

// Built outside the coroutine (the GCC 12 rule in CONTRIBUTING.md).
Row newGoalsRow(qint64 clientId, const QString& content)
{
    return Row{{"client_id", clientId}, {"content", toStd(content)}};
}

Row goalsChange(const QString& content)
{
    // No client_id here: the update's filter picks the row, and its key stays as it is.
    return Row{{"content", toStd(content)}};
}

}  // namespace

GoalsEntryForm::GoalsEntryForm(qint64 clientId, const QString& initialContent, QWidget* parent)
    : QDialog(parent), _clientId(clientId)
{
    setObjectName(QStringLiteral("goalsEntryForm"));
    setWindowTitle(QStringLiteral("Client Goals"));
    setMinimumWidth(420);

    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("Client Goals"), this);
    heading->setObjectName(QStringLiteral("goalsHeading"));
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    headingFont.setPixelSize(20);
    heading->setFont(headingFont);
    layout->addWidget(heading);

    _controller = new TextField(QStringLiteral("Goals"), this, TextField::Lines::Many);
    _controller->setObjectName(QStringLiteral("goalsField"));
    _controller->setText(initialContent);
    layout->addWidget(_controller, 1);

    QPushButton* cancel = dialogTextButton(QStringLiteral("Cancel"), QStringLiteral("cancelButton"));
    askBeforeDiscarding(this, cancel);
    QPushButton* save = dialogTextButton(QStringLiteral("Save"), QStringLiteral("saveButton"));
    connect(save, &QPushButton::clicked, this, [this] { launch(_saveGoals(), QStringLiteral("Saving goals")); });
    save->setDefault(true);
    focusWhenShown(_controller);
    _saveSlot = new QStackedWidget(this);
    _saveSlot->setObjectName(QStringLiteral("saveSlot"));
    // The order of adding matters: _setSaving shows page 0, the button, when idle and page 1, the
    // spinner, while saving.
    _saveSlot->addWidget(save);
    _saveSlot->addWidget(new Spinner(_saveSlot, {}, 20));
    // Fixed to the button's size, so swapping in the spinner does not shift the layout.
    _saveSlot->setFixedSize(save->sizeHint());

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(_saveSlot);
    layout->addLayout(buttons);
}

QCoro::Task<std::optional<QString>> GoalsEntryForm::ask(QWidget* parent, qint64 clientId, QString initialContent)
{
    QPointer<GoalsEntryForm> form = new GoalsEntryForm(clientId, initialContent, parent);
    co_await openDialog(form);
    if (!form) co_return std::nullopt;
    // Copied out before the form is scheduled for deletion, since savedText() returns a reference
    // into it.
    const std::optional<QString> saved = form->savedText();
    form->deleteLater();
    co_return saved;
}

void GoalsEntryForm::_setSaving(bool saving)
{
    _saving = saving;
    _saveSlot->setCurrentIndex(saving ? 1 : 0);
}

void GoalsEntryForm::_saveFailed(const std::exception& error)
{
    // The form stays open with "Save" usable again, so nothing typed is lost.
    _setSaving(false);
    showErrorNotice(this, QStringLiteral("Error saving goals: ") + errorText(error));
}

QCoro::Task<> GoalsEntryForm::_saveGoals()
{
    if (_saving) co_return;
    QPointer<GoalsEntryForm> self(this);
    const qint64 clientId = _clientId;
    // The text is taken once, before the first wait, so what is written and what ask() returns are
    // the same even if the field changes meanwhile.
    const QString content = _controller->text();
    _setSaving(true);
    try {
        // Look for the client's row first: none, or one without a client_id value, leads to an
        // insert, otherwise the row is updated.
        const std::optional<Row> stored = co_await supabase()
                                              .from(QStringLiteral("client_goals"))
                                              .select(QStringLiteral("client_id, content"))
                                              .eq(QStringLiteral("client_id"), clientId)
                                              .maybeSingle();
        // The form may have been destroyed during the lookup; in that case nothing is written.
        if (!self) co_return;
        if (!stored || !hasValue(*stored, "client_id")) {
            co_await supabase().from(QStringLiteral("client_goals")).insert(newGoalsRow(clientId, content)).execute();
        } else {
            co_await supabase()
                .from(QStringLiteral("client_goals"))
                .update(goalsChange(content))
                .eq(QStringLiteral("client_id"), clientId)
                .execute();
        }
    } catch (const std::exception& error) {
        if (self) _saveFailed(error);
        co_return;
    }
    if (!self) co_return;
    _setSaving(false);
    // Set before accept(), so that the result is in place once the dialog finishes.
    _savedText = content;
    accept();
}

}  // namespace teq
