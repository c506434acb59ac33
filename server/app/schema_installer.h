#pragma once
// Brings the database up to the schema: platform.sql (every start; it is re-runnable), every
// migration not applied yet in file-name order (each in its own transaction, recorded), the
// realtime capture triggers, and the demo data when asked (once per database).

#include "db/pg_connection.h"

#include <QString>
#include <vector>

namespace teq::server {

struct DemoAccount {
    std::string email;
    int badge = 0;
    std::string password;
};

class SchemaInstaller {
public:
    SchemaInstaller(PgConnection& db, QString schemaDir);

    // Each throws std::runtime_error with a message naming the file that failed.
    void applyPlatform();
    void applyMigrations();
    void installChangeCapture();
    // Empty when the demo data is already there or there is no seed file.
    std::vector<DemoAccount> seedDemo();

private:
    QString readFile(const QString& path) const;
    void exec(const std::string& sql, const std::vector<PgParam>& params = {});
    bool isRecorded(const std::string& name);

    PgConnection& db_;
    QString schemaDir_;
};

}  // namespace teq::server
