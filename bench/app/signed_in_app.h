#pragma once
// The app as a benchmark drives it: its backend client made and initialised, the app's root built
// on it and the user signed in, against the test server or whatever stands in front of it; and
// the server's own answers to what the app asked, sent the same way.

#include "bench_support.h"
#include "latency_proxy.h"
#include "supabase/supabase_client.h"
#include "test_server.h"
#include "utils/constants.h"
#include "app/my_app.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <map>
#include <memory>

namespace teq::bench {

// The address the app reaches `target` at: the target itself, or with --latency a delaying
// proxy in front of it (one per target, for the whole run).
inline QUrl appUrl(const QUrl& target = test::server().url)
{
    if (latencyMs <= 0) return target;
    static std::map<QString, std::unique_ptr<LatencyProxy>> proxies;
    auto& proxy = proxies[target.toString()];
    if (!proxy) proxy = std::make_unique<LatencyProxy>(target, latencyMs);
    return proxy->url();
}

// One GET as the app sends it (path and query as on the request line), answered in full:
// milliseconds, or -1 when it fails. The answer is left in `body` when one is given.
inline double timedGet(const QUrl& base, const QByteArray& pathAndQuery, const QString& accessToken,
                       QByteArray* body = nullptr)
{
    static QNetworkAccessManager network;
    QNetworkRequest request(QUrl(base.toString() + QString::fromLatin1(pathAndQuery)));
    request.setRawHeader("apikey", test::server().anonKey.toUtf8());
    request.setRawHeader("Authorization", "Bearer " + accessToken.toUtf8());
    QElapsedTimer timer;
    timer.start();
    QNetworkReply* reply = network.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    QByteArray answer = reply->readAll();
    const double elapsed = timer.nsecsElapsed() / 1e6;
    const bool ok = reply->error() == QNetworkReply::NoError && !answer.isEmpty();
    delete reply;
    if (body) *body = std::move(answer);
    return ok ? elapsed : -1;
}

// The GET request lines given (as "GET <path> HTTP/1.1"), sent one after another: the server's
// time for them all in milliseconds, or -1 when one fails.
inline double replayGets(const QUrl& base, const QList<QByteArray>& requestLines, const QString& accessToken)
{
    double total = 0;
    for (const QByteArray& line : requestLines) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() < 2 || parts[0] != "GET") continue;
        const double ms = timedGet(base, parts[1], accessToken);
        if (ms < 0) return -1;
        total += ms;
    }
    return total;
}

inline std::unique_ptr<MyApp> signedInApp(const test::TestUser& user, const QUrl& url = appUrl())
{
    supabase::ClientOptions options;
    options.url = url;
    options.anonKey = test::server().anonKey;
    auto client = std::make_unique<supabase::SupabaseClient>(options);
    test::awaitVoid(client->initialize());
    auto root = std::make_unique<MyApp>(std::move(client));
    test::await(teq::supabase().auth().signInWithPassword(user.email, user.password));
    return root;
}

}  // namespace teq::bench
