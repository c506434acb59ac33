#pragma once
// A private PostgreSQL cluster inside the data directory: created on first start, reachable
// only through a unix socket in an owner-only directory (no TCP), stopped on exit. When
// teq-server runs as root, PostgreSQL runs as an unprivileged system user instead.

#include <QString>
#include <QStringList>
#include <optional>
#include <string>

namespace teq::server {

class LocalCluster {
public:
    // `freshDataDir`: the data directory was just made, so a cluster kept for it elsewhere
    // (see below) belongs to an earlier directory of the same name and is discarded.
    LocalCluster(QString dataDir, bool freshDataDir);
    ~LocalCluster();

    // Creates the cluster if needed and starts it. Throws std::runtime_error with a clear
    // message when that fails.
    void start();
    void stop();

    // libpq connection string for the superuser over the private socket.
    std::string conninfo() const;

private:
    bool runTool(const QString& tool, const QStringList& arguments, QString* output = nullptr) const;
    void initialise();
    void writeRuntimeConfig();
    bool isRunning() const;

    QString dataDir_;
    QString clusterDir_;
    QString socketDir_;
    bool madeSocketDir_ = false;
    std::optional<QString> runAsUser_;  // set when running as root
    bool started_ = false;
};

}  // namespace teq::server
