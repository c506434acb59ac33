/*
 * Turns session rows into employee, date and service texts and marks the rows of one user. The
 * constructor gives RowTableModel one cell function per column, and data() answers the background
 * role itself, leaving the other roles to the base class. TintDelegate reads that role back and
 * paints it, so model and delegate work as a pair.
 */
#include "myWidgets/session_rows_model.h"

#include "utils/formats.h"
#include "utils/rows.h"

#include <QColor>
#include <QPainter>

namespace teq {

using supabase::Row;

namespace {

// The user's own sessions: a light-blue accent at 20 % opacity.
const QColor kOwnSessionTint(0x40, 0xC4, 0xFF, 51);

// The text of a field of an embedded object, or "—".
QString embeddedText(const Row& entry, std::string_view key, std::string_view field)
{
    // A missing key, a value that is no object (a JSON null, say) and an empty text all end as the
    // dash.
    const Row* embedded = findField(entry, key);
    if (!embedded || !embedded->is_object() || textOf(*embedded, field).isEmpty()) return kNoValue;
    return textOf(*embedded, field);
}

}  // namespace

SessionRowsModel::SessionRowsModel(QString userId, QObject* parent)
    : RowTableModel(
        {
            {QStringLiteral("Employee"), [](const Row& entry) { return embeddedText(entry, "employee", "full_name"); }},
            {QStringLiteral("Date"),
             [](const Row& entry) {
                 const auto start = dateTimeOf(entry, "start_ts");
                 return start && start->isValid() ? formatYMd(start->date()) : kNoValue;
             }},
            {QStringLiteral("Service"), [](const Row& entry) { return embeddedText(entry, "service", "name"); }},
        },
        parent),
      m_userId(std::move(userId))
{
}

QVariant SessionRowsModel::data(const QModelIndex& index, int role) const
{
    if (role == Qt::BackgroundRole && index.isValid() && isOwnSession(rowAt(index.row()))) return kOwnSessionTint;
    return RowTableModel::data(index, role);
}

bool SessionRowsModel::isOwnSession(const Row& entry) const
{
    // Both ids must be there before they are compared: with an empty user id no row counts as the
    // user's own.
    const Row* employee = findField(entry, "employee");
    return employee && employee->is_object() && hasValue(*employee, "id") && !m_userId.isEmpty()
           && textOf(*employee, "id") == m_userId;
}

void TintDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QVariant tint = index.data(Qt::BackgroundRole);
    // Filled before the base class paints, so that the cell's text lies over the tint and not
    // under it.
    if (tint.isValid()) painter->fillRect(option.rect, tint.value<QColor>());
    QStyledItemDelegate::paint(painter, option, index);
}

}  // namespace teq
