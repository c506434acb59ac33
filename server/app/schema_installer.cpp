/*
 * Runs SQL files against one open connection and remembers in teq_server.schema_migrations which
 * of them must not run again. applyPlatform() has to come first, because it creates that table,
 * which applyMigrations() and seedDemo() both consult through isRecorded() and add to.
 * installChangeCapture() keeps no record: it compares the triggers in the database with the
 * publication each time. Failed statements surface as std::runtime_error carrying the text built
 * by describe().
 */
#include "app/schema_installer.h"

#include "auth/auth_service.h"
#include "db/transaction.h"
#include "http/json_reply.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTextStream>
#include <map>
#include <stdexcept>

namespace teq::server {

namespace {

std::string describe(const PgError& error)
{
    std::string text = error.message;
    if (error.detail) text += "\n  detail: " + *error.detail;
    if (error.hint) text += "\n  hint: " + *error.hint;
    return text + " (SQLSTATE " + error.sqlstate + ")";
}

std::string randomPassword()
{
    static const char alphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::string password;
    for (int i = 0; i < 14; ++i) password += alphabet[QRandomGenerator::system()->bounded(int(sizeof(alphabet) - 1))];
    return password;
}

// Shares the name column with the migrations; it does not end in .sql, so no migration file can
// have the same name.
constexpr char kDemoSeed[] = "seed:demo";

}  // namespace

// The connection is only borrowed and must outlive the installer.
SchemaInstaller::SchemaInstaller(PgConnection& db, QString schemaDir) : db_(db), schemaDir_(std::move(schemaDir)) { }

QString SchemaInstaller::readFile(const QString& path) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
    return QString::fromUtf8(file.readAll());
}

// For statements whose rows don't matter. Callers that need the rows, or a message naming the
// file, use db_ directly.
void SchemaInstaller::exec(const std::string& sql, const std::vector<PgParam>& params)
{
    const PgResult result = db_.exec(sql, params);
    if (!result.ok) throw std::runtime_error(describe(result.error));
}

bool SchemaInstaller::isRecorded(const std::string& name)
{
    const PgResult found = db_.exec("select 1 from teq_server.schema_migrations where name = $1", {name});
    if (!found.ok) throw std::runtime_error(describe(found.error));
    return !found.rows.empty();
}

void SchemaInstaller::applyPlatform()
{
    const QString path = schemaDir_ + QStringLiteral("/platform.sql");
    const std::string sql = readFile(path).toStdString();
    Transaction transaction(db_);
    const PgResult result = db_.execScript(sql);
    if (!result.ok) throw std::runtime_error(path.toStdString() + " failed: " + describe(result.error));
    exec("create schema if not exists teq_server");
    exec("revoke all on schema teq_server from public");
    exec("create table if not exists teq_server.schema_migrations ("
         "name text primary key, applied_at timestamptz not null default now())");
    if (!transaction.commit().ok) throw std::runtime_error(path.toStdString() + " could not be committed");
}

void SchemaInstaller::applyMigrations()
{
    const QDir dir(schemaDir_ + QStringLiteral("/migrations"));
    // Sorting is by text, so 10_b.sql would run before 2_a.sql; numbers in file names need leading
    // zeros.
    const QStringList files = dir.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name);
    for (const QString& file : files) {
        const std::string name = file.toStdString();
        // The file name is the whole identity of a migration: editing an applied file has no
        // effect, and renaming it makes it run again.
        if (isRecorded(name)) continue;
        const std::string sql = readFile(dir.filePath(file)).toStdString();
        Transaction transaction(db_);
        const PgResult result = db_.execScript(sql);
        if (!result.ok) throw std::runtime_error("migration " + name + " failed: " + describe(result.error));
        // Recorded in the same transaction as the script, so a migration cannot be applied without
        // its record, or recorded without being applied.
        exec("insert into teq_server.schema_migrations (name) values ($1)", {name});
        const PgResult committed = transaction.commit();
        if (!committed.ok) throw std::runtime_error("migration " + name + " failed: " + describe(committed.error));
        QTextStream(stdout) << "applied migration " << file << Qt::endl;
    }
}

void SchemaInstaller::installChangeCapture()
{
    // Tables listed in the publication get the capture trigger; tables taken out lose it.
    const PgResult published =
        db_.exec("select schemaname, tablename from pg_publication_tables where pubname = 'supabase_realtime'");
    if (!published.ok)
        throw std::runtime_error("reading the realtime publication failed: " + describe(published.error));
    Transaction transaction(db_);
    // Finds tables that still carry the trigger but are no longer in the publication.
    const PgResult stale =
        db_.exec("select n.nspname, c.relname from pg_trigger t join pg_class c on c.oid = t.tgrelid "
                 "join pg_namespace n on n.oid = c.relnamespace where t.tgname = 'teq_realtime_capture' "
                 "and not exists (select 1 from pg_publication_tables p where p.pubname = 'supabase_realtime' "
                 "and p.schemaname = n.nspname and p.tablename = c.relname)");
    for (const auto& row : stale.rows)
        exec("drop trigger teq_realtime_capture on " + PgConnection::quoteIdent(*row[0]) + "."
             + PgConnection::quoteIdent(*row[1]));
    // Replacing makes this repeatable at each start. Table names cannot be bound as parameters, so
    // they are quoted into the statement.
    for (const auto& row : published.rows)
        exec("create or replace trigger teq_realtime_capture after insert or update or delete on "
             + PgConnection::quoteIdent(*row[0]) + "." + PgConnection::quoteIdent(*row[1])
             + " for each row execute function realtime.teq_capture_change()");
    if (!transaction.commit().ok) throw std::runtime_error("installing the realtime triggers failed");
}

std::vector<DemoAccount> SchemaInstaller::seedDemo()
{
    const QString path = schemaDir_ + QStringLiteral("/seed/demo.sql");
    // Checked before the file, so a database already seeded gives no warning when the seed file is
    // gone.
    if (isRecorded(kDemoSeed)) return {};
    if (!QFile::exists(path)) {
        QTextStream(stderr) << "warning: " << path << " does not exist; no demo data loaded" << Qt::endl;
        return {};
    }
    const std::string sql = readFile(path).toStdString();
    // Keyed by badge number, 1 to 4; the same numbers are the keys of the JSON handed to the
    // script.
    std::map<int, std::string> passwords;
    nlohmann::ordered_json passwordJson = nlohmann::ordered_json::object();
    for (int badge = 1; badge <= 4; ++badge) {
        passwords[badge] = randomPassword();
        passwordJson[std::to_string(badge)] = passwords[badge];
    }
    Transaction transaction(db_);
    // set_config() is used because SET takes no bound parameters. The false makes the value last
    // for the session rather than the transaction, which is why it is blanked below.
    exec("select set_config('teq.demo_passwords', $1, false)", {dumpJson(passwordJson)});
    // Demo accounts are as costly to guess as any signed-up account.
    exec("select set_config('teq.bcrypt_cost', $1, false)", {std::to_string(kBcryptCost)});
    const PgResult accounts = db_.execScript(sql);
    if (!accounts.ok) throw std::runtime_error("seed " + path.toStdString() + " failed: " + describe(accounts.error));
    exec("insert into teq_server.schema_migrations (name) values ($1)", {kDemoSeed});
    // The passwords only lived in this session; do not leave them in it.
    exec("select set_config('teq.demo_passwords', '', false)");
    const PgResult committed = transaction.commit();
    if (!committed.ok) throw std::runtime_error("seed " + path.toStdString() + " failed: " + describe(committed.error));

    // Built only after the commit, so no account is reported that was not stored. This is the one
    // time the plain passwords are returned.
    std::vector<DemoAccount> result;
    for (const auto& row : accounts.rows) {
        // The script's rows are read as email, then badge; a row lacking either is skipped.
        if (row.size() < 2 || !row[0] || !row[1]) continue;
        const int badge = std::atoi(row[1]->c_str());
        // A badge outside 1 to 4 has no password made here and is returned with an empty one.
        result.push_back({*row[0], badge, passwords.count(badge) ? passwords[badge] : std::string()});
    }
    return result;
}

}  // namespace teq::server
