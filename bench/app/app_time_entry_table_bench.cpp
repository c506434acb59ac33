// Loads and draws 10,000 service sessions in TimeEntryTableScreen and reports the time from the
// start of the fetch to the drawn table against the server's answer alone (the same request, its
// body read, right after), and the peak memory of the process against its memory before the screen.
// Given a second server over the same database that caps no read (--uncapped), it also sets the
// screen on the first one (which answers a read with at most its "max rows", so the list comes
// in pages) against the same screen on the uncapped one, and takes the server's answer from it.
//
//   app_time_entry_table_bench [--config <teq-server.json>] [--uncapped <url>] [--rows N] [--runs N]
//
// The rows are arranged in the server whose json is given (default: $TEQ_TEST_SERVER_CONFIG),
// for a new user made for this run.

#include "bench_report.h"
#include "bench_support.h"
#include "signed_in_app.h"
#include "myWidgets/row_table_model.h"
#include "myWidgets/row_table_view.h"
#include "pages/time_entry_manager.h"
#include "pages/time_entry_table_screen.h"
#include "supabase/supabase_client.h"
#include "test_server.h"
#include "utils/constants.h"
#include "utils/heap_settings.h"
#include "app/my_app.h"
#include "utils/rows.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>

using namespace teq;
using supabase::Row;

namespace {

constexpr int kBatch = 1000;

// `count` sessions of one client and service, one hour each, a day apart going back from 2025.
void arrangeSessions(const QString& employeeId, int count)
{
    const qint64 client =
        test::insertRows(QStringLiteral("clients"), Row{{"full_name", "Bench Client"}}).at(0).at("id").get<qint64>();
    const qint64 service =
        test::insertRows(QStringLiteral("services"),
                         Row{{"service_code", teq::bench::uniqueServiceCode("BENCH")}, {"name", "Bench"}})
            .at(0)
            .at("id")
            .get<qint64>();
    const QDateTime first(QDate(2025, 1, 1), QTime(9, 0));
    for (int done = 0; done < count; done += kBatch) {
        Row rows = Row::array();
        for (int index = done; index < std::min(count, done + kBatch); ++index) {
            const QDateTime start = first.addSecs(-qint64(index) * 3 * 3600);
            rows.push_back({{"employee_id", toStd(employeeId)},
                            {"client", client},
                            {"service", service},
                            {"start_ts", toStd(start.toString(Qt::ISODate))},
                            {"end_ts", toStd(start.addSecs(3600).toString(Qt::ISODate))},
                            {"note", toStd(QStringLiteral("Session note number %1").arg(index))},
                            {"miles_w_client", index % 20},
                            {"money_spent", 0}});
        }
        test::insertRows(QStringLiteral("time_entries"), rows);
    }
}

// Opens the screen and answers the milliseconds until its table is drawn with `rows` rows.
double openAndDraw(int rows)
{
    auto& store = myApp().store<TimeEntryManager>();
    QElapsedTimer timer;
    timer.start();
    TimeEntryTableScreen screen;  // starts the fetch
    screen.resize(1200, 900);
    screen.show();
    auto* table = screen.findChild<RowTableView*>(QStringLiteral("timeEntryTable"));
    QEventLoop loop;
    QObject::connect(&store, &TimeEntryManager::entriesChanged, &loop, [&] {
        if (!store.isLoading() && table->rowModel()->rowCount() == rows) loop.quit();
    });
    QTimer::singleShot(300000, &loop, &QEventLoop::quit);
    loop.exec();
    screen.grab();  // draws the whole screen, the table included
    const double elapsed = timer.nsecsElapsed() / 1e6;
    if (table->rowModel()->rowCount() != rows) {
        std::fprintf(stderr, "the table shows %d rows, not %d\n", table->rowModel()->rowCount(), rows);
        std::exit(1);
    }
    return elapsed;
}

// The rows of a JSON array, counted one at a time: the check of the reference answer must not
// hold a second copy of the list and so add to the app's peak memory it is set against.
std::size_t countRows(const QByteArray& body)
{
    std::size_t count = 0;
    const Row::parser_callback_t counter = [&count](int depth, Row::parse_event_t event, Row&) {
        if (depth != 1 || event != Row::parse_event_t::object_end) return true;
        ++count;
        return false;  // drops the row just read
    };
    const Row parsed = Row::parse(body.cbegin(), body.cend(), counter, false);
    return parsed.is_array() ? count : 0;
}

// The same request the screen's fetch sends, answered in full in one request by the server at
// `url`: milliseconds.
double serverAnswer(const QUrl& url, const test::TestUser& user, int rows)
{
    QUrl target = url;
    target.setPath(QStringLiteral("/rest/v1/time_entries"));
    target.setQuery(QStringLiteral("select=*,client:clients(full_name),service:services(name)"
                                   "&employee_id=eq.%1&order=start_ts.desc")
                        .arg(user.id));
    QNetworkRequest request(target);
    request.setRawHeader("apikey", test::server().anonKey.toUtf8());
    request.setRawHeader("Authorization", "Bearer " + user.accessToken.toUtf8());
    static QNetworkAccessManager network;
    QElapsedTimer timer;
    timer.start();
    QNetworkReply* reply = network.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray body = reply->readAll();
    const double elapsed = timer.nsecsElapsed() / 1e6;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    const std::size_t answered = countRows(body);
    if (status != 200 || answered != std::size_t(rows)) {
        std::fprintf(stderr, "the server answered %d with %zu rows\n", status, answered);
        std::exit(1);
    }
    return elapsed;
}

struct Timings {
    double first = 0, best = 0, firstAnswer = 0, bestAnswer = 0;
};

// Opens the screen `runs` times against the server at `url`, each time followed by the server's
// answer from `answering`.
Timings measure(const test::TestUser& user, const QUrl& url, const QUrl& answering, int rows, int runs)
{
    // With --latency both go through the same delay.
    const auto root = teq::bench::signedInApp(user, teq::bench::appUrl(url));
    Timings timings;
    for (int run = 1; run <= runs; ++run) {
        const double ms = openAndDraw(rows);
        const double answer = serverAnswer(teq::bench::appUrl(answering), user, rows);
        if (run == 1) timings.first = ms, timings.firstAnswer = answer;
        timings.best = run == 1 ? ms : std::min(timings.best, ms);
        timings.bestAnswer = run == 1 ? answer : std::min(timings.bestAnswer, answer);
        std::printf("  run %d: %.1f ms (%.1f ms)\n", run, ms, answer);
    }
    return timings;
}

}  // namespace

int main(int argc, char** argv)
{
    teq::useCompactHeap();  // as the app's main() does
    teq::bench::useOffscreenUnlessChosen();
    QApplication app(argc, argv);
    QCommandLineParser parser;
    teq::bench::parseBenchOptions(
        app, parser,
        {{QStringLiteral("rows"), QStringLiteral("Sessions to load (10000)."), QStringLiteral("n"),
          QStringLiteral("10000")},
         {QStringLiteral("runs"), QStringLiteral("Times the screen is opened (3)."), QStringLiteral("n"),
          QStringLiteral("3")},
         {QStringLiteral("uncapped"), QStringLiteral("Address of a server over the same database that caps no read."),
          QStringLiteral("url")}});
    const int rows = parser.value(QStringLiteral("rows")).toInt();
    const int runs = std::max(1, parser.value(QStringLiteral("runs")).toInt());
    const QUrl capped = test::server().url;
    const QUrl uncapped =
        parser.isSet(QStringLiteral("uncapped")) ? QUrl(parser.value(QStringLiteral("uncapped"))) : capped;

    const test::TestUser user = test::createUser(1, QStringLiteral("bench"));
    arrangeSessions(user.id, rows);

    const double memoryBefore = teq::bench::currentMemoryMiB();
    std::printf("TimeEntryTableScreen: %d sessions, fetch start to table drawn (server's answer alone)\n", rows);
    const Timings timings = measure(user, capped, uncapped, rows, runs);
    const double peak = teq::bench::peakMemoryMiB();
    std::printf("  best: %.1f ms (%.1f ms)\n  peak memory (max RSS): %.1f MiB\n", timings.best, timings.bestAnswer,
                peak);
    const std::string listed = std::to_string(rows) + " sessions";
    using teq::bench::reportFigure;
    reportFigure("My Time Entries, " + listed + ", first open after writing", {timings.first, "ms"},
                 "server's answer alone", {timings.firstAnswer, "ms"}, "<= 1.5x");
    reportFigure("My Time Entries, " + listed + ", best of " + std::to_string(runs), {timings.best, "ms"},
                 "server's answer alone", {timings.bestAnswer, "ms"}, "<= 1.5x");
    reportFigure("app memory with " + listed + " listed (peak RSS)", {peak, "MiB"}, "before the screen",
                 {memoryBefore, "MiB"}, "<= 70 MiB");
    if (uncapped != capped) {
        std::printf("The same on the server that caps no read\n");
        const Timings whole = measure(user, uncapped, uncapped, rows, runs);
        reportFigure("My Time Entries, " + listed + ", server capped at its max rows (best of " + std::to_string(runs)
                         + ")",
                     {timings.best, "ms"}, "the same on an uncapped server", {whole.best, "ms"}, "<= 1.2x");
    }
    return 0;
}
