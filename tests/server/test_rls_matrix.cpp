// Row-level security over real HTTP: for each table and operation, what a signed-out client and
// users of badge levels 1 to 4 may and may not do. Every case runs as its actor through the REST
// API and is then checked with the service role where the refusal could be silent.

#include "server_test_client.h"
#include "test_main.h"

#include <QRandomGenerator>
#include <QtTest/QtTest>
#include <functional>
#include <vector>

using namespace teq::test;
using Json = nlohmann::ordered_json;

namespace {

// Level1, Colleague and Teammate all have badge 1 and differ only in the clients they serve:
// Level1 serves sharedClient, Colleague serves sharedClient, otherClient and teamClient, and
// Teammate serves teamClient. That lets a case tell a refusal based on badge from one based on
// assignment. The tests with their own data tables pass an Actor as an int and cast it back.
enum class Actor { Anon, Level1, Colleague, Teammate, Level2, Level3, Level4 };

// One REST request, without its actor: matrix() adds the token from the Case. Keeping the two
// apart lets the same kind of request be listed for several actors.
struct Call {
    QByteArray method;
    QString path;
    Json body;  // null: no body
    // Asks PostgREST to answer a write with the rows it touched. The matrix depends on this,
    // because an update or delete that row-level security filters down to nothing still answers
    // 200, and the empty array is what shows it did nothing. matrix() sends the header on writes
    // only. The entry_edits insert that succeeds sends an empty value instead and leaves its rows
    // unchecked.
    QByteArray prefer = "return=representation";
};

// One expectation of the matrix. Status and rows are read together: 200 with 0 rows means the
// policy hid the row from the statement, while 401 or 403 means the statement itself was refused.
// The first kind looks like success to a client, so its write cases mostly carry a verify step
// that rereads the stored value.
struct Case {
    const char* name;
    Actor actor;
    // Held as a function so that nothing runs while the list is built. A case that needs its own
    // row creates it when matrix() reaches that case, and calling it twice would create the row
    // twice.
    std::function<Call()> call;  // may arrange fresh rows first
    int status;
    int rows;  // rows in the answer; -1: not checked
    // The checks inside use QCOMPARE, which on failure returns from this function and not from
    // matrix(). That is enough because matrix() calls it as its last step.
    std::function<void()> verify;  // what must (still) hold afterwards; may be empty
};

// Turns a JSON value into the UTF-8 bytes of a request body. A null value would become the text
// "null", so matrix() passes an empty body itself instead of calling this.
QByteArray dump(const Json& json)
{
    return QByteArray::fromStdString(json.dump());
}

// Reads through the REST API with the service role, so a check sees what is stored and not what an
// actor may see. The path starts at the table name, since the /rest/v1/ prefix is added here. Any
// status but 200 aborts the whole run through qFatal: with an unreadable database no later
// comparison would mean anything.
Json serviceGet(const QString& path)
{
    const auto result = serviceRequest("GET", "/rest/v1/" + path);
    if (result.status != 200) qFatal("service read %s failed: %d", qPrintable(path), result.status);
    return result.json();
}

// Inserts a single row and returns it as stored, which is how callers learn the id the database
// gave it. The row is wrapped in an array for insertRows, and element 0 of the answer is that same
// row.
Json insertOne(const QString& table, const Json& row)
{
    return insertRows(table, Json::array({row}))[0];
}

}  // namespace

// Qt Test runs initTestCase first and then the other slots in the order declared, calling a slot
// once for each row of its _data twin. The slots share one set of rows in a live database and
// nothing here cleans up between them. A test that expects a delete to succeed therefore makes its
// own row first, so that the shared ones survive for the tests after it.
class RlsMatrixTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void matrix_data();
    void matrix();
    void signUpRefusedForAddressNotApproved();
    void signUpApprovalIgnoresLetterCase();
    void signUpMakesProfileWithUsername();
    void accountDeletionKeepsWorkRecords();
    void clientDeletionTakesItsCombinationsAssignmentsAndGoals();
    void referencedClientCannotBeDeleted_data();
    void referencedClientCannotBeDeleted();
    void billingRatesAreNotReadFromTheTable_data();
    void billingRatesAreNotReadFromTheTable();
    void ratesViewShowsRatesFromLevel4Only_data();
    void ratesViewShowsRatesFromLevel4Only();
    void ratesChangeThroughTheViewFromLevel4Only_data();
    void ratesChangeThroughTheViewFromLevel4Only();

private:
    QString token(Actor actor) const;
    Json newSession(const QString& employee, int client) const;
    Json newOffice(const QString& employee) const;
    Json newDrive(const QString& employee) const;
    int newClient() const;
    int newService() const;
    QString newPaNumber() const;
    QString readableAuthorization(Actor actor) const;
    // The functions in the returned cases may capture this and read the fixture ids when they run,
    // so the list is valid only as long as the test object lives.
    std::vector<Case> buildCases();

    TestUser level1, colleague, teammate, level2, level3, level4;
    // The ids stay 0 until initTestCase fills them. The helpers newClient and newSession read
    // agency and service, so they can be called only after those are set.
    int agency = 0;
    int sharedClient = 0;  // served by level1 and colleague
    int otherClient = 0;  // served by colleague only
    int level2Client = 0;  // served by level2 only
    int teamClient = 0;  // served by level2, colleague and teammate
    int service = 0;
    // Row ids and authorization numbers are kept as text because they are used mainly to build
    // query filters. Both sessions belong to colleague, which makes them another person's rows for
    // level 1.
    QString sharedSession, otherSession, sharedPa, otherPa, level2Office, colleagueDrive;
    QString level2Pa;  // an authorization of level2Client; it and sharedPa have a billing rate
    QString teamSession;  // colleague's session of teamClient: readable by level2 and teammate
    QString level3Message, approvedAddress;
    // matrix_data() hands out positions in this vector and matrix() looks them up again, so it
    // must be filled before the first and stay unchanged until the last case has run.
    std::vector<Case> cases;
};

// Gives the access token the request is sent with. The signed-out actor has an empty one. The
// switch has no default, so a compiler can warn when a new Actor is added without a token here.
QString RlsMatrixTest::token(Actor actor) const
{
    switch (actor) {
    case Actor::Anon:
        return {};
    case Actor::Level1:
        return level1.accessToken;
    case Actor::Colleague:
        return colleague.accessToken;
    case Actor::Teammate:
        return teammate.accessToken;
    case Actor::Level2:
        return level2.accessToken;
    case Actor::Level3:
        return level3.accessToken;
    case Actor::Level4:
        return level4.accessToken;
    }
    return {};
}

// Adds a 90-minute session for the given employee and client without using an actor's token, so it
// can also set up pairs the employee could not record. The note "fixture" matters: the cases where
// an edit must be refused compare the stored note with exactly that word.
Json RlsMatrixTest::newSession(const QString& employee, int client) const
{
    return insertOne("time_entries", {{"employee_id", employee.toStdString()},
                                      {"client", client},
                                      {"service", service},
                                      {"start_ts", "2025-03-07T09:00:00.000"},
                                      {"end_ts", "2025-03-07T10:30:00.000"},
                                      {"note", "fixture"}});
}

// Adds one hour of office work that names no client. Tests that need an entry tied to a client set
// relevant_client afterwards. The note "fixture" is again what the refused edits are checked
// against.
Json RlsMatrixTest::newOffice(const QString& employee) const
{
    // Takes whichever type the database lists first, since the tests do not care which one it is.
    // If the table is empty the entry is sent with a null type instead of an id.
    const auto type = serviceGet("officework_types?select=id&limit=1");
    Json row = {{"employee_id", employee.toStdString()},
                {"start_ts", "2025-03-07T13:00:00.000"},
                {"stop_ts", "2025-03-07T14:00:00.000"},
                {"note", "fixture"}};
    row["officework_type"] = type.empty() ? Json() : type[0]["id"];
    return insertOne("officework_entries", row);
}

// Adds a drive time record of 1.5, the value that the refused level-3 edit to 9 must leave in
// place.
Json RlsMatrixTest::newDrive(const QString& employee) const
{
    return insertOne(
        "drive_time_entries",
        {{"employee_id", employee.toStdString()}, {"date", "2025-03-07"}, {"time", 1.5}, {"note", "fixture"}});
}

// Each call makes another client with the same name under the test agency, and only the id tells
// them apart. The refused edits of sharedClient expect this exact name to be still stored, so
// changing it here means changing those cases too. No employee is assigned yet.
int RlsMatrixTest::newClient() const
{
    return insertOne("clients", {{"full_name", "RLS Client"}, {"agency", agency}})["id"].get<int>();
}

// The code gets a random number from 0 to 999999, for example RLS48213, so that codes vary between
// calls and between runs on the same database. The name is fixed because the refused edits of the
// shared service compare it.
int RlsMatrixTest::newService() const
{
    return insertOne("services",
                     {{"service_code", "RLS" + std::to_string(QRandomGenerator::global()->bounded(1000000))},
                      {"name", "RLS Service"}})["id"]
        .get<int>();
}

// Writes a random 64-bit number as 16 lower-case hex digits padded with zeros, so the value 255
// gives RLS-00000000000000ff. The tests find an authorization by this number alone and expect one
// row, which is why it has to differ on every call and every run.
QString RlsMatrixTest::newPaNumber() const
{
    return QStringLiteral("RLS-%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
}

// Builds the shared rows in the order they depend on each other: users, agency, clients and
// service, then the rows that link them, then sessions, office work, drive time and chat. The case
// list comes last because it copies the ids into its paths and bodies.
void RlsMatrixTest::initTestCase()
{
    level1 = createUser(1, QStringLiteral("rls_level1"));
    // This user's full_name must stay null, since the refused renames check for null afterwards.
    // The case where level 3 renames an employee successfully uses the level-2 user for that
    // reason.
    colleague = createUser(1, QStringLiteral("rls_colleague"));
    teammate = createUser(1, QStringLiteral("rls_teammate"));
    level2 = createUser(2, QStringLiteral("rls_level2"));
    level3 = createUser(3, QStringLiteral("rls_level3"));
    level4 = createUser(4, QStringLiteral("rls_level4"));

    // Has to come before the first newClient(), which puts this id into the client row.
    agency = insertOne("funding_agencies", {{"name", "RLS Agency"}})["id"].get<int>();
    sharedClient = newClient();
    otherClient = newClient();
    level2Client = newClient();
    service = newService();
    // The case list counts these rows. Level 1 has one assignment, so reading its own gives 1, and
    // sharedClient has two employees, so reading the colleagues there gives 2. Another assignment
    // for level 1 or for sharedClient would break those cases. Nobody but colleague serves
    // otherClient, which makes it the client that levels 1 and 2 must not reach.
    insertRows("employee_clients",
               Json::array({{{"employee_id", level1.id.toStdString()}, {"client_id", sharedClient}},
                            {{"employee_id", colleague.id.toStdString()}, {"client_id", sharedClient}},
                            {{"employee_id", colleague.id.toStdString()}, {"client_id", otherClient}},
                            {{"employee_id", level2.id.toStdString()}, {"client_id", level2Client}}}));
    // One combination for each of the two clients. The level-1 read of sharedClient's combinations
    // expects exactly this one row, and it holds because that case stands before the one that
    // activates a further service for the same client.
    insertRows("client_service_locks", Json::array({{{"client_id", sharedClient}, {"service_id", service}},
                                                    {{"client_id", otherClient}, {"service_id", service}}}));
    // One goal text per client. The text of sharedClient is compared after a refused edit, while
    // the one of otherClient is overwritten by the level-3 edit that succeeds.
    insertRows("client_goals", Json::array({{{"client_id", sharedClient}, {"content", "shared goals"}},
                                            {{"client_id", otherClient}, {"content", "other goals"}}}));
    sharedPa = newPaNumber();
    otherPa = newPaNumber();
    // The two authorizations differ in their rate. sharedPa has 42.5, which the rates view test
    // later expects unchanged, so no case may update it successfully. otherPa starts with a null
    // rate, so the level-4 update to 75.5 visibly changes something.
    insertRows("client_services", Json::array({{{"client_id", sharedClient},
                                                {"service_id", service},
                                                {"pa_number", sharedPa.toStdString()},
                                                {"approved_hours", 40},
                                                {"auth_start", "2025-01-01"},
                                                {"auth_stop", "2025-12-31"},
                                                {"billing_rate", 42.5}},
                                               {{"client_id", otherClient},
                                                {"service_id", service},
                                                {"pa_number", otherPa.toStdString()},
                                                {"approved_hours", 40},
                                                {"auth_start", "2025-01-01"},
                                                {"auth_stop", "2025-12-31"},
                                                {"billing_rate", nullptr}}}));
    // The level-2 user does not serve sharedClient and so cannot read sharedPa. This authorization
    // gives it a readable row with the same rate of 42.5, which lets the rate tests use one
    // expected value for both.
    level2Pa = newPaNumber();
    insertOne("client_services", {{"client_id", level2Client},
                                  {"service_id", service},
                                  {"pa_number", level2Pa.toStdString()},
                                  {"approved_hours", 10},
                                  {"billing_rate", 42.5}});
    // Level 1 can read this session because it serves the client, not because it recorded it. No
    // case changes the row successfully, and the time_entry_changes cases rely on that: they
    // expect its trail to hold one entry, the INSERT.
    sharedSession = text(newSession(colleague.id, sharedClient)["id"]);
    otherSession = text(newSession(colleague.id, otherClient)["id"]);
    // Names no client, so whether someone may read it depends on whose entry it is and on the
    // reader's badge, not on an assignment.
    level2Office = text(newOffice(level2.id)["id"]);
    // A client the level-2 user shares with colleagues, so that a refused write of a colleague's
    // session is refused by the write rule, not merely hidden by the read rule.
    teamClient = newClient();
    insertRows("employee_clients",
               Json::array({{{"employee_id", level2.id.toStdString()}, {"client_id", teamClient}},
                            {{"employee_id", colleague.id.toStdString()}, {"client_id", teamClient}},
                            {{"employee_id", teammate.id.toStdString()}, {"client_id", teamClient}}}));
    // Read by level 2 and teammate, whose edits and deletes of it must leave the row and its note
    // alone. The level-3 edit changes only miles_w_client, and the level-3 delete uses another
    // session.
    teamSession = text(newSession(colleague.id, teamClient)["id"]);
    colleagueDrive = text(newDrive(colleague.id)["id"]);
    // Belongs to level 3 so that the same message serves three purposes: level 1 reads it, level 4
    // fails to delete it, and its own sender fails to rewrite it.
    level3Message =
        text(insertOne("messages", {{"profile_id", level3.id.toStdString()}, {"content", "rls fixture"}})["id"]);
    // Approved but not signed up here, so the signed-out check finds the address in the approval
    // list itself. approveEmail does this outside the actors, since the matrix expects even level
    // 4 to be refused an insert into that table.
    approvedAddress = uniqueEmail(QStringLiteral("rls-approved"));
    approveEmail(approvedAddress);
    // Must stay last: the paths are put together from the ids while the list is built, and an id
    // set later would be missing from them.
    cases = buildCases();
}

// Builds the whole matrix as data. A case on a shared row uses a helper directly, with its path
// fixed now. A case that needs a fresh row is a lambda that creates the row when run, then calls
// the helper and at once calls its result, as in del(path)(), to get the Call. matrix() runs the
// list from top to bottom, so a case sees what earlier ones wrote.
std::vector<Case> RlsMatrixTest::buildCases()
{
    using A = Actor;
    // The helpers return a function and copy their arguments into it. The copies are needed
    // because the function runs long after buildCases has returned and its local variables are
    // gone.
    const auto get = [](QString path) { return [path] { return Call{"GET", "/rest/v1/" + path, Json()}; }; };
    // The table may carry a query string. The client_services cases use this to ask for pa_number
    // only: without a select list the answer to the write would include billing_rate, a column
    // signed-in users may not read, and the write would be refused for that reason instead of the
    // tested one.
    const auto post = [](QString table, Json body) {
        return [table, body] { return Call{"POST", "/rest/v1/" + table, body}; };
    };
    // The filter in the path picks the rows and the body holds the new values. Filters here name a
    // single row by id or key, so that 1 row in the answer means it was changed and 0 means it was
    // hidden from the update.
    const auto patch = [](QString path, Json body) {
        return [path, body] { return Call{"PATCH", "/rest/v1/" + path, body}; };
    };
    const auto del = [](QString path) { return [path] { return Call{"DELETE", "/rest/v1/" + path, Json()}; }; };
    // Checks that the path finds exactly one row and that its field has the expected value. Both
    // sides are compared as JSON text, so null is matched by nullptr, and 40 and 40.0 count as
    // different. The path's select list must contain the field.
    const auto fieldIs = [](QString path, std::string field, Json expected) {
        return [path, field, expected] {
            const auto rows = serviceGet(path);
            QCOMPARE(rows.size(), size_t(1));
            QCOMPARE(QString::fromStdString(rows[0][field].dump()), QString::fromStdString(expected.dump()));
        };
    };
    // Checks how many rows are stored. After a refused delete the expected count is 1, the row
    // still being there, and after a refused insert it is 0 or the count from before.
    const auto countIs = [](QString path, size_t expected) {
        return [path, expected] { QCOMPARE(serviceGet(path).size(), expected); };
    };

    // The ids as std::string for use in JSON bodies, which do not take a QString. Note that mate
    // is the id of colleague, not of teammate.
    const std::string l1 = level1.id.toStdString(), mate = colleague.id.toStdString(), l2 = level2.id.toStdString(),
                      l3 = level3.id.toStdString();
    const QString shared = QString::number(sharedClient), other = QString::number(otherClient);
    const QString svc = QString::number(service);
    // The part shared by the sessions that actors try to add. It leaves out the employee, which
    // sessionFor sets for each case.
    const Json session = {{"client", sharedClient},
                          {"service", service},
                          {"start_ts", "2025-03-08T09:00:00.000"},
                          {"end_ts", "2025-03-08T10:00:00.000"}};
    // Copies the template and sets employee and client, so the cases differ in those two fields
    // alone. For example, level 1 may add (l1, sharedClient), but not (l1, otherClient) or (mate,
    // sharedClient).
    const auto sessionFor = [session](const std::string& employee, int client) {
        Json row = session;
        row["employee_id"] = employee;
        row["client"] = client;
        return row;
    };

    // Order matters in places. Level 1 reads sharedClient's authorizations and combinations,
    // expecting 1 row of each, before later cases add more. The checks that no office work names
    // otherClient stand before level 3 records some. A new case that leaves rows behind on a
    // shared client belongs after the counts it would change. With merge-duplicates, a new pair is
    // expected to answer 201 and one that exists 200, still stored once.
    std::vector<Case> list = {
        // profiles
        {"profiles: signed out reads nobody", A::Anon, get("profiles?select=id&id=eq." + level1.id), 200, 0, {}},
        {"profiles: level 1 reads a colleague (chat, pickers)", A::Level1, get("profiles?select=id,username&id=eq." + level3.id), 200, 1, {}},
        {"profiles: level 1 renames itself", A::Level1, patch("profiles?id=eq." + level1.id, {{"full_name", "Level One"}}), 200, 1,
         fieldIs("profiles?select=full_name&id=eq." + level1.id, "full_name", "Level One")},
        {"profiles: level 1 cannot raise its badge", A::Level1, patch("profiles?id=eq." + level1.id, {{"badge", 4}}), 403, -1,
         fieldIs("profiles?select=badge&id=eq." + level1.id, "badge", 1)},
        {"profiles: level 3 cannot set a badge", A::Level3, patch("profiles?id=eq." + colleague.id, {{"badge", 3}}), 403, -1,
         fieldIs("profiles?select=badge&id=eq." + colleague.id, "badge", 1)},
        {"profiles: level 1 cannot rename another", A::Level1, patch("profiles?id=eq." + colleague.id, {{"full_name", "Hacked"}}), 200, 0,
         fieldIs("profiles?select=full_name&id=eq." + colleague.id, "full_name", nullptr)},
        {"profiles: level 1 cannot delete its profile", A::Level1, del("profiles?id=eq." + level1.id), 403, -1,
         countIs("profiles?select=id&id=eq." + level1.id, 1)},
        {"profiles: signed out cannot rename", A::Anon, patch("profiles?id=eq." + level1.id, {{"full_name", "Anon"}}), 401, -1, {}},
        // employees (view of profiles)
        {"employees: level 1 cannot rename another", A::Level1, patch("employees?id=eq." + colleague.id, {{"full_name", "Hacked"}}), 200, 0,
         fieldIs("profiles?select=full_name&id=eq." + colleague.id, "full_name", nullptr)},
        {"employees: level 3 renames an employee (assignments)", A::Level3, patch("employees?id=eq." + level2.id, {{"full_name", "Level Two"}}), 200, 1,
         fieldIs("profiles?select=full_name&id=eq." + level2.id, "full_name", "Level Two")},
        // profile_privileges
        {"profile_privileges: level 1 reads the levels", A::Level1, get("profile_privileges?select=name,description"), 200, 4, {}},
        {"profile_privileges: signed out reads nothing", A::Anon, get("profile_privileges?select=name"), 200, 0, {}},
        {"profile_privileges: level 4 cannot edit levels", A::Level4, patch("profile_privileges?name=neq.x", {{"name", "Boss"}}), 200, 0, {}},
        // approved_emails
        {"approved_emails: signed out checks an address", A::Anon, get("approved_emails?select=email&email=eq." + approvedAddress), 200, 1, {}},
        {"approved_emails: signed out cannot approve", A::Anon, post("approved_emails", {{"email", "anon@teq.test"}}), 401, -1, {}},
        {"approved_emails: level 4 cannot approve", A::Level4, post("approved_emails", {{"email", "l4@teq.test"}}), 403, -1, {}},
        // funding_agencies, officework_types
        {"funding_agencies: level 1 reads", A::Level1, get("funding_agencies?select=name&id=eq." + QString::number(agency)), 200, 1, {}},
        {"funding_agencies: signed out reads nothing", A::Anon, get("funding_agencies?select=name&id=eq." + QString::number(agency)), 200, 0, {}},
        {"funding_agencies: level 4 cannot add", A::Level4, post("funding_agencies", {{"name", "New"}}), 403, -1, {}},
        {"officework_types: level 4 cannot add", A::Level4, post("officework_types", {{"name", "New"}}), 403, -1, {}},
        // clients
        {"clients: level 1 reads an assigned client", A::Level1, get("clients?select=id&id=eq." + shared), 200, 1, {}},
        {"clients: level 1 does not read other clients", A::Level1, get("clients?select=id&id=eq." + other), 200, 0, {}},
        {"clients: level 3 reads every client", A::Level3, get("clients?select=id&id=eq." + other), 200, 1, {}},
        {"clients: signed out reads nothing", A::Anon, get("clients?select=id&id=eq." + shared), 200, 0, {}},
        {"clients: level 1 cannot add", A::Level1, post("clients", {{"full_name", "Nope"}, {"agency", agency}}), 403, -1, {}},
        {"clients: level 3 adds", A::Level3, post("clients", {{"full_name", "Added"}, {"agency", agency}}), 201, 1, {}},
        {"clients: level 1 cannot edit", A::Level1, patch("clients?id=eq." + shared, {{"full_name", "Hacked"}}), 200, 0,
         fieldIs("clients?select=full_name&id=eq." + shared, "full_name", "RLS Client")},
        {"clients: level 3 edits", A::Level3, [this, patch] { return patch("clients?id=eq." + QString::number(newClient()), {{"full_name", "Edited"}})(); }, 200, 1, {}},
        {"clients: level 1 cannot delete", A::Level1, del("clients?id=eq." + shared), 200, 0, countIs("clients?select=id&id=eq." + shared, 1)},
        {"clients: level 3 deletes", A::Level3, [this, del] { return del("clients?id=eq." + QString::number(newClient()))(); }, 200, 1, {}},
        // services
        {"services: level 1 reads", A::Level1, get("services?select=id&id=eq." + svc), 200, 1, {}},
        {"services: signed out reads nothing", A::Anon, get("services?select=id&id=eq." + svc), 200, 0, {}},
        {"services: level 1 cannot add", A::Level1, post("services", {{"service_code", "X1"}, {"name", "Nope"}}), 403, -1, {}},
        {"services: level 3 adds", A::Level3, post("services", {{"service_code", "X2-" + std::to_string(QRandomGenerator::global()->generate64())}, {"name", "Added"}}), 201, 1, {}},
        {"services: level 1 cannot edit", A::Level1, patch("services?id=eq." + svc, {{"name", "Hacked"}}), 200, 0,
         fieldIs("services?select=name&id=eq." + svc, "name", "RLS Service")},
        {"services: level 3 edits", A::Level3, [this, patch] { return patch("services?id=eq." + QString::number(newService()), {{"name", "Edited"}})(); }, 200, 1, {}},
        {"services: level 1 cannot delete", A::Level1, del("services?id=eq." + svc), 200, 0, countIs("services?select=id&id=eq." + svc, 1)},
        {"services: level 3 deletes", A::Level3, [this, del] { return del("services?id=eq." + QString::number(newService()))(); }, 200, 1, {}},
        // client_services (authorizations)
        {"client_services: level 1 reads an assigned client's", A::Level1, get("client_services?select=pa_number&client_id=eq." + shared), 200, 1, {}},
        {"client_services: level 1 does not read others'", A::Level1, get("client_services?select=pa_number&client_id=eq." + other), 200, 0, {}},
        {"client_services: level 3 reads every client's", A::Level3, get("client_services?select=pa_number&client_id=eq." + other), 200, 1, {}},
        {"client_services: level 3 cannot import", A::Level3, [this, post] { return post("client_services?select=pa_number", {{"client_id", sharedClient}, {"service_id", service}, {"pa_number", newPaNumber().toStdString()}, {"approved_hours", 5}})(); }, 403, -1, {}},
        {"client_services: level 4 imports", A::Level4, [this, post] { return post("client_services?select=pa_number", {{"client_id", sharedClient}, {"service_id", service}, {"pa_number", newPaNumber().toStdString()}, {"approved_hours", 5}})(); }, 201, 1, {}},
        {"client_services: level 3 cannot update", A::Level3, patch("client_services?select=pa_number&pa_number=eq." + sharedPa, {{"approved_hours", 99}}), 200, 0,
         fieldIs("client_services?select=approved_hours&pa_number=eq." + sharedPa, "approved_hours", 40)},
        {"client_services: level 4 updates billing rate", A::Level4, patch("client_services?select=pa_number&pa_number=eq." + otherPa, {{"billing_rate", 75.5}}), 200, 1,
         fieldIs("client_services?select=billing_rate&pa_number=eq." + otherPa, "billing_rate", 75.5)},
        {"client_services: level 4 cannot delete", A::Level4, del("client_services?select=id&pa_number=eq." + sharedPa), 200, 0,
         countIs("client_services?select=id&pa_number=eq." + sharedPa, 1)},
        // client_service_locks (combinations)
        {"client_service_locks: level 1 reads an assigned client's", A::Level1, get("client_service_locks?select=id&client_id=eq." + shared), 200, 1, {}},
        {"client_service_locks: level 1 does not read others'", A::Level1, get("client_service_locks?select=id&client_id=eq." + other), 200, 0, {}},
        {"client_service_locks: level 1 activates for an assigned client", A::Level1,
         [this] { return Call{"POST", "/rest/v1/client_service_locks", {{"client_id", sharedClient}, {"service_id", newService()}},
                              "resolution=merge-duplicates,return=representation"}; }, 201, 1, {}},
        {"client_service_locks: level 1 re-activates an active pair", A::Level1,
         [this] { return Call{"POST", "/rest/v1/client_service_locks", {{"client_id", sharedClient}, {"service_id", service}},
                              "resolution=merge-duplicates,return=representation"}; }, 200, 1,
         countIs("client_service_locks?select=id&client_id=eq." + shared + "&service_id=eq." + svc, 1)},
        {"client_service_locks: level 1 cannot activate for another client", A::Level1,
         [this] { return Call{"POST", "/rest/v1/client_service_locks", {{"client_id", otherClient}, {"service_id", newService()}},
                              "resolution=merge-duplicates,return=representation"}; }, 403, -1, {}},
        {"client_service_locks: level 1 cannot remove", A::Level1, del("client_service_locks?client_id=eq." + shared + "&service_id=eq." + svc), 200, 0,
         countIs("client_service_locks?select=id&client_id=eq." + shared + "&service_id=eq." + svc, 1)},
        {"client_service_locks: level 1 cannot move a pair to another service", A::Level1,
         [this, patch] { return patch("client_service_locks?client_id=eq." + QString::number(sharedClient) + "&service_id=eq." + QString::number(service),
                                      {{"service_id", newService()}})(); }, 403, -1,
         countIs("client_service_locks?select=id&client_id=eq." + shared + "&service_id=eq." + svc, 1)},
        {"client_service_locks: level 2 cannot move a pair to another client it serves", A::Level2, [this, patch] {
             // A new service makes sure teamClient has no pair with it yet, so a refusal cannot
             // come from a duplicate. Level 2 serves both clients, so it cannot come from a
             // missing assignment either. What is left is the move itself.
             const int fresh = newService();
             insertRows("client_service_locks", Json::array({{{"client_id", level2Client}, {"service_id", fresh}}}));
             // The filter names both client and service, which leaves the other pairs of
             // level2Client out of the update.
             return patch("client_service_locks?client_id=eq." + QString::number(level2Client) + "&service_id=eq." + QString::number(fresh),
                          {{"client_id", teamClient}})();
         }, 403, -1, {}},
        {"client_service_locks: level 1 rewrites a pair unchanged", A::Level1,
         patch("client_service_locks?client_id=eq." + shared + "&service_id=eq." + svc, {{"client_id", sharedClient}, {"service_id", service}}), 200, 1,
         countIs("client_service_locks?select=id&client_id=eq." + shared + "&service_id=eq." + svc, 1)},
        {"client_service_locks: level 3 moves a pair to another service", A::Level3, [this, patch] {
             // Two new services, so the pair to be moved is not one of the shared ones and the
             // pair it becomes does not exist yet.
             const int from = newService(), to = newService();
             insertRows("client_service_locks", Json::array({{{"client_id", otherClient}, {"service_id", from}}}));
             // Level 3 is not assigned to otherClient, so success here shows that the badge is
             // enough.
             return patch("client_service_locks?client_id=eq." + QString::number(otherClient) + "&service_id=eq." + QString::number(from),
                          {{"service_id", to}})();
         }, 200, 1, {}},
        {"client_service_locks: level 3 adds for any client", A::Level3, [this, post] { return post("client_service_locks", {{"client_id", otherClient}, {"service_id", newService()}})(); }, 201, 1, {}},
        {"client_service_locks: level 3 removes", A::Level3, [this, del] {
             // Deleting a pair made for this case keeps the shared combination of otherClient in
             // place.
             const int fresh = newService();
             insertRows("client_service_locks", Json::array({{{"client_id", otherClient}, {"service_id", fresh}}}));
             return del("client_service_locks?client_id=eq." + QString::number(otherClient) + "&service_id=eq." + QString::number(fresh))();
         }, 200, 1, {}},
        // employee_clients (assignments)
        {"employee_clients: level 1 reads its own", A::Level1, get("employee_clients?select=client_id&employee_id=eq." + level1.id), 200, 1, {}},
        {"employee_clients: level 1 reads colleagues on its clients", A::Level1, get("employee_clients?select=employee_id&client_id=eq." + shared), 200, 2, {}},
        {"employee_clients: level 1 does not read other assignments", A::Level1, get("employee_clients?select=employee_id&client_id=eq." + other), 200, 0, {}},
        {"employee_clients: level 1 cannot assign itself", A::Level1, post("employee_clients", {{"employee_id", l1}, {"client_id", otherClient}}), 403, -1, {}},
        {"employee_clients: level 1 cannot unassign", A::Level1, del("employee_clients?employee_id=eq." + colleague.id + "&client_id=eq." + shared), 200, 0,
         countIs("employee_clients?select=client_id&employee_id=eq." + colleague.id + "&client_id=eq." + shared, 1)},
        {"employee_clients: level 3 assigns", A::Level3, [this, post] { return post("employee_clients", {{"employee_id", level2.id.toStdString()}, {"client_id", newClient()}})(); }, 201, 1, {}},
        {"employee_clients: level 3 unassigns", A::Level3, [this, del] {
             // A fresh client keeps the level-2 user's real assignments untouched. Later cases
             // need them, among them the one where it activates a service for level2Client.
             const int fresh = newClient();
             insertRows("employee_clients", Json::array({{{"employee_id", level2.id.toStdString()}, {"client_id", fresh}}}));
             // Filtered by employee and client together, so exactly this one assignment goes and
             // the answer holds 1 row.
             return del("employee_clients?employee_id=eq." + level2.id + "&client_id=eq." + QString::number(fresh))();
         }, 200, 1, {}},
        // administration is level 3: a level-2 user is refused every write of it
        {"clients: level 2 cannot add", A::Level2, post("clients", {{"full_name", "Nope"}, {"agency", agency}}), 403, -1, {}},
        {"clients: level 2 cannot edit", A::Level2, patch("clients?id=eq." + shared, {{"full_name", "Hacked"}}), 200, 0,
         fieldIs("clients?select=full_name&id=eq." + shared, "full_name", "RLS Client")},
        {"clients: level 2 cannot delete", A::Level2, del("clients?id=eq." + shared), 200, 0, countIs("clients?select=id&id=eq." + shared, 1)},
        {"services: level 2 cannot add", A::Level2, post("services", {{"service_code", "X3"}, {"name", "Nope"}}), 403, -1, {}},
        {"services: level 2 cannot edit", A::Level2, patch("services?id=eq." + svc, {{"name", "Hacked"}}), 200, 0,
         fieldIs("services?select=name&id=eq." + svc, "name", "RLS Service")},
        {"services: level 2 cannot delete", A::Level2, del("services?id=eq." + svc), 200, 0, countIs("services?select=id&id=eq." + svc, 1)},
        {"employee_clients: level 2 cannot assign", A::Level2, post("employee_clients", {{"employee_id", l2}, {"client_id", otherClient}}), 403, -1, {}},
        {"employee_clients: level 2 cannot unassign", A::Level2, del("employee_clients?employee_id=eq." + colleague.id + "&client_id=eq." + shared), 200, 0,
         countIs("employee_clients?select=client_id&employee_id=eq." + colleague.id + "&client_id=eq." + shared, 1)},
        {"employees: level 2 cannot rename another", A::Level2, patch("employees?id=eq." + colleague.id, {{"full_name", "Hacked"}}), 200, 0,
         fieldIs("profiles?select=full_name&id=eq." + colleague.id, "full_name", nullptr)},
        {"client_service_locks: level 2 cannot remove", A::Level2, del("client_service_locks?client_id=eq." + shared + "&service_id=eq." + svc), 200, 0,
         countIs("client_service_locks?select=id&client_id=eq." + shared + "&service_id=eq." + svc, 1)},
        {"client_service_locks: level 2 cannot add for a client it does not serve", A::Level2,
         [this, post] { return post("client_service_locks", {{"client_id", otherClient}, {"service_id", newService()}})(); }, 403, -1, {}},
        {"client_service_locks: level 2 activates for a client it serves", A::Level2,
         [this] { return Call{"POST", "/rest/v1/client_service_locks", {{"client_id", level2Client}, {"service_id", newService()}},
                              "resolution=merge-duplicates,return=representation"}; }, 201, 1, {}},
        // client_goals
        {"client_goals: level 1 reads an assigned client's", A::Level1, get("client_goals?select=content&client_id=eq." + shared), 200, 1, {}},
        {"client_goals: level 1 does not read others'", A::Level1, get("client_goals?select=content&client_id=eq." + other), 200, 0, {}},
        {"client_goals: level 1 cannot create", A::Level1, [this, post] { return post("client_goals", {{"client_id", newClient()}, {"content", "x"}})(); }, 403, -1, {}},
        {"client_goals: level 1 cannot edit", A::Level1, patch("client_goals?client_id=eq." + shared, {{"content", "hacked"}}), 200, 0,
         fieldIs("client_goals?select=content&client_id=eq." + shared, "content", "shared goals")},
        {"client_goals: level 3 creates", A::Level3, [this, post] { return post("client_goals", {{"client_id", newClient()}, {"content", "new goals"}})(); }, 201, 1, {}},
        {"client_goals: level 3 edits", A::Level3, patch("client_goals?client_id=eq." + other, {{"content", "edited goals"}}), 200, 1, {}},
        // time_entries (service sessions)
        {"time_entries: level 1 reads colleagues' sessions of its clients", A::Level1, get("time_entries?select=id&id=eq." + sharedSession), 200, 1, {}},
        {"time_entries: level 1 does not read sessions of other clients", A::Level1, get("time_entries?select=id&id=eq." + otherSession), 200, 0, {}},
        {"time_entries: level 3 reads everyone's", A::Level3, get("time_entries?select=id&id=eq." + otherSession), 200, 1, {}},
        {"time_entries: signed out reads nothing", A::Anon, get("time_entries?select=id&id=eq." + sharedSession), 200, 0, {}},
        {"time_entries: level 1 adds its own session", A::Level1, post("time_entries", sessionFor(l1, sharedClient)), 201, 1, {}},
        {"time_entries: level 1 cannot add for a client it does not serve", A::Level1, post("time_entries", sessionFor(l1, otherClient)), 403, -1, {}},
        {"time_entries: level 1 cannot add in another's name", A::Level1, post("time_entries", sessionFor(mate, sharedClient)), 403, -1, {}},
        {"time_entries: level 3 adds in another's name", A::Level3, post("time_entries", sessionFor(mate, otherClient)), 201, 1, {}},
        {"time_entries: level 1 cannot edit another's session", A::Level1, patch("time_entries?id=eq." + sharedSession, {{"note", "hacked"}}), 200, 0,
         fieldIs("time_entries?select=note&id=eq." + sharedSession, "note", "fixture")},
        {"time_entries: level 1 cannot give its session away", A::Level1, [this, patch, mate] {
             // The session is level 1's own and the new employee also serves sharedClient, so only
             // the change of owner can be refused. The answer is 403 and not 200 with 0 rows,
             // because the old row is open to the user and it is the new one that breaks the rule.
             return patch("time_entries?id=eq." + text(newSession(level1.id, sharedClient)["id"]), {{"employee_id", mate}})();
         }, 403, -1, {}},
        {"time_entries: level 1 edits its own session", A::Level1, [this, patch] {
             // The counterpart of the case above: the same kind of row and the same actor, but the
             // owner stays the same, so the edit goes through.
             return patch("time_entries?id=eq." + text(newSession(level1.id, sharedClient)["id"]), {{"note", "edited"}})();
         }, 200, 1, {}},
        {"time_entries: level 3 edits another's session", A::Level3, patch("time_entries?id=eq." + otherSession, {{"money_spent", 12.5}}), 200, 1,
         fieldIs("time_entries?select=money_spent&id=eq." + otherSession, "money_spent", 12.5)},
        {"time_entries: level 1 cannot delete another's session", A::Level1, del("time_entries?id=eq." + sharedSession), 200, 0,
         countIs("time_entries?select=id&id=eq." + sharedSession, 1)},
        {"time_entries: level 1 deletes its own session", A::Level1, [this, del] {
             // A session made for this case, since the shared ones belong to colleague and must
             // outlive the matrix.
             return del("time_entries?id=eq." + text(newSession(level1.id, sharedClient)["id"]))();
         }, 200, 1, {}},
        {"time_entries: level 3 deletes another's session", A::Level3, [this, del] {
             // Neither the session nor the client is tied to the level-3 user, so the badge alone
             // allows the delete. otherSession stays for the other cases.
             return del("time_entries?id=eq." + text(newSession(colleague.id, otherClient)["id"]))();
         }, 200, 1, {}},
        // entry_edits (audit trail)
        {"entry_edits: level 1 audits in its own name", A::Level1,
         [l1] { return Call{"POST", "/rest/v1/entry_edits", {{"employee_id", l1}, {"alteredData", "time_entries[x](EDIT:note)"}}, ""}; }, 201, -1, {}},
        {"entry_edits: level 1 cannot audit in another's name", A::Level1, post("entry_edits", {{"employee_id", l3}, {"alteredData", "forged"}}), 403, -1, {}},
        {"entry_edits: signed out cannot audit", A::Anon, post("entry_edits", {{"employee_id", l1}, {"alteredData", "forged"}}), 401, -1, {}},
        {"entry_edits: level 4 reads nothing", A::Level4, get("entry_edits?select=id&employee_id=eq." + level1.id), 200, 0, {}},
        // officework_entries
        {"officework_entries: level 1 cannot record office work", A::Level1, post("officework_entries", {{"employee_id", l1}, {"start_ts", "2025-03-07T13:00:00.000"}, {"note", "x"}}), 403, -1, {}},
        {"officework_entries: level 2 records its own", A::Level2, post("officework_entries", {{"employee_id", l2}, {"start_ts", "2025-03-07T13:00:00.000"}, {"note", "x"}}), 201, 1, {}},
        {"officework_entries: level 2 cannot record in another's name", A::Level2, post("officework_entries", {{"employee_id", l1}, {"start_ts", "2025-03-07T13:00:00.000"}, {"note", "x"}}), 403, -1, {}},
        {"officework_entries: level 1 does not read another's", A::Level1, get("officework_entries?select=id&id=eq." + level2Office), 200, 0, {}},
        {"officework_entries: level 3 reads everyone's", A::Level3, get("officework_entries?select=id&id=eq." + level2Office), 200, 1, {}},
        {"officework_entries: level 2 edits its own", A::Level2, [this, patch] {
             // A new entry is edited so that level2Office keeps its note "fixture", which the
             // following level-1 case compares.
             return patch("officework_entries?id=eq." + text(newOffice(level2.id)["id"]), {{"note", "edited"}})();
         }, 200, 1, {}},
        {"officework_entries: level 1 cannot edit another's", A::Level1, patch("officework_entries?id=eq." + level2Office, {{"note", "hacked"}}), 200, 0,
         fieldIs("officework_entries?select=note&id=eq." + level2Office, "note", "fixture")},
        {"officework_entries: level 3 deletes another's", A::Level3, [this, del] {
             // Takes an entry of its own to delete and leaves level2Office in place.
             return del("officework_entries?id=eq." + text(newOffice(level2.id)["id"]))();
         }, 200, 1, {}},
        // drive_time_entries
        {"drive_time_entries: level 1 records its own", A::Level1, post("drive_time_entries", {{"employee_id", l1}, {"date", "2025-03-07"}, {"time", 0.5}}), 201, 1, {}},
        {"drive_time_entries: level 1 cannot record in another's name", A::Level1, post("drive_time_entries", {{"employee_id", mate}, {"date", "2025-03-07"}, {"time", 0.5}}), 403, -1, {}},
        {"drive_time_entries: level 1 does not read another's", A::Level1, get("drive_time_entries?select=id&id=eq." + colleagueDrive), 200, 0, {}},
        {"drive_time_entries: level 3 reads everyone's", A::Level3, get("drive_time_entries?select=id&id=eq." + colleagueDrive), 200, 1, {}},
        {"drive_time_entries: level 3 cannot edit another's", A::Level3, patch("drive_time_entries?id=eq." + colleagueDrive, {{"time", 9}}), 200, 0,
         fieldIs("drive_time_entries?select=time&id=eq." + colleagueDrive, "time", 1.5)},
        {"drive_time_entries: colleague edits its own", A::Colleague, patch("drive_time_entries?id=eq." + colleagueDrive, {{"note", "edited"}}), 200, 1, {}},
        {"drive_time_entries: level 1 deletes its own", A::Level1, [this, del] {
             // Recorded for level 1 itself, as the shared drive time belongs to colleague and
             // would be out of its reach.
             return del("drive_time_entries?id=eq." + text(newDrive(level1.id)["id"]))();
         }, 200, 1, {}},
        // messages (chat)
        {"messages: level 1 reads the chat", A::Level1, get("messages?select=id&id=eq." + level3Message), 200, 1, {}},
        {"messages: signed out reads nothing", A::Anon, get("messages?select=id&id=eq." + level3Message), 200, 0, {}},
        {"messages: level 1 sends as itself", A::Level1, post("messages", {{"profile_id", l1}, {"content", "hello"}}), 201, 1, {}},
        {"messages: level 1 cannot send as someone else", A::Level1, post("messages", {{"profile_id", l3}, {"content", "forged"}}), 403, -1, {}},
        {"messages: signed out cannot send", A::Anon, post("messages", {{"profile_id", l1}, {"content", "anon"}}), 401, -1, {}},
        {"messages: level 4 cannot delete another's message", A::Level4, del("messages?id=eq." + level3Message), 200, 0,
         countIs("messages?select=id&id=eq." + level3Message, 1)},
        {"messages: level 3 cannot rewrite its message", A::Level3, patch("messages?id=eq." + level3Message, {{"content", "rewritten"}}), 200, 0,
         fieldIs("messages?select=content&id=eq." + level3Message, "content", "rls fixture")},
        // a colleague's session of a client the level-2 user and a teammate share: readable, yet
        // only level 3 changes or deletes it
        {"time_entries: level 2 reads a colleague's session of a shared client", A::Level2, get("time_entries?select=id&id=eq." + teamSession), 200, 1, {}},
        {"time_entries: teammate reads a colleague's session of a shared client", A::Teammate, get("time_entries?select=id&id=eq." + teamSession), 200, 1, {}},
        {"time_entries: teammate cannot edit a colleague's session of a shared client", A::Teammate, patch("time_entries?id=eq." + teamSession, {{"note", "hacked"}}), 200, 0,
         fieldIs("time_entries?select=note&id=eq." + teamSession, "note", "fixture")},
        {"time_entries: level 2 cannot edit a colleague's session of a shared client", A::Level2, patch("time_entries?id=eq." + teamSession, {{"note", "hacked"}}), 200, 0,
         fieldIs("time_entries?select=note&id=eq." + teamSession, "note", "fixture")},
        {"time_entries: teammate cannot delete a colleague's session of a shared client", A::Teammate, del("time_entries?id=eq." + teamSession), 200, 0,
         countIs("time_entries?select=id&id=eq." + teamSession, 1)},
        {"time_entries: level 2 cannot delete a colleague's session of a shared client", A::Level2, del("time_entries?id=eq." + teamSession), 200, 0,
         countIs("time_entries?select=id&id=eq." + teamSession, 1)},
        {"time_entries: level 3 edits a colleague's session of a shared client", A::Level3, patch("time_entries?id=eq." + teamSession, {{"miles_w_client", 7}}), 200, 1,
         fieldIs("time_entries?select=miles_w_client&id=eq." + teamSession, "miles_w_client", 7)},
        {"time_entries: level 3 deletes a colleague's session of a shared client", A::Level3, [this, del] {
             // Another session of the same employee and client as teamSession. It is the kind of
             // row level 2 and teammate were just refused, and here level 3 succeeds.
             return del("time_entries?id=eq." + text(newSession(colleague.id, teamClient)["id"]))();
         }, 200, 1, {}},
        // office work names only a client the writer serves: otherwise writing an entry would make
        // any client's row readable
        {"officework_entries: level 2 cannot record office work for a client it does not serve", A::Level2,
         post("officework_entries", {{"employee_id", l2}, {"relevant_client", otherClient}, {"start_ts", "2025-03-07T13:00:00.000"}, {"note", "x"}}), 403, -1,
         countIs("officework_entries?select=id&relevant_client=eq." + other, 0)},
        {"officework_entries: level 2 cannot move its entry to a client it does not serve", A::Level2, [this, patch] {
             // The entry starts without a client and belongs to level 2, so editing it is allowed
             // in itself, and the refusal comes from the client it would then name. The count of 0
             // afterwards holds only while no earlier case has stored office work for otherClient.
             return patch("officework_entries?id=eq." + text(newOffice(level2.id)["id"]), {{"relevant_client", otherClient}})();
         }, 403, -1, countIs("officework_entries?select=id&relevant_client=eq." + other, 0)},
        {"clients: level 2 still does not read a client it does not serve", A::Level2, get("clients?select=id&id=eq." + other), 200, 0, {}},
        {"officework_entries: level 2 records office work for a client it serves", A::Level2,
         post("officework_entries", {{"employee_id", l2}, {"relevant_client", level2Client}, {"start_ts", "2025-03-07T13:00:00.000"}, {"note", "x"}}), 201, 1, {}},
        {"officework_entries: level 3 records office work for any client", A::Level3,
         post("officework_entries", {{"employee_id", l3}, {"relevant_client", otherClient}, {"start_ts", "2025-03-07T13:00:00.000"}, {"note", "x"}}), 201, 1, {}},
        // messages: the database sets a message's id and time
        {"messages: level 1 cannot set a message's time", A::Level1,
         post("messages", {{"profile_id", l1}, {"content", "backdated"}, {"created_at", "2000-01-01T00:00:00Z"}}), 403, -1,
         countIs("messages?select=id&content=eq.backdated", 0)},
        {"messages: level 1 cannot choose a message's id", A::Level1,
         post("messages", {{"profile_id", l1}, {"content", "chosen id"}, {"id", "00000000-0000-4000-8000-000000000001"}}), 403, -1, {}},
        // time_entry_changes (the trail the database keeps): supervisors read it, nobody writes it
        {"time_entry_changes: level 1 reads nothing", A::Level1, get("time_entry_changes?select=id&entry_id=eq." + sharedSession), 200, 0, {}},
        {"time_entry_changes: level 3 reads the trail", A::Level3, get("time_entry_changes?select=id&entry_id=eq." + sharedSession), 200, 1, {}},
        {"time_entry_changes: level 4 cannot add", A::Level4,
         post("time_entry_changes", {{"entry_id", sharedSession.toStdString()}, {"operation", "DELETE"}}), 403, -1,
         countIs("time_entry_changes?select=id&entry_id=eq." + sharedSession, 1)},
        {"time_entry_changes: level 4 cannot rewrite", A::Level4, patch("time_entry_changes?entry_id=eq." + sharedSession, {{"operation", "DELETE"}}), 403, -1,
         fieldIs("time_entry_changes?select=operation&entry_id=eq." + sharedSession, "operation", "INSERT")},
        {"time_entry_changes: level 4 cannot delete", A::Level4, del("time_entry_changes?entry_id=eq." + sharedSession), 403, -1,
         countIs("time_entry_changes?select=id&entry_id=eq." + sharedSession, 1)},
    };
    return list;
}

// Passes only the position of each case, since an int needs no registration as a table column type
// while a Case would. The case's name becomes the row's name, so a failure report says which rule
// broke.
void RlsMatrixTest::matrix_data()
{
    QTest::addColumn<int>("index");
    for (size_t i = 0; i < cases.size(); ++i) QTest::newRow(cases[i].name) << int(i);
}

// Runs one case: arrange and get the request, send it as the actor, compare the status, count the
// returned rows, then check the stored state. A failed check ends the case at once, so the later
// steps can rely on the earlier ones.
void RlsMatrixTest::matrix()
{
    QFETCH(int, index);
    const Case& c = cases[size_t(index)];
    // Fresh rows are created by this call. It is made once and the result kept, because method,
    // path, body and header must all belong to the same rows.
    const Call call = c.call();
    QList<QPair<QByteArray, QByteArray>> headers;
    if (call.method != "GET") headers.append({"Prefer", call.prefer});
    // A null body is sent as no bytes at all, since dump() would turn it into the word null.
    const auto result =
        request(call.method, call.path, call.body.is_null() ? QByteArray() : dump(call.body), token(c.actor), headers);
    // The status is compared first and the message shows method, path and the server's answer,
    // because a bare difference such as 403 against 200 does not tell which policy was at work.
    QVERIFY2(result.status == c.status, qPrintable(QStringLiteral("%1 %2 → %3 %4")
                                                       .arg(QString::fromLatin1(call.method), call.path)
                                                       .arg(result.status)
                                                       .arg(QString::fromUtf8(result.body))));
    if (c.rows >= 0) {
        const auto rows = result.json();
        // An error object must not be taken for rows: one with code, details, hint and message has
        // size 4 and would pass for the 4 rows expected from profile_privileges.
        QVERIFY2(rows.is_array(), result.body.constData());
        QCOMPARE(int(rows.size()), c.rows);
    }
    // Reads are mostly left without a check, and calling an empty std::function would throw.
    if (c.verify) c.verify();
}

// Checks the refusal from three sides: the sign-up answers with an error, signing in with the same
// details fails, and no profile was made. The last two would catch an account created in spite of
// the error.
void RlsMatrixTest::signUpRefusedForAddressNotApproved()
{
    const QString email = uniqueEmail(QStringLiteral("not-approved"));
    const Json body = {
        {"email", email.toStdString()}, {"password", "secret-123"}, {"data", {{"username", "intruder"}}}};
    const auto signup = request("POST", "/auth/v1/signup", dump(body), {}, {{"X-Supabase-Api-Version", "2024-01-01"}});
    // Any error status will do here, since the test is about the refusal and not about how it is
    // worded.
    QVERIFY2(signup.status >= 400, signup.body.constData());
    const Json login = {{"email", email.toStdString()}, {"password", "secret-123"}};
    // This local name hides the member function token() for the rest of the test.
    const auto token = request("POST", "/auth/v1/token?grant_type=password", dump(login), {},
                               {{"X-Supabase-Api-Version", "2024-01-01"}});
    QCOMPARE(token.status, 400);
    // The lookup is by username and not by address, so it covers the whole table. No other test
    // may use this username for a user that is really created.
    QCOMPARE(serviceGet("profiles?select=id&username=eq.intruder").size(), size_t(0));
}

// Approves the address in capitals and signs up with it as generated. The sign-up can succeed only
// if the two are compared without regard to case.
void RlsMatrixTest::signUpApprovalIgnoresLetterCase()
{
    const QString email = uniqueEmail(QStringLiteral("mixed-case"));
    approveEmail(email.toUpper());
    const Json body = {
        {"email", email.toStdString()}, {"password", "secret-123"}, {"data", {{"username", "mixed_case"}}}};
    const auto signup = request("POST", "/auth/v1/signup", dump(body), {}, {{"X-Supabase-Api-Version", "2024-01-01"}});
    QVERIFY2(signup.status == 200, signup.body.constData());
}

// Checks the profile row that exists after a user is created: the username is taken over, the
// badge is 1, the creation time is set, and full_name is null until someone fills it in.
void RlsMatrixTest::signUpMakesProfileWithUsername()
{
    const TestUser user = createUser(1, QStringLiteral("fresh_hire_42"));
    const auto rows = serviceGet("profiles?select=username,full_name,badge,created_at&id=eq." + user.id);
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(text(rows[0]["username"]), QStringLiteral("fresh_hire_42"));
    QVERIFY(rows[0]["full_name"].is_null());
    QCOMPARE(rows[0]["badge"].get<int>(), 1);
    QVERIFY(rows[0]["created_at"].is_string());
    // The profile screen embeds the badge's name through the reference.
    const auto own =
        request("GET", "/rest/v1/profiles?select=badge_info:profile_privileges(name,description)&id=eq." + user.id, {},
                user.accessToken);
    QCOMPARE(own.status, 200);
    // Read with the user's own token, so a string here shows two things: the badge refers to a row
    // in profile_privileges, and a level-1 user is allowed to read that row through the embedded
    // select.
    QVERIFY2(own.json()[0]["badge_info"]["name"].is_string(), own.body.constData());
}

// Deleting an account removes its profile, assignments and chat messages; its sessions and
// drive time stay for the agency, without an employee.
void RlsMatrixTest::accountDeletionKeepsWorkRecords()
{
    // A user made for this test, because the account is gone afterwards and the shared users are
    // still needed.
    const TestUser leaving = createUser(1, QStringLiteral("leaving"));
    insertRows("employee_clients",
               Json::array({{{"employee_id", leaving.id.toStdString()}, {"client_id", sharedClient}}}));
    // The ids of the session and the drive time are noted now, as they are the only way to find
    // the rows once they no longer name an employee.
    const QString session = text(newSession(leaving.id, sharedClient)["id"]);
    const QString drive = text(newDrive(leaving.id)["id"]);
    insertOne("messages", {{"profile_id", leaving.id.toStdString()}, {"content", "bye"}});

    // First the user tries to delete someone else's account. This has to come before its own
    // deletion, while its token still belongs to an existing account, so that the 403 is about
    // whose account is named.
    const auto refused =
        request("POST", "/functions/v1/delete-user", dump({{"user_id", level1.id.toStdString()}}), leaving.accessToken);
    QCOMPARE(refused.status, 403);
    QCOMPARE(serviceGet("profiles?select=id&id=eq." + level1.id).size(), size_t(1));

    const auto deleted = request("POST", "/functions/v1/delete-user", dump({{"user_id", leaving.id.toStdString()}}),
                                 leaving.accessToken);
    QVERIFY2(deleted.status == 200, deleted.body.constData());
    QCOMPARE(serviceGet("profiles?select=id&id=eq." + leaving.id).size(), size_t(0));
    QCOMPARE(serviceGet("employee_clients?select=client_id&employee_id=eq." + leaving.id).size(), size_t(0));
    QCOMPARE(serviceGet("messages?select=id&profile_id=eq." + leaving.id).size(), size_t(0));
    // Looked up by the session's own id, since a filter on the employee would miss exactly the row
    // that is meant to remain.
    const auto kept = serviceGet("time_entries?select=employee_id&id=eq." + session);
    QCOMPARE(kept.size(), size_t(1));
    QVERIFY(kept[0]["employee_id"].is_null());
    QCOMPARE(serviceGet("drive_time_entries?select=id&id=eq." + drive).size(), size_t(1));
}

// A client nothing refers to goes in one statement with everything that only describes it.
void RlsMatrixTest::clientDeletionTakesItsCombinationsAssignmentsAndGoals()
{
    // Gets one combination, one assignment and one goal, so each of the three tables has something
    // that must disappear with the client.
    const int client = newClient();
    const QString id = QString::number(client);
    insertRows("client_service_locks", Json::array({{{"client_id", client}, {"service_id", service}}}));
    insertRows("employee_clients", Json::array({{{"employee_id", level1.id.toStdString()}, {"client_id", client}}}));
    insertRows("client_goals", Json::array({{{"client_id", client}, {"content", "goals"}}}));

    const auto deleted = request("DELETE", "/rest/v1/clients?id=eq." + id, {}, level3.accessToken,
                                 {{"Prefer", "return=representation"}});
    QVERIFY2(deleted.status == 200, deleted.body.constData());
    // The answer lists the rows of clients that were deleted, so it is 1 although rows in three
    // other tables went as well. Those are checked one by one below.
    QCOMPARE(deleted.json().size(), size_t(1));
    // Read with the service role, so an empty result means the rows are gone and not just hidden.
    // The path is the failure message and names the table that kept its row.
    for (const QString& path :
         {"clients?select=id&id=eq." + id, "client_service_locks?select=id&client_id=eq." + id,
          "employee_clients?select=client_id&client_id=eq." + id, "client_goals?select=client_id&client_id=eq." + id})
        QVERIFY2(serviceGet(path).empty(), qPrintable(path));
}

// Sessions, office work and authorizations are the agency's records: the deletion is refused and
// the client keeps its combinations.
void RlsMatrixTest::referencedClientCannotBeDeleted_data()
{
    // The value is the name of the referring table. The test uses it both to choose which row to
    // create and to build the final query.
    QTest::addColumn<QString>("reference");
    QTest::newRow("session") << "time_entries";
    QTest::newRow("office work") << "officework_entries";
    QTest::newRow("authorization") << "client_services";
}

// Creates a client with one combination and one record that refers to it, tries the deletion as
// level 3, and checks that all three rows are still stored. Level 3 may delete clients that have
// no such record, so the refusal comes from the reference and not from the actor's rights.
void RlsMatrixTest::referencedClientCannotBeDeleted()
{
    QFETCH(QString, reference);
    const int client = newClient();
    const QString id = QString::number(client);
    // Put there as a witness: it is a row that a successful deletion would take along, so it shows
    // whether a refused one left anything half done.
    insertRows("client_service_locks", Json::array({{{"client_id", client}, {"service_id", service}}}));
    if (reference == "time_entries") {
        newSession(level1.id, client);
    } else if (reference == "officework_entries") {
        // newOffice() sets no client, so the entry is pointed at this one in a second step with
        // the service role.
        Json office = newOffice(level2.id);
        const auto moved = serviceRequest("PATCH", "/rest/v1/officework_entries?id=eq." + text(office["id"]),
                                          dump({{"relevant_client", client}}));
        // Accepts any 2xx status, as PostgREST may answer an update without content when the rows
        // are not asked for.
        QVERIFY2(moved.status < 300, moved.body.constData());
    } else {
        insertRows("client_services", Json::array({{{"client_id", client},
                                                    {"service_id", service},
                                                    {"pa_number", newPaNumber().toStdString()},
                                                    {"approved_hours", 1}}}));
    }

    const auto refused = request("DELETE", "/rest/v1/clients?id=eq." + id, {}, level3.accessToken,
                                 {{"Prefer", "return=representation"}});
    // 409 is the status PostgREST gives for a foreign key violation. A 200 with 0 rows or a 403
    // would mean that a policy had stopped the request before the reference was tested.
    QVERIFY2(refused.status == 409, refused.body.constData());
    QCOMPARE(serviceGet("clients?select=id&id=eq." + id).size(), size_t(1));
    // The deletion is one statement, so when the reference stops it, the removal of the
    // combination is undone too.
    QCOMPARE(serviceGet("client_service_locks?select=id&client_id=eq." + id).size(), size_t(1));
    // The three tables name their client column differently. For "officework_entries" the query
    // becomes officework_entries?select=id&relevant_client=eq. followed by the client's id.
    const QString referring = reference == "time_entries"         ? "client"
                              : reference == "officework_entries" ? "relevant_client"
                                                                  : "client_id";
    QCOMPARE(serviceGet(reference + "?select=id&" + referring + "=eq." + id).size(), size_t(1));
}

// An authorization whose row the actor may read (row-level security lets it through), with a rate.
QString RlsMatrixTest::readableAuthorization(Actor actor) const
{
    // Level 1 reads sharedPa through its assignment, levels 3 and 4 read every client's
    // authorizations, and level 2 needs its own. The signed-out actor gets sharedPa too, although
    // it may not read it. Teammate serves neither client, so this has no readable row for it, and
    // no test asks for one.
    return actor == Actor::Level2 ? level2Pa : sharedPa;
}

// Billing rates are read from level 4, and never from client_services: a signed-in user of any
// level is refused every read that names billing_rate there, even of a row it may read, as
// PostgREST answers a column the role may not select.
void RlsMatrixTest::billingRatesAreNotReadFromTheTable_data()
{
    // Carried as an int, which Qt Test can store in a column without registering the enum.
    QTest::addColumn<int>("actor");
    QTest::addColumn<QString>("query");
    const std::vector<std::pair<const char*, Actor>> actors = {{"signed out", Actor::Anon},
                                                               {"level 1", Actor::Level1},
                                                               {"level 2", Actor::Level2},
                                                               {"level 3", Actor::Level3},
                                                               {"level 4", Actor::Level4}};
    // Covers the ways a rate could be learned. Filtering and sorting never return the value, yet
    // they would give it away: with 42.5 stored, billing_rate=gt.40 would find the row and gt.43
    // would not.
    const std::vector<std::pair<const char*, QString>> queries = {
        {"the rate", "select=pa_number,billing_rate"},
        {"every column", "select=*"},
        {"filtered by the rate", "select=pa_number&billing_rate=gt.40"},
        {"ordered by the rate", "select=pa_number&order=billing_rate"}};
    // Crosses 5 actors with 4 queries into 20 rows, with names such as "level 2, ordered by the
    // rate".
    for (const auto& [actorName, actor] : actors)
        for (const auto& [queryName, query] : queries)
            QTest::addRow("%s, %s", actorName, queryName) << int(actor) << query;
}

void RlsMatrixTest::billingRatesAreNotReadFromTheTable()
{
    QFETCH(int, actor);
    QFETCH(QString, query);
    const Actor who = Actor(actor);
    const QString paNumber = readableAuthorization(who);
    const auto refused =
        request("GET", "/rest/v1/client_services?" + query + "&pa_number=eq." + paNumber, {}, token(who));
    // The database refuses both in the same way. The API reports it as 401 when no user is signed
    // in and as 403 otherwise.
    QVERIFY2(refused.status == (who == Actor::Anon ? 401 : 403), refused.body.constData());
    // The whole answer is compared, so a row or a rate cannot slip into it unnoticed. Json is the
    // ordered kind, for which the order of the keys counts, so they have to stand here in the
    // order the server sends them. 42501 is PostgreSQL's code for missing privileges.
    QCOMPARE(refused.json(), Json({{"code", "42501"},
                                   {"details", nullptr},
                                   {"hint", nullptr},
                                   {"message", "permission denied for table client_services"}}));
    // A signed-out client may not read authorizations at all, so the second half does not apply to
    // it.
    if (who == Actor::Anon) return;
    // The same row without its rate is read as before.
    const auto row = request("GET", "/rest/v1/client_services?select=pa_number,approved_hours&pa_number=eq." + paNumber,
                             {}, token(who));
    // Same actor and same authorization as above, so this shows that the refusal was about the
    // column and that the row itself is open to the user.
    QVERIFY2(row.status == 200, row.body.constData());
    QCOMPARE(row.json().size(), size_t(1));
}

// The view answers 200 to every level and differs only in the number of rows: none for levels 1 to
// 3, one for level 4.
void RlsMatrixTest::ratesViewShowsRatesFromLevel4Only_data()
{
    QTest::addColumn<int>("actor");
    QTest::addColumn<int>("rows");
    QTest::newRow("level 1") << int(Actor::Level1) << 0;
    QTest::newRow("level 2") << int(Actor::Level2) << 0;
    QTest::newRow("level 3") << int(Actor::Level3) << 0;
    QTest::newRow("level 4") << int(Actor::Level4) << 1;
}

// Asks the view for an authorization the actor can read in the table, so an empty answer comes
// from the view's own rule and not from the row being out of reach.
void RlsMatrixTest::ratesViewShowsRatesFromLevel4Only()
{
    QFETCH(int, actor);
    QFETCH(int, rows);
    const Actor who = Actor(actor);
    const QString paNumber = readableAuthorization(who);
    const auto read = request(
        "GET", "/rest/v1/authorization_rates?select=pa_number,billing_rate&pa_number=eq." + paNumber, {}, token(who));
    QVERIFY2(read.status == 200, read.body.constData());
    // Holds the keys in the order of the select list, since the comparison is sensitive to order.
    // The 42.5 is the rate given to sharedPa in initTestCase. The test of rate changes uses a row
    // of its own, so it does not disturb this value.
    const Json expected =
        rows == 0 ? Json::array() : Json::array({{{"pa_number", paNumber.toStdString()}, {"billing_rate", 42.5}}});
    QCOMPARE(read.json(), expected);
}

// Only level 4 changes a rate through the view, and only the rate; below it the view holds no
// rows to change, even for a supervisor who reads every authorization.
void RlsMatrixTest::ratesChangeThroughTheViewFromLevel4Only_data()
{
    QTest::addColumn<int>("actor");
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("rows");  // rows in the answer; -1: an error
    QTest::addColumn<double>("rateAfter");
    // Kept as text and sent as it is, so each row of the table can try a different body.
    const QString rate = R"({"billing_rate": 99})";
    QTest::newRow("signed out") << int(Actor::Anon) << rate << 401 << -1 << 42.5;
    QTest::newRow("level 1") << int(Actor::Level1) << rate << 200 << 0 << 42.5;
    QTest::newRow("level 2") << int(Actor::Level2) << rate << 200 << 0 << 42.5;
    QTest::newRow("level 3") << int(Actor::Level3) << rate << 200 << 0 << 42.5;
    QTest::newRow("level 4") << int(Actor::Level4) << rate << 200 << 1 << 99.0;
    // Even level 4 is refused a change to another column of the view. This is a 403 with an error
    // object and not an empty array, so the rows are not counted.
    QTest::newRow("level 4, a pa_number") << int(Actor::Level4) << R"({"pa_number": "moved"})" << 403 << -1 << 42.5;
}

// Sends the change through the view as the actor, then reads the table with the service role to
// see what was stored. Both are needed because levels 1 to 3 get a 200 although nothing changes.
void RlsMatrixTest::ratesChangeThroughTheViewFromLevel4Only()
{
    QFETCH(int, actor);
    QFETCH(QString, change);
    QFETCH(int, status);
    QFETCH(int, rows);
    QFETCH(double, rateAfter);
    // A new authorization for each row of the table, so that every actor starts from 42.5 even
    // after level 4 has set a rate to 99.
    const QString paNumber = newPaNumber();
    insertOne("client_services", {{"client_id", newClient()},
                                  {"service_id", service},
                                  {"pa_number", paNumber.toStdString()},
                                  {"billing_rate", 42.5}});
    const auto result =
        request("PATCH", "/rest/v1/authorization_rates?select=pa_number,billing_rate&pa_number=eq." + paNumber,
                change.toUtf8(), token(Actor(actor)), {{"Prefer", "return=representation"}});
    QVERIFY2(result.status == status, result.body.constData());
    if (rows >= 0) QCOMPARE(int(result.json().size()), rows);
    // Looked up by the original number, so if the attempt to change pa_number had worked, this
    // would find nothing and the comparison would fail.
    const auto stored = serviceGet("client_services?select=pa_number,billing_rate&pa_number=eq." + paNumber);
    // Compares JSON values and not their text, so a stored 99 equals the expected 99.0. fieldIs
    // would treat these two as different.
    QCOMPARE(stored, Json::array({{{"pa_number", paNumber.toStdString()}, {"billing_rate", rateAfter}}}));
}

// The .moc file is included after this because the Q_OBJECT class is declared in a .cpp file, and
// its generated code has to be compiled together with it.
TEQ_TEST_MAIN(RlsMatrixTest)
#include "test_rls_matrix.moc"
