// Realtime delivery: for 1, 50 and 500 subscribers (each its own websocket, joined to INSERTs on
// `messages` as a signed-in user), the time from sending an insert to each subscriber receiving its
// postgres_changes event; reports the share delivered and the 95th percentile against the insert's
// own answer measured in the same run.
//
//   realtime_latency_bench [--config <teq-server.json>] [--subscribers 1,50,500] [--inserts 20]

#include "app/bench_support.h"
#include "bench_report.h"
#include "realtime_socket.h"
#include "test_server.h"

#include <QCoreApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWebSocket>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace teq;

namespace {

constexpr int kWaitMs = 10000;

// One subscriber: its socket and when it received the event of each insert (-1: not yet).
struct Subscriber {
    std::unique_ptr<QWebSocket> socket;
    bool subscribed = false;
    std::vector<qint64> receivedNs;
};

QString joinFrame(const QString& accessToken)
{
    const nlohmann::json frame = {
        {"topic", "realtime:bench"},
        {"event", "phx_join"},
        {"ref", "1"},
        {"join_ref", "1"},
        {"payload",
         {{"config",
           {{"broadcast", {{"ack", false}, {"self", false}}},
            {"presence", {{"key", ""}, {"enabled", false}}},
            {"postgres_changes", {{{"event", "INSERT"}, {"schema", "public"}, {"table", "messages"}}}},
            {"private", false}}},
          {"access_token", accessToken.toStdString()}}}};
    return QString::fromStdString(frame.dump());
}

// Tags are "bench-<run>-<insert>"; the event's text carries the inserted content, so a subscriber
// finds the insert without parsing the frame (parsing 500 frames would itself add latency).
int insertOf(const QString& frame, const QString& runTag)
{
    if (!frame.contains(QLatin1String("\"postgres_changes\""))) return -1;
    const int at = frame.indexOf(runTag);
    if (at < 0) return -1;
    int end = at + runTag.size();
    while (end < frame.size() && frame[end].isDigit()) ++end;
    return frame.mid(at + runTag.size(), end - at - runTag.size()).toInt();
}

// Called after every frame a subscriber receives, while a wait below is running.
std::function<void()> afterFrame;

// Runs the event loop until `condition` holds, checking it after each received frame. A polling
// wait would sleep between checks and stamp frames that arrived meanwhile up to its period late.
bool waitForFrames(const std::function<bool()>& condition, int timeoutMs)
{
    if (condition()) return true;
    QEventLoop loop;
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    afterFrame = [&] {
        if (condition()) loop.quit();
    };
    loop.exec();
    afterFrame = nullptr;
    return condition();
}

struct RunResult {
    double p95Ms = 0;
    double deliveredShare = 0;
    double insertMs = 0;  // the insert's own answer, median
    double firstMs = 0;  // the unmeasured first insert, to its last subscriber
};

RunResult measure(const test::TestUser& user, int subscribers, int inserts, const QElapsedTimer& clock)
{
    const QString runTag = QStringLiteral("bench-%1-").arg(subscribers);
    // One insert more than measured: the first change a server fans out for a table also looks
    // up the table's columns and keys, once for the server's life. It is reported on its own.
    const int sent = inserts + 1;
    std::vector<Subscriber> subs(subscribers);
    for (Subscriber& sub : subs) {
        sub.socket = std::make_unique<QWebSocket>();
        sub.receivedNs.assign(sent, -1);
        QWebSocket* socket = sub.socket.get();
        QObject::connect(socket, &QWebSocket::connected, socket,
                         [socket, &user] { socket->sendTextMessage(joinFrame(user.accessToken)); });
        QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                         [&sub, &clock, runTag](const QString& frame) {
                             if (frame.contains(QLatin1String("Subscribed to PostgreSQL"))) sub.subscribed = true;
                             const int insert = insertOf(frame, runTag);
                             if (insert >= 0 && insert < int(sub.receivedNs.size()) && sub.receivedNs[insert] < 0)
                                 sub.receivedNs[insert] = clock.nsecsElapsed();
                             if (afterFrame) afterFrame();
                         });
        socket->open(bench::realtimeSocketUrl());
    }
    const bool allSubscribed = waitForFrames(
        [&] { return std::all_of(subs.begin(), subs.end(), [](const Subscriber& s) { return s.subscribed; }); }, 60000);
    if (!allSubscribed) {
        std::fprintf(stderr, "not every one of %d subscribers joined\n", subscribers);
        std::exit(1);
    }

    std::vector<double> latencies, insertTimes;
    RunResult result;
    for (int insert = 0; insert < sent; ++insert) {
        const qint64 sentNs = clock.nsecsElapsed();
        test::insertRows(QStringLiteral("messages"),
                         nlohmann::ordered_json{{"profile_id", user.id.toStdString()},
                                                {"content", (runTag + QString::number(insert)).toStdString()}});
        const double insertMs = (clock.nsecsElapsed() - sentNs) / 1e6;
        waitForFrames(
            [&] {
                return std::all_of(subs.begin(), subs.end(),
                                   [insert](const Subscriber& s) { return s.receivedNs[insert] >= 0; });
            },
            kWaitMs);
        if (insert == 0) {
            for (const Subscriber& sub : subs)
                result.firstMs = std::max(result.firstMs, (sub.receivedNs[0] - sentNs) / 1e6);
            continue;
        }
        insertTimes.push_back(insertMs);
        for (const Subscriber& sub : subs)
            if (sub.receivedNs[insert] >= 0) latencies.push_back((sub.receivedNs[insert] - sentNs) / 1e6);
    }
    for (Subscriber& sub : subs) sub.socket->close();

    result.deliveredShare = latencies.size() / double(subscribers * inserts);
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) result.p95Ms = latencies[std::min(latencies.size() - 1, latencies.size() * 95 / 100)];
    std::nth_element(insertTimes.begin(), insertTimes.begin() + insertTimes.size() / 2, insertTimes.end());
    result.insertMs = insertTimes[insertTimes.size() / 2];
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    teq::bench::parseBenchOptions(
        app, parser,
        {{QStringLiteral("subscribers"), QStringLiteral("Subscriber counts to run (1,50,500)."), QStringLiteral("list"),
          QStringLiteral("1,50,500")},
         {QStringLiteral("inserts"), QStringLiteral("Inserts per run (20)."), QStringLiteral("n"),
          QStringLiteral("20")}});
    const int inserts = std::max(1, parser.value(QStringLiteral("inserts")).toInt());

    const test::TestUser user = test::createUser(1, QStringLiteral("bench"));
    QElapsedTimer clock;
    clock.start();
    for (const QString& count : parser.value(QStringLiteral("subscribers")).split(QLatin1Char(','))) {
        const int subscribers = std::max(1, count.toInt());
        const RunResult result = measure(user, subscribers, inserts, clock);
        std::printf("%d subscribers, %d inserts: %.1f%% delivered, p95 %.1f ms (insert answered in %.1f ms; "
                    "the first, unmeasured insert %.1f ms)\n",
                    subscribers, inserts, result.deliveredShare * 100, result.p95Ms, result.insertMs, result.firstMs);
        char what[128];
        std::snprintf(what, sizeof what, "realtime insert -> event p95, %d subscribers (%.0f%% delivered)", subscribers,
                      result.deliveredShare * 100);
        teq::bench::reportFigure(what, {result.p95Ms, "ms"}, "the insert's own answer", {result.insertMs, "ms"},
                                 subscribers >= 500 ? "<= 50 ms, 100%" : "<= 20 ms, 100%");
    }
    return 0;
}
