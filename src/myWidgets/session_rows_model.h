#pragma once
// The client view's sessions table: employee, date and service of each session, the rows of the
// signed-in user's own sessions tinted.

#include "myWidgets/row_table_model.h"
#include "supabase/types.h"

#include <QStyledItemDelegate>

namespace teq {

class SessionRowsModel : public RowTableModel {
public:
    SessionRowsModel(QString userId, QObject* parent);

    QVariant data(const QModelIndex& index, int role) const override;

private:
    bool isOwnSession(const supabase::Row& entry) const;

    QString m_userId;
};

// The table's item style draws borders but no model background, so the tint is painted here.
class TintDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace teq
