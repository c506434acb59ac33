#pragma once
// A teq-server of the test's own, started on a data directory the test chooses, for what the
// shared server cannot show: start-up itself, and options other than the defaults.

#include "test_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTimer>
#include <memory>
#include <nlohmann/json.hpp>

namespace teq::test {

inline QString serverBinary()
{
    const QByteArray overridden = qgetenv("TEQ_SERVER_BINARY");
    if (!overridden.isEmpty()) return QString::fromLocal8Bit(overridden);
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../../server/teq-server");
}

struct RunningServer {
    std::unique_ptr<QProcess> process;
    nlohmann::json config;  // teq-server.json; not an object when the server did not come up

    QString url() const { return QString::fromStdString(config.value("url", "")); }
    QString anonKey() const { return QString::fromStdString(config.value("anon_key", "")); }
    QString serviceKey() const { return QString::fromStdString(config.value("service_role_key", "")); }
};

// Starts teq-server on `dataDir` (port 0, no demo data) with `extraArguments`, and waits until it
// listens or exits.
inline RunningServer startServer(const QString& dataDir, const QStringList& extraArguments = {})
{
    RunningServer running;
    QFile::remove(dataDir + QStringLiteral("/teq-server.json"));  // left by an earlier run
    running.process = std::make_unique<QProcess>();
    running.process->setProcessChannelMode(QProcess::MergedChannels);
    running.process->start(serverBinary(),
                           QStringList{QStringLiteral("--data"), dataDir, QStringLiteral("--port"), QStringLiteral("0"),
                                       QStringLiteral("--seed"), QStringLiteral("none")}
                               + extraArguments);
    const QString configPath = dataDir + QStringLiteral("/teq-server.json");
    waitUntil([&] { return QFileInfo(configPath).size() > 0 || running.process->state() == QProcess::NotRunning; },
              150000);
    QFile file(configPath);
    if (file.open(QIODevice::ReadOnly))
        running.config = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    return running;
}

// Starts teq-server under `root` over a schema of the test's own: the platform script and one
// migration holding `migrationSql`.
inline RunningServer startServerOverSchema(const QString& root, const QByteArray& migrationSql,
                                           const QStringList& extraArguments = {})
{
    const QString schema = root + QStringLiteral("/schema");
    QDir().mkpath(schema + QStringLiteral("/migrations"));
    QFile::copy(QStringLiteral(TEQ_SCHEMA_SOURCE_DIR "/platform.sql"), schema + QStringLiteral("/platform.sql"));
    QFile migration(schema + QStringLiteral("/migrations/20260101000000_test.sql"));
    if (migration.open(QIODevice::WriteOnly)) migration.write(migrationSql);
    migration.close();
    // Run as root, PostgreSQL runs as a user of its own; a root it can pass keeps the cluster in
    // the test's folder, gone with it, instead of left behind under /var/lib/teq-server.
    QFile::setPermissions(root, QFile::permissions(root) | QFile::ExeGroup | QFile::ExeOther);
    return startServer(root + QStringLiteral("/data"),
                       QStringList{QStringLiteral("--schema"), schema} + extraArguments);
}

}  // namespace teq::test
