/*
 * Lays out the logo and the title text in one row on a holder widget, which the caller places in
 * its title bar.
 */
#include "myWidgets/teq_page_title.h"

#include "myWidgets/teq_logo.h"

#include <QHBoxLayout>
#include <QLabel>

namespace teq {

QWidget* teqPageTitle(const QString& title, const QColor& color, int pixelSize, bool bold, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    holder->setObjectName(QStringLiteral("teqPageTitle"));
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // Created without a parent; adding it to the row makes the holder its owner, as with the text
    // label.
    QLabel* logo = teqLogo(30);
    logo->setObjectName(QStringLiteral("pageTitleLogo"));
    auto* text = new QLabel(title);
    text->setObjectName(QStringLiteral("pageTitleText"));
    text->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; font-weight: %3;")
                            .arg(color.name())
                            .arg(pixelSize)
                            .arg(bold ? QStringLiteral("bold") : QStringLiteral("normal")));
    row->addWidget(logo);
    row->addWidget(text);
    // Takes up the spare width, so logo and text stay together at the left.
    row->addStretch(1);
    return holder;
}

}  // namespace teq
