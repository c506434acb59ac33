// The database keeps its own trail of every session change, whatever the caller sends: these
// changes are made with plain HTTP requests that write no entry_edits rows at all.

#include "server_test_client.h"
#include "test_main.h"

#include <QtTest/QtTest>

using namespace teq::test;
using Json = nlohmann::ordered_json;

namespace {

QByteArray dump(const Json& json)
{
    return QByteArray::fromStdString(json.dump());
}

int newClient()
{
    return insertRows("clients", Json::array({{{"full_name", "Trail Client"}}}))[0]["id"].get<int>();
}

// The random 64-bit suffix keeps the code different from those of earlier runs and other tests, as
// a fixed code would collide where service codes must be unique.
int newService()
{
    return insertRows(
               "services",
               Json::array({{{"service_code", "TRAIL-" + std::to_string(QRandomGenerator::global()->generate64())},
                             {"name", "Trail"}}}))[0]["id"]
        .get<int>();
}

// Reads as the service role and sorts by id, so the rows come back in the order they were written
// and can be compared by position.
Json trailOf(const QString& entryId)
{
    const auto result =
        serviceRequest("GET", "/rest/v1/time_entry_changes?select=*&entry_id=eq." + entryId + "&order=id");
    // Aborts the run on a failed read. An error body passed on as a trail would show up later as a
    // confusing mismatch in the row count.
    if (result.status != 200) qFatal("reading the trail failed: %d %s", result.status, result.body.constData());
    return result.json();
}

// Needed where the new row's id has to be read from the answer. The PATCH and DELETE calls leave
// it out and therefore expect 204 without a body.
const QList<QPair<QByteArray, QByteArray>> kRepresentation = {{"Prefer", "return=representation"}};

}  // namespace

// Both tests create their own users and session and look up the trail by that session's id, so
// rows left by other tests in the same database do not disturb them.
class SessionChangeTrailTest : public QObject {
    Q_OBJECT

private slots:
    void everyChangeLeavesARowWithBothVersionsAndItsAuthor();
    void nobodyWritesTheTrailThroughTheApi_data();
    void nobodyWritesTheTrailThroughTheApi();
};

void SessionChangeTrailTest::everyChangeLeavesARowWithBothVersionsAndItsAuthor()
{
    // Two users are needed to show that the author is taken from each request's access token: the
    // supervisor changes a session that belongs to the employee.
    const TestUser employee = createUser(1, QStringLiteral("trail_employee"));
    const TestUser supervisor = createUser(3, QStringLiteral("trail_supervisor"));
    const int client = newClient();
    insertRows("employee_clients", Json::array({{{"employee_id", employee.id.toStdString()}, {"client_id", client}}}));
    const Json session = {{"employee_id", employee.id.toStdString()},
                          {"client", client},
                          {"service", newService()},
                          {"start_ts", "2025-04-02T09:00:00"},
                          {"end_ts", "2025-04-02T10:00:00"},
                          {"note", "first"}};

    const auto added = request("POST", "/rest/v1/time_entries", dump(session), employee.accessToken, kRepresentation);
    QVERIFY2(added.status == 201, added.body.constData());
    const QString id = text(added.json()[0]["id"]);
    const QString path = "/rest/v1/time_entries?id=eq." + id;
    const auto edited = request("PATCH", path, dump({{"note", "second"}}), employee.accessToken);
    QVERIFY2(edited.status == 204, edited.body.constData());
    // Moves the end from 10:00 to 11:00, a different column from the employee's edit, so the two
    // UPDATE rows cannot be mistaken for each other.
    const auto corrected = request("PATCH", path, dump({{"end_ts", "2025-04-02T11:00:00"}}), supervisor.accessToken);
    QVERIFY2(corrected.status == 204, corrected.body.constData());
    const auto deleted = request("DELETE", path, {}, supervisor.accessToken);
    QVERIFY2(deleted.status == 204, deleted.body.constData());

    // Read after the session itself is gone, so the trail has to outlive the row it describes.
    const Json trail = trailOf(id);
    // Checked before the loop because the two lists below hold four entries each and are indexed
    // by the trail's position.
    QCOMPARE(trail.size(), size_t(4));
    const QStringList operations = {"INSERT", "UPDATE", "UPDATE", "DELETE"};
    const QStringList authors = {employee.id, employee.id, supervisor.id, supervisor.id};
    for (size_t i = 0; i < trail.size(); ++i) {
        QCOMPARE(text(trail[i]["operation"]), operations[int(i)]);
        QCOMPARE(text(trail[i]["changed_by"]), authors[int(i)]);
        QVERIFY(trail[i]["changed_at"].is_string());
    }
    // An insert has no earlier version and a delete no later one, so the first `old_row` and the
    // last `new_row` are null. In between, the versions chain: "first" is the new note of row 0
    // and the old note of row 1.
    QVERIFY(trail[0]["old_row"].is_null());
    QCOMPARE(text(trail[0]["new_row"]["note"]), QStringLiteral("first"));
    QCOMPARE(text(trail[1]["old_row"]["note"]), QStringLiteral("first"));
    QCOMPARE(text(trail[1]["new_row"]["note"]), QStringLiteral("second"));
    QCOMPARE(text(trail[2]["old_row"]["end_ts"]), QStringLiteral("2025-04-02T10:00:00"));
    QCOMPARE(text(trail[2]["new_row"]["end_ts"]), QStringLiteral("2025-04-02T11:00:00"));
    // With the session deleted, this stored version still tells whose it was.
    QCOMPARE(text(trail[3]["old_row"]["employee_id"]), employee.id);
    QVERIFY(trail[3]["new_row"].is_null());
    // The changes were made without the app, so only the database's trail knows of them.
    const auto audits = serviceRequest("GET", "/rest/v1/entry_edits?select=id&employee_id=in.(" + employee.id + ","
                                                  + supervisor.id + ")");
    QCOMPARE(audits.json().size(), size_t(0));
}

// Not even the service role may add, change or remove a row of the trail.
void SessionChangeTrailTest::nobodyWritesTheTrailThroughTheApi_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QByteArray>("body");
    // Only the start of the filter: the session is created inside the test, which then appends its
    // id. `add` has an empty query because a POST needs no filter.
    const QString byEntry = QStringLiteral("?entry_id=eq.");
    QTest::newRow("add") << QByteArray("POST") << QString()
                         << dump({{"entry_id", "00000000-0000-4000-8000-000000000002"}, {"operation", "INSERT"}});
    QTest::newRow("change") << QByteArray("PATCH") << byEntry << dump({{"operation", "UPDATE"}});
    QTest::newRow("remove") << QByteArray("DELETE") << byEntry << QByteArray();
}

void SessionChangeTrailTest::nobodyWritesTheTrailThroughTheApi()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, query);
    QFETCH(QByteArray, body);
    const TestUser employee = createUser(1, QStringLiteral("trail_untouched"));
    // Creating the session leaves one INSERT row in the trail, so the PATCH and DELETE are aimed
    // at a row that exists and not at an empty match.
    const Json session =
        insertRows("time_entries", Json::array({{{"employee_id", employee.id.toStdString()}, {"note", "kept"}}}))[0];
    const QString id = text(session["id"]);

    const QString path = "/rest/v1/time_entry_changes" + (query.isEmpty() ? QString() : query + id);
    const auto refused = serviceRequest(method, path, body);
    // The status must be 403, so a write that is accepted but changes nothing does not pass.
    QVERIFY2(refused.status == 403, refused.body.constData());
    const Json trail = trailOf(id);
    // After a DELETE that got through there would be no row left, and after a PATCH that got
    // through the operation would read UPDATE.
    QCOMPARE(trail.size(), size_t(1));
    QCOMPARE(text(trail[0]["operation"]), QStringLiteral("INSERT"));
}

TEQ_TEST_MAIN(SessionChangeTrailTest)
#include "test_session_change_trail.moc"
