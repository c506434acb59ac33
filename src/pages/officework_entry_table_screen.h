#pragma once

#include "myWidgets/screen_scaffold.h"

namespace teq {

// "Office Work Entries": the signed-in employee's office work, newest first.
class OfficeworkEntryTableScreen : public ScreenScaffold {
    Q_OBJECT
public:
    explicit OfficeworkEntryTableScreen(QWidget* parent = nullptr);

    // The screen to open for this list (the sibling lists' tabs open it).
    static QWidget* route();
};

}  // namespace teq
