#pragma once

#include "myWidgets/screen_scaffold.h"

namespace teq {

// "Drive Time Entries": the signed-in employee's drive time, newest day first.
class DriveTimeEntryTableScreen : public ScreenScaffold {
    Q_OBJECT
public:
    explicit DriveTimeEntryTableScreen(QWidget* parent = nullptr);

    // The screen to open for this list (the sibling lists' tabs open it).
    static QWidget* route();
};

}  // namespace teq
