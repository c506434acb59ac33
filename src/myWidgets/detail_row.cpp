/*
 * Lays out a caption and its value side by side, both wrapping and both starting at the top. The
 * caption is set once, while setValue replaces the value later; the two accessors hand out the
 * labels themselves, which the row continues to own.
 */
#include "myWidgets/detail_row.h"

#include <QHBoxLayout>
#include <QLabel>

namespace teq {

DetailRow::DetailRow(const QString& label, const QString& value, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("detailRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(0);
    m_label = new QLabel(label + QLatin1Char(':'));
    m_label->setObjectName(QStringLiteral("detailLabel"));
    m_label->setStyleSheet(QStringLiteral("font-weight: bold;"));
    m_label->setWordWrap(true);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_value = new QLabel(value);
    m_value->setObjectName(QStringLiteral("detailValue"));
    m_value->setWordWrap(true);
    m_value->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Both ignore their own width, so the stretch factors alone split the row 3 : 5.
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Only a vertical alignment is given, so each label still fills its share of the width: a row
    // 320 pixels wide gives 120 to the caption and 200 to the value. A one-line caption stays
    // level with the first line of a long value.
    row->addWidget(m_label, 3, Qt::AlignTop);
    row->addWidget(m_value, 5, Qt::AlignTop);
}

QLabel* DetailRow::labelLabel() const
{
    return m_label;
}

QLabel* DetailRow::valueLabel() const
{
    return m_value;
}

void DetailRow::setValue(const QString& value)
{
    m_value->setText(value);
}

}  // namespace teq
