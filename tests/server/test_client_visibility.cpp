// Exactly which clients, and which rows about clients, a level-1 employee reads: those it is
// assigned to, plus the clients named in its own sessions and office work for the client rows
// themselves. Every neighbouring client is arranged so that a wider rule would show it.

#include "server_test_client.h"
#include "test_main.h"

#include <QtTest/QtTest>
#include <map>

using namespace teq::test;
using Json = nlohmann::ordered_json;

namespace {

// Wraps the row in an array of one for insertRows and answers the stored row, from which callers
// take the generated id.
Json insertOne(const QString& table, const Json& row)
{
    return insertRows(table, Json::array({row}))[0];
}

}  // namespace

// initTestCase builds one fixed arrangement, and the test then only reads, so its rows do not
// influence each other. Each arranged client and session has a speaking label, and labelsOf turns
// what the employee gets back into those labels, so a failure names the relation that was shown or
// hidden wrongly.
class ClientVisibilityTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void levelOneReadsOnlyItsClients_data();
    void levelOneReadsOnlyItsClients();

private:
    int client(const char* label);
    void session(const TestUser& who, int clientId, const char* note);
    QStringList labelsOf(const QString& table, const QString& column) const;

    TestUser employee, colleague;
    // client and session put this id into their rows, so it must be set before either is called.
    int service = 0;
    // The ids are kept as text because they go into a query string and are looked up by the text
    // of a returned column.
    std::map<QString, QString> clientLabel;  // id → label
};

// A client with a goal, an allowed service and an authorization, so that every table about
// clients has a row that must stay hidden when the client does.
int ClientVisibilityTest::client(const char* label)
{
    const int id = insertOne("clients", {{"full_name", label}})["id"].get<int>();
    // Clients that must stay hidden are noted as well. labelsOf asks for all ids in this map, so a
    // rule that is too wide shows up as an extra label.
    clientLabel[QString::number(id)] = QString::fromLatin1(label);
    insertOne("client_goals", {{"client_id", id}, {"content", label}});
    insertOne("client_service_locks", {{"client_id", id}, {"service_id", service}});
    // The number is built from the employee's id and the client's id, so it does not repeat
    // between clients or between runs. The employee must therefore exist before the first call.
    insertOne("client_services", {{"client_id", id},
                                  {"service_id", service},
                                  {"pa_number", "VIS-" + employee.id.toStdString() + "-" + std::to_string(id)}});
    return id;
}

// The time is the same for all sessions, and only the note tells them apart, so each call needs a
// note of its own.
void ClientVisibilityTest::session(const TestUser& who, int clientId, const char* note)
{
    insertOne("time_entries", {{"employee_id", who.id.toStdString()},
                               {"client", clientId},
                               {"service", service},
                               {"start_ts", "2025-05-05T09:00:00"},
                               {"end_ts", "2025-05-05T10:00:00"},
                               {"note", note}});
}

// Qt Test calls this once before the other slots. The order matters: the users and the service
// come first because client uses both, and assignments and sessions need the clients' ids.
void ClientVisibilityTest::initTestCase()
{
    employee = createUser(1, QStringLiteral("vis_employee"));
    colleague = createUser(1, QStringLiteral("vis_colleague"));
    // The random code keeps a repeated run against the same database from clashing with the
    // service of an earlier one.
    service =
        insertOne("services", {{"service_code", "VIS-" + std::to_string(QRandomGenerator::global()->generate64())},
                               {"name", "Visibility"}})["id"]
            .get<int>();

    // Six clients, each tied to the employee in a different way: by assignment, by an assignment
    // shared with the colleague, by a past session, by past office work, through the colleague
    // only, or not at all.
    const int assigned = client("assigned");
    const int shared = client("shared with colleague");
    const int pastSession = client("past client of own session");
    const int pastOffice = client("past client of own office work");
    const int colleaguesOnly = client("colleague's only");
    // The id is not needed again, as the map already holds it. This client shows whether rows
    // without any tie leak through.
    client("nobody's");
    insertRows("employee_clients",
               Json::array({{{"employee_id", employee.id.toStdString()}, {"client_id", assigned}},
                            {{"employee_id", employee.id.toStdString()}, {"client_id", shared}},
                            {{"employee_id", colleague.id.toStdString()}, {"client_id", shared}},
                            {{"employee_id", colleague.id.toStdString()}, {"client_id", colleaguesOnly}}}));
    // Of these four sessions the employee may read three: its own two, and the colleague's with
    // the shared client. The last one concerns a client that only the colleague has.
    session(employee, assigned, "own session of assigned");
    session(employee, pastSession, "own session of past client");
    session(colleague, shared, "colleague's session of shared");
    session(colleague, colleaguesOnly, "colleague's session of own client");
    // The only tie to this client. It must open the client's own row, but not its goals, services
    // or authorizations.
    insertOne("officework_entries", {{"employee_id", employee.id.toStdString()},
                                     {"relevant_client", pastOffice},
                                     {"start_ts", "2025-05-05T13:00:00"},
                                     {"note", "own office work"}});
}

// What the employee reads of `table` about the arranged clients, as sorted labels: the session's
// note, "<who> on <client>" for an assignment, the client's label otherwise.
QStringList ClientVisibilityTest::labelsOf(const QString& table, const QString& column) const
{
    QStringList ids;
    // Asks for the arranged clients by id, so rows that other tests left in the same tables do not
    // get into the result.
    for (const auto& [id, label] : clientLabel) ids << id;
    // The columns the labels read: a signed-in user may not select every column of every table.
    const QString columns = table == "time_entries"       ? column + ",note"
                            : table == "employee_clients" ? column + ",employee_id"
                                                          : column;
    // For sessions and the clients 4 and 7 the path reads
    // /rest/v1/time_entries?select=client,note&client=in.(4,7). The request carries the employee's
    // token, so the answer is already cut down to what the employee may see.
    const auto result =
        request("GET", "/rest/v1/" + table + "?select=" + columns + "&" + column + "=in.(" + ids.join(',') + ")", {},
                employee.accessToken);
    // A failed read must not pass for an empty one, which would look like well hidden rows. The
    // function returns a value, so the QtTest macros, which return without one, cannot be used
    // here.
    if (result.status != 200) qFatal("reading %s failed: %d", qPrintable(table), result.status);
    QStringList labels;
    for (const auto& row : result.json()) {
        // The lookup cannot miss, as the filter lets through only ids from this map; at would
        // throw for any other.
        const QString client = clientLabel.at(text(row[column.toStdString()]));
        if (table == "time_entries")
            labels << text(row["note"]);
        else if (table == "employee_clients")
            labels << (text(row["employee_id"]) == employee.id ? QStringLiteral("employee on ")
                                                               : QStringLiteral("colleague on "))
                          + client;
        else
            labels << client;
    }
    // The request asks for no order, so the labels are sorted here. The expected lists must be
    // written in the same order, which is why "past client of own office work" stands before "past
    // client of own session".
    labels.sort();
    return labels;
}

void ClientVisibilityTest::levelOneReadsOnlyItsClients_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QStringList>("expected");
    // The widest of the rules: the client row itself is also shown for the past session and the
    // past office work, four of the six clients.
    QTest::newRow("clients") << "clients"
                             << "id"
                             << QStringList{"assigned", "past client of own office work", "past client of own session",
                                            "shared with colleague"};
    // Shared by the three tables that depend on assignment alone. Past work with a client is not
    // enough for them.
    const QStringList assignedOnly = {"assigned", "shared with colleague"};
    QTest::newRow("authorizations") << "client_services"
                                    << "client_id" << assignedOnly;
    QTest::newRow("combinations") << "client_service_locks"
                                  << "client_id" << assignedOnly;
    QTest::newRow("goals") << "client_goals"
                           << "client_id" << assignedOnly;
    // The colleague's assignment to the shared client is visible, but not the one to the client
    // that is the colleague's only.
    QTest::newRow("assignments") << "employee_clients"
                                 << "client_id"
                                 << QStringList{"colleague on shared with colleague", "employee on assigned",
                                                "employee on shared with colleague"};
    // The employee's own session stays readable although its client is no longer assigned.
    QTest::newRow("sessions") << "time_entries"
                              << "client"
                              << QStringList{"colleague's session of shared", "own session of assigned",
                                             "own session of past client"};
}

void ClientVisibilityTest::levelOneReadsOnlyItsClients()
{
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(QStringList, expected);
    // Compares complete lists, so a row too many fails just as a missing one does.
    QCOMPARE(labelsOf(table, column), expected);
}

TEQ_TEST_MAIN(ClientVisibilityTest)
#include "test_client_visibility.moc"
