// teq-server as a program: arguments, first start in an empty data directory (private
// cluster, owner-only files, teq-server.json written once it listens), clean stop on SIGTERM,
// and keys that survive a restart.

#include "own_server.h"
#include "test_main.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest/QtTest>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

using namespace teq::test;

namespace {

// Keeps the nine permission bits and drops the file type: a regular file with st_mode 0100600
// gives 0600. The struct starts zeroed, so a path that cannot be read gives 0, which matches none
// of the modes expected below.
mode_t modeOf(const QString& path)
{
    struct stat info { };
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 0777;
}

// Each call has its own network manager, so no connection is carried over from an earlier call or
// an earlier server. The manager must outlive resultOf, which reads the answer of its request.
int getStatus(const QString& url, const QString& apikey)
{
    QNetworkAccessManager manager;
    return resultOf(sendRequest(manager, QUrl(url), "GET", {}, {}, {{"apikey", apikey.toUtf8()}})).status;
}

}  // namespace

// Unlike the other server tests, these start the program themselves. arguments runs it only until
// it refuses or prints its help; the other two tests go through startServer with a data directory
// of their own and stop the server with terminate.
class CliTest : public QObject {
    Q_OBJECT

private slots:
    // Asking for help ends with 0 and arguments that are refused end with 2. Port 70000 is a valid
    // number but lies above 65535, the highest TCP port, so it needs a range check and not just
    // parsing.
    void arguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0;
        QTest::newRow("port not a number") << QStringList{QStringLiteral("--port"), QStringLiteral("http")} << 2;
        QTest::newRow("port too large") << QStringList{QStringLiteral("--port"), QStringLiteral("70000")} << 2;
        QTest::newRow("unknown seed") << QStringList{QStringLiteral("--seed"), QStringLiteral("lots")} << 2;
        QTest::newRow("unknown option") << QStringList{QStringLiteral("--colour")} << 2;
    }

    void arguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QProcess process;
        process.start(serverBinary(), arguments);
        // A program that overlooked the bad argument and went on to serve would not end by itself,
        // and it fails here after ten seconds.
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitCode(), exitCode);
        if (exitCode == 0) QVERIFY(process.readAllStandardOutput().contains("--port"));
    }

    void firstStartRestartAndStop()
    {
        QTemporaryDir temporary;
        QVERIFY(temporary.isValid());
        ::chmod(QFile::encodeName(temporary.path()).constData(), 0711);
        // This folder is not created by the test, so the first start has to cope with a path that
        // does not exist. The folder above it gets mode 0711, which lets other accounts pass
        // through but not list it.
        const QString dataDir = temporary.path() + QStringLiteral("/data");

        RunningServer first = startServer(dataDir);
        QVERIFY(first.config.is_object());
        const QString url = QString::fromStdString(first.config["url"].get<std::string>());
        const QString anonKey = QString::fromStdString(first.config["anon_key"].get<std::string>());
        QVERIFY(url.startsWith(QLatin1String("http://127.0.0.1:")));
        // Port 0 asks the system for any free port. The file must name the port that was really
        // opened, as clients connect with this address.
        QVERIFY(!url.endsWith(QLatin1String(":0")));
        QVERIFY(!first.config["service_role_key"].get<std::string>().empty());
        QCOMPARE(modeOf(dataDir + QStringLiteral("/teq-server.json")), mode_t(0600));
        QCOMPARE(modeOf(dataDir + QStringLiteral("/secrets.json")), mode_t(0600));
        QCOMPARE(getStatus(url + QStringLiteral("/auth/v1/health"), anonKey), 200);
        QCOMPARE(getStatus(url + QStringLiteral("/auth/v1/health"), QStringLiteral("nope")), 401);

        first.process->terminate();
        // The stop includes the private database, hence the generous thirty seconds. A normal exit
        // with code 0 shows that SIGTERM was handled and did not simply kill the process.
        QVERIFY(first.process->waitForFinished(30000));
        QCOMPARE(first.process->exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.process->exitCode(), 0);
        const QByteArray output = first.process->readAll();
        QVERIFY(output.contains("anon key: " + anonKey.toUtf8()));
        // The public key may appear in the output, but the service role key must stay in the files
        // only the owner can read.
        QVERIFY(!output.contains(first.config["service_role_key"].get<std::string>().c_str()));
        // PostgreSQL removes this file when it shuts down in order. If it is still there, the
        // database was left running or was cut off.
        QVERIFY(!QFile::exists(dataDir + QStringLiteral("/postgres/postmaster.pid")));

        // Starts on the same data directory, so the keys must come from what the first run stored
        // and not be made anew.
        RunningServer second = startServer(dataDir);
        QVERIFY(second.config.is_object());
        QCOMPARE(QString::fromStdString(second.config["anon_key"].get<std::string>()), anonKey);
        second.process->terminate();
        QVERIFY(second.process->waitForFinished(30000));
        QCOMPARE(second.process->exitCode(), 0);
    }

    // A data path too long for a socket puts the socket in the shared temporary directory: in a
    // folder of its own, never one a local user could have made there first.
    void longDataPathGetsAPrivateSocketFolder()
    {
        QTemporaryDir temporary;
        QVERIFY(temporary.isValid());
        ::chmod(QFile::encodeName(temporary.path()).constData(), 0711);
        // The folder name takes 90 characters and "/postgres" 9 more, which makes 99 before the
        // temporary path and the name of the socket file are added. A Unix socket address on Linux
        // holds 108 bytes.
        const QString dataDir = temporary.path() + QLatin1Char('/') + QString(90, QLatin1Char('d'));
        const QString clusterDir = dataDir + QStringLiteral("/postgres");
        // A name that can be worked out in advance from the data path: a fixed prefix and the
        // first 12 hex digits of a SHA-256. The test occupies it with a link to a folder open to
        // everyone.
        const QString predictable =
            QDir::tempPath() + QStringLiteral("/teq-pg-")
            + QString::fromLatin1(
                QCryptographicHash::hash(clusterDir.toUtf8(), QCryptographicHash::Sha256).toHex().left(12));
        QTemporaryDir planted;
        ::chmod(QFile::encodeName(planted.path()).constData(), 0777);
        QVERIFY(QFile::link(planted.path(), predictable));
        // A failing QVERIFY returns from the function at once, so the link is removed by a guard.
        // It lies outside both temporary folders and would otherwise stay behind and block the
        // next run.
        const auto removePlanted = qScopeGuard([&] { QFile::remove(predictable); });

        RunningServer running = startServer(dataDir);
        QVERIFY2(running.config.is_object(), running.process->readAll().constData());
        // Which folder the server chose is read from the configuration it wrote for the database,
        // since the name cannot be known beforehand.
        QFile config(clusterDir + QStringLiteral("/teq-server.conf"));
        QVERIFY(config.open(QIODevice::ReadOnly));
        const QRegularExpressionMatch named = QRegularExpression(QStringLiteral("unix_socket_directories = '([^']+)'"))
                                                  .match(QString::fromUtf8(config.readAll()));
        QVERIFY(named.hasMatch());
        const QString socketDir = named.captured(1);
        QVERIFY(socketDir != predictable);
        // isDir follows links, so a link to a folder would pass the next check. It has to be ruled
        // out separately.
        QVERIFY(!QFileInfo(socketDir).isSymLink());
        QVERIFY(QFileInfo(socketDir).isDir());
        QCOMPARE(modeOf(socketDir), mode_t(0700));
        QCOMPARE(QFileInfo(socketDir).ownerId(), QFileInfo(clusterDir).ownerId());
        // A server that followed the link and then tightened the folder to 0700 would have changed
        // this mode.
        QCOMPARE(modeOf(planted.path()), mode_t(0777));
        QCOMPARE(getStatus(running.url() + QStringLiteral("/auth/v1/health"), running.anonKey()), 200);

        running.process->terminate();
        QVERIFY(running.process->waitForFinished(30000));
        QVERIFY(!QFileInfo::exists(socketDir));
    }
};

TEQ_TEST_MAIN(CliTest)
#include "test_cli.moc"
