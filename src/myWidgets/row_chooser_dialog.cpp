/*
 * Lets the user narrow a list of rows by name and pick one. A subclass hands its rows to
 * showRows(), which leaves the spinner page; from then on each change of the search text rebuilds
 * the list. Click, activation and Enter in the search field all end in chooseLine(), which keeps
 * the row and accepts, and choose() reads it after the dialog has finished.
 */
#include "myWidgets/row_chooser_dialog.h"

#include "myWidgets/icons.h"
#include "myWidgets/open_dialog.h"
#include "myWidgets/spinner.h"
#include "myWidgets/text_field.h"
#include "utils/rows.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace teq {

using supabase::Row;

RowChooserDialog::RowChooserDialog(QWidget* parent, const QString& title, const QString& searchLabel,
                                   std::string nameKey, LabelOf labelOf)
    : QDialog(parent), m_nameKey(std::move(nameKey)), m_labelOf(std::move(labelOf))
{
    setWindowTitle(title);

    m_pages = new QStackedWidget(this);
    m_pages->addWidget(Spinner::centered(this));
    auto* listPage = new QWidget(this);
    auto* listLayout = new QVBoxLayout(listPage);
    listLayout->setContentsMargins(0, 0, 0, 0);
    m_searchField = new TextField(searchLabel, listPage);
    m_searchField->setLeadingIcon(teqIcon(IconName::Search));
    connect(m_searchField, &TextField::textChanged, this, [this] { showMatchingRows(); });
    connect(m_searchField, &TextField::submitted, this, [this] { chooseLine(0); });
    focusWhenShown(m_searchField);
    listLayout->addWidget(m_searchField);
    m_list = new QListWidget(listPage);
    m_list->setAccessibleName(title);
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { chooseLine(m_list->row(item)); });
    connect(m_list, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { chooseLine(m_list->row(item)); });
    listLayout->addWidget(m_list, 1);
    m_pages->addWidget(listPage);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // Otherwise Enter typed in the search field could press Cancel as the dialog's default button.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pages, 1);
    layout->addLayout(buttons);
}

QCoro::Task<std::optional<Row>> RowChooserDialog::choose(RowChooserDialog* dialog)
{
    QPointer<RowChooserDialog> guard(dialog);
    const int code = co_await openDialog(dialog);
    if (!guard) co_return std::nullopt;
    // Deletion waits for the event loop, so the chosen row can still be copied out below.
    guard->deleteLater();
    if (code != QDialog::Accepted) co_return std::nullopt;
    co_return guard->chosenRow();
}

void RowChooserDialog::showRows(Row rows)
{
    m_rows = rows.is_array() ? std::move(rows) : Row::array();
    m_loading = false;
    showMatchingRows();
    m_pages->setCurrentIndex(1);
    m_searchField->setFocus();
}

void RowChooserDialog::showMatchingRows()
{
    const QString search = m_searchField->text().toLower();
    m_list->clear();
    m_shownIndexes.clear();
    for (int index = 0; index < int(m_rows.size()); ++index) {
        const Row& row = m_rows[index];
        // An empty search text is contained in every name, so it lists all rows.
        if (!textOf(row, m_nameKey).toLower().contains(search)) continue;
        m_shownIndexes.push_back(index);
        m_list->addItem(m_labelOf(row));
    }
}

void RowChooserDialog::chooseLine(int line)
{
    if (line < 0 || line >= int(m_shownIndexes.size())) return;
    m_chosen = m_rows[m_shownIndexes[line]];
    accept();
}

}  // namespace teq
