// Rows inserted in bulk reach the planner's statistics at once, as the table's owner would refresh
// them, although table requests log in as a role that owns no table; a few rows leave them alone.
// Runs its own server over a schema of its own: a table anyone may write and a view of its row
// count as the planner knows it (-1 until the table was first analyzed).

#include "own_server.h"
#include "server_test_client.h"
#include "test_main.h"

#include <QTemporaryDir>
#include <QtTest/QtTest>

using namespace teq::test;

namespace {

const char* kTestSchema = R"(
create table public.readings (id bigint generated always as identity primary key, value int);
alter table public.readings enable row level security;
create policy readings_open on public.readings for all to anon using (true) with check (true);
grant select, insert on public.readings to anon;
create view public.planner_rows as
  select reltuples::bigint as estimate from pg_class where oid = 'public.readings'::regclass;
grant select on public.planner_rows to anon;
)";

Json readings(int count)
{
    Json rows = Json::array();
    for (int index = 0; index < count; ++index) rows.push_back({{"value", index}});
    return rows;
}

}  // namespace

class PlannerStatisticsTest : public QObject {
    Q_OBJECT

    QTemporaryDir temporary_;
    RunningServer server_;

    HttpResult call(const QByteArray& method, const QString& path, const Json& payload = {})
    {
        const QByteArray key = server_.anonKey().toUtf8();
        return rawRequestTo(QUrl(server_.url()), method, path, payload.is_null() ? QByteArray() : jsonBody(payload),
                            {{"apikey", key}, {"Authorization", "Bearer " + key}});
    }

    long long plannerRows()
    {
        const HttpResult answer = call("GET", QStringLiteral("/rest/v1/planner_rows?select=estimate"));
        return answer.status == 200 ? answer.json().at(0).at("estimate").get<long long>() : -2;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(temporary_.isValid());
        server_ = startServerOverSchema(temporary_.path(), kTestSchema);
        QVERIFY2(server_.config.is_object(), server_.process->readAll().constData());
    }

    void bulkInsertsRefreshTheStatistics()
    {
        QCOMPARE(plannerRows(), -1LL);
        QCOMPARE(call("POST", QStringLiteral("/rest/v1/readings"), readings(20)).status, 201);
        QCOMPARE(plannerRows(), -1LL);  // a few rows: autovacuum's round is soon enough

        QCOMPARE(call("POST", QStringLiteral("/rest/v1/readings"), readings(600)).status, 201);
        QCOMPARE(plannerRows(), 620LL);

        // The next refresh waits for a fifth of the table more.
        QCOMPARE(call("POST", QStringLiteral("/rest/v1/readings"), readings(300)).status, 201);
        QCOMPARE(plannerRows(), 620LL);
        QCOMPARE(call("POST", QStringLiteral("/rest/v1/readings"), readings(400)).status, 201);
        QCOMPARE(plannerRows(), 1320LL);
    }

    void cleanupTestCase()
    {
        if (server_.process) {
            server_.process->terminate();
            server_.process->waitForFinished(30000);
        }
    }
};

TEQ_TEST_MAIN(PlannerStatisticsTest)
#include "test_planner_statistics.moc"
