// Service codes become unique over a database that already holds a code twice: every service and
// every reference to it stays, the later ones are renamed visibly, and a second service with a
// code is refused from then on. Runs a server of its own: first with the migrations before the
// one that makes codes unique, then with all of them.

#include "own_server.h"
#include "server_test_client.h"
#include "test_main.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest/QtTest>

using namespace teq::test;

namespace {

// Compared as text with the file names, so it must match the migration's own name; everything from
// this name on is held back in the first phase.
const QString kUniqueCodes = QStringLiteral("20270101000200_unique_service_codes.sql");

// Copies the platform script and the migrations that sort before `until` (all when empty).
void copySchema(const QString& schema, const QString& until)
{
    const QString source = QStringLiteral(TEQ_SCHEMA_SOURCE_DIR);
    // Succeeds when the folder exists already, as it does on the second call.
    QDir().mkpath(schema + QStringLiteral("/migrations"));
    // QFile::copy does not overwrite. On the second call the files from the first phase stay as
    // they are, and only the migrations still absent are added.
    QFile::copy(source + QStringLiteral("/platform.sql"), schema + QStringLiteral("/platform.sql"));
    for (const QString& name :
         QDir(source + QStringLiteral("/migrations")).entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name))
        if (until.isEmpty() || name < until)
            QFile::copy(source + QStringLiteral("/migrations/") + name, schema + QStringLiteral("/migrations/") + name);
}

}  // namespace

// The same data folder is started twice with a longer list of migrations the second time, so the
// new migration meets rows that were stored before it.
class UniqueServiceCodesTest : public QObject {
    Q_OBJECT

    QTemporaryDir temporary_;
    RunningServer server_;

    // A null payload, which is the default, is sent as an empty body, as a GET needs. Each request
    // runs with the service key and asks for the written row back.
    HttpResult call(const QByteArray& method, const QString& path, const Json& payload = {})
    {
        const QByteArray key = server_.serviceKey().toUtf8();
        return rawRequestTo(QUrl(server_.url()), method, path, payload.is_null() ? QByteArray() : jsonBody(payload),
                            {{"apikey", key}, {"Authorization", "Bearer " + key}, {"Prefer", "return=representation"}});
    }

    // QTemporaryDir creates its folder for the owner alone, so the execute bits have to be added
    // before the server starts.
    void start()
    {
        // Run as root, PostgreSQL runs as a user of its own: it must pass through the folder.
        QFile::setPermissions(temporary_.path(),
                              QFile::permissions(temporary_.path()) | QFile::ExeGroup | QFile::ExeOther);
        // Both starts use the same data path; a fresh one would bring up an empty database with no
        // duplicates to rename.
        server_ = startServer(temporary_.path() + QStringLiteral("/data"),
                              {QStringLiteral("--schema"), temporary_.path() + QStringLiteral("/schema")});
    }

    // Does nothing without a server, so cleanupTestCase can call it whether or not the start
    // succeeded. Resetting the process afterwards also makes a second call harmless.
    void stop()
    {
        if (!server_.process) return;
        server_.process->terminate();
        if (!server_.process->waitForFinished(30000)) server_.process->kill();
        server_.process.reset();
    }

private slots:
    void initTestCase() { QVERIFY(temporary_.isValid()); }

    void duplicatesKeepTheirRowsAndReferences()
    {
        copySchema(temporary_.path() + QStringLiteral("/schema"), kUniqueCodes);
        start();
        QVERIFY2(server_.config.is_object(), server_.process->readAll().constData());

        // Gives the new id, or the negated HTTP status when the insert is refused: a conflict
        // comes back as -409. One test for > 0 therefore covers each insert.
        const auto insert = [&](const Json& row) {
            const HttpResult answer = call("POST", QStringLiteral("/rest/v1/services"), row);
            return answer.status == 201 ? answer.json().at(0).at("id").get<int>() : -answer.status;
        };
        // The order of the inserts matters, because the row with the lowest id is the one expected
        // to keep "S1".
        const int oldest = insert({{"service_code", "S1"}, {"name", "Oldest"}});
        const int later = insert({{"service_code", "S1"}, {"name", "Later"}});
        // A code that the rename of `later` would give is taken already.
        const int taken = insert({{"service_code", "S1 (duplicate " + std::to_string(later) + ")"}, {"name", "Taken"}});
        const int third = insert({{"service_code", "S1"}, {"name", "Third"}});
        // Two rows without a code show that missing codes do not count as duplicates of each
        // other.
        const int noCode1 = insert({{"service_code", nullptr}, {"name", "No code"}});
        const int noCode2 = insert({{"service_code", nullptr}, {"name", "No code either"}});
        QVERIFY(oldest > 0 && later > 0 && taken > 0 && third > 0 && noCode1 > 0 && noCode2 > 0);
        const HttpResult client = call("POST", QStringLiteral("/rest/v1/clients"), Json{{"full_name", "Codes"}});
        QCOMPARE(client.status, 201);
        // The reference points at `later`, a row that will be renamed. If the duplicates were
        // merged into the oldest service, this id would change or vanish.
        const HttpResult authorization = call("POST", QStringLiteral("/rest/v1/client_services"),
                                              Json{{"client_id", client.json().at(0).at("id")},
                                                   {"service_id", later},
                                                   {"pa_number", "CODES-1"},
                                                   {"approved_hours", 1}});
        QCOMPARE(authorization.status, 201);

        // The first server has to be down before the second one opens the same data folder.
        stop();
        // An empty limit copies the rest, including the migration under test, which the next start
        // then applies.
        copySchema(temporary_.path() + QStringLiteral("/schema"), QString());
        start();
        QVERIFY2(server_.config.is_object(), server_.process->readAll().constData());

        const HttpResult services =
            call("GET", QStringLiteral("/rest/v1/services?select=id,service_code,name&order=id"));
        QCOMPARE(services.status, 200);
        std::map<int, Json> byId;
        for (const Json& row : services.json()) byId[row.at("id").get<int>()] = row.at("service_code");
        // Checked before the lookups below, because operator[] on a map would quietly add an empty
        // entry for a service that was lost.
        QCOMPARE(byId.size(), size_t(6));
        QCOMPARE(byId[oldest], Json("S1"));
        // If `later` has id 2, its new name "S1 (duplicate 2)" already belongs to `taken`, so it
        // gets a star: "S1 (duplicate 2)*". `taken` keeps its code, and `third` finds its own name
        // free and needs no star.
        QCOMPARE(byId[later], Json("S1 (duplicate " + std::to_string(later) + ")*"));
        QCOMPARE(byId[taken], Json("S1 (duplicate " + std::to_string(later) + ")"));
        QCOMPARE(byId[third], Json("S1 (duplicate " + std::to_string(third) + ")"));
        QVERIFY(byId[noCode1].is_null() && byId[noCode2].is_null());
        const HttpResult kept =
            call("GET", QStringLiteral("/rest/v1/client_services?select=service_id&pa_number=eq.CODES-1"));
        QCOMPARE(kept.json().at(0).at("service_id").get<int>(), later);

        const HttpResult again =
            call("POST", QStringLiteral("/rest/v1/services"), Json{{"service_code", "S1"}, {"name", "Again"}});
        QCOMPARE(again.status, 409);
        // 23505 is PostgreSQL's unique_violation, so the refusal comes from the database's own
        // constraint.
        QCOMPARE(again.json().at("code"), Json("23505"));
        // Null codes stay allowed after the migration, since a unique index in PostgreSQL treats
        // nulls as distinct by default.
        QCOMPARE(insert({{"service_code", nullptr}, {"name", "Codes may still be missing"}}) > 0, true);
    }

    // Runs after a failed check too, so a server left up by an early return is still stopped.
    void cleanupTestCase() { stop(); }
};

TEQ_TEST_MAIN(UniqueServiceCodesTest)
#include "test_unique_service_codes.moc"
