// Requests per second of typical table requests through a running teq-server over HTTP, and of
// equivalent SQL sent straight to its PostgreSQL through libpq, with the ratio of the two.
//
//   teq_server_bench <teq-server.json> <libpq conninfo> [--seconds N] [--concurrency N]
//   (or TEQ_SERVER_CONFIG / TEQ_BENCH_DATABASE in the environment)
//
// It starts nothing: it signs up one bench user through the server, gives it a client, a
// service and 200 sessions, and then measures. Both sides run as that user under row-level
// security; the libpq side runs the hand-written SQL in a transaction with the user's claims.

#include "db/pg_connection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QUrl>
#include <atomic>
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

using json = nlohmann::json;
using teq::server::PgConnection;
using teq::server::PgParam;

namespace {

struct Options {
    QString configPath;
    std::string conninfo;
    int seconds = 5;
    int concurrency = 4;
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
    QString accessToken;
    int clientId = 0;
    int serviceId = 0;
};

QNetworkRequest makeRequest(const Server& server, const HttpCall& call, const QString& bearer)
{
    QNetworkRequest request(QUrl(server.url + call.path));
    request.setRawHeader("apikey", server.anonKey.toUtf8());
    request.setRawHeader("Authorization", "Bearer " + bearer.toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    for (const auto& [name, value] : call.headers) request.setRawHeader(name, value);
    return request;
}

json send(QNetworkAccessManager& network, const Server& server, const HttpCall& call, const QString& bearer,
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
    return body.isEmpty() ? json() : json::parse(body.toStdString());
}

Fixture arrange(QNetworkAccessManager& network, const Server& server)
{
    const QString email = QStringLiteral("bench-%1@teq.test").arg(QRandomGenerator::global()->generate64(), 0, 16);
    const QString password = QStringLiteral("bench-%1").arg(QRandomGenerator::global()->generate64(), 0, 16);
    auto service = [&](HttpCall call, int status) { return send(network, server, call, server.serviceKey, status); };
    const QList<QPair<QByteArray, QByteArray>> represent = {{"Prefer", "return=representation"}};

    service({"POST", "/rest/v1/approved_emails", QByteArray::fromStdString(json{{"email", email.toStdString()}}.dump()), {}}, 201);
    json signup = send(network, server,
                       {"POST", "/auth/v1/signup",
                        QByteArray::fromStdString(json{{"email", email.toStdString()},
                                                       {"password", password.toStdString()},
                                                       {"data", {{"username", "bench"}}}}
                                                      .dump()),
                        {{"X-Supabase-Api-Version", "2024-01-01"}}},
                       server.anonKey, 200);
    Fixture fixture;
    fixture.userId = QString::fromStdString(signup["user"]["id"].get<std::string>());
    fixture.accessToken = QString::fromStdString(signup["access_token"].get<std::string>());
    fixture.clientId = service({"POST", "/rest/v1/clients", R"({"full_name":"Bench Client"})", represent}, 201)[0]["id"];
    fixture.serviceId = service({"POST", "/rest/v1/services", R"({"service_code":"B1","name":"Bench"})", represent}, 201)[0]["id"];
    service({"POST", "/rest/v1/employee_clients",
             QByteArray::fromStdString(json{{"employee_id", fixture.userId.toStdString()}, {"client_id", fixture.clientId}}.dump()),
             {}},
            201);
    json sessions = json::array();
    for (int i = 0; i < 200; ++i)
        sessions.push_back({{"employee_id", fixture.userId.toStdString()}, {"client", fixture.clientId},
                            {"service", fixture.serviceId},
                            {"start_ts", QStringLiteral("2025-%1-10T09:00:00").arg(1 + i % 12, 2, 10, QLatin1Char('0')).toStdString()},
                            {"end_ts", QStringLiteral("2025-%1-10T10:30:00").arg(1 + i % 12, 2, 10, QLatin1Char('0')).toStdString()},
                            {"note", "bench"}});
    service({"POST", "/rest/v1/time_entries", QByteArray::fromStdString(sessions.dump()), {}}, 201);
    return fixture;
}

// Keeps `concurrency` requests in flight for `seconds`; returns completed requests per second.
double measureHttp(QNetworkAccessManager& network, const Server& server, const HttpCall& call, const QString& bearer,
                   int expectedStatus, const Options& options)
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
    for (int i = 0; i < options.concurrency; ++i) launch();
    loop.exec();
    if (!failure.empty()) throw std::runtime_error(call.path.toStdString() + " failed: " + failure);
    return completed * 1000.0 / timer.elapsed();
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

// One connection per thread, each running `sql` as the user in a loop for `seconds`.
double measureSql(const Options& options, const std::string& claims, const std::string& sql,
                  const std::function<std::vector<PgParam>()>& params)
{
    std::atomic<long long> completed = 0;
    std::atomic<bool> failed = false;
    QElapsedTimer timer;
    timer.start();
    std::vector<std::thread> workers;
    for (int i = 0; i < options.concurrency; ++i) {
        workers.emplace_back([&] {
            PgConnection db(options.conninfo);
            if (!db.isOpen()) {
                failed = true;
                return;
            }
            while (timer.elapsed() < options.seconds * 1000 && !failed) {
                if (!runAsUser(db, claims, sql, params())) failed = true;
                ++completed;
            }
        });
    }
    for (auto& worker : workers) worker.join();
    if (failed) throw std::runtime_error("SQL failed: " + sql);
    return completed * 1000.0 / timer.elapsed();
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
        if (args[i] == "--seconds" && i + 1 < args.size()) options.seconds = args[++i].toInt();
        else if (args[i] == "--concurrency" && i + 1 < args.size()) options.concurrency = args[++i].toInt();
        else positional << args[i];
    }
    if (positional.size() > 0) options.configPath = positional[0];
    if (positional.size() > 1) options.conninfo = positional[1].toStdString();
    if (options.configPath.isEmpty() || options.conninfo.empty() || options.seconds < 1 || options.concurrency < 1)
        throw std::runtime_error("usage: teq_server_bench <teq-server.json> <libpq conninfo> [--seconds N] [--concurrency N]");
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

void report(const char* name, double http, double sql)
{
    std::printf("%-40s %10.0f %10.0f %8.2f\n", name, http, sql, sql / http);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    try {
        const Options options = readOptions(app.arguments());
        const Server server = readServer(options.configPath);
        QNetworkAccessManager network;
        const Fixture fixture = arrange(network, server);
        const std::string user = fixture.userId.toStdString();

        const HttpCall select{"GET",
                              "/rest/v1/time_entries?select=*,client:clients(full_name),service:services(name),"
                              "employee:profiles(full_name)&employee_id=eq." + fixture.userId +
                                  "&start_ts=gte.2025-06-01T00:00:00",
                              {},
                              {}};
        const json entry = {{"employee_id", user}, {"client", fixture.clientId}, {"service", fixture.serviceId},
                            {"start_ts", "2025-03-07T15:05:00.000"}, {"end_ts", "2025-03-07T17:05:00.000"},
                            {"note", nullptr}, {"miles_w_client", 0}, {"money_spent", 0}};
        const HttpCall insert{"POST", "/rest/v1/time_entries?select=*", QByteArray::fromStdString(entry.dump()),
                              {{"Prefer", "return=representation"}}};

        std::printf("%d s per case, %d requests in flight\n", options.seconds, options.concurrency);
        std::printf("%-40s %10s %10s %8s\n", "case (requests/second)", "teq-server", "libpq", "ratio");
        const double selectHttp = measureHttp(network, server, select, fixture.accessToken, 200, options);
        const std::string claims = json{{"role", "authenticated"}, {"sub", user}}.dump();
        const double selectSql = measureSql(options, claims, kSelectSql, [&] {
            return std::vector<PgParam>{user, std::string("2025-06-01T00:00:00")};
        });
        report("select, 3 embeds, 2 filters", selectHttp, selectSql);
        const double insertHttp = measureHttp(network, server, insert, fixture.accessToken, 201, options);
        const double insertSql = measureSql(options, claims, kInsertSql, [&] {
            return std::vector<PgParam>{user, std::to_string(fixture.clientId), std::to_string(fixture.serviceId),
                                        std::string("2025-03-07T15:05:00.000"), std::string("2025-03-07T17:05:00.000"),
                                        std::nullopt, std::string("0"), std::string("0")};
        });
        report("insert, return=representation", insertHttp, insertSql);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
