// Opens AuthorizationProgressScreen for a client with 30 authorizations and 5,000 sessions and
// reports the requests sent and the time until the page is drawn with every tile's usage, against
// the server's time for those requests (sent again one after another), then the same for paging
// to the next client (arranged alike).
//
//   app_authorization_progress_bench [--config <teq-server.json>] [--latency ms] [--authorizations N] [--sessions N]
//
// The rows are arranged in the server whose json is given (default: $TEQ_TEST_SERVER_CONFIG),
// for a new user made for this run. Requests are counted by the proxy the app reaches it through.

#include "bench_report.h"
#include "bench_support.h"
#include "signed_in_app.h"
#include "latency_proxy.h"
#include "myWidgets/authorization_tile.h"
#include "pages/authorization_progress_screen.h"
#include "supabase/supabase_client.h"
#include "test_server.h"
#include "utils/clock.h"
#include "utils/constants.h"
#include "utils/formats.h"
#include "app/my_app.h"
#include "utils/rows.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QLabel>
#include <QToolButton>
#include <cstdio>

using namespace teq;
using supabase::Row;

namespace {

// Authorizations and sessions are dealt out over these in turn: the default 30 authorizations give
// each service five, and 5,000 sessions give the first two services 834 and the others 833.
constexpr int kServices = 6;
constexpr int kBatch = 1000;

// Reads the id of the first row an insert answered; at() throws on an empty answer or a missing
// id, so the bench stops there.
qint64 idOf(const Row& rows)
{
    return rows.at(0).at("id").get<qint64>();
}

// A client named `name` assigned to the employee, with `authorizations` authorizations over
// 2025 spread across the services and `sessions` sessions of 90 minutes spread likewise.
qint64 arrangeClient(const QString& employeeId, const QString& name, const QList<qint64>& services, int authorizations,
                     int sessions)
{
    const qint64 client = idOf(test::insertRows(QStringLiteral("clients"), Row{{"full_name", toStd(name)}}));
    test::insertRows(QStringLiteral("employee_clients"),
                     Row{{"employee_id", toStd(employeeId)}, {"client_id", client}});
    Row auths = Row::array();
    // The modulo needs at least one service. The client's id in the number keeps the two clients'
    // authorizations apart: client 7 gets BENCH-7-0, BENCH-7-1 and so on.
    for (int index = 0; index < authorizations; ++index)
        auths.push_back({{"client_id", client},
                         {"service_id", services[index % services.size()]},
                         {"pa_number", toStd(QStringLiteral("BENCH-%1-%2").arg(client).arg(index))},
                         {"approved_hours", 2000},
                         {"auth_start", "2025-01-01"},
                         {"auth_stop", "2025-12-31"}});
    test::insertRows(QStringLiteral("client_services"), auths);
    const QDateTime first(QDate(2025, 1, 1), QTime(9, 0));
    // std::min cuts the last batch short: 2,500 sessions go as 1,000, 1,000 and 500, and zero
    // sends nothing.
    for (int done = 0; done < sessions; done += kBatch) {
        Row rows = Row::array();
        for (int index = done; index < std::min(sessions, done + kBatch); ++index) {
            // Sessions follow each other without a gap or overlap: the second starts at 10:30 on 1
            // January, the seventeenth at 9:00 on 2 January. The default 5,000 take 312.5 days and
            // end in November, inside the authorizations' dates, and give a service at most 1,251
            // hours, under the 2,000 approved.
            const QDateTime start = first.addSecs(qint64(index) * 90 * 60);
            rows.push_back({{"employee_id", toStd(employeeId)},
                            {"client", client},
                            {"service", services[index % services.size()]},
                            {"start_ts", toStd(toIsoText(start))},
                            {"end_ts", toStd(toIsoText(start.addSecs(90 * 60)))},
                            {"miles_w_client", index % 20},
                            {"money_spent", 0}});
        }
        test::insertRows(QStringLiteral("time_entries"), rows);
    }
    return client;
}

// Every tile of the current page shows its usage read from the backend.
bool pageDrawn(AuthorizationProgressScreen* screen, int authorizations)
{
    auto* pager = screen->findChild<QWidget*>(QStringLiteral("pageController"));
    if (!pager) return false;
    // The page is picked by its position among the pager's own children, so deeper widgets of that
    // name must not shift the count; value() answers null for an index outside the list.
    const auto pages = pager->findChildren<QWidget*>(QStringLiteral("clientPage"), Qt::FindDirectChildrenOnly);
    QWidget* page = pages.value(screen->currentIndex());
    if (!page) return false;
    const auto tiles = page->findChildren<AuthorizationTile*>();
    // A page with fewer tiles than arranged is not finished. With zero authorizations an empty
    // page passes at once.
    if (tiles.size() != authorizations) return false;
    for (AuthorizationTile* tile : tiles) {
        auto* usage = tile->findChild<QLabel*>(QStringLiteral("usageText"));
        // A zero total cannot be told from one not yet read, so it counts as unread: the arranged
        // sessions have to reach the service of each tile, or the wait runs out.
        if (!usage || usage->text().startsWith(QStringLiteral("Hours Used: 0.00"))) return false;
    }
    return true;
}

void report(const char* what, const teq::bench::LatencyProxy& proxy, double ms, const test::TestUser& user)
{
    const QList<QByteArray> requests = proxy.requestLines();
    const int authorizations = proxy.count("GET /rest/v1/client_services");
    const int activity = proxy.count("GET /rest/v1/client_service_locks");
    const int usage = proxy.count("GET /rest/v1/time_entries");
    // The replay goes through the same proxy, so it meets the same added latency as the app did.
    // It also adds requests there, which is why the lines and counts are read first.
    const double server = teq::bench::replayGets(proxy.url(), requests, user.accessToken);
    std::printf("%s: %.1f ms, %d requests (client_services %d, client_service_locks %d, time_entries %d), "
                "the server's time for them %.1f ms\n",
                what, ms, int(requests.size()), authorizations, activity, usage, server);
    teq::bench::reportFigure(std::string("authorization progress, ") + what + ", " + std::to_string(requests.size())
                                 + " requests",
                             {ms, "ms"}, "the server's time for them", {server, "ms"}, "<= 4 requests a page, <= 1.5x");
}

}  // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so this has to come first.
    teq::bench::useOffscreenUnlessChosen();
    QApplication app(argc, argv);
    QCommandLineParser parser;
    teq::bench::parseBenchOptions(app, parser,
                                  {{QStringLiteral("authorizations"), QStringLiteral("Authorizations per client (30)."),
                                    QStringLiteral("n"), QStringLiteral("30")},
                                   {QStringLiteral("sessions"), QStringLiteral("Sessions per client (5000)."),
                                    QStringLiteral("n"), QStringLiteral("5000")}});
    const int authorizations = parser.value(QStringLiteral("authorizations")).toInt();
    const int sessions = parser.value(QStringLiteral("sessions")).toInt();

    const test::TestUser user = test::createUser(1, QStringLiteral("authbench"));
    QList<qint64> services;
    for (int index = 0; index < kServices; ++index)
        services << idOf(
            test::insertRows(QStringLiteral("services"), Row{{"service_code", teq::bench::uniqueServiceCode("BENCH")},
                                                             {"name", toStd(QStringLiteral("Bench %1").arg(index))}}));
    const qint64 first = arrangeClient(user.id, QStringLiteral("Bench A"), services, authorizations, sessions);
    arrangeClient(user.id, QStringLiteral("Bench B"), services, authorizations, sessions);

    // Made after the rows are arranged and declared before the app, so that it outlives the app
    // that talks through it.
    teq::bench::LatencyProxy proxy(test::server().url, teq::bench::latencyMs);
    const auto root = teq::bench::signedInApp(user, proxy.url());
    // Noon on 15 June lies inside every arranged authorization, so the figures do not depend on
    // the day of the run.
    Clock::pin(QDateTime(QDate(2025, 6, 15), QTime(12, 0)));

    std::printf("AuthorizationProgressScreen: %d authorizations, %d sessions per client\n", authorizations, sessions);
    // Drops what signing in sent, so that the count starts with the screen.
    proxy.forgetRequests();
    QElapsedTimer timer;
    timer.start();
    AuthorizationProgressScreen screen(first);
    screen.resize(1000, 900);
    screen.show();
    if (!test::waitUntil([&] { return pageDrawn(&screen, authorizations); }, 300000)) return 1;
    // grab() paints the whole screen into a pixmap, so the time read after it includes layout and
    // drawing, not just the arrival of the data.
    screen.grab();
    report("open, to the page drawn", proxy, timer.nsecsElapsed() / 1e6, user);

    // The replay in report() went through the proxy as well and must not count for the next page.
    proxy.forgetRequests();
    timer.restart();
    screen.findChild<QToolButton*>(QStringLiteral("nextClientButton"))->click();
    if (!test::waitUntil([&] { return pageDrawn(&screen, authorizations); }, 300000)) return 1;
    screen.grab();
    report("next client, to the page drawn", proxy, timer.nsecsElapsed() / 1e6, user);
    return 0;
}
