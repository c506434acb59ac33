/*
 * Runs a PostgreSQL cluster of the server's own by starting initdb and pg_ctl as child processes.
 * The constructor settles where the cluster lives, which account runs it and whether its socket
 * fits beside the data. start() creates the cluster when there is none, stops a server still
 * running on it, writes the settings and starts it. Each tool goes through runTool(), which
 * switches account when runAsUser_ is set. Read conninfo() after start(), since a temporary socket
 * folder gets its name only there.
 */
#include "app/local_cluster.h"

#include "app/heap_thresholds.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <cstdlib>
#include <grp.h>
#include <pwd.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace teq::server {

namespace {

constexpr int kToolTimeoutMs = 120000;
// A unix socket path must fit in sockaddr_un (108 bytes with the "/.s.PGSQL.5432" name).
constexpr int kMaxSocketDirLength = 80;

// Takes the first of the two accounts that exists. The copy is shallow: pw_name still points into
// libc's own storage, so it must be used before the next getpwnam() call.
std::optional<passwd> unprivilegedUser()
{
    for (const char* name : {"postgres", "nobody"}) {
        if (const passwd* entry = ::getpwnam(name)) return *entry;
    }
    return std::nullopt;
}

// No name gives no account, which the callers take as: keep the current user and change no owner.
std::optional<passwd> accountNamed(const std::optional<QString>& name)
{
    if (!name) return std::nullopt;
    const passwd* entry = ::getpwnam(name->toLocal8Bit().constData());
    if (!entry) throw std::runtime_error("no user named " + name->toStdString());
    return *entry;
}

// Every folder above `path` must let `uid` pass, or PostgreSQL cannot reach its data.
bool reachableBy(const QString& path, uid_t uid, gid_t gid)
{
    // The check starts at the parent; the constructor opens the data directory itself with 0711.
    // With /root owned by root at mode 0700, data in /root/teq fails at /root for the postgres
    // account.
    QDir dir(path);
    while (dir.cdUp()) {
        struct stat info { };
        if (::stat(QFile::encodeName(dir.absolutePath()).constData(), &info) != 0) return false;
        const bool passes = (info.st_mode & S_IXOTH) || (info.st_uid == uid && (info.st_mode & S_IXUSR))
                            || (info.st_gid == gid && (info.st_mode & S_IXGRP));
        if (!passes) return false;
        if (dir.isRoot()) break;
    }
    return true;
}

// Searches the system folders by name, because sbin is often not in PATH. The fallback path is not
// checked here; runTool() fails if nothing is there.
QString runuserProgram()
{
    const QString found = QStandardPaths::findExecutable(
        QStringLiteral("runuser"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin")});
    return found.isEmpty() ? QStringLiteral("/usr/sbin/runuser") : found;
}

// Twelve hex digits (48 bits) of the SHA-256 of the text as given, so the same path spelled
// another way gets another name.
QString shortHash(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().left(12));
}

void makeOwnedDir(const QString& path, mode_t mode, const std::optional<passwd>& owner)
{
    const QByteArray native = QFile::encodeName(path);
    if (!QDir().mkpath(path)) throw std::runtime_error("cannot create " + path.toStdString());
    if (owner && ::chown(native.constData(), owner->pw_uid, owner->pw_gid) != 0)
        throw std::runtime_error("cannot hand " + path.toStdString() + " to user " + owner->pw_name);
    ::chmod(native.constData(), mode);
}

// The shared temporary directory is writable by everyone: a name there is made unique by
// mkdtemp (never one a local user could have planted), and its owner and mode are checked.
QString makePrivateTempDir(const std::optional<passwd>& owner)
{
    QByteArray path = QFile::encodeName(QDir::tempPath() + QStringLiteral("/teq-pg-XXXXXX"));
    if (!::mkdtemp(path.data()))
        throw std::runtime_error("cannot create a socket folder in " + QDir::tempPath().toStdString());
    if (owner && ::chown(path.constData(), owner->pw_uid, owner->pw_gid) != 0)
        throw std::runtime_error("cannot hand " + path.toStdString() + " to user " + owner->pw_name);
    struct stat info { };
    const uid_t expectedOwner = owner ? owner->pw_uid : ::geteuid();
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != expectedOwner
        || (info.st_mode & 0777) != 0700)
        throw std::runtime_error(path.toStdString() + " is not a private folder of the server");
    return QFile::decodeName(path);
}

}  // namespace

LocalCluster::LocalCluster(QString dataDir, bool freshDataDir) : dataDir_(std::move(dataDir))
{
    clusterDir_ = dataDir_ + QStringLiteral("/postgres");
    if (::geteuid() == 0) {
        const auto user = unprivilegedUser();
        if (!user) throw std::runtime_error("running as root needs a 'postgres' or 'nobody' user for PostgreSQL");
        runAsUser_ = QString::fromLocal8Bit(user->pw_name);
        // The data directory itself only needs to be passable (its files stay owner-only).
        ::chmod(QFile::encodeName(dataDir_).constData(), 0711);
        // Under a folder the PostgreSQL user cannot pass (e.g. /root), the cluster lives in
        // /var/lib/teq-server instead, named after the data directory.
        if (!reachableBy(dataDir_, user->pw_uid, user->pw_gid)) {
            clusterDir_ = QStringLiteral("/var/lib/teq-server/") + shortHash(dataDir_);
            // The hash depends on the path alone, so a data directory deleted and made again finds
            // its old cluster here. It is stopped before its files go; the result is ignored, as
            // there may be no server running.
            if (freshDataDir && QFileInfo::exists(clusterDir_)) {
                runTool(QStringLiteral("pg_ctl"), {QStringLiteral("stop"), QStringLiteral("-D"), clusterDir_,
                                                   QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-w")});
                QDir(clusterDir_).removeRecursively();
            }
        }
    }
    // A long path leaves the socket a fresh private folder in the temporary directory instead
    // (made on start).
    if (clusterDir_.size() <= kMaxSocketDirLength) socketDir_ = clusterDir_;
}

LocalCluster::~LocalCluster()
{
    stop();
}

// Runs one PostgreSQL program to its end, blocking the caller. True means a normal exit with code
// 0; `output`, if given, receives stdout and stderr mixed, or a short message on a timeout or
// failed start.
bool LocalCluster::runTool(const QString& tool, const QStringList& arguments, QString* output) const
{
    const QString binary = QStringLiteral(TEQ_POSTGRES_BIN_DIR "/") + tool;
    QProcess process;
    // The other account may not be allowed into the directory teq-server was started from.
    process.setWorkingDirectory(QStringLiteral("/"));
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The backends build each answer in memory of their own: teq-server's own allocator setting.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!environment.contains(QStringLiteral("GLIBC_TUNABLES")))
        environment.insert(QStringLiteral("GLIBC_TUNABLES"),
                           QStringLiteral("glibc.malloc.mmap_threshold=%1:glibc.malloc.trim_threshold=%2")
                               .arg(kOwnMappingFromBytes)
                               .arg(kGiveBackFromBytes));
    // PostgreSQL would tell systemd it is ready itself, on behalf of a unit that is not yet.
    environment.remove(QStringLiteral("NOTIFY_SOCKET"));
    process.setProcessEnvironment(environment);
    // The -- ends runuser's own options, so that -D and the like reach the tool.
    if (runAsUser_)
        process.start(runuserProgram(),
                      QStringList{QStringLiteral("-u"), *runAsUser_, QStringLiteral("--"), binary} + arguments);
    else
        process.start(binary, arguments);
    // Also false when the program could not be started at all; kill() then has nothing to do.
    if (!process.waitForFinished(kToolTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        if (output) *output = tool + QStringLiteral(" did not finish: ") + process.errorString();
        return false;
    }
    if (output) *output = QString::fromLocal8Bit(process.readAll());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void LocalCluster::initialise()
{
    makeOwnedDir(clusterDir_, 0700, accountNamed(runAsUser_));
    QString output;
    // With trust authentication no password is asked for, so access rests on the socket: its
    // folder and its own mode let in only the account that runs PostgreSQL, and root.
    const QStringList arguments = {QStringLiteral("-D"),
                                   clusterDir_,
                                   QStringLiteral("-U"),
                                   QStringLiteral("postgres"),
                                   QStringLiteral("--auth=trust"),
                                   QStringLiteral("-E"),
                                   QStringLiteral("UTF8"),
                                   QStringLiteral("--locale=C.UTF-8"),
                                   QStringLiteral("--no-instructions")};
    if (!runTool(QStringLiteral("initdb"), arguments, &output))
        throw std::runtime_error("initdb failed:\n" + output.toStdString());
    // Appended at the end because the last setting of a name wins in postgresql.conf. The included
    // file may not exist yet, which include_if_exists permits.
    QFile config(clusterDir_ + QStringLiteral("/postgresql.conf"));
    if (!config.open(QIODevice::Append)) throw std::runtime_error("cannot extend " + config.fileName().toStdString());
    config.write("\n# teq-server: private cluster, reachable only through its unix socket.\n"
                 "include_if_exists = 'teq-server.conf'\n");
}

void LocalCluster::writeRuntimeConfig()
{
    // Empty means the cluster path was over the limit. At 80 characters plus the 14 of
    // /.s.PGSQL.5432 a path comes to 94, within the 108 bytes.
    if (socketDir_.isEmpty()) {
        socketDir_ = makePrivateTempDir(accountNamed(runAsUser_));
        madeSocketDir_ = true;
    }
    QFile config(clusterDir_ + QStringLiteral("/teq-server.conf"));
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + config.fileName().toStdString());
    // A quote inside a quoted setting is doubled: /srv/o'k is written as '/srv/o''k'.
    QString socketDir = socketDir_;
    socketDir.replace(QLatin1Char('\''), QStringLiteral("''"));
    config.write(QStringLiteral("listen_addresses = ''\n"
                                "unix_socket_directories = '%1'\n"
                                "unix_socket_permissions = 0700\n"
                                "timezone = 'UTC'\n"
                                "log_timezone = 'UTC'\n"
                                "max_connections = 40\n")
                     .arg(socketDir)
                     .toUtf8());
    // Closing flushes the text before pg_ctl needs it. A file made by root stays root's, and mode
    // 0644 lets the PostgreSQL account read it.
    config.close();
    ::chmod(QFile::encodeName(config.fileName()).constData(), 0644);
}

bool LocalCluster::isRunning() const
{
    // pg_ctl status exits with 0 only for a running server; a failure to run the tool also counts
    // as not running.
    return runTool(QStringLiteral("pg_ctl"), {QStringLiteral("status"), QStringLiteral("-D"), clusterDir_});
}

void LocalCluster::start()
{
    if (!QFileInfo::exists(clusterDir_ + QStringLiteral("/PG_VERSION"))) initialise();
    // A cluster left running by a killed teq-server is restarted so the settings below apply.
    if (isRunning())
        runTool(QStringLiteral("pg_ctl"), {QStringLiteral("stop"), QStringLiteral("-D"), clusterDir_,
                                           QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-w")});
    writeRuntimeConfig();
    QString output;
    const QStringList arguments = {
        QStringLiteral("start"), QStringLiteral("-D"), clusterDir_,
        QStringLiteral("-w"),    QStringLiteral("-t"), QStringLiteral("60"),
        QStringLiteral("-s"),    QStringLiteral("-l"), clusterDir_ + QStringLiteral("/server.log")};
    // pg_ctl waits up to 60 seconds, half of what runTool() allows, so it can report a slow start
    // before being killed. The server's own messages are in server.log, hence its last 2000 bytes.
    if (!runTool(QStringLiteral("pg_ctl"), arguments, &output)) {
        QFile log(clusterDir_ + QStringLiteral("/server.log"));
        const QByteArray tail = log.open(QIODevice::ReadOnly) ? log.readAll().right(2000) : QByteArray();
        throw std::runtime_error("PostgreSQL did not start:\n" + output.toStdString() + tail.toStdString());
    }
    started_ = true;
}

void LocalCluster::stop()
{
    // Set only after a successful start, so a second stop(), such as the destructor's after an
    // explicit one, does nothing.
    if (!started_) return;
    started_ = false;
    runTool(QStringLiteral("pg_ctl"), {QStringLiteral("stop"), QStringLiteral("-D"), clusterDir_, QStringLiteral("-m"),
                                       QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("-s")});
    // rmdir() removes the folder only when it is empty, which it is once the server has taken its
    // socket away.
    if (madeSocketDir_) ::rmdir(QFile::encodeName(socketDir_).constData());
}

std::string LocalCluster::conninfo() const
{
    QString dir = socketDir_;
    // Backslashes go first; otherwise the one put before a quote would be doubled too. libpq wants
    // o'k as o\'k, unlike the settings file, and takes a host starting with a slash as a socket
    // folder.
    dir.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QStringLiteral("host='%1' port=5432 user=postgres dbname=postgres application_name=teq-server")
        .arg(dir)
        .toStdString();
}

}  // namespace teq::server
