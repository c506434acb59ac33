/*
 * Builds the label for a failed write; as plain text, a message holding angle brackets is shown,
 * not read as markup.
 */
#include "myWidgets/open_until_written.h"

#include <QLabel>

namespace teq {

QLabel* writeErrorLine(QWidget* parent)
{
    auto* line = new QLabel(parent);
    line->setObjectName(QStringLiteral("writeErrorLine"));
    line->setWordWrap(true);
    line->setTextFormat(Qt::PlainText);
    line->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;").arg(appTheme().error.name()));
    line->hide();
    return line;
}

}  // namespace teq
