/*
 * Shows a dialog of filter choices and hands the chosen one to the coroutine that awaits ask. An
 * option button starts a coroutine that opens a further picker; a completed pick goes through
 * finish, which stores the choice and accepts, while a cancelled one leaves this dialog open.
 * Cancel closes it without storing anything. The dialog can be destroyed during a wait, so each
 * coroutine checks a QPointer after its co_await before touching it.
 */
#include "myWidgets/client_filter_dialog.h"

#include "myWidgets/date_range_picker.h"
#include "myWidgets/dialog_buttons.h"
#include "myWidgets/employee_chooser_dialog.h"
#include "myWidgets/icons.h"
#include "myWidgets/open_dialog.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "utils/rows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace teq {

ClientFilterDialog::ClientFilterDialog(QWidget* parent, qint64 clientId, const Current& current)
    : QDialog(parent), m_clientId(clientId), m_range(current.range)
{
    setObjectName(QStringLiteral("filterDialog"));
    setWindowTitle(QStringLiteral("Filter / Options"));
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Filter / Options"), this);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPixelSize(18);
    title->setFont(titleFont);
    layout->addWidget(title);

    // Builds one option and returns its button for connecting. The green check beside it appears
    // only where `set` says that filter is already in use.
    const auto optionRow = [&](IconName icon, const QString& text, const QString& name, bool set) {
        auto* row = new QHBoxLayout;
        auto* button = new QPushButton(teqIcon(icon, Qt::white), text, this);
        button->setObjectName(name);
        // Buttons in a QDialog are auto-default otherwise, and Enter could press one of them.
        button->setAutoDefault(false);
        row->addWidget(button, 1);
        if (set) row->addWidget(greenCheckLabel(name + QStringLiteral("Check"), this));
        layout->addLayout(row);
        return button;
    };
    connect(optionRow(IconName::DateRange, QStringLiteral("Select Date Range"), QStringLiteral("selectDateRangeButton"),
                      current.range.has_value()),
            &QPushButton::clicked, this, [this] { launch(chooseDateRange(), QStringLiteral("Date range filter")); });
    connect(optionRow(IconName::Person, QStringLiteral("Select Employee"), QStringLiteral("selectEmployeeButton"),
                      current.employeeChosen),
            &QPushButton::clicked, this, [this] { launch(chooseEmployee(), QStringLiteral("Employee filter")); });
    if (current.anyFilterActive) {
        auto* reset = new QPushButton(teqIcon(IconName::Clear, Qt::red), QStringLiteral("Reset Filters"), this);
        reset->setObjectName(QStringLiteral("resetFiltersButton"));
        reset->setAutoDefault(false);
        // A reset carries no range, id or label; its type alone tells the caller what to do.
        connect(reset, &QPushButton::clicked, this, [this] { finish({Choice::Type::reset, {}, {}, {}}); });
        layout->addWidget(reset);
    }
    QPushButton* cancel = dialogTextButton(QStringLiteral("Cancel"), QStringLiteral("cancelButton"));
    cancel->setStyleSheet(QStringLiteral("color: grey;"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    layout->addLayout(dialogButtonRow({cancel}));
}

QCoro::Task<std::optional<ClientFilterDialog::Choice>> ClientFilterDialog::ask(QWidget* parent, qint64 clientId,
                                                                               Current current)
{
    QPointer<ClientFilterDialog> dialog = new ClientFilterDialog(parent, clientId, current);
    co_await openDialog(dialog);
    // The parent may have deleted the dialog while it was open; that counts as no choice.
    if (!dialog) co_return std::nullopt;
    // Deletion waits for the event loop, so `m_choice` can still be read on the next line.
    dialog->deleteLater();
    co_return dialog->m_choice;
}

void ClientFilterDialog::finish(Choice choice)
{
    // Stored before accept, which closes the dialog and lets ask go on to read it.
    m_choice = std::move(choice);
    accept();
}

QCoro::Task<> ClientFilterDialog::chooseDateRange()
{
    QPointer<ClientFilterDialog> self(this);
    const std::optional<DateRange> range = co_await pickDateRange(this, m_range, QDate(2020, 1, 1), Clock::today());
    // `self` is tested first because finish would use a destroyed dialog. With no range picked the
    // user can try another option.
    if (!self || !range) co_return;
    finish({Choice::Type::date, *range, {}, {}});
}

QCoro::Task<> ClientFilterDialog::chooseEmployee()
{
    QPointer<ClientFilterDialog> self(this);
    // The chooser belongs to the window this dialog was opened over.
    QWidget* below = parentWidget() ? parentWidget()->window() : nullptr;
    const std::optional<supabase::Row> employee = co_await EmployeeChooserDialog::ask(below, m_clientId);
    if (!self || !employee) co_return;
    // The id and the label come from the same row, so the name shown belongs to the employee
    // filtered by.
    finish({Choice::Type::employee, {}, textOf(*employee, "id"), EmployeeChooserDialog::labelOf(*employee)});
}

}  // namespace teq
