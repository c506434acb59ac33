// Realtime under a steady feed: N subscribers (each a signed-in user of its own, on its own
// websocket, joined to every change of `messages` and sending the clients' heartbeat), while
// messages are inserted at a fixed rate for a fixed time. Reports the share of events delivered,
// the 95th percentile from sending an insert to each subscriber receiving it, and teq-server's
// memory (resident set at the start, at the end and at its highest, sampled).
//
// With --reads N the subscribers' users also read the chat's latest page, N requests a second in
// all, and the requests answered per second, their 95th percentile and errors are reported: the
// load figure of the feed beside table traffic.
//
//   realtime_feed_bench [--config <teq-server.json>] [--subscribers 200] [--rate 100] [--seconds 60]
//                       [--reads 0] [--server-pid <pid>]
//
// Without --server-pid the server's pid is read from test-server.pid beside the config (as
// tests/support/test_server.sh leaves it); without either, memory is not reported.

#include "app/bench_support.h"
#include "bench_report.h"
#include "realtime_socket.h"
#include "test_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QWebSocket>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace teq;

namespace {

// In the default feed of 60 seconds the beats fall about 25 and 50 seconds after the timer starts.
constexpr int kHeartbeatMs = 25000;
// The longest wait for events still on their way once the feed is over; whatever has not arrived
// by then counts as undelivered.
constexpr int kDrainMs = 10000;
const QString kTopic = QStringLiteral("realtime:public:messages:0");

// The socket handlers in main hold references to these objects, so the vector of them must not
// grow, shrink or be reordered once the handlers are connected.
struct Subscriber {
    test::TestUser user;
    std::unique_ptr<QWebSocket> socket;
    bool subscribed = false;
    bool erred = false;
    // Indexed by message number, in nanoseconds on main's clock; -1 means not received yet.
    std::vector<qint64> receivedNs;
};

QString joinFrame(const QString& accessToken)
{
    // The innermost braces are key and value pairs, the next make one object of them, and the
    // outer pair makes postgres_changes an array holding that object. Dropping a pair would send a
    // bare object instead of a list.
    const nlohmann::json frame = {
        {"topic", kTopic.toStdString()},
        {"event", "phx_join"},
        {"ref", "1"},
        {"join_ref", "1"},
        {"payload",
         {{"config", {{"postgres_changes", {{{"event", "*"}, {"schema", "public"}, {"table", "messages"}}}}}},
          {"access_token", accessToken.toStdString()}}}};
    return QString::fromStdString(frame.dump());
}

// Contents are "<tag><n>"; found in the frame's text without parsing it, so that the bench's own
// parsing does not stand in the figure.
int messageOf(const QString& frame, const QString& tag)
{
    // With the tag "feed-5000-", a frame containing "feed-5000-42" gives 42: the digits run up to
    // the first character that is not one. Frames without the tag, such as join replies, give -1.
    const int at = frame.indexOf(tag);
    if (at < 0) return -1;
    int end = at + tag.size();
    while (end < frame.size() && frame[end].isDigit()) ++end;
    return frame.mid(at + tag.size(), end - at - tag.size()).toInt();
}

// Resident set of the process, in MiB (0 when it cannot be read).
double residentMiB(qint64 pid)
{
    if (pid <= 0) return 0;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    // The line gives kibibytes: "VmRSS:   204800 kB" loses its six-character label, its first word
    // is 204800, and dividing by 1024 gives 200 MiB.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// The option wins over the file. The result is 0 when the file cannot be opened or holds no
// number, and main then prints no memory figure.
qint64 serverPid(const QCommandLineParser& parser)
{
    if (parser.isSet(QStringLiteral("server-pid"))) return parser.value(QStringLiteral("server-pid")).toLongLong();
    QFile pidFile(QFileInfo(QString::fromLocal8Bit(qgetenv("TEQ_TEST_SERVER_CONFIG")))
                      .dir()
                      .filePath(QStringLiteral("test-server.pid")));
    return pidFile.open(QIODevice::ReadOnly) ? pidFile.readAll().trimmed().toLongLong() : 0;
}

// Runs the event loop in slices of about 20 ms, so sockets, timers and replies keep working during
// the wait. The return may come a slice late, which does not touch the latencies because the
// handlers take their own timestamps. The condition is checked once more at the end, so one that
// came true in the last slice still counts.
bool runUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (!condition() && waited.elapsed() < timeoutMs) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return condition();
}

}  // namespace

// Everything runs on this one thread: the handlers and timers below fire only while runUntil spins
// the event loop, so the counters they share need no locking. The order matters: all subscribers
// join, memory is read, the feed runs, late events drain, and only then are the figures worked
// out.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    bench::parseBenchOptions(app, parser,
                             {{QStringLiteral("subscribers"), QStringLiteral("Subscribers (200)."), QStringLiteral("n"),
                               QStringLiteral("200")},
                              {QStringLiteral("rate"), QStringLiteral("Messages inserted per second (100)."),
                               QStringLiteral("n"), QStringLiteral("100")},
                              {QStringLiteral("seconds"), QStringLiteral("How long the feed runs (60)."),
                               QStringLiteral("s"), QStringLiteral("60")},
                              {QStringLiteral("reads"), QStringLiteral("Table reads per second beside the feed (0)."),
                               QStringLiteral("n"), QStringLiteral("0")},
                              {QStringLiteral("server-pid"), QStringLiteral("teq-server's process, for its memory."),
                               QStringLiteral("pid")}});
    const int subscriberCount = std::max(1, parser.value(QStringLiteral("subscribers")).toInt());
    const int rate = std::max(1, parser.value(QStringLiteral("rate")).toInt());
    const int seconds = std::max(1, parser.value(QStringLiteral("seconds")).toInt());
    // The defaults give 100 * 60 = 6000 messages, and with 200 subscribers 1,200,000 expected
    // events. This count also sizes the per-message timestamp vectors.
    const int messages = rate * seconds;
    const int readRate = std::max(0, parser.value(QStringLiteral("reads")).toInt());
    const qint64 pid = serverPid(parser);

    const test::TestUser author = test::createUser(1, QStringLiteral("feed_author"));
    // Sized once, here, so that the references captured by the socket handlers stay valid.
    std::vector<Subscriber> subs(static_cast<size_t>(subscriberCount));
    for (Subscriber& sub : subs) sub.user = test::createUser(1, QStringLiteral("feed_reader"));

    QElapsedTimer clock;
    clock.start();
    // The clock's start time goes into the tag so that messages from a run started at another
    // moment are not taken for this one's. The closing hyphen keeps that number apart from the
    // message number.
    const QString tag = QStringLiteral("feed-%1-").arg(clock.msecsSinceReference());
    for (Subscriber& sub : subs) {
        sub.socket = std::make_unique<QWebSocket>();
        // Filled before the socket opens, so the handler has a slot for every message from the
        // first frame on.
        sub.receivedNs.assign(size_t(messages), -1);
        QWebSocket* socket = sub.socket.get();
        const QString token = sub.user.accessToken;
        QObject::connect(socket, &QWebSocket::connected, socket,
                         [socket, token] { socket->sendTextMessage(joinFrame(token)); });
        QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [&sub, &clock, tag](const QString& frame) {
            if (frame.contains(QLatin1String("Subscribed to PostgreSQL"))) sub.subscribed = true;
            if (frame.contains(QLatin1String("\"phx_error\""))) sub.erred = true;
            const int message = messageOf(frame, tag);
            // Only the first arrival of a message is stamped, so a repeated event cannot lengthen
            // its latency. The upper bound keeps a number outside this run, such as 6000 when
            // there are 6000 messages, from writing past the vector.
            if (message >= 0 && message < int(sub.receivedNs.size()) && sub.receivedNs[size_t(message)] < 0)
                sub.receivedNs[size_t(message)] = clock.nsecsElapsed();
        });
        socket->open(bench::realtimeSocketUrl());
    }
    // No insert may go out before everyone has joined; a subscriber still joining would miss
    // events and lower the delivered share.
    if (!runUntil(
            [&] { return std::all_of(subs.begin(), subs.end(), [](const Subscriber& s) { return s.subscribed; }); },
            60000)) {
        std::fprintf(stderr, "not every one of %d subscribers joined\n", subscriberCount);
        return 1;
    }
    QTimer heartbeat;
    int beat = 0;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const QString frame =
            QStringLiteral(R"({"topic":"phoenix","event":"heartbeat","payload":{},"ref":"hb-%1"})").arg(++beat);
        for (Subscriber& sub : subs) sub.socket->sendTextMessage(frame);
    });
    heartbeat.start(kHeartbeatMs);

    // Read with all subscribers joined but nothing inserted yet, so the starting figure already
    // includes the cost of the open connections.
    const double rssStart = residentMiB(pid);
    double rssPeak = rssStart;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { rssPeak = std::max(rssPeak, residentMiB(pid)); });
    // A peak shorter than the 200 ms between samples can go unseen.
    sampler.start(200);

    // The inserts go out on schedule, each answer awaited by nobody: a slow answer must not slow the feed.
    QNetworkAccessManager network;
    std::vector<qint64> sentNs(size_t(messages), -1);
    int sent = 0, failed = 0, answered = 0;
    // Both the inserts and the reads are paced from this moment.
    const qint64 startNs = clock.nsecsElapsed();
    QTimer publisher;
    publisher.setTimerType(Qt::PreciseTimer);
    QObject::connect(&publisher, &QTimer::timeout, [&] {
        // Message n falls due n / rate seconds after the start, the first one at once. At 100 a
        // second, 25 ms in gives 2 + 1 = 3, that is messages 0, 1 and 2. Counting from the start
        // rather than per tick means a late tick sends what was missed and the average rate holds.
        const qint64 due = (clock.nsecsElapsed() - startNs) * rate / 1'000'000'000 + 1;
        for (; sent < std::min<qint64>(due, messages); ++sent) {
            QNetworkRequest request(QUrl(test::server().url.toString() + QStringLiteral("/rest/v1/messages")));
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
            request.setRawHeader("apikey", test::server().anonKey.toUtf8());
            request.setRawHeader("Authorization", "Bearer " + author.accessToken.toUtf8());
            const nlohmann::json row = {{"profile_id", author.id.toStdString()},
                                        {"content", (tag + QString::number(sent)).toStdString()}};
            // Stamped before the post, so any time the request waits in the network manager for a
            // free connection counts towards the latency.
            sentNs[size_t(sent)] = clock.nsecsElapsed();
            QNetworkReply* reply = network.post(request, QByteArray::fromStdString(row.dump()));
            QObject::connect(reply, &QNetworkReply::finished, reply, [reply, &failed, &answered] {
                ++answered;
                // A request that never got an HTTP answer has no status, which converts to 0 and
                // so counts as failed too.
                if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 201) ++failed;
                reply->deleteLater();
            });
        }
        if (sent == messages) publisher.stop();
    });
    // A tick every 5 ms is finer than the 10 ms between messages at the default rate; above 200 a
    // second some ticks send several.
    publisher.start(5);

    // Reads spread over the users and over several connection pools, as many desktops would send them.
    constexpr int kUsersPerPool = 25;
    std::vector<std::unique_ptr<QNetworkAccessManager>> pools;
    // One manager for every 25 users, rounded up: 60 subscribers get three, and user 59 uses index
    // 59 / 25 = 2.
    for (int i = 0; i < subscriberCount; i += kUsersPerPool) pools.push_back(std::make_unique<QNetworkAccessManager>());
    const int reads = readRate * seconds;
    int readsSent = 0, readsAnswered = 0, readErrors = 0;
    std::vector<double> readLatencies;
    QTimer reader;
    reader.setTimerType(Qt::PreciseTimer);
    QObject::connect(&reader, &QTimer::timeout, [&] {
        const qint64 due = (clock.nsecsElapsed() - startNs) * readRate / 1'000'000'000 + 1;
        for (; readsSent < std::min<qint64>(due, reads); ++readsSent) {
            // Requests go round the users in turn, so each reads with its own token.
            const int user = readsSent % subscriberCount;
            QNetworkRequest request(
                QUrl(test::server().url.toString()
                     + QStringLiteral("/rest/v1/messages?select=*&order=created_at.desc&limit=50")));
            request.setRawHeader("apikey", test::server().anonKey.toUtf8());
            request.setRawHeader("Authorization", "Bearer " + subs[size_t(user)].user.accessToken.toUtf8());
            const qint64 at = clock.nsecsElapsed();
            QNetworkReply* reply = pools[size_t(user / kUsersPerPool)]->get(request);
            // The reply and its start time are captured by value because each request needs its
            // own; the counters are shared by reference.
            QObject::connect(reply, &QNetworkReply::finished, reply, [&, reply, at] {
                ++readsAnswered;
                if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) ++readErrors;
                // Failed reads are timed as well, so the percentile covers every answer and not
                // just the good ones.
                readLatencies.push_back((clock.nsecsElapsed() - at) / 1e6);
                reply->deleteLater();
            });
        }
        if (readsSent == reads) reader.stop();
    });
    // Without reads the timer stays off, and the wait below finds 0 answered of 0 asked.
    if (reads > 0) reader.start(5);
    // Allows a minute beyond the feed for slow answers. A timeout is not fatal: the figures are
    // then worked out from what did arrive.
    runUntil([&] { return sent == messages && answered == messages && readsAnswered == reads; }, (seconds + 60) * 1000);
    // Taken before the drain, so that waiting for late events does not lower the reads answered
    // per second.
    const double readSeconds = (clock.nsecsElapsed() - startNs) / 1e9;
    const auto allIn = [&] {
        return std::all_of(subs.begin(), subs.end(), [](const Subscriber& s) {
            return std::all_of(s.receivedNs.begin(), s.receivedNs.end(), [](qint64 at) { return at >= 0; });
        });
    };
    // One lost event or failed insert is enough to make this last the full drain time.
    runUntil(allIn, kDrainMs);
    sampler.stop();
    const double rssEnd = residentMiB(pid);
    // The closing reading may be higher than any sample, so it takes part in the peak.
    rssPeak = std::max(rssPeak, rssEnd);

    std::vector<double> latencies;
    int erred = 0;
    for (const Subscriber& sub : subs) {
        erred += sub.erred ? 1 : 0;
        for (int m = 0; m < messages; ++m)
            if (sub.receivedNs[size_t(m)] >= 0 && sentNs[size_t(m)] >= 0)
                latencies.push_back((sub.receivedNs[size_t(m)] - sentNs[size_t(m)]) / 1e6);
    }
    // The divisor counts every message for every subscriber, including those whose insert failed:
    // 1,199,000 arrivals of 1,200,000 give 99.917 %. The conversion to double avoids integer
    // division.
    const double delivered = latencies.size() / (double(subscriberCount) * messages);
    std::sort(latencies.begin(), latencies.end());
    // Of 1000 sorted latencies this takes index 950. Undelivered events have no latency and are
    // absent here, so the percentile means little without the delivered share beside it.
    const double p95 = latencies.empty() ? 0 : latencies[std::min(latencies.size() - 1, latencies.size() * 95 / 100)];
    const double p50 = latencies.empty() ? 0 : latencies[latencies.size() / 2];
    for (Subscriber& sub : subs) sub.socket->close();

    std::printf("%d subscribers, %d messages/s for %d s: %.3f%% of %lld events delivered, p50 %.1f ms, p95 %.1f ms; "
                "%d inserts failed; %d subscribers told they fell behind; teq-server RSS %.0f MiB at the start, "
                "%.0f MiB at the end, %.0f MiB at most\n",
                subscriberCount, rate, seconds, delivered * 100, static_cast<long long>(subscriberCount) * messages,
                p50, p95, failed, erred, rssStart, rssEnd, rssPeak);
    // Reused for each figure's name; reportFigure prints at once, so overwriting it afterwards is
    // fine. Longer names are cut to fit.
    char what[160];
    if (reads > 0) {
        std::sort(readLatencies.begin(), readLatencies.end());
        const double readP95 = readLatencies.empty()
                                   ? 0
                                   : readLatencies[std::min(readLatencies.size() - 1, readLatencies.size() * 95 / 100)];
        std::printf("beside it %d reads asked at %d/s: %.0f answered per second, p95 %.1f ms, %d errors\n", reads,
                    readRate, readsAnswered / readSeconds, readP95, readErrors);
        std::snprintf(what, sizeof what, "table reads beside the feed of %d subscribers (%.0f/s answered, %d errors)",
                      subscriberCount, readsAnswered / readSeconds, readErrors);
        bench::reportFigure(what, {readP95, "ms"}, "no errors");
    }
    std::snprintf(what, sizeof what, "realtime feed p95, %d subscribers at %d messages/s for %d s (%.2f%% delivered)",
                  subscriberCount, rate, seconds, delivered * 100);
    bench::reportFigure(what, {p95, "ms"}, ">= 99.9% delivered, <= 1000 ms");
    if (pid > 0) {
        std::snprintf(what, sizeof what, "teq-server peak RSS, realtime feed of %d subscribers", subscriberCount);
        // The ratio shows growth under the feed: a start of 100 MiB and a peak of 150 MiB print
        // 1.50x. If the start could not be read it is 0, and a dash is printed instead.
        bench::reportFigure(what, {rssPeak, "MiB"}, "at the start", {rssStart, "MiB"}, "<= 300 MiB");
    }
    return 0;
}
