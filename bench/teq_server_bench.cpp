// teq-server set against PostgreSQL reached straight through libpq, each pair measured in one run:
//   * requests per second of a select (3 embeddings) and an insert, 1 and 4 in flight, against the
//     same SQL under the same row-level security (a transaction as the user, with its claims),
//     the two sides in alternating one-second slices;
//   * one user's sessions (10,000 by default) with their names, through the server, against the same
//     SQL as the superuser (no row-level security), right after the rows were written and after
//     ANALYZE;
//   * a password sign-in against one bcrypt hash of the stored password (same cost and salt).
//
//   teq_server_bench <teq-server.json> <libpq conninfo, superuser> [--seconds N] [--rows N]
//   (or TEQ_SERVER_CONFIG / TEQ_BENCH_DATABASE in the environment)
//
// It starts nothing and leaves its users and rows in the database.

#include "bench_report.h"
#include "db/pg_connection.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QUrl>
#include <atomic>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

using json = nlohmann::json;
using teq::bench::Measure;
using teq::bench::reportFigure;
using teq::server::PgConnection;
using teq::server::PgParam;

namespace {

struct Options {
    QString configPath;
    std::string conninfo;
    int seconds = 5;
    int rows = 10000;
};

struct Server {
    QString url;
    QString anonKey;
    QString serviceKey;
};

struct HttpCall {
    QByteArray method;
    QString path;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
};

struct Fixture {
    QString userId;
    QString email;
    QString password;
    QString accessToken;
    int clientId = 0;
    int serviceId = 0;
};

constexpr int kBatch = 1000;
constexpr int kSamples = 3;

QNetworkRequest makeRequest(const Server& server, const HttpCall& call, const QString& bearer)
{
    QNetworkRequest request(QUrl(server.url + call.path));
    request.setRawHeader("apikey", server.anonKey.toUtf8());
    request.setRawHeader("Authorization", "Bearer " + bearer.toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    for (const auto& [name, value] : call.headers) request.setRawHeader(name, value);
    return request;
}

// The body of the answer, read in full; throws unless the status is the expected one.
QByteArray fetch(QNetworkAccessManager& network, const Server& server, const HttpCall& call, const QString& bearer,
                 int expectedStatus)
{
    QNetworkReply* reply = network.sendCustomRequest(makeRequest(server, call, bearer), call.method, call.body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    if (status != expectedStatus)
        throw std::runtime_error(QStringLiteral("%1 %2 answered %3: %4")
                                     .arg(QString::fromLatin1(call.method), call.path)
                                     .arg(status)
                                     .arg(QString::fromUtf8(body))
                                     .toStdString());
    return body;
}

json send(QNetworkAccessManager& network, const Server& server, const HttpCall& call, const QString& bearer,
          int expectedStatus)
{
    const QByteArray body = fetch(network, server, call, bearer, expectedStatus);
    return body.isEmpty() ? json() : json::parse(body.toStdString());
}

// `count` sessions a day or more apart, half of them from June on in each year.
json sessionRows(const Fixture& fixture, int first, int count)
{
    json rows = json::array();
    for (int i = first; i < first + count; ++i) {
        const QDateTime start(QDate(2025 - i / 336, 1 + i % 12, 1 + (i / 12) % 28), QTime(9, 0));
        rows.push_back({{"employee_id", fixture.userId.toStdString()},
                        {"client", fixture.clientId},
                        {"service", fixture.serviceId},
                        {"start_ts", start.toString(Qt::ISODate).toStdString()},
                        {"end_ts", start.addSecs(5400).toString(Qt::ISODate).toStdString()},
                        {"note", "bench"}});
    }
    return rows;
}

// A new user with an assigned client, a service and `sessions` sessions.
Fixture arrange(QNetworkAccessManager& network, const Server& server, int sessions)
{
    const QString email = QStringLiteral("bench-%1@teq.test").arg(QRandomGenerator::global()->generate64(), 0, 16);
    const QString password = QStringLiteral("bench-%1").arg(QRandomGenerator::global()->generate64(), 0, 16);
    auto service = [&](HttpCall call, int status) { return send(network, server, call, server.serviceKey, status); };
    const QList<QPair<QByteArray, QByteArray>> represent = {{"Prefer", "return=representation"}};

    service({"POST",
             "/rest/v1/approved_emails",
             QByteArray::fromStdString(json{{"email", email.toStdString()}}.dump()),
             {}},
            201);
    json signup = send(
        network, server,
        {"POST",
         "/auth/v1/signup",
         QByteArray::fromStdString(json{
             {"email", email.toStdString()}, {"password", password.toStdString()}, {"data", {{"username", "bench"}}}}
                                       .dump()),
         {{"X-Supabase-Api-Version", "2024-01-01"}}},
        server.anonKey, 200);
    Fixture fixture;
    fixture.email = email;
    fixture.password = password;
    fixture.userId = QString::fromStdString(signup["user"]["id"].get<std::string>());
    fixture.accessToken = QString::fromStdString(signup["access_token"].get<std::string>());
    fixture.clientId =
        service({"POST", "/rest/v1/clients", R"({"full_name":"Bench Client"})", represent}, 201)[0]["id"];
    // Service codes are unique, and the server may have seen an earlier run.
    const std::string code = "B1-" + std::to_string(QRandomGenerator::global()->generate64());
    fixture.serviceId =
        service({"POST", "/rest/v1/services",
                 QByteArray::fromStdString(json{{"service_code", code}, {"name", "Bench"}}.dump()), represent},
                201)[0]["id"];
    service({"POST",
             "/rest/v1/employee_clients",
             QByteArray::fromStdString(
                 json{{"employee_id", fixture.userId.toStdString()}, {"client_id", fixture.clientId}}.dump()),
             {}},
            201);
    for (int done = 0; done < sessions; done += kBatch)
        service({"POST",
                 "/rest/v1/time_entries",
                 QByteArray::fromStdString(sessionRows(fixture, done, std::min(kBatch, sessions - done)).dump()),
                 {}},
                201);
    return fixture;
}

// Keeps `concurrency` requests in flight for `seconds`; returns completed requests per second.
double measureHttp(QNetworkAccessManager& network, const Server& server, const HttpCall& call, const QString& bearer,
                   int expectedStatus, const Options& options, int concurrency)
{
    QEventLoop loop;
    QElapsedTimer timer;
    long long completed = 0;
    int inFlight = 0;
    std::string failure;
    std::function<void()> launch = [&] {
        QNetworkReply* reply = network.sendCustomRequest(makeRequest(server, call, bearer), call.method, call.body);
        ++inFlight;
        QObject::connect(reply, &QNetworkReply::finished, &loop, [&, reply] {
            --inFlight;
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status != expectedStatus && failure.empty())
                failure = "status " + std::to_string(status) + ": " + reply->readAll().toStdString();
            reply->deleteLater();
            ++completed;
            if (timer.elapsed() < options.seconds * 1000 && failure.empty())
                launch();
            else if (inFlight == 0)
                loop.quit();
        });
    };
    timer.start();
    for (int i = 0; i < concurrency; ++i) launch();
    loop.exec();
    if (!failure.empty()) throw std::runtime_error(call.path.toStdString() + " failed: " + failure);
    return completed * 1000.0 / timer.elapsed();
}

// The request as it goes on the wire, for the keep-alive client below.
QByteArray rawRequest(const Server& server, const HttpCall& call, const QString& bearer)
{
    const QUrl url(server.url);
    QByteArray text = call.method + ' ' + call.path.toUtf8() + " HTTP/1.1\r\nHost: " + url.host().toUtf8() + ':'
                      + QByteArray::number(url.port()) + "\r\napikey: " + server.anonKey.toUtf8()
                      + "\r\nAuthorization: Bearer " + bearer.toUtf8() + "\r\nContent-Type: application/json\r\n";
    for (const auto& [name, value] : call.headers) text += name + ": " + value + "\r\n";
    return text + "Content-Length: " + QByteArray::number(call.body.size()) + "\r\n\r\n" + call.body;
}

// One keep-alive connection sending the same request again whenever an answer is complete.
// It frames answers by Content-Length and reads nothing else, so its own cost stays far below
// QNetworkAccessManager's (which hops to its own thread and parses every header).
class RawHttpLoop {
public:
    RawHttpLoop(const Server& server, QByteArray request, int expectedStatus)
        : request_(std::move(request)), expectedStatus_(expectedStatus)
    {
        const QUrl url(server.url);
        socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        QObject::connect(&socket_, &QTcpSocket::connected, [this] { socket_.write(request_); });
        QObject::connect(&socket_, &QTcpSocket::readyRead, [this] { readAnswers(); });
        QObject::connect(&socket_, &QTcpSocket::errorOccurred,
                         [this] { fail("socket: " + socket_.errorString().toStdString()); });
        socket_.connectToHost(url.host(), url.port());
    }

    std::function<bool()> keepGoing;  // asked after each answer
    std::function<void()> finished;  // once, when it stopped
    long long completed = 0;
    std::string failure;

private:
    QTcpSocket socket_;
    QByteArray request_;
    QByteArray buffer_;
    int expectedStatus_;
    bool done_ = false;

    void readAnswers()
    {
        buffer_ += socket_.readAll();
        while (!done_) {
            const qsizetype headerEnd = buffer_.indexOf("\r\n\r\n");
            if (headerEnd < 0) return;
            const qsizetype length = contentLength(buffer_.left(headerEnd));
            if (buffer_.size() < headerEnd + 4 + length) return;
            const int status = buffer_.mid(9, 3).toInt();
            if (status != expectedStatus_)
                return fail("status " + std::to_string(status) + ": " + buffer_.toStdString());
            buffer_.remove(0, headerEnd + 4 + length);
            ++completed;
            if (!keepGoing()) return stop();
            socket_.write(request_);
        }
    }

    static qsizetype contentLength(const QByteArray& headers)
    {
        const qsizetype at = headers.toLower().indexOf("\r\ncontent-length:");
        if (at < 0) return 0;
        const qsizetype end = headers.indexOf("\r\n", at + 2);
        return headers.mid(at + 17, end < 0 ? -1 : end - at - 17).trimmed().toLongLong();
    }

    void fail(const std::string& why)
    {
        if (failure.empty()) failure = why;
        stop();
    }

    void stop()
    {
        if (done_) return;
        done_ = true;
        finished();
    }
};

// Keeps `concurrency` requests in flight on as many keep-alive connections for `seconds`;
// returns completed requests per second.
double measureRawHttp(const Server& server, const HttpCall& call, const QString& bearer, int expectedStatus,
                      const Options& options, int concurrency)
{
    QEventLoop loop;
    QElapsedTimer timer;
    int running = concurrency;
    std::vector<std::unique_ptr<RawHttpLoop>> connections;
    timer.start();
    for (int i = 0; i < concurrency; ++i) {
        auto connection = std::make_unique<RawHttpLoop>(server, rawRequest(server, call, bearer), expectedStatus);
        connection->keepGoing = [&] { return timer.elapsed() < options.seconds * 1000; };
        connection->finished = [&] {
            if (--running == 0) loop.quit();
        };
        connections.push_back(std::move(connection));
    }
    loop.exec();
    const double elapsedMs = timer.elapsed();
    long long completed = 0;
    for (const auto& connection : connections) {
        if (!connection->failure.empty())
            throw std::runtime_error(call.path.toStdString() + " failed: " + connection->failure);
        completed += connection->completed;
    }
    return completed * 1000.0 / elapsedMs;
}

// What a program talking to PostgreSQL directly must do for the same rows under row-level
// security: one transaction as the user, with the user's claims.
bool runAsUser(PgConnection& db, const std::string& claims, const std::string& sql, const std::vector<PgParam>& params)
{
    bool ok = db.exec("begin").ok
              && db.exec("select set_config('role', 'authenticated', true), set_config('request.jwt.claims', $1, true)",
                         {claims})
                     .ok
              && db.exec(sql, params).ok;
    return db.exec(ok ? "commit" : "rollback").ok && ok;
}

// One thread per connection, each running `sql` as the user in a loop for `seconds`. The
// connections stay open between calls, as teq-server's own do.
double measureSql(const Options& options, std::vector<std::unique_ptr<PgConnection>>& connections,
                  const std::string& claims, const std::string& sql,
                  const std::function<std::vector<PgParam>()>& params)
{
    std::atomic<long long> completed = 0;
    std::atomic<bool> failed = false;
    QElapsedTimer timer;
    timer.start();
    std::vector<std::thread> workers;
    for (auto& connection : connections) {
        workers.emplace_back([&, db = connection.get()] {
            while (timer.elapsed() < options.seconds * 1000 && !failed) {
                if (!runAsUser(*db, claims, sql, params())) failed = true;
                ++completed;
            }
        });
    }
    for (auto& worker : workers) worker.join();
    if (failed) throw std::runtime_error("SQL failed: " + sql);
    return completed * 1000.0 / timer.elapsed();
}

std::vector<std::unique_ptr<PgConnection>> openConnections(const Options& options, int count)
{
    std::vector<std::unique_ptr<PgConnection>> connections;
    for (int i = 0; i < count; ++i) {
        connections.push_back(std::make_unique<PgConnection>(options.conninfo));
        if (!connections.back()->isOpen())
            throw std::runtime_error("cannot connect: " + connections.back()->lastConnectError());
    }
    return connections;
}

// Both sides' rates over `options.seconds`, taken in alternating one-second slices: the shared
// machine's load (other processes, disk flushes) changes from second to second and must fall
// on both sides alike.
std::pair<double, double> alternating(const Options& options, const std::function<double(const Options&)>& first,
                                      const std::function<double(const Options&)>& second)
{
    Options slice = options;
    slice.seconds = 1;
    double firstSum = 0, secondSum = 0;
    for (int i = 0; i < options.seconds; ++i) {
        firstSum += first(slice);
        secondSum += second(slice);
    }
    return {firstSum / options.seconds, secondSum / options.seconds};
}

// The select and insert written by hand, as a program talking to PostgreSQL directly would.
const char* kSelectSql = R"SQL(
select coalesce(json_agg(r), '[]') from (
  select t.*, json_build_object('full_name', c.full_name) as client_obj,
         json_build_object('name', s.name) as service_obj, json_build_object('full_name', p.full_name) as employee
  from time_entries t
  left join clients c on c.id = t.client
  left join services s on s.id = t.service
  left join profiles p on p.id = t.employee_id
  where t.employee_id = $1 and t.start_ts >= $2) r
)SQL";

const char* kInsertSql = R"SQL(
insert into time_entries (employee_id, client, service, start_ts, end_ts, note, miles_w_client, money_spent)
values ($1, $2, $3, $4, $5, $6, $7, $8) returning row_to_json(time_entries.*)
)SQL";

Options readOptions(const QStringList& args)
{
    Options options;
    options.configPath = qEnvironmentVariable("TEQ_SERVER_CONFIG");
    options.conninfo = qEnvironmentVariable("TEQ_BENCH_DATABASE").toStdString();
    QStringList positional;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--seconds" && i + 1 < args.size())
            options.seconds = args[++i].toInt();
        else if (args[i] == "--rows" && i + 1 < args.size())
            options.rows = args[++i].toInt();
        else
            positional << args[i];
    }
    if (positional.size() > 0) options.configPath = positional[0];
    if (positional.size() > 1) options.conninfo = positional[1].toStdString();
    if (options.configPath.isEmpty() || options.conninfo.empty() || options.seconds < 1 || options.rows < 1)
        throw std::runtime_error("usage: teq_server_bench <teq-server.json> <libpq conninfo> [--seconds N] [--rows N]");
    return options;
}

Server readServer(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
    const json config = json::parse(file.readAll().toStdString());
    return {QString::fromStdString(config.at("url").get<std::string>()),
            QString::fromStdString(config.at("anon_key").get<std::string>()),
            QString::fromStdString(config.at("service_role_key").get<std::string>())};
}

double elapsedMs(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e6;
}

// The fastest of a few runs of each of `first` and `second`, in milliseconds, taken in turn.
std::pair<double, double> bestOfAlternating(const std::function<void()>& first, const std::function<void()>& second)
{
    double bestFirst = elapsedMs(first), bestSecond = elapsedMs(second);
    for (int sample = 1; sample < kSamples; ++sample) {
        bestFirst = std::min(bestFirst, elapsedMs(first));
        bestSecond = std::min(bestSecond, elapsedMs(second));
    }
    return {bestFirst, bestSecond};
}

// The middle of a few runs of `work`, in milliseconds (sign-in varies with the hash).
double medianOf(const std::function<void()>& work)
{
    std::vector<double> samples;
    for (int sample = 0; sample < 2 * kSamples + 1; ++sample) {
        QElapsedTimer timer;
        timer.start();
        work();
        samples.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::nth_element(samples.begin(), samples.begin() + kSamples, samples.end());
    return samples[kSamples];
}

HttpCall selectCall(const Fixture& fixture, const char* from)
{
    return {"GET",
            "/rest/v1/time_entries?select=*,client:clients(full_name),service:services(name),"
            "employee:profiles(full_name)&employee_id=eq."
                + fixture.userId + "&start_ts=gte." + from,
            {},
            {}};
}

void compareThroughput(QNetworkAccessManager& network, const Server& server, const Options& options)
{
    const Fixture fixture = arrange(network, server, 200);
    const std::string user = fixture.userId.toStdString();
    const json entry = {{"employee_id", user},
                        {"client", fixture.clientId},
                        {"service", fixture.serviceId},
                        {"start_ts", "2025-03-07T15:05:00.000"},
                        {"end_ts", "2025-03-07T17:05:00.000"},
                        {"note", nullptr},
                        {"miles_w_client", 0},
                        {"money_spent", 0}};
    const HttpCall insert{"POST",
                          "/rest/v1/time_entries?select=*",
                          QByteArray::fromStdString(entry.dump()),
                          {{"Prefer", "return=representation"}}};
    const std::string claims = json{{"role", "authenticated"}, {"sub", user}}.dump();
    const HttpCall select = selectCall(fixture, "2025-06-01T00:00:00");
    const auto selectParams = [&] { return std::vector<PgParam>{user, std::string("2025-06-01T00:00:00")}; };
    const auto insertParams = [&] {
        return std::vector<PgParam>{user,
                                    std::to_string(fixture.clientId),
                                    std::to_string(fixture.serviceId),
                                    std::string("2025-03-07T15:05:00.000"),
                                    std::string("2025-03-07T17:05:00.000"),
                                    std::nullopt,
                                    std::string("0"),
                                    std::string("0")};
    };
    // The figure comes from the light client; QNetworkAccessManager's rate is printed beside it
    // to show how much of a slower figure is the client's own cost on the shared cores.
    const auto compare = [&](const HttpCall& call, int status, int inFlight, const char* sql,
                             const std::function<std::vector<PgParam>()>& params, const std::string& figure) {
        auto connections = openConnections(options, inFlight);
        const auto [http, direct] = alternating(
            options,
            [&](const Options& slice) {
                return measureRawHttp(server, call, fixture.accessToken, status, slice, inFlight);
            },
            [&](const Options& slice) { return measureSql(slice, connections, claims, sql, params); });
        const double qnam = measureHttp(network, server, call, fixture.accessToken, status, options, inFlight);
        std::printf("%s %s at %d in flight: %.0f req/s with a raw keep-alive client, %.0f with QNetworkAccessManager\n",
                    call.method.constData(), qPrintable(call.path.section('?', 0, 0)), inFlight, http, qnam);
        reportFigure(figure + " at " + std::to_string(inFlight) + " in flight", {http, "req/s"}, "libpq, same policies",
                     {direct, "req/s"}, ">= 0.8x");
    };
    for (const int inFlight : {1, 4}) {
        compare(select, 200, inFlight, kSelectSql, selectParams, "select of 200 sessions, 3 embeddings");
        compare(insert, 201, inFlight, kInsertSql, insertParams, "insert, return=representation");
    }
}

// One user's sessions with their names through the server against the same SQL without row-level
// security, while the planner has no statistics for the new rows and again after ANALYZE.
void compareRowLevelSecurity(QNetworkAccessManager& network, const Server& server, const Options& options,
                             PgConnection& superuser)
{
    const Fixture fixture = arrange(network, server, options.rows);
    const HttpCall select = selectCall(fixture, "1900-01-01T00:00:00");
    const std::vector<PgParam> params{fixture.userId.toStdString(), std::string("1900-01-01T00:00:00")};
    const auto measure = [&](const std::string& when) {
        const auto [http, sql] = bestOfAlternating([&] { fetch(network, server, select, fixture.accessToken, 200); },
                                                   [&] {
                                                       if (!superuser.exec(kSelectSql, params).ok)
                                                           throw std::runtime_error("the plain select failed");
                                                   });
        reportFigure(std::to_string(options.rows) + " sessions with names, " + when, {http, "ms"},
                     "same SQL without RLS", {sql, "ms"}, "<= 1.3x");
    };
    measure("rows just written");
    if (!superuser.exec("analyze").ok) throw std::runtime_error("ANALYZE failed");
    measure("after ANALYZE");
}

// A password sign-in against the one bcrypt hash it cannot avoid (the stored hash's cost and salt).
void compareSignIn(QNetworkAccessManager& network, const Server& server, PgConnection& superuser)
{
    const Fixture fixture = arrange(network, server, 0);
    const HttpCall signIn{
        "POST",
        "/auth/v1/token?grant_type=password",
        QByteArray::fromStdString(
            json{{"email", fixture.email.toStdString()}, {"password", fixture.password.toStdString()}}.dump()),
        {}};
    const double http = medianOf([&] { fetch(network, server, signIn, server.anonKey, 200); });
    const double hash = medianOf([&] {
        if (!superuser
                 .exec("select extensions.crypt($1, encrypted_password) from auth.users where id = $2",
                       {fixture.password.toStdString(), fixture.userId.toStdString()})
                 .ok)
            throw std::runtime_error("the bcrypt hash failed");
    });
    reportFigure("sign-in (password grant)", {http, "ms"}, "one bcrypt hash, same cost", {hash, "ms"}, "<= 1.2x");
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    try {
        const Options options = readOptions(app.arguments());
        const Server server = readServer(options.configPath);
        QNetworkAccessManager network;
        PgConnection superuser(options.conninfo);
        if (!superuser.isOpen()) throw std::runtime_error("cannot connect: " + superuser.lastConnectError());
        compareRowLevelSecurity(network, server, options, superuser);
        compareThroughput(network, server, options);
        compareSignIn(network, server, superuser);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
