// The chat with a long conversation: arranges 10,000 messages of four authors, opens ChatPage in
// the main window offscreen and reports the time from sending a change to the window drawn with
// it, for one new message, a burst of 1,000 inserted in one request, and those 1,000 deleted in
// one request, each against the time the last change of the write reached the app (the rest is
// the app's own work; the log also gives the server's answer to the write). Before the chat opens,
// a subscriber of the bench's own waits until the server delivers a new message at once: it may
// still be busy with the changes of the rows just arranged.
//
//   app_chat_bench [--config <teq-server.json>] [--messages N] [--burst N]
//
// The benchmark empties `messages` first: run it against a server of its own (scripts/bench's).

#include "bench_report.h"
#include "bench_support.h"
#include "signed_in_app.h"
#include "myWidgets/chat_message_list.h"
#include "myWidgets/navigator.h"
#include "pages/chat_page.h"
#include "supabase/realtime_channel.h"
#include "supabase/realtime_client.h"
#include "supabase/supabase_client.h"
#include "test_server.h"
#include "utils/constants.h"
#include "utils/heap_settings.h"
#include "app/my_app.h"
#include "utils/rows.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QThread>
#include <cstdio>

using namespace teq;
using supabase::Row;

namespace {

constexpr int kBatch = 1000;
constexpr qint64 kGiveUpMs = 180000;

// The messages the chat has drawn.
int shownMessages(ChatPage& page)
{
    const auto* list = page.findChild<ChatMessageList*>();
    return list ? list->messageCount() : 0;
}

// `count` messages from the authors in turn, a minute apart, the newest an hour ago.
void arrangeMessages(const QList<test::TestUser>& authors, int count)
{
    const QDateTime newest = QDateTime::currentDateTimeUtc().addSecs(-3600);
    for (int done = 0; done < count; done += kBatch) {
        Row rows = Row::array();
        for (int index = done; index < std::min(count, done + kBatch); ++index)
            rows.push_back({{"profile_id", toStd(authors[index % authors.size()].id)},
                            {"content", toStd(QStringLiteral("Message number %1 of the long conversation, with a few "
                                                             "words more so that some of them wrap")
                                                  .arg(index))},
                            {"created_at", toStd(newest.addSecs(-60 * qint64(index)).toString(Qt::ISODateWithMs))}});
        test::insertRows(QStringLiteral("messages"), rows);
    }
}

// The server may still be delivering the changes of the rows just arranged, to every subscriber
// (the chat's too): through a subscriber of its own, messages are sent until one comes through at
// once. Answers the number sent.
int waitUntilTheFeedKeepsUp(const test::TestUser& reader, const test::TestUser& author)
{
    supabase::ClientOptions options;
    options.url = test::server().url;
    options.anonKey = test::server().anonKey;
    supabase::SupabaseClient probe(options);
    test::awaitVoid(probe.initialize());
    test::await(probe.auth().signInWithPassword(reader.email, reader.password));
    supabase::RealtimeChannel* channel = probe.realtime().channel(QStringLiteral("messages"));
    QString arrived;
    QObject::connect(channel, &supabase::RealtimeChannel::postgresChange, channel,
                     [&](const Row& change) { arrived = supabase::textOf(change.value("record", Row()), "content"); });
    channel->subscribe();
    if (!test::waitUntil([&] { return channel->state() == supabase::RealtimeChannel::State::Joined; }, 60000))
        qFatal("the probe did not join the feed");
    int sent = 0;
    for (double late = kGiveUpMs; late > 100 && sent < 100;) {
        const QString content = QStringLiteral("Probe %1").arg(++sent);
        QElapsedTimer timer;
        timer.start();
        test::insertRows(QStringLiteral("messages"),
                         Row{{"profile_id", toStd(author.id)}, {"content", toStd(content)}});
        if (!test::waitUntil([&] { return arrived == content; }, int(kGiveUpMs))) qFatal("the probe heard nothing");
        late = timer.nsecsElapsed() / 1e6;
        std::printf("  probe %d came through in %.1f ms\n", sent, late);
    }
    channel->unsubscribe();
    return sent;
}

struct Timing {
    double drawnMs = -1;  // -1: not drawn within kGiveUpMs
    double answerMs = -1;
    double lastEventMs = -1;  // the last change of the write handed to the app by its socket
};

// A write sent without waiting for it, so the app's event loop goes on meanwhile.
QNetworkReply* send(const QByteArray& method, const QString& path, const QByteArray& body, const QString& bearer)
{
    static QNetworkAccessManager network;
    QNetworkRequest request(QUrl(test::server().url.toString() + path));
    request.setRawHeader("apikey", test::server().anonKey.toUtf8());
    request.setRawHeader("Authorization", "Bearer " + bearer.toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    return network.sendCustomRequest(request, method, body);
}

// Sends the write, then spins the event loop until the chat shows `expected` messages and the
// window has been drawn with them.
Timing timeToDrawn(ChatPage& page, const std::function<QNetworkReply*()>& write, int expected)
{
    Timing timing;
    QElapsedTimer timer;
    timer.start();
    QNetworkReply* reply = write();
    QObject::connect(reply, &QNetworkReply::finished, reply, [&] { timing.answerMs = timer.nsecsElapsed() / 1e6; });
    // Where the time goes: the server's delivery of the changes, or the drawing of them.
    QList<QMetaObject::Connection> arrivals;
    for (auto* channel : teq::supabase().realtime().findChildren<supabase::RealtimeChannel*>())
        arrivals.append(QObject::connect(channel, &supabase::RealtimeChannel::postgresChange, channel,
                                         [&] { timing.lastEventMs = timer.nsecsElapsed() / 1e6; }));
    const auto stopListening = qScopeGuard([&] {
        for (const auto& arrival : arrivals) QObject::disconnect(arrival);
    });
    while (shownMessages(page) != expected || !reply->isFinished()) {
        if (timer.elapsed() > kGiveUpMs) {
            QObject::disconnect(reply, nullptr, nullptr, nullptr);
            return timing;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::usleep(100);
    }
    myApp().window().grab();  // lays out and paints the whole window
    timing.drawnMs = timer.nsecsElapsed() / 1e6;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status / 100 != 2) qFatal("the write failed: %d %s", status, reply->readAll().constData());
    reply->deleteLater();
    return timing;
}

QNetworkReply* post(const Row& rows, const test::TestUser& author)
{
    return send("POST", QStringLiteral("/rest/v1/messages"), QByteArray::fromStdString(rows.dump()),
                author.accessToken);
}

// False when the change was not drawn in the time given: what follows would measure the backlog.
bool report(const std::string& what, const Timing& timing, const std::string& target)
{
    if (timing.drawnMs < 0) {
        std::printf("  %s: not drawn within %lld s (answer %.1f ms)\n", what.c_str(), kGiveUpMs / 1000,
                    timing.answerMs);
        teq::bench::reportFigure(what + " (not drawn: the figure is the time given)", {double(kGiveUpMs), "ms"},
                                 "last change received", {timing.lastEventMs, "ms"}, target);
        return false;
    }
    std::printf("  %s: %.1f ms (answer %.1f ms, last change received %.1f ms)\n", what.c_str(), timing.drawnMs,
                timing.answerMs, timing.lastEventMs);
    teq::bench::reportFigure(what, {timing.drawnMs, "ms"}, "last change received", {timing.lastEventMs, "ms"}, target);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    teq::useCompactHeap();  // as the app's main() does
    teq::bench::useOffscreenUnlessChosen();
    QApplication app(argc, argv);
    QCommandLineParser parser;
    teq::bench::parseBenchOptions(app, parser,
                                  {{QStringLiteral("messages"), QStringLiteral("Messages in the conversation (10000)."),
                                    QStringLiteral("n"), QStringLiteral("10000")},
                                   {QStringLiteral("burst"), QStringLiteral("Messages inserted in one request (1000)."),
                                    QStringLiteral("n"), QStringLiteral("1000")}});
    const int messages = parser.value(QStringLiteral("messages")).toInt();
    const int burst = parser.value(QStringLiteral("burst")).toInt();

    if (test::serviceRequest("DELETE", QStringLiteral("/rest/v1/messages?id=not.is.null")).status != 204)
        qFatal("the messages could not be cleared");
    QList<test::TestUser> authors;
    for (int index = 0; index < 4; ++index) authors.append(test::createUser(1, QStringLiteral("author%1").arg(index)));
    arrangeMessages(authors, messages);

    const test::TestUser reader = test::createUser(1, QStringLiteral("reader"));
    const int probes = waitUntilTheFeedKeepsUp(reader, authors[3]);
    const auto root = teq::bench::signedInApp(reader);
    root->window().resize(1280, 900);
    root->window().show();
    QElapsedTimer opening;
    opening.start();
    auto* page = new ChatPage;
    root->navigator().replaceAll(page);
    if (!test::waitUntil([&] { return shownMessages(*page) == messages + probes; }, int(kGiveUpMs))) {
        std::fprintf(stderr, "the chat shows %d messages, not %d\n", shownMessages(*page), messages + probes);
        return 1;
    }
    root->window().grab();
    const double openMs = opening.nsecsElapsed() / 1e6;

    std::printf("ChatPage with %d messages, from the write sent to the window drawn with it\n", messages);
    std::printf("  opened and drawn: %.1f ms\n", openMs);
    const std::string chat = "chat of " + std::to_string(messages);

    int shown = messages + probes;
    const Timing one = timeToDrawn(
        *page,
        [&] {
            return post(Row{{"profile_id", toStd(authors[0].id)}, {"content", "One more message"}}, authors[0]);
        },
        ++shown);
    if (!report("one message into a " + chat + ", sent to drawn", one, "<= 50 ms")) return 1;

    Row rows = Row::array();
    for (int index = 0; index < burst; ++index)
        rows.push_back(
            {{"profile_id", toStd(authors[1].id)}, {"content", toStd(QStringLiteral("burst %1").arg(index))}});
    const Timing inserted = timeToDrawn(
        *page, [&] { return post(rows, authors[1]); }, shown + burst);
    if (!report(std::to_string(burst) + " inserted at once into a " + chat + ", sent to drawn", inserted, "<= 1 s"))
        return 1;

    const Timing deleted = timeToDrawn(
        *page,
        [&] {
            return send("DELETE", QStringLiteral("/rest/v1/messages?content=like.burst*"), {},
                        test::server().serviceRoleKey);
        },
        shown);
    if (!report(std::to_string(burst) + " deleted at once from a " + chat + ", sent to drawn", deleted, "<= 1 s"))
        return 1;

    std::printf("  peak memory (max RSS): %.1f MiB\n", teq::bench::peakMemoryMiB());
    teq::bench::reportFigure("chat of " + std::to_string(messages) + " opened and drawn", {openMs, "ms"}, "-");
    return 0;
}
