#include "pages/splash_page.h"

#include "myWidgets/navigator.h"
#include "myWidgets/spinner.h"
#include "supabase/supabase_client.h"
#include "utils/async.h"
#include "utils/constants.h"

#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <qcoro/qcorotimer.h>

#if __has_include("pages/dashboard_page.h")
#include "pages/dashboard_page.h"
#endif
#if __has_include("pages/register_page.h")
#include "pages/register_page.h"
#endif

namespace teq {

SplashPage::SplashPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("splashPage"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("teq--SplashPage { background: white; color: black; }"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new Spinner(nullptr, QColor(0x97, 0x0A, 0xAA)), 0, Qt::AlignCenter);
    launch(_redirect(), QStringLiteral("Splash redirect"));
}

QCoro::Task<> SplashPage::_redirect()
{
    QPointer<SplashPage> self(this);
    // One turn of the event loop, so that the splash screen is up before it navigates.
    QTimer turn;
    turn.setSingleShot(true);
    turn.start(0);
    co_await turn;
    if (!self) co_return;
    // Signing out replaces the history with the splash and opens sign-in above it; the
    // user is then headed for sign-in, not registration.
    if (navigator().top() != self) co_return;

    if (supabase().auth().currentSession())
        navigator().replaceAll(new DashboardPage);
    else
        navigator().replaceAll(new RegisterPage);
}

}  // namespace teq
