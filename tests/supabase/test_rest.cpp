// Table requests against the test server: every operation and result form, filters, errors,
// and values that must survive the query string.

#include "supabase/supabase_client.h"
#include "test_server.h"
#include "test_main.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QtTest/QTest>
#include <memory>

using namespace teq::test;
using supabase::Row;

namespace {

// Runs table requests against a real server as a signed-in level-3 user and checks rows, result
// forms and errors as callers see them. initTestCase() must come first, since it makes the client
// that the tests share. Most tests insert clients through insertClient(), read or change them with
// a new builder from clients(), and wait for each request with await(), which gives the result or
// throws PostgrestException. Names carry a random part so that a test can pick out its own rows in
// tables other tests fill too.
QString unique(const QString& prefix)
{
    return prefix + QStringLiteral("-%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
}

// Gives strings without the quotes that dump() would add. Other values come as JSON text, so 7
// becomes "7" and null becomes "null".
std::string text(const Row& value)
{
    return value.is_string() ? value.get<std::string>() : value.dump();
}

// Keeps the order of the rows, so it also serves to check sorting. The rows must have been
// selected with full_name, because the lookup on a const row does not create a key.
QStringList namesOf(const Row& rows)
{
    QStringList names;
    for (const Row& row : rows) names << QString::fromStdString(text(row["full_name"]));
    return names;
}

}  // namespace

class RestTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void insertSelectUpdateDelete();
    void singleAndMaybeSingle();
    void upsertMergesIntoTheClashingRow();
    void orFiltersWithNestedAnd();
    void comparisonsAndOrder();
    void awkwardValuesRoundTripThroughEq_data();
    void awkwardValuesRoundTripThroughEq();
    void databaseErrorsCarryTheirFields();
    void rawRequestForTheCsvScreens();
    void aLongAnswerArrivesWhole();

private:
    // Gives a new builder on each call, so filters from one request do not carry over into the
    // next.
    supabase::QueryBuilder clients() { return m_client->from(QStringLiteral("clients")); }
    Row insertClient(const QString& name);

    std::unique_ptr<supabase::SupabaseClient> m_client;
};

// The user is created at level 3 because level 1 is refused when adding clients, as
// databaseErrorsCarryTheirFields() shows.
void RestTest::initTestCase()
{
    const TestUser admin = createUser(3, QStringLiteral("rest-admin"));
    supabase::ClientOptions options;
    options.url = server().url;
    options.anonKey = server().anonKey;
    m_client = std::make_unique<supabase::SupabaseClient>(options);
    await(m_client->auth().signInWithPassword(admin.email, admin.password));
}

// member_id gets a random value of its own because the table refuses duplicates, while full_name
// may repeat. Gives back the full stored row, including the id the database assigned.
Row RestTest::insertClient(const QString& name)
{
    return await(clients()
                     .insert(Row{{"full_name", name.toStdString()}, {"member_id", unique("m").toStdString()}})
                     .select()
                     .single());
}

// Takes one client through its whole life, then does the same for two at once. Each step reads
// back what the one before it wrote, so their order matters.
void RestTest::insertSelectUpdateDelete()
{
    const QString name = unique(QStringLiteral("crud"));
    const Row written = insertClient(name);
    QVERIFY(written.is_object());
    QVERIFY(written["id"].is_number_integer());
    QCOMPARE(QString::fromStdString(text(written["full_name"])), name);
    const auto id = written["id"].get<qint64>();
    // Keys arrive in column order.
    QCOMPARE(QString::fromStdString(written.begin().key()), QStringLiteral("id"));

    Row rows = await(clients().select(QStringLiteral("id, full_name")).eq(QStringLiteral("id"), id).execute());
    QCOMPARE(rows.size(), size_t(1));
    // Two columns were asked for, so exactly two keys may come back. The space after the comma in
    // the list does no harm.
    QCOMPARE(rows[0].size(), size_t(2));

    // A plain write answers no rows.
    const Row none =
        await(clients().update(Row{{"full_name", (name + "-2").toStdString()}}).eq(QStringLiteral("id"), id).execute());
    QVERIFY(none.is_array() && none.empty());
    // The update gave nothing back, so the change has to be read with a request of its own.
    rows = await(clients().select().eq(QStringLiteral("id"), id).execute());
    QCOMPARE(QString::fromStdString(text(rows[0]["full_name"])), name + "-2");

    const Row updated = await(clients()
                                  .update(Row{{"full_name", (name + "-3").toStdString()}})
                                  .eq(QStringLiteral("id"), id)
                                  .select()
                                  .execute());
    // With select() the same kind of update answers with the changed rows, still as an array when
    // run through execute().
    QCOMPARE(updated.size(), size_t(1));
    QCOMPARE(QString::fromStdString(text(updated[0]["full_name"])), name + "-3");

    // Several rows at once, written rows asked back.
    const Row many =
        await(clients()
                  .insert(Row::array(
                      {{{"full_name", (name + "-a").toStdString()}, {"member_id", unique("m").toStdString()}},
                       {{"full_name", (name + "-b").toStdString()}, {"member_id", unique("m").toStdString()}}}))
                  .select()
                  .execute());
    // The ids of these two rows are the ends of the range used in the delete below.
    QCOMPARE(many.size(), size_t(2));

    await(clients().remove().eq(QStringLiteral("id"), id).execute());
    // Filtering on an id that is gone is not an error with execute(); it gives an empty array.
    QVERIFY(await(clients().select().eq(QStringLiteral("id"), id).execute()).empty());
    // Other tests' clients can take ids between the two, so the range alone is not enough.
    const Row deleted = await(clients()
                                  .remove()
                                  .gte(QStringLiteral("id"), many[0]["id"].get<qint64>())
                                  .lte(QStringLiteral("id"), many[1]["id"].get<qint64>())
                                  .filter(QStringLiteral("full_name"), QStringLiteral("like"), name + "-*")
                                  .select(QStringLiteral("id"))
                                  .execute());
    // The id range, the name pattern and the returned ids meet here: only the -a and -b rows are
    // left, since the first client was already deleted by its id.
    QCOMPARE(deleted.size(), size_t(2));
}

// Goes through none, one and two matching rows for both forms, then through writes. The second row
// is inserted halfway, so the checks before it rely on the name being held by one row.
void RestTest::singleAndMaybeSingle()
{
    const QString name = unique(QStringLiteral("single"));
    const Row first = insertClient(name);
    const auto id = first["id"].get<qint64>();

    QCOMPARE(await(clients().select().eq(QStringLiteral("id"), id).single())["id"].get<qint64>(), id);
    // No client has id -1, so the request matches nothing. QFAIL leaves the test and is reached
    // only if single() returns instead of throwing.
    try {
        await(clients().select().eq(QStringLiteral("id"), -1).single());
        QFAIL("single() on zero rows returned");
    } catch (const supabase::PostgrestException& error) {
        // PostgREST gives this code and status 406 when one object is asked for and the number of
        // rows is not one.
        QCOMPARE(error.code, QStringLiteral("PGRST116"));
        QCOMPARE(error.status, 406);
        QVERIFY(!error.message.isEmpty());
    }

    // No match is an empty result here, not an exception.
    QVERIFY(!await(clients().select().eq(QStringLiteral("id"), -1).maybeSingle()));
    const auto one = await(clients().select().eq(QStringLiteral("id"), id).maybeSingle());
    QVERIFY(one && (*one)["id"].get<qint64>() == id);
    // The same name again with another member_id is accepted, so from here on two rows match by
    // name.
    insertClient(name);
    // More than one match is an error in both forms; they differ only in how they treat none.
    QVERIFY_THROWS_EXCEPTION(supabase::PostgrestException,
                             await(clients().select().eq(QStringLiteral("full_name"), name).maybeSingle()));
    QVERIFY_THROWS_EXCEPTION(supabase::PostgrestException,
                             await(clients().select().eq(QStringLiteral("full_name"), name).single()));

    // Writes: nothing asked back → nothing; asked back → the row, or nothing when none matched.
    QVERIFY(!await(
        clients().update(Row{{"full_name", (name + "-x").toStdString()}}).eq(QStringLiteral("id"), id).maybeSingle()));
    const auto written = await(clients()
                                   .update(Row{{"full_name", (name + "-y").toStdString()}})
                                   .eq(QStringLiteral("id"), id)
                                   .select()
                                   .maybeSingle());
    // The first test guards the second, which would otherwise read an empty result.
    QVERIFY(written && text((*written)["full_name"]) == (name + "-y").toStdString());
    // The write matches no row although rows are asked back, so the result is empty and nothing is
    // thrown.
    QVERIFY(!await(clients().update(Row{{"full_name", "never"}}).eq(QStringLiteral("id"), -1).select().maybeSingle()));
}

// Clashes with the same row twice, first on its id and then on member_id, and checks that it is
// updated instead of a second one being added.
void RestTest::upsertMergesIntoTheClashingRow()
{
    const QString name = unique(QStringLiteral("upsert"));
    const Row original = insertClient(name);
    const auto id = original["id"].get<qint64>();

    // No conflict columns are named, so the clash is decided on the primary key, which is why the
    // id is sent.
    await(clients().upsert(Row{{"id", id}, {"full_name", (name + "-by-key").toStdString()}}).execute());
    Row rows = await(clients().select().eq(QStringLiteral("id"), id).execute());
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(QString::fromStdString(text(rows[0]["full_name"])), name + "-by-key");
    QVERIFY(rows[0]["member_id"] == original["member_id"]);  // columns not sent are kept

    const Row merged =
        await(clients()
                  .upsert(Row{{"member_id", original["member_id"]}, {"full_name", (name + "-by-member").toStdString()}},
                          QStringLiteral("member_id"))
                  .select()
                  .single());
    // The id was not sent this time. Getting the old one back shows that the clash on member_id
    // led to the existing row.
    QCOMPARE(merged["id"].get<qint64>(), id);
    QCOMPARE(QString::fromStdString(text(merged["full_name"])), name + "-by-member");
}

// Inserts three rows that differ in their suffix, so each filter can be judged by which of them it
// lets through.
void RestTest::orFiltersWithNestedAnd()
{
    const QString prefix = unique(QStringLiteral("or"));
    const Row a = insertClient(prefix + "-a");
    const Row b = insertClient(prefix + "-b");
    insertClient(prefix + "-c");
    const auto name = [&](const char* suffix) { return (prefix + suffix).toStdString(); };

    // The four values are put in by one arg() call, so a percent sign inside a value would not be
    // taken for a placeholder. The member id comes from row b as stored.
    const QString logic =
        QStringLiteral("full_name.eq.%1,and(full_name.eq.%2,member_id.eq.%3),and(full_name.eq.%4,member_id.eq.nobody)")
            .arg(prefix + "-a", prefix + "-b", QString::fromStdString(text(b["member_id"])), prefix + "-c");
    Row rows = await(clients().select().orFilter(logic).order(QStringLiteral("full_name")).execute());
    // Row a passes by the first branch and b by the second, where both conditions hold. Row c has
    // the right name for the third but not the member id, so it stays out. The order() call makes
    // the list comparable.
    QCOMPARE(namesOf(rows), (QStringList{QString::fromStdString(name("-a")), QString::fromStdString(name("-b"))}));

    // Two or-filters are ANDed with each other.
    rows = await(clients()
                     .select()
                     .orFilter(QStringLiteral("full_name.eq.%1,full_name.eq.%2").arg(prefix + "-a", prefix + "-b"))
                     .orFilter(QStringLiteral("full_name.eq.%1,full_name.eq.%2").arg(prefix + "-b", prefix + "-c"))
                     .execute());
    // The first filter lets a and b through and the second b and c, so only b passes both.
    QCOMPARE(namesOf(rows), QStringList{QString::fromStdString(name("-b"))});

    // A value holding the tree's own punctuation, double-quoted inside the tree.
    const QString odd = prefix + QStringLiteral(", (odd).");
    insertClient(odd);
    // Without the quotes, the comma and brackets in the name would be read as part of the tree.
    // The second condition matches nothing and is there so that the tree has two branches.
    rows = await(clients().select().orFilter(QStringLiteral("full_name.eq.\"%1\",id.eq.-1").arg(odd)).execute());
    QCOMPARE(namesOf(rows), QStringList{odd});
    Q_UNUSED(a);
}

// Uses three rows whose ids rise in the order of insertion, which is what the ranges below build
// on.
void RestTest::comparisonsAndOrder()
{
    const QString prefix = unique(QStringLiteral("cmp"));
    QList<qint64> ids;
    for (const char* suffix : {"-1", "-2", "-3"}) ids << insertClient(prefix + suffix)["id"].get<qint64>();
    // Other tests may add clients between these three ids while this one runs.
    const auto ours = [&] {
        return clients()
            .select(QStringLiteral("full_name"))
            .filter(QStringLiteral("full_name"), QStringLiteral("like"), prefix + "-*");
    };

    // The range includes both ends, so 1 to 3 without 2 leaves 1 and 3, and the descending order
    // turns them round.
    Row rows = await(ours()
                         .gte(QStringLiteral("id"), ids[0])
                         .lte(QStringLiteral("id"), ids[2])
                         .neq(QStringLiteral("id"), ids[1])
                         .order(QStringLiteral("full_name"), false)
                         .execute());
    QCOMPARE(namesOf(rows), (QStringList{prefix + "-3", prefix + "-1"}));
    // Both bounds are exclusive: above the first and below the third plus one leaves 2 and 3.
    // Sorting by id makes the limit of one pick 2 for certain.
    rows = await(ours()
                     .gt(QStringLiteral("id"), ids[0])
                     .lt(QStringLiteral("id"), ids[2] + 1)
                     .order(QStringLiteral("id"))
                     .limit(1)
                     .execute());
    QCOMPARE(namesOf(rows), QStringList{prefix + "-2"});
    // The names are matched in full and carry this test's random part, so the pattern filter is
    // not needed.
    rows = await(clients()
                     .select(QStringLiteral("full_name"))
                     .inFilter(QStringLiteral("full_name"), {prefix + "-1", prefix + "-3"})
                     .order(QStringLiteral("full_name"))
                     .execute());
    QCOMPARE(namesOf(rows), (QStringList{prefix + "-1", prefix + "-3"}));
}

// Each value holds characters that mean something in a URL, in PostgREST's filter syntax or in
// form decoding, and has to be taken as plain text.
void RestTest::awkwardValuesRoundTripThroughEq_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("every awkward character") << QStringLiteral("a,b (c) \"d\" 'e' +f &g #h %i é 日本");
    QTest::newRow("looks like an operator") << QStringLiteral("eq.x) or (1=1");
    // If the escapes were decoded once too often, %41 would turn into A; if the plus were sent
    // bare, it would come back as a space.
    QTest::newRow("percent escapes and plus") << QStringLiteral("%41%2B+ ?=;/\\");
    QTest::newRow("leading and trailing spaces") << QStringLiteral("  spaced  ");
}

// The name is written in a JSON body and then looked up through the query string. The first
// comparison settles the write, so a failed lookup points to the encoding of the filter.
void RestTest::awkwardValuesRoundTripThroughEq()
{
    QFETCH(QString, name);
    // With an empty prefix, unique() gives a dash and 16 hex digits. This keeps rows from an
    // earlier run from matching, so exactly one row can be expected.
    const QString stored = name + unique(QString());  // unique, still awkward
    const Row written = insertClient(stored);
    QCOMPARE(QString::fromStdString(text(written["full_name"])), stored);
    const Row rows = await(clients().select().eq(QStringLiteral("full_name"), stored).execute());
    QCOMPARE(rows.size(), size_t(1));
    QVERIFY(rows[0]["id"] == written["id"]);
    QCOMPARE(QString::fromStdString(text(rows[0]["full_name"])), stored);
}

// Provokes three kinds of refusal and checks that the code, status and message reach the
// exception: a unique constraint, an unknown column and row-level security.
void RestTest::databaseErrorsCarryTheirFields()
{
    const Row first = insertClient(unique(QStringLiteral("dup")));
    try {
        await(clients().insert(Row{{"full_name", "dup"}, {"member_id", first["member_id"]}}).execute());
        QFAIL("a duplicate member_id was accepted");
    } catch (const supabase::PostgrestException& error) {
        // 23505 is PostgreSQL's code for a unique violation, which PostgREST answers with status
        // 409.
        QCOMPARE(error.code, QStringLiteral("23505"));
        QCOMPARE(error.status, 409);
        QVERIFY(error.message.contains(QStringLiteral("duplicate key")));
        // With row-level security on, PostgreSQL leaves the key out of `details`.
    }
    try {
        await(clients().select(QStringLiteral("no_such_column")).execute());
        QFAIL("an unknown column was accepted");
    } catch (const supabase::PostgrestException& error) {
        QCOMPARE(error.status, 400);
        // Only the presence of a code is asked for, so the test does not depend on which one an
        // unknown column gives.
        QVERIFY(!error.code.isEmpty());
    }

    // Row-level security: a level-1 user may not add clients.
    const TestUser employee = createUser(1, QStringLiteral("rest-employee"));
    supabase::ClientOptions options;
    options.url = server().url;
    options.anonKey = server().anonKey;
    // A client of its own, so that signing in as this user does not touch the session the other
    // tests share.
    supabase::SupabaseClient plain(options);
    await(plain.auth().signInWithPassword(employee.email, employee.password));
    try {
        await(plain.from(QStringLiteral("clients")).insert(Row{{"full_name", "nope"}}).execute());
        QFAIL("a level-1 user added a client");
    } catch (const supabase::PostgrestException& error) {
        // 42501 is PostgreSQL's code for insufficient privilege. PostgREST answers it with 403 for
        // a signed-in user and 401 for an anonymous one, so the status also shows that the sign-in
        // took effect.
        QCOMPARE(error.code, QStringLiteral("42501"));
        QCOMPARE(error.status, 403);
    }
}

// Goes round the query builder: the caller gives method, table, body, headers and query pairs, and
// gets status, headers and body back.
void RestTest::rawRequestForTheCsvScreens()
{
    // The name holds characters that are special in a query string. It is passed as plain text in
    // the pairs below, so the client has to encode it.
    const QString name = unique(QStringLiteral("raw, \"csv\" +&#"));
    const supabase::RestResponse inserted = await(m_client->rawRequest(
        "POST", QStringLiteral("clients"),
        Row{{"full_name", name.toStdString()}, {"member_id", unique("m").toStdString()}},
        {{"Prefer", "return=representation"}}, {{QStringLiteral("select"), QStringLiteral("id,full_name")}}));
    // 201 is the plain HTTP answer to a created row. The Prefer header given by hand is what makes
    // the body hold that row, as an array of one.
    QCOMPARE(inserted.status, 201);
    QCOMPARE(QString::fromStdString(text(inserted.body[0]["full_name"])), name);

    const supabase::RestResponse read =
        await(m_client->rawRequest("GET", QStringLiteral("clients"), Row(), {{"Prefer", "count=exact"}},
                                   {{QStringLiteral("select"), QStringLiteral("id")},
                                    {QStringLiteral("full_name"), QStringLiteral("eq.") + name}}));
    QCOMPARE(read.status, 200);
    // The empty Row stands for no body. Finding exactly one row shows that the name survived as a
    // filter value.
    QCOMPARE(read.body.size(), size_t(1));
    bool hasRange = false;
    // HTTP header names are not case-sensitive, so the search must not depend on how the server
    // spells them. The header carries the count that was asked for.
    for (const auto& [key, value] : read.headers) hasRange |= key.compare("Content-Range", Qt::CaseInsensitive) == 0;
    QVERIFY(hasRange);

    const supabase::RestResponse removed = await(m_client->rawRequest(
        "DELETE", QStringLiteral("clients"), Row(), {},
        {{QStringLiteral("id"), QStringLiteral("eq.%1").arg(inserted.body[0]["id"].get<qint64>())}}));
    // Nothing was asked back, so the answer is 204 and the body is null, not an empty array as
    // with the builder's execute().
    QCOMPARE(removed.status, 204);
    QVERIFY(removed.body.is_null());
    // The raw form throws for an error answer as well, so callers need not read the status to
    // notice one.
    QVERIFY_THROWS_EXCEPTION(supabase::PostgrestException,
                             await(m_client->rawRequest("GET", QStringLiteral("no_such_table"), Row())));
}

// A body far larger than the pieces it arrives in: every row, whole and in order, both when read at
// once and when the reply is read after the caller let go of an older list. The rows are sessions
// of a user of their own: lists of sessions are always read in an order asked for, so the room these
// leave behind cannot reorder another test's unordered list.
void RestTest::aLongAnswerArrivesWhole()
{
    const TestUser employee = createUser(1, QStringLiteral("long-answer"));
    // Each session refers to a client and a service, so both are created before the sessions.
    const qint64 client = insertClient(unique(QStringLiteral("long")))["id"].get<qint64>();
    const qint64 service =
        insertRows(QStringLiteral("services"),
                   Row{{"service_code", unique(QStringLiteral("LONG")).toStdString()}, {"name", "Long"}})
            .at(0)
            .at("id")
            .get<qint64>();
    // With 400 rows of 2000 characters each, the notes alone come to about 800 kB.
    const std::string padding(2000, 'x');
    Row sessions = Row::array();
    // Start times lie one day apart, so sorting by start_ts gives back exactly this order. The
    // index stands at the front of the note and tells the rows apart, so a swapped or lost one
    // shows.
    for (int index = 0; index < 400; ++index)
        sessions.push_back(
            {{"employee_id", employee.id.toStdString()},
             {"client", client},
             {"service", service},
             {"start_ts",
              QDateTime(QDate(2024, 1, 1), QTime(9, 0), Qt::UTC).addDays(index).toString(Qt::ISODate).toStdString()},
             {"note", std::to_string(index) + padding}});
    insertRows(QStringLiteral("time_entries"), sessions);

    // Builds the request anew on each call, so the reads and the final check use the same filter
    // and order.
    auto query = [&] {
        return m_client->from(QStringLiteral("time_entries"))
            .select(QStringLiteral("note"))
            .eq(QStringLiteral("employee_id"), employee.id)
            .order(QStringLiteral("start_ts"));
    };
    const Row read = await(query().execute());
    // Splits the work in two: executeUnread() hands over the reply as it came, and rowsOf() turns
    // it into rows afterwards. The result must be the same as with execute().
    const Row readLater = supabase::QueryBuilder::rowsOf(await(query().executeUnread()));
    // Stands before the loop because a failure leaves the test here, so the loop cannot index past
    // a short list.
    QCOMPARE(read.size(), sessions.size());
    for (std::size_t index = 0; index < sessions.size(); ++index)
        QCOMPARE(text(read[index]["note"]), text(sessions[index]["note"]));
    // The first list was compared with the rows sent, so equal JSON text proves the second one
    // too.
    QCOMPARE(readLater.dump(), read.dump());
    // Deletes by the employee, who was created for this test, so no other sessions are touched.
    // The read after it confirms that none are left.
    await(m_client->from(QStringLiteral("time_entries"))
              .remove()
              .eq(QStringLiteral("employee_id"), employee.id)
              .execute());
    QVERIFY(await(query().execute()).empty());
}

TEQ_TEST_MAIN(RestTest)
#include "test_rest.moc"
