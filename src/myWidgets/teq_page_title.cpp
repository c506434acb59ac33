/*
 * Builds a row of logo and title text in a new holder widget, which owns both labels through its
 * layout. Nothing is kept between calls.
 */
#include "myWidgets/teq_page_title.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>

namespace teq {

QWidget* teqPageTitle(const QString& title, const QColor& color, int pixelSize, bool bold, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    holder->setObjectName(QStringLiteral("teqPageTitle"));
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* logo = new QLabel;
    logo->setObjectName(QStringLiteral("pageTitleLogo"));
    logo->setFixedSize(30, 30);
    // The shape is kept: an image of 60 by 40 becomes 30 by 20 inside the square label.
    logo->setPixmap(QPixmap(QStringLiteral(":/assets/images/TEQ_logo_noBG.png"))
                        .scaled(30, 30, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    auto* text = new QLabel(title);
    text->setObjectName(QStringLiteral("pageTitleText"));
    // name() gives #rrggbb, so any alpha in the colour is dropped.
    text->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; font-weight: %3;")
                            .arg(color.name())
                            .arg(pixelSize)
                            .arg(bold ? QStringLiteral("bold") : QStringLiteral("normal")));
    row->addWidget(logo);
    row->addWidget(text);
    // Takes the spare width, so the text stays beside the logo.
    row->addStretch(1);
    return holder;
}

}  // namespace teq
