#pragma once
// Names a screen reader gives controls that show no text of their own.

#include <QString>
#include <QWidget>

namespace teq {

// A control that hands its focus to a part of it (a calendar to its grid of days, a time edit to
// its text field) takes `name`, and so does that part, where a screen reader lands.
inline void setAccessibleNameWithFocusPart(QWidget* control, const QString& name)
{
    control->setAccessibleName(name);
    if (QWidget* part = control->focusProxy()) part->setAccessibleName(name);
}

}  // namespace teq
