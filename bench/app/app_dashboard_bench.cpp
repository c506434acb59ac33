// The peak memory of the app at the dashboard: a new user signs in, the dashboard opens in the
// main window offscreen and loads its badge and weekly hours, and the program reports the peak
// memory of the process at that point.
//
//   app_dashboard_bench [--config <teq-server.json>] [--badge N]

#include "bench_report.h"
#include "bench_support.h"
#include "signed_in_app.h"
#include "myWidgets/navigator.h"
#include "pages/dashboard_page.h"
#include "pages/time_entry_manager.h"
#include "supabase/supabase_client.h"
#include "test_server.h"
#include "utils/constants.h"
#include "utils/drive_time_entry_manager.h"
#include "utils/heap_settings.h"
#include "app/my_app.h"
#include "utils/officework_entry_manager.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMainWindow>
#include <cstdio>

using namespace teq;

namespace {

bool dashboardLoaded(const DashboardPage& page, int badge)
{
    return page.badgeLevel() == badge && !myApp().store<TimeEntryManager>().isLoading()
           && !myApp().store<OfficeworkEntryManager>().isLoading()
           && !myApp().store<DriveTimeEntryManager>().isLoading();
}

}  // namespace

int main(int argc, char** argv)
{
    teq::useCompactHeap();  // as the app's main() does
    teq::bench::useOffscreenUnlessChosen();
    QApplication app(argc, argv);
    QCommandLineParser parser;
    teq::bench::parseBenchOptions(app, parser,
                                  {{QStringLiteral("badge"), QStringLiteral("Badge level of the signed-in user (1)."),
                                    QStringLiteral("n"), QStringLiteral("1")}});
    const int badge = parser.value(QStringLiteral("badge")).toInt();

    const test::TestUser user = test::createUser(badge, QStringLiteral("bench"));
    const auto root = teq::bench::signedInApp(user);

    auto* page = new DashboardPage;
    root->navigator().replaceAll(page);
    root->window().show();
    if (!test::waitUntil([&] { return dashboardLoaded(*page, badge); }, 60000)) {
        std::fprintf(stderr, "the dashboard did not finish loading\n");
        return 1;
    }
    root->window().grab();  // draws the whole window
    const double peak = teq::bench::peakMemoryMiB();
    std::printf("Dashboard (badge %d), signed in and loaded\n  peak memory (max RSS): %.1f MiB\n", badge, peak);
    teq::bench::reportFigure("app memory at the dashboard (peak RSS)", {peak, "MiB"}, "<= 50 MiB");
    return 0;
}
