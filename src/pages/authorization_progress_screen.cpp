#include "pages/authorization_progress_screen.h"

#include "myWidgets/teq_page_title.h"

namespace teq {

AuthorizationProgressScreen::AuthorizationProgressScreen(qint64 clientId, QWidget* parent)
    : ScreenScaffold(parent), _clientId(clientId)
{
    setObjectName(QStringLiteral("authorizationProgressScreen"));
    setTitleWidget(teqPageTitle(QStringLiteral("Authorization Progress"), Qt::black));
}

}  // namespace teq
