/*
 * Loads the logo from the application's resources; a picture that isn't square keeps its
 * proportions within the square label.
 */
#include "myWidgets/teq_logo.h"

#include <QLabel>
#include <QPixmap>

namespace teq {

QLabel* teqLogo(int size, QWidget* parent)
{
    auto* logo = new QLabel(parent);
    logo->setFixedSize(size, size);
    logo->setPixmap(QPixmap(kTeqLogoPath).scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    return logo;
}

}  // namespace teq
