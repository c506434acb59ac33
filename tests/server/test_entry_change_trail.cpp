// Office work and drive time keep the database's own trail of every change, as sessions do:
// the changes are made with plain HTTP requests, the trail is read back with the service key.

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

// Makes the insert answer with the stored row, which is how the test learns the id. The edits go
// without it and are answered with 204 and no body.
const QList<QPair<QByteArray, QByteArray>> kRepresentation = {{"Prefer", "return=representation"}};

// Ordered by id, so that the position in the array is the order in which the changes were
// recorded; the tests rely on this when they compare row by row. A failed read ends the run, as an
// error body must not be counted as trail rows.
Json trailOf(const QString& table, const QString& entryId)
{
    const auto result = serviceRequest("GET", "/rest/v1/" + table + "?select=*&entry_id=eq." + entryId + "&order=id");
    if (result.status != 200) qFatal("reading the trail failed: %d %s", result.status, result.body.constData());
    return result.json();
}

// Adds a type of its own on every call, so an office work entry does not depend on types that
// happen to be in the database.
int newOfficeworkType()
{
    return insertRows("officework_types", Json::array({{{"name", "Trail Paperwork"}}}))[0]["id"].get<int>();
}

// A stored entry of `table` for `employee`, added with the service key; answers its id.
QString storedEntry(const QString& table, const TestUser& employee)
{
    Json row = {{"employee_id", employee.id.toStdString()}, {"note", "kept"}};
    // The two tables state their day differently: office work has a start time, drive time a date
    // and a number of hours. Both begin on 2025-04-02, which theTrailKnowsEachEntrysDay counts on.
    if (table == "officework_entries") {
        row["officework_type"] = newOfficeworkType();
        row["start_ts"] = "2025-04-02T09:00:00";
    } else {
        row["date"] = "2025-04-02";
        row["time"] = 1.5;
    }
    return text(insertRows(table, Json::array({row}))[0]["id"]);
}

}  // namespace

// Every test makes its own users and entries and looks at the trail by entry id only, so rows from
// other entries do not matter. The first test changes entries as signed-in users to see who is
// recorded; the others use storedEntry, which writes with the service key, because there the
// author is not the question.
class EntryChangeTrailTest : public QObject {
    Q_OBJECT

private slots:
    void everyChangeLeavesARowWithBothVersionsAndItsAuthor_data();
    void everyChangeLeavesARowWithBothVersionsAndItsAuthor();
    void nobodyWritesTheTrailThroughTheApi_data();
    void nobodyWritesTheTrailThroughTheApi();
    void onlySupervisorsReadTheTrail_data();
    void onlySupervisorsReadTheTrail();
    void theTrailKnowsEachEntrysDay();
};

void EntryChangeTrailTest::everyChangeLeavesARowWithBothVersionsAndItsAuthor_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("trail");
    QTest::addColumn<int>("employeeBadge");
    QTest::addColumn<QString>("field");  // changed twice
    QTest::addColumn<bool>("supervisorEdits");  // the second edit and the delete by a supervisor
    // Badge 2 for the employee, and the supervisor makes the last two changes, so the trail must
    // name two different authors.
    QTest::newRow("office work") << "officework_entries"
                                 << "officework_entry_changes" << 2 << "start_ts" << true;
    // Only its own employee writes drive time.
    QTest::newRow("drive time") << "drive_time_entries"
                                << "drive_time_entry_changes" << 1 << "date" << false;
}

// Takes one entry through its life: added and given a new note by the employee, then moved and
// deleted by the second author. Each step is a request of its own and must leave one row in the
// trail, which is read only at the end, when the entry itself is gone.
void EntryChangeTrailTest::everyChangeLeavesARowWithBothVersionsAndItsAuthor()
{
    QFETCH(QString, table);
    QFETCH(QString, trail);
    QFETCH(int, employeeBadge);
    QFETCH(QString, field);
    QFETCH(bool, supervisorEdits);
    const TestUser employee = createUser(employeeBadge, QStringLiteral("entry_trail_employee"));
    const TestUser supervisor = createUser(3, QStringLiteral("entry_trail_supervisor"));
    // For drive time this is the employee again, so the same expectations below serve both tables.
    const TestUser& secondAuthor = supervisorEdits ? supervisor : employee;
    const std::string key = field.toStdString();
    const bool office = table == "officework_entries";
    Json entry = {{"employee_id", employee.id.toStdString()}, {"note", "first"}};
    if (office) {
        entry["officework_type"] = newOfficeworkType();
        entry["start_ts"] = "2025-04-02T09:00:00";
    } else {
        entry["date"] = "2025-04-02";
        entry["time"] = 1.5;
    }
    // The new value for the field named in the table: office work starts a quarter of an hour
    // later, drive time moves to the next day.
    const std::string second = office ? "2025-04-02T09:15:00" : "2025-04-03";

    // Sent with the employee's token and not the service key, as the author in the trail is to be
    // that employee.
    const auto added = request("POST", "/rest/v1/" + table, dump(entry), employee.accessToken, kRepresentation);
    QVERIFY2(added.status == 201, added.body.constData());
    const QString id = text(added.json()[0]["id"]);
    const QString path = "/rest/v1/" + table + "?id=eq." + id;
    const auto edited = request("PATCH", path, dump({{"note", "second"}}), employee.accessToken);
    QVERIFY2(edited.status == 204, edited.body.constData());
    // Changes the field but not the note. The trail row for this step can then show that the
    // earlier note was kept in the full version.
    const auto moved = request("PATCH", path, dump({{key, second}}), secondAuthor.accessToken);
    QVERIFY2(moved.status == 204, moved.body.constData());
    const auto deleted = request("DELETE", path, {}, secondAuthor.accessToken);
    QVERIFY2(deleted.status == 204, deleted.body.constData());
    // The entry is really gone, so what is read next cannot come from the entry's own table.
    QCOMPARE(serviceRequest("GET", path + "&select=id").json().size(), size_t(0));

    const Json rows = trailOf(trail, id);
    // One insert, two updates and one delete make four rows. The two updates must not be merged
    // into one.
    QCOMPARE(rows.size(), size_t(4));
    const QStringList operations = {"INSERT", "UPDATE", "UPDATE", "DELETE"};
    // Runs parallel to the operations above: index 2 is the move and index 3 the delete, both made
    // by the second author.
    const QStringList authors = {employee.id, employee.id, secondAuthor.id, secondAuthor.id};
    for (size_t i = 0; i < rows.size(); ++i) {
        QCOMPARE(text(rows[i]["operation"]), operations[int(i)]);
        QCOMPARE(text(rows[i]["changed_by"]), authors[int(i)]);
        // This is the database role of the request, which is the same for an employee and a
        // supervisor. Their level is not part of it.
        QCOMPARE(text(rows[i]["changed_by_role"]), QStringLiteral("authenticated"));
        QVERIFY(rows[i]["changed_at"].is_string());
    }
    // An insert has no earlier version and a delete has no later one, so each of them leaves one
    // side null.
    QVERIFY(rows[0]["old_row"].is_null());
    QCOMPARE(text(rows[0]["new_row"]["note"]), QStringLiteral("first"));
    QCOMPARE(text(rows[1]["old_row"]["note"]), QStringLiteral("first"));
    QCOMPARE(text(rows[1]["new_row"]["note"]), QStringLiteral("second"));
    // Compared as text with what was sent at the start, so the trail must keep the value in the
    // same form, for example 2025-04-02T09:00:00.
    QCOMPARE(text(rows[2]["old_row"][key]), QString::fromStdString(entry[key].get<std::string>()));
    QCOMPARE(text(rows[2]["new_row"][key]), QString::fromStdString(second));
    // Each version is the whole row, not only what the request named.
    QCOMPARE(text(rows[2]["new_row"]["note"]), QStringLiteral("second"));
    // After a delete the old version is the only record of whose entry it was.
    QCOMPARE(text(rows[3]["old_row"]["employee_id"]), employee.id);
    QVERIFY(rows[3]["new_row"].is_null());
}

// No API role may add, change or remove a row of either trail.
void EntryChangeTrailTest::nobodyWritesTheTrailThroughTheApi_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("trail");
    QTest::addColumn<QString>("caller");  // "service", "supervisor" or "anon"
    QTest::addColumn<QByteArray>("method");
    // Two trails, three callers and three methods make 18 rows. Each is named after its parts,
    // such as "officework_entry_changes, anon, PATCH", so a failure shows the combination at once.
    const QList<std::pair<QString, QString>> trails = {{"officework_entries", "officework_entry_changes"},
                                                       {"drive_time_entries", "drive_time_entry_changes"}};
    for (const auto& [table, trail] : trails) {
        for (const QString caller : {"service", "supervisor", "anon"}) {
            for (const QByteArray method : {"POST", "PATCH", "DELETE"}) {
                QTest::addRow("%s, %s, %s", qPrintable(trail), qPrintable(caller), method.constData())
                    << table << trail << caller << method;
            }
        }
    }
}

void EntryChangeTrailTest::nobodyWritesTheTrailThroughTheApi()
{
    QFETCH(QString, table);
    QFETCH(QString, trail);
    QFETCH(QString, caller);
    QFETCH(QByteArray, method);
    const TestUser employee = createUser(2, QStringLiteral("entry_trail_untouched"));
    // Storing the entry leaves exactly one trail row, the INSERT. It is the row that the request
    // below tries to change, remove or add to.
    const QString id = storedEntry(table, employee);

    QString path = "/rest/v1/" + trail;
    QByteArray body;
    // A new row names its entry in the body; a change or a delete has to pick the existing row
    // through the filter in the path.
    if (method == "POST")
        body = dump({{"entry_id", id.toStdString()}, {"operation", "DELETE"}});
    else
        path += "?entry_id=eq." + id;
    // The body of a DELETE stays empty. For PATCH it tries to turn the record of an insert into
    // one of a delete.
    if (method == "PATCH") body = dump({{"operation", "DELETE"}, {"new_row", nullptr}});
    HttpResult refused;
    if (caller == "service") {
        refused = serviceRequest(method, path, body);
    } else {
        // The caller named supervisor has level 4 here, so even the highest level used in these
        // tests is refused. Anyone else who is not the service signs in with no token at all.
        const QString bearer =
            caller == "supervisor" ? createUser(4, QStringLiteral("entry_trail_admin")).accessToken : QString();
        refused = request(method, path, body, bearer);
    }
    // Either status counts as a refusal, since a signed-out caller and one without the right may
    // be answered differently.
    QVERIFY2(refused.status == 401 || refused.status == 403, refused.body.constData());

    const Json rows = trailOf(trail, id);
    // The refusal alone is not enough, the trail must also be unchanged: an added row would make
    // two, a removed one none, and an edit would show in the operation or the note.
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(text(rows[0]["operation"]), QStringLiteral("INSERT"));
    QCOMPARE(text(rows[0]["new_row"]["note"]), QStringLiteral("kept"));
}

void EntryChangeTrailTest::onlySupervisorsReadTheTrail_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("trail");
    QTest::addColumn<int>("badge");  // 0: signed out
    QTest::addColumn<int>("rowsSeen");
    const QList<std::pair<QString, QString>> trails = {{"officework_entries", "officework_entry_changes"},
                                                       {"drive_time_entries", "drive_time_entry_changes"}};
    for (const auto& [table, trail] : trails) {
        // The second number of each pair is the count of rows expected: two from level 3 up, one
        // for the insert and one for the edit, and none below.
        for (const auto& [badge, seen] : QList<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 0}, {3, 2}, {4, 2}})
            QTest::addRow("%s, level %d", qPrintable(trail), badge) << table << trail << badge << seen;
    }
}

// Below level 3 nobody reads a trail, not even that of their own entries.
void EntryChangeTrailTest::onlySupervisorsReadTheTrail()
{
    QFETCH(QString, table);
    QFETCH(QString, trail);
    QFETCH(int, badge);
    QFETCH(int, rowsSeen);
    // The reader also owns the entry, so the zeros in the table include people's own entries.
    // Badge 0 stands for signed out, but the entry still needs an owner, so qMax makes a level 1
    // user whose token is then not used.
    const TestUser reader = createUser(qMax(badge, 1), QStringLiteral("entry_trail_reader"));
    const QString id = storedEntry(table, reader);
    // Done with the service key, so the second trail row is there no matter what the reader's
    // level allows.
    const auto edited = serviceRequest("PATCH", "/rest/v1/" + table + "?id=eq." + id, dump({{"note", "again"}}));
    QVERIFY2(edited.status == 204, edited.body.constData());

    const auto read = request("GET", "/rest/v1/" + trail + "?select=id,old_row,new_row&entry_id=eq." + id, {},
                              badge == 0 ? QString() : reader.accessToken);
    // A signed-in reader without the right gets an empty list with 200, not an error. Only the
    // signed-out caller may also be turned away with 401.
    QVERIFY2(read.status == 200 || (badge == 0 && read.status == 401), read.body.constData());
    // On a 401 the body is an error object, and its size would be the number of its fields, so it
    // is counted as no rows.
    QCOMPARE(int(read.status == 200 ? read.json().size() : 0), rowsSeen);
}

// The day of each change is the entry's own day as it stood after it (before a delete), for
// sessions too, so that a date range finds the changes of its entries.
void EntryChangeTrailTest::theTrailKnowsEachEntrysDay()
{
    const TestUser employee = createUser(2, QStringLiteral("entry_trail_days"));
    const QString office = storedEntry("officework_entries", employee);
    // Half an hour before midnight on purpose: a day worked out after a shift to a time zone
    // further east would come out as 10 May.
    serviceRequest("PATCH", "/rest/v1/officework_entries?id=eq." + office, dump({{"start_ts", "2025-05-09T23:30:00"}}));
    serviceRequest("DELETE", "/rest/v1/officework_entries?id=eq." + office);
    const QString drive = storedEntry("drive_time_entries", employee);
    serviceRequest("PATCH", "/rest/v1/drive_time_entries?id=eq." + drive, dump({{"date", "2025-06-01"}}));
    const QString session = text(insertRows(
        "time_entries",
        Json::array({{{"employee_id", employee.id.toStdString()}, {"start_ts", "2025-07-04T08:00:00"}}}))[0]["id"]);

    // Collects the day of every change to one entry, oldest first, as trailOf returns them. A
    // request above that failed would show here as a list that is too short.
    const auto days = [](const QString& trail, const QString& id) {
        QStringList found;
        for (const Json& row : trailOf(trail, id)) found << text(row["entry_day"]);
        return found;
    };
    // The insert has the April day, the edit the day it moved the entry to, and the delete the day
    // the entry had just before, which is again 9 May.
    QCOMPARE(days("officework_entry_changes", office), (QStringList{"2025-04-02", "2025-05-09", "2025-05-09"}));
    QCOMPARE(days("drive_time_entry_changes", drive), (QStringList{"2025-04-02", "2025-06-01"}));
    QCOMPARE(days("time_entry_changes", session), (QStringList{"2025-07-04"}));
    // Both bounds are inclusive. Of the three changes only the edit and the delete fall in May;
    // the insert keeps its April day although the entry moved later.
    const auto inRange = serviceRequest("GET", "/rest/v1/officework_entry_changes?select=id&entry_id=eq." + office
                                                   + "&entry_day=gte.2025-05-01&entry_day=lte.2025-05-31");
    QCOMPARE(inRange.json().size(), size_t(2));
}

TEQ_TEST_MAIN(EntryChangeTrailTest)
#include "test_entry_change_trail.moc"
