#pragma once

#include "myWidgets/screen_scaffold.h"

namespace teq {

// "Authorization Progress": every current authorization of the signed-in user's clients, one
// client per page, starting at `clientId`.
class AuthorizationProgressScreen : public ScreenScaffold {
    Q_OBJECT
public:
    explicit AuthorizationProgressScreen(qint64 clientId, QWidget* parent = nullptr);

private:
    qint64 _clientId;
};

}  // namespace teq
