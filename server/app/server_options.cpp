/*
 * Turns the argument list into a ServerOptions, or into an exit code when the program should stop
 * at once. Options are declared first, then parsed, and each value is checked before it is stored,
 * so the first bad one prints a message and ends the run. The numeric limits come from one table
 * that pairs each option with the code storing its value; the same table registers the options and
 * reads them back. A QCoreApplication must exist before parsing, because the default schema folder
 * is looked up relative to the executable.
 */
#include "app/server_options.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>
#include <functional>
#include <limits>
#include <vector>

namespace teq::server {

namespace {

// Resolved against the working directory at the time of the call, so starting the server from
// another folder without --data uses another data directory.
QString defaultDataDir()
{
    return QDir::currentPath() + QStringLiteral("/.teq-server");
}

// The limits, each an option taking a whole number from 0 (0: no limit) with its default shown.
struct LimitOption {
    // Also the key for reading the value back: the parser is asked for the value of this very
    // option.
    QCommandLineOption option;
    // Writes the checked number into its field, adding the unit the help text names or narrowing
    // to int where the field needs it.
    std::function<void(ServerOptions&, long long)> apply;
};

// Builds the table afresh on each call. A new limit needs just one entry here: registration, the
// help text, the range check and the storing all follow from it.
std::vector<LimitOption> limitOptions()
{
    // A default-constructed ServerOptions supplies the defaults, so the help text and the value
    // used when an option is absent cannot drift from the struct's own initial values.
    const ServerOptions defaults;
    auto make = [](const char* name, const QString& help, long long value) {
        // The default goes in twice: as text in the help and as the parser's fallback value. An
        // absent option therefore still yields a number, which passes through the same check and
        // apply as a typed one.
        return QCommandLineOption(QLatin1String(name), help + QStringLiteral(" Default: %1").arg(value),
                                  QStringLiteral("N"), QString::number(value));
    };
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    // In each entry the count shown as the default and the duration built in the lambda must use
    // the unit named in the help. A mismatch would rescale the setting even when nobody passes the
    // option, since the default is written back through apply.
    return {
        {make("statement-timeout", QStringLiteral("Milliseconds a table request's statement may run."),
              defaults.rest.statementTimeout.count()),
         [](ServerOptions& o, long long v) { o.rest.statementTimeout = milliseconds(v); }},
        {make("max-rows", QStringLiteral("Rows one read answers at most (a longer result is cut)."),
              defaults.rest.maxRows),
         [](ServerOptions& o, long long v) { o.rest.maxRows = v; }},
        {make("max-response-bytes", QStringLiteral("Bytes of JSON one read answers at most (larger: 413)."),
              defaults.rest.maxResponseBytes),
         [](ServerOptions& o, long long v) { o.rest.maxResponseBytes = v; }},
        {make(
             "failed-sign-ins-per-account",
             QStringLiteral("Failed sign-ins of one account from one client address per rate-limit window before 429."),
             defaults.auth.failedSignInsPerAccount),
         [](ServerOptions& o, long long v) { o.auth.failedSignInsPerAccount = static_cast<int>(v); }},
        {make("failed-sign-ins-per-address",
              QStringLiteral("Failed sign-ins from one client address per rate-limit window before 429."),
              defaults.auth.failedSignInsPerAddress),
         [](ServerOptions& o, long long v) { o.auth.failedSignInsPerAddress = static_cast<int>(v); }},
        {make("sign-ups-per-address", QStringLiteral("Sign-ups from one client address per rate-limit window."),
              defaults.auth.signUpsPerAddress),
         [](ServerOptions& o, long long v) { o.auth.signUpsPerAddress = static_cast<int>(v); }},
        {make("rate-limit-window", QStringLiteral("Seconds over which the limits above are counted."),
              defaults.auth.window.count()),
         [](ServerOptions& o, long long v) { o.auth.window = seconds(v); }},
        {make("refresh-reuse-seconds",
              QStringLiteral("Seconds a used refresh token still gets the session's current token "
                             "(later reuse ends the session)."),
              defaults.auth.refreshReuse.count()),
         [](ServerOptions& o, long long v) { o.auth.refreshReuse = seconds(v); }},
    };
}

// Installed, the schema lies beside the binary; run from the build tree, it is the sources'.
QString defaultSchemaDir()
{
    // The compiled-in folder is relative to the executable's directory, and cleanPath folds any
    // ".." in the joined path.
    const QString installed = QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/')
                                              + QStringLiteral(TEQ_INSTALLED_SCHEMA_DIR));
    // platform.sql serves as the marker of an installed schema; a folder that exists without it
    // does not count, and the build-time path is used.
    if (QFileInfo::exists(installed + QStringLiteral("/platform.sql"))) return installed;
    return QStringLiteral(TEQ_DEFAULT_SCHEMA_DIR);
}

}  // namespace

// On success `exitCode` is left untouched. When nothing is returned it holds 0 after help or
// version and 2 after a bad argument, so the caller should read it only then; the pointer must not
// be null.
std::optional<ServerOptions> parseServerOptions(const QStringList& arguments, int* exitCode)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("TEQ's local backend: accounts (/auth/v1), tables (/rest/v1), realtime (/realtime/v1) and the "
                       "delete-user function (/functions/v1) over a PostgreSQL 15 it runs in its data directory.\n"
                       "When it listens it writes DIR/teq-server.json (url, anon_key, service_role_key; owner-only)."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption data(QStringLiteral("data"),
                                  QStringLiteral("Data directory (database, keys). Default: ./.teq-server"),
                                  QStringLiteral("DIR"));
    const QCommandLineOption database(QStringLiteral("database"),
                                      QStringLiteral("Use this PostgreSQL server (libpq URL, superuser) instead of "
                                                     "a private cluster in DIR."),
                                      QStringLiteral("URL"));
    const QCommandLineOption host(QStringLiteral("host"), QStringLiteral("Address to listen on. Default: 127.0.0.1"),
                                  QStringLiteral("ADDRESS"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("Port to listen on; 0 picks a free one. Default: 54321"),
                                  QStringLiteral("N"), QStringLiteral("54321"));
    const QCommandLineOption seed(QStringLiteral("seed"),
                                  QStringLiteral("demo: load the demo agency once per data directory and print "
                                                 "its accounts; none (default): no demo data."),
                                  QStringLiteral("demo|none"), QStringLiteral("none"));
    // Computed once, so the path shown in the help is the same one the parser falls back to.
    const QString schemaDir = defaultSchemaDir();
    const QCommandLineOption schema(
        QStringLiteral("schema"),
        QStringLiteral("Folder with platform.sql, migrations/ and seed/. Default: %1").arg(schemaDir),
        QStringLiteral("DIR"), schemaDir);
    const QCommandLineOption dbSchemas(QStringLiteral("db-schemas"),
                                       QStringLiteral("Schemas table requests may name (Accept-Profile, "
                                                      "Content-Profile), comma-separated; the first is the "
                                                      "default. Default: public"),
                                       QStringLiteral("LIST"), QStringLiteral("public"));
    const QCommandLineOption httpLimit(
        QStringLiteral("limit"), QStringLiteral("Change a request limit (repeatable). Names: %1").arg(limitNames()),
        QStringLiteral("NAME=VALUE"));
    parser.addOptions({data, database, host, port, seed, schema, dbSchemas, httpLimit});
    const std::vector<LimitOption> limits = limitOptions();
    // The parser takes a copy of each option; the vector stays alive for the second walk below,
    // which reads the values.
    for (const auto& limit : limits) parser.addOption(limit.option);

    QTextStream err(stderr);
    // parse() only reports a problem, whereas QCommandLineParser::process() would exit the process
    // itself. That leaves the message and the exit code to this function.
    if (!parser.parse(arguments)) {
        err << parser.errorText() << "\n";
        *exitCode = 2;
        return std::nullopt;
    }
    // Help and version are answered before any value is checked, so "--help --port abc" prints the
    // help and exits with 0.
    if (parser.isSet(QStringLiteral("help"))) {
        QTextStream(stdout) << parser.helpText();
        *exitCode = 0;
        return std::nullopt;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        QTextStream(stdout) << "teq-server " << TEQ_VERSION << "\n";
        *exitCode = 0;
        return std::nullopt;
    }

    ServerOptions options;
    // Made absolute here, so a later change of working directory cannot move the data directory.
    // --data has no parser default, hence the isSet test.
    options.dataDir = QDir(parser.isSet(data) ? parser.value(data) : defaultDataDir()).absolutePath();
    options.databaseUrl = parser.value(database);
    options.host = parser.value(host);
    bool portOk = false;
    const uint portValue = parser.value(port).toUInt(&portOk);
    // toUInt refuses text such as "abc" or "-1". The upper bound is needed for the cast below:
    // 70000 parses well, but as a quint16 it would become 4464.
    if (!portOk || portValue > 65535) {
        err << "--port must be a number from 0 to 65535\n";
        *exitCode = 2;
        return std::nullopt;
    }
    options.port = static_cast<quint16>(portValue);
    options.seed = parser.value(seed);
    if (options.seed != QLatin1String("demo") && options.seed != QLatin1String("none")) {
        err << "--seed must be demo or none\n";
        *exitCode = 2;
        return std::nullopt;
    }
    options.schemaDir = QDir(parser.value(schema)).absolutePath();
    // The struct starts out with "public" in the list. Without clearing it, "--db-schemas api"
    // would keep public exposed, and as the first entry it would remain the default.
    options.exposedSchemas.clear();
    // "public, api," gives the two names public and api: the empty part after the last comma is
    // skipped and the blank before api is trimmed.
    for (const QString& name : parser.value(dbSchemas).split(QLatin1Char(','), Qt::SkipEmptyParts))
        options.exposedSchemas.append(name.trimmed());
    // Reached for input such as "," or an empty value. The first entry is the default schema, so
    // the list may not be empty.
    if (options.exposedSchemas.isEmpty()) {
        err << "--db-schemas must name at least one schema\n";
        *exitCode = 2;
        return std::nullopt;
    }
    for (const auto& limit : limits) {
        bool ok = false;
        const long long value = parser.value(limit.option).toLongLong(&ok);
        // The cap is the largest int because some apply functions narrow to int. 3000000000 fits a
        // long long, but cast to a 32-bit int it would turn negative.
        if (!ok || value < 0 || value > std::numeric_limits<int>::max()) {
            err << "--" << limit.option.names().constFirst() << " must be a whole number from 0 to "
                << std::numeric_limits<int>::max() << "\n";
            *exitCode = 2;
            return std::nullopt;
        }
        limit.apply(options, value);
    }
    // values() returns each occurrence of the repeatable option in order, while value(), used for
    // the others, returns the last one. Without --limit the list is empty and the HTTP limits keep
    // their defaults.
    for (const QString& setting : parser.values(httpLimit)) {
        // An empty string from applyLimit means the setting was accepted; otherwise the text is
        // the reason shown to the user.
        if (const QString error = applyLimit(options.httpLimits, setting); !error.isEmpty()) {
            err << "--limit: " << error << "\n";
            *exitCode = 2;
            return std::nullopt;
        }
    }
    return options;
}

}  // namespace teq::server
