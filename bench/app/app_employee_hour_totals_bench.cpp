// Opens EmployeeHourTotalsScreen over 20 employees, each with 2,000 sessions, 500 office work
// entries and 200 drive time entries in the screen's default seven days, and reports the time from
// opening the screen to the drawn table against the server's time for the screen's reads (sent
// again one after another, each answered in full), and the peak memory of the process.
//
//   app_employee_hour_totals_bench [--config <teq-server.json>] [--latency ms] [--employees N] [--runs N]
//
// The rows are arranged in the server whose json is given (default: $TEQ_TEST_SERVER_CONFIG), for
// new users made for this run; the clock is fixed to 7 March 2025 so the rows fall in the range.

#include "bench_report.h"
#include "bench_support.h"
#include "latency_proxy.h"
#include "signed_in_app.h"
#include "myWidgets/row_table_model.h"
#include "myWidgets/row_table_view.h"
#include "pages/employee_hour_totals_screen.h"
#include "supabase/supabase_client.h"
#include "test_server.h"
#include "utils/clock.h"
#include "utils/constants.h"
#include "utils/formats.h"
#include "app/my_app.h"
#include "utils/heap_settings.h"
#include "utils/rows.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>

using namespace teq;
using supabase::Row;

namespace {

constexpr int kSessions = 2000;
constexpr int kOffice = 500;
constexpr int kDrive = 200;
constexpr int kBatch = 1000;
const QDateTime kFirst(QDate(2025, 3, 1), QTime(0, 0));

void insertInBatches(const QString& table, int count, const std::function<Row(int)>& rowAt)
{
    for (int done = 0; done < count; done += kBatch) {
        Row rows = Row::array();
        for (int index = done; index < std::min(count, done + kBatch); ++index) rows.push_back(rowAt(index));
        test::insertRows(table, rows);
    }
}

// One employee's week: sessions of 4 minutes every 5, office work of 10 minutes every 20, drive
// time spread over the seven days.
void arrangeEmployee(const QString& employeeId, qint64 client, qint64 service, qint64 officeType)
{
    const std::string id = toStd(employeeId);
    insertInBatches(QStringLiteral("time_entries"), kSessions, [&](int index) {
        const QDateTime start = kFirst.addSecs(qint64(index) * 300);
        return Row{{"employee_id", id},
                   {"client", client},
                   {"service", service},
                   {"start_ts", toStd(toIsoText(start))},
                   {"end_ts", toStd(toIsoText(start.addSecs(240)))},
                   {"money_spent", index % 3}};
    });
    insertInBatches(QStringLiteral("officework_entries"), kOffice, [&](int index) {
        const QDateTime start = kFirst.addSecs(qint64(index) * 1200);
        return Row{{"employee_id", id},
                   {"officework_type", officeType},
                   {"start_ts", toStd(toIsoText(start))},
                   {"stop_ts", toStd(toIsoText(start.addSecs(600)))}};
    });
    insertInBatches(QStringLiteral("drive_time_entries"), kDrive, [&](int index) {
        return Row{
            {"employee_id", id}, {"date", toStd(formatIsoDate(kFirst.date().addDays(index % 7)))}, {"time", 0.25}};
    });
}

qint64 firstId(const Row& inserted)
{
    return inserted.at(0).at("id").get<qint64>();
}

// Opens the screen and answers the milliseconds until its table is drawn with at least `employees` rows.
double openAndDraw(int employees)
{
    QElapsedTimer timer;
    timer.start();
    EmployeeHourTotalsScreen screen;  // starts the load
    screen.resize(1200, 900);
    screen.show();
    auto* table = screen.findChild<RowTableView*>(QStringLiteral("hourTotalsTable"));
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (table->isVisible() && table->rowModel()->rowCount() >= employees) loop.quit();
    });
    poll.start(1);
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    loop.exec();
    screen.grab();  // draws the whole screen, the table included
    const double elapsed = timer.nsecsElapsed() / 1e6;
    if (table->rowModel()->rowCount() < employees) {
        std::fprintf(stderr, "the table shows %d rows, fewer than %d\n", table->rowModel()->rowCount(), employees);
        std::exit(1);
    }
    return elapsed;
}

}  // namespace

int main(int argc, char** argv)
{
    teq::useCompactHeap();  // as the app's main() does
    teq::bench::useOffscreenUnlessChosen();
    QApplication app(argc, argv);
    QCommandLineParser parser;
    teq::bench::parseBenchOptions(app, parser,
                                  {{QStringLiteral("employees"), QStringLiteral("Employees to arrange (20)."),
                                    QStringLiteral("n"), QStringLiteral("20")},
                                   {QStringLiteral("runs"), QStringLiteral("Times the screen is opened (3)."),
                                    QStringLiteral("n"), QStringLiteral("3")}});
    const int employees = parser.value(QStringLiteral("employees")).toInt();
    const int runs = std::max(1, parser.value(QStringLiteral("runs")).toInt());

    const qint64 client =
        firstId(test::insertRows(QStringLiteral("clients"), Row{{"full_name", "Totals Bench Client"}}));
    const qint64 service = firstId(
        test::insertRows(QStringLiteral("services"),
                         Row{{"service_code", teq::bench::uniqueServiceCode("TBENCH")}, {"name", "Totals Bench"}}));
    const qint64 officeType =
        firstId(test::insertRows(QStringLiteral("officework_types"), Row{{"name", "Bench Type"}}));
    for (int index = 0; index < employees; ++index)
        arrangeEmployee(test::createUser(1, QStringLiteral("bench%1").arg(index)).id, client, service, officeType);
    const test::TestUser supervisor = test::createUser(3, QStringLiteral("benchsupervisor"));

    teq::bench::LatencyProxy proxy(test::server().url, teq::bench::latencyMs);
    const auto root = teq::bench::signedInApp(supervisor, proxy.url());
    Clock::pin(QDateTime(QDate(2025, 3, 7), QTime(12, 0)));

    const double memoryBefore = teq::bench::currentMemoryMiB();
    std::printf("EmployeeHourTotalsScreen: %d employees x (%d sessions + %d office + %d drive), open to table drawn"
                " (the server's time for its reads)\n",
                employees, kSessions, kOffice, kDrive);
    double best = 0, bestServer = 0;
    for (int run = 1; run <= runs; ++run) {
        proxy.forgetRequests();
        const double ms = openAndDraw(employees);
        const QList<QByteArray> reads = proxy.requestLines();
        const double server = teq::bench::replayGets(proxy.url(), reads, supervisor.accessToken);
        best = run == 1 ? ms : std::min(best, ms);
        bestServer = run == 1 ? server : std::min(bestServer, server);
        std::printf("  run %d: %.1f ms (%.1f ms for %d reads)\n", run, ms, server, int(reads.size()));
    }
    const double peak = teq::bench::peakMemoryMiB();
    std::printf("  best: %.1f ms (%.1f ms)\n  peak memory (max RSS): %.1f MiB\n", best, bestServer, peak);
    const std::string busy = std::to_string(employees) + " busy employees";
    teq::bench::reportFigure("Employee Hour Totals, " + busy + ", best of " + std::to_string(runs), {best, "ms"},
                             "the server's time for its reads", {bestServer, "ms"}, "<= 1.5x");
    teq::bench::reportFigure("app memory with " + busy + " totalled (peak RSS)", {peak, "MiB"}, "before the screen",
                             {memoryBefore, "MiB"}, "<= 80 MiB");
    return 0;
}
