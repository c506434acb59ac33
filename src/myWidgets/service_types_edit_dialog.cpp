/*
 * Asks for a service's code and name in a modal form and hands the result back as a row. ask()
 * creates the dialog, waits for it to close and returns what _save() stored, or nothing when it
 * closed without saving. Writing the row to the database is left to the caller.
 */
#include "myWidgets/service_types_edit_dialog.h"

#include "myWidgets/dialog_buttons.h"
#include "myWidgets/discard_guard.h"
#include "myWidgets/open_dialog.h"
#include "myWidgets/text_field.h"
#include "utils/rows.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace teq {

using supabase::Row;

namespace {

// Spaces alone would store the empty code or name the rule exists to prevent.
bool passes(TextField* field, const QString& message)
{
    const bool filled = !field->text().trimmed().isEmpty();
    field->setErrorText(filled ? QString() : message);
    return filled;
}

}  // namespace

// When editing, usedCodes must leave out the service's own code, or saving it unchanged would be
// refused. The codes are compared exactly, upper and lower case apart, with the trimmed input.
ServiceTypesEditDialog::ServiceTypesEditDialog(std::optional<Row> service, QStringList usedCodes, QWidget* parent)
    : QDialog(parent), m_usedCodes(std::move(usedCodes))
{
    setObjectName(QStringLiteral("serviceTypesEditDialog"));
    const QString title = service ? QStringLiteral("Edit Service") : QStringLiteral("Add Service");
    setWindowTitle(title);
    setMinimumWidth(380);

    auto* heading = new QLabel(title);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    heading->setStyleSheet(QStringLiteral("font-size: 20px;"));
    m_code = new TextField(QStringLiteral("Service Code"));
    m_code->setObjectName(QStringLiteral("serviceCodeField"));
    m_name = new TextField(QStringLiteral("Service Name"));
    m_name->setObjectName(QStringLiteral("serviceNameField"));
    if (service) {
        m_code->setText(textOf(*service, "service_code"));
        m_name->setText(textOf(*service, "name"));
    }

    auto* cancel = dialogTextButton(QStringLiteral("Cancel"), QStringLiteral("cancelButton"));
    auto* save = new QPushButton(QStringLiteral("Save"));
    save->setObjectName(QStringLiteral("saveButton"));
    save->setAutoDefault(false);
    save->setDefault(true);
    focusWhenShown(m_code);
    askBeforeDiscarding(this, cancel);
    connect(save, &QPushButton::clicked, this, &ServiceTypesEditDialog::_save);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    layout->addWidget(heading);
    layout->addWidget(m_code);
    layout->addWidget(m_name);
    layout->addLayout(dialogButtonRow({cancel, save}));
}

QCoro::Task<std::optional<Row>> ServiceTypesEditDialog::ask(QWidget* parent, std::optional<Row> service,
                                                            QStringList usedCodes)
{
    QPointer<ServiceTypesEditDialog> dialog =
        new ServiceTypesEditDialog(std::move(service), std::move(usedCodes), parent);
    co_await openDialog(dialog);
    // The dialog can be deleted together with its parent during the wait; the QPointer is null
    // then, and that counts as a cancel.
    if (!dialog) co_return std::nullopt;
    const std::optional<Row> saved = dialog->savedRow();
    dialog->deleteLater();
    co_return saved;
}

void ServiceTypesEditDialog::_save()
{
    bool codeOk = passes(m_code, QStringLiteral("Please enter a service code"));
    // The import finds a service by its code, so two services may not share one.
    if (codeOk && m_usedCodes.contains(m_code->text().trimmed())) {
        m_code->setErrorText(QStringLiteral("Another service already uses this code"));
        codeOk = false;
    }
    // Tested before the return below, so that errors in both fields show at once.
    const bool nameOk = passes(m_name, QStringLiteral("Please enter a service name"));
    if (!codeOk || !nameOk) return;
    // Stores the same trimmed text that was checked: " A1 " becomes "A1". The row holds these two
    // columns and no id, so the caller must remember which service was edited.
    m_savedRow = Row{{"service_code", toStd(m_code->text().trimmed())}, {"name", toStd(m_name->text().trimmed())}};
    accept();
}

}  // namespace teq
