/*
 * Starts the whole server in order, runs the Qt event loop and takes everything down again.
 * serve() readies the data directory and keys, starts a private PostgreSQL unless a database URL
 * was given, brings the schema up to date, then builds the pools, the realtime parts and the HTTP
 * front on the logins it got back. Termination signals reach the loop through a pipe and make it
 * quit, after which the shutdown steps run. A start-up error travels as an exception to
 * runServer(), which prints it and returns 1.
 */
#include "app/server_app.h"

#include "app/local_cluster.h"
#include "app/private_file.h"
#include "app/schema_installer.h"
#include "app/secrets_file.h"
#include "app/service_logins.h"
#include "db/async_db_pool.h"
#include "db/db_pool.h"
#include "http/http_front.h"
#include "http/json_reply.h"
#include "realtime/change_dispatch.h"
#include "realtime/change_listener.h"
#include "realtime/realtime_hub.h"
#include "rest/rest_state.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QTextStream>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

namespace teq::server {

namespace {

// Table requests in flight at once; more wait for a connection.
constexpr int kRequestConnections = 4;
// Reading the catalog and refreshing statistics, the table requests' blocking work.
constexpr int kRequestHelpers = 2;
// Sign-in waits on its own workers, so table requests that fill theirs cannot hold it up.
constexpr int kAuthWorkers = 2;

// Global because a signal handler gets no context: the handler writes to end 1 and the event loop
// watches end 0.
int signalPipe[2] = {-1, -1};

// Only async-signal-safe calls are allowed here, and write() is one. If the pipe is full the write
// fails without blocking, which loses nothing, as unread bytes already wake the loop.
void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// SIGINT/SIGTERM end the event loop, so shutdown runs on the main thread.
void quitOnTerminationSignals(QObject* owner)
{
    // Created before the handlers that write to it. Non-blocking also lets the reader below empty
    // the pipe and return; close-on-exec keeps it out of the PostgreSQL tools.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("cannot create a signal pipe");
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [] {
        // Empties the pipe, so several signals in a row lead to one quit.
        char byte;
        while (::read(signalPipe[0], &byte, 1) > 0) { }
        QCoreApplication::quit();
    });
    struct sigaction action { };
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
}

void prepareDataDir(const QString& dir)
{
    if (!QDir().mkpath(dir)) throw std::runtime_error("cannot create the data directory " + dir.toStdString());
    ::chmod(QFile::encodeName(dir).constData(), 0700);
}

void seedDemo(SchemaInstaller& installer, const QString& dataDir)
{
    const auto accounts = installer.seedDemo();
    const QString listPath = dataDir + QStringLiteral("/demo-accounts.txt");
    QTextStream out(stdout);
    // Accounts come back only from the run that loaded them; later starts can just point to the
    // list saved then, if it is still there.
    if (accounts.empty()) {
        if (QFile::exists(listPath)) out << "Demo accounts: see " << listPath << Qt::endl;
        return;
    }
    QString list = QStringLiteral("Demo accounts (email / password / badge):\n");
    for (const auto& account : accounts)
        list += QStringLiteral("  %1 / %2 / %3\n")
                    .arg(QString::fromStdString(account.email), QString::fromStdString(account.password))
                    .arg(account.badge);
    writePrivateFile(listPath, list.toUtf8());
    out << list << "(kept in " << listPath << ")" << Qt::endl;
}

// The order matters: the platform script's step creates the table that records migrations, and the
// triggers follow the migrations, so tables these add to the publication are covered in the same
// start. The connection closes on return.
ServiceLogins prepareDatabase(const std::string& conninfo, const ServerOptions& options, const ServerKeys& keys)
{
    PgConnection db(conninfo);
    if (!db.isOpen()) throw std::runtime_error("cannot connect to PostgreSQL: " + db.lastConnectError());
    SchemaInstaller installer(db, options.schemaDir);
    installer.applyPlatform();
    installer.applyMigrations();
    installer.installChangeCapture();
    pruneChangeFeed(db, true);
    ServiceLogins logins = prepareServiceLogins(db, conninfo, keys.jwtSecret);
    if (options.seed == QLatin1String("demo")) seedDemo(installer, options.dataDir);
    return logins;
}

QString publicUrl(const QString& host, quint16 port)
{
    QHostAddress address(host);
    QString shown = host;
    // Two different special addresses (tidy reads the two comparisons as one).
    if (address == QHostAddress::AnyIPv4 || address == QHostAddress::Any)  // NOLINT(misc-redundant-expression)
        shown = QStringLiteral("127.0.0.1");
    if (address.protocol() == QAbstractSocket::IPv6Protocol && address != QHostAddress::Any)
        shown = QLatin1Char('[') + host + QLatin1Char(']');
    return QStringLiteral("http://%1:%2").arg(shown).arg(port);
}

// Lets the close frames leave before the sockets are torn down.
void flushEvents(int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

int serve(const ServerOptions& options)
{
    // A stop request during start-up is handled once the event loop runs: start-up finishes,
    // then everything shuts down in order.
    quitOnTerminationSignals(QCoreApplication::instance());
    prepareDataDir(options.dataDir);
    // Whoever waits for the file must not read the address of an earlier run.
    const QString configPath = options.dataDir + QStringLiteral("/teq-server.json");
    QFile::remove(configPath);
    // Must be asked before loadOrCreateKeys(), which creates this very file.
    const bool freshDataDir = !QFile::exists(options.dataDir + QStringLiteral("/secrets.json"));
    const ServerKeys keys = loadOrCreateKeys(options.dataDir);
    // Declared before the pools and the listener, so on an early exit they are destroyed first and
    // PostgreSQL stops after its clients are gone.
    std::unique_ptr<LocalCluster> cluster;
    std::string conninfo = options.databaseUrl.toStdString();
    if (conninfo.empty()) {
        cluster = std::make_unique<LocalCluster>(options.dataDir, freshDataDir);
        cluster->start();
        conninfo = cluster->conninfo();
    }
    const ServiceLogins logins = prepareDatabase(conninfo, options, keys);
    std::vector<std::string> schemas;
    for (const QString& name : options.exposedSchemas) schemas.push_back(name.toStdString());
    // Made before the pools, so their workers are done with it before it goes.
    RestState rest(options.rest, std::move(schemas));

    AsyncDbPool requestDb(logins.requests, kRequestConnections);
    DbPool requestHelpers(logins.requests, kRequestHelpers);
    DbPool authPool(logins.auth, kAuthWorkers);
    DbPool changePool(logins.requests, RealtimeHub::kChangeWorkers);
    RealtimeHub realtime(changePool, keys);
    ChangeListener listener(logins.requests);
    if (!listener.start()) throw std::runtime_error("cannot listen for database changes");
    QObject::connect(&listener, &ChangeListener::changed, &realtime, &RealtimeHub::dispatch);
    QObject::connect(&listener, &ChangeListener::reconnected, &realtime, &RealtimeHub::dispatchBacklog);

    HttpFront front(rest, requestDb, requestHelpers, authPool, realtime, makeAuthSettings(keys, options.auth),
                    options.httpLimits);
    const quint16 port = front.listen(QHostAddress(options.host), options.port);
    if (port == 0)
        throw std::runtime_error("cannot listen on " + options.host.toStdString() + ":" + std::to_string(options.port));
    // Built from the port listen() returned, not from the one asked for.
    const QString url = publicUrl(options.host, port);
    front.setAuthIssuer(url.toStdString() + "/auth/v1");

    nlohmann::ordered_json config = {
        {"url", url.toStdString()}, {"anon_key", keys.anonKey}, {"service_role_key", keys.serviceRoleKey}};
    // Written only once the server is listening, so the appearance of the file tells a waiting
    // program that the address can be used.
    writePrivateFile(configPath, QByteArray::fromStdString(config.dump(2) + "\n"));
    QTextStream(stdout) << "teq-server listening on " << url << "\n"
                        << "anon key: " << QString::fromStdString(keys.anonKey) << "\n"
                        << "service role key: in " << options.dataDir << "/teq-server.json" << Qt::endl;
    // Under systemd (Type=notify) the unit counts as started only now; elsewhere this does nothing.
    sd_notify(0, "READY=1");

    const int code = QCoreApplication::exec();
    QTextStream(stdout) << "teq-server stopping" << Qt::endl;
    // Clients are told first and get up to 300 ms of event handling; then the worker pools are
    // drained, and PostgreSQL stops last because their work needs it.
    realtime.closeAll();
    flushEvents(300);
    requestHelpers.drain();
    authPool.drain();
    changePool.drain();
    if (cluster) cluster->stop();
    return code;
}

}  // namespace

// Catching here makes sure serve() is unwound, so its destructors run and a private cluster that
// was started is stopped before the process ends.
int runServer(const ServerOptions& options)
{
    try {
        return serve(options);
    } catch (const std::exception& error) {
        QTextStream(stderr) << "teq-server: " << error.what() << Qt::endl;
        return 1;
    }
}

}  // namespace teq::server
