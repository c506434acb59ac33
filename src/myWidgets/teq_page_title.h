#pragma once
// The title of a title bar: the logo at 30 by 30, a gap of 8, the title text.

#include <QColor>
#include <QString>

class QWidget;

namespace teq {

// The text label is "pageTitleText", the logo "pageTitleLogo".
QWidget* teqPageTitle(const QString& title, const QColor& color = Qt::black, int pixelSize = 18, bool bold = false,
                      QWidget* parent = nullptr);

}  // namespace teq
