#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace teq {

inline const QString kTeqLogoPath = QStringLiteral(":/assets/images/TEQ_logo_noBG.png");

// The logo, scaled smoothly to fit `size` by `size`, on a label of that fixed size.
QLabel* teqLogo(int size, QWidget* parent = nullptr);

}  // namespace teq
