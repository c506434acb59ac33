// Table requests over real HTTP against the shared teq-server, on the app's own tables: the
// select grammar and embedding, filters and logic trees, order and paging, writes with their
// Prefer options, the single-object Accept, Content-Range and PostgREST's error answers.

#include "test_server.h"
#include "test_main.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>
#include <QtTest/QtTest>

using namespace teq::test;
using json = nlohmann::ordered_json;

namespace {

// Asks a write to answer with the rows it wrote. singleObjectAccept takes its one entry by
// front(), so it must not become empty.
const QList<QPair<QByteArray, QByteArray>> kRepresentation = {{"Prefer", "return=representation"}};
// Asks for one bare object instead of an array; any other number of rows is answered with 406.
const QList<QPair<QByteArray, QByteArray>> kSingle = {{"Accept", "application/vnd.pgrst.object+json"}};

// Escapes everything but letters, digits and "-._~", so commas, quotes and parentheses reach the
// server as part of the value. The result is plain ASCII, so fromLatin1 loses nothing.
QString enc(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// Takes ordered_json, so the keys are sent in the order the test wrote them.
QByteArray body(const json& value)
{
    return QByteArray::fromStdString(value.dump());
}

// Every error answer carries exactly the four keys, with a text code.
void verifyErrorShape(const HttpResult& result, int status, const std::string& code)
{
    // A failing QVERIFY returns from this helper only. The calling test is marked as failed but
    // goes on with its next line.
    QVERIFY2(result.status == status, result.body.constData());
    const json error = result.json();
    // Four keys in total, together with the four lookups below, rule out extra keys as well as
    // missing ones.
    QVERIFY2(error.is_object() && error.size() == 4, result.body.constData());
    for (const char* key : {"code", "details", "hint", "message"}) QVERIFY2(error.contains(key), key);
    QCOMPARE(error["code"].get<std::string>(), code);
    // Only message has to be text; details and hint need only be present, and may be null.
    QVERIFY(error["message"].is_string());
}

// Expects rows that were selected with full_name, and keeps their order, so a comparison of the
// result also checks the sorting.
std::vector<std::string> names(const json& rows)
{
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row["full_name"].get<std::string>());
    return out;
}

}  // namespace

// Runs against a shared server, so the tests find their rows by tag_ or by id. The fixtures made
// in initTestCase are used by many tests and must keep their names and number; tests that change
// or delete rows make their own. Test functions run in the order they are declared, and
// embedsToManyAsArray depends on that.
class TestRestHttp : public QObject {
    Q_OBJECT

    QString tag_;  // unique per run, keeps this test's rows apart from others'
    // Agencies A1 and A2, in that order. A2 has the higher id, which the ordering test relies on.
    json agencies_;
    json clients_;  // P-alpha, P-beta, P-gamma, P-Delta (see initTestCase)
    // "Respite" at index 0, the service timeEntry uses by default, and "Mileage" at index 1.
    json services_;
    TestUser employee_;

    // Index 0 to 3 stands for P-alpha, P-beta, P-gamma and P-Delta.
    int clientId(int index) const { return clients_[index]["id"].get<int>(); }

    // A filter matching the four clients made in initTestCase.
    QString fourClients() const
    {
        QStringList members;
        // The members are the tag followed by 1 to 4, as set in initTestCase. Rows other tests add
        // have different endings, such as "i1" or "w1", and so stay out of the list.
        for (int i = 1; i <= 4; ++i) members << enc(tag_ + QString::number(i));
        return "member_id=in.(" + members.join(',') + ")";
    }

    // The four clients, narrowed by `query` (already encoded), in id order.
    HttpResult clientsWhere(const QString& query)
    {
        // An empty query adds nothing, and the result is then the four clients. Ordering by id
        // gives insertion order, which is the order of the expected lists in filters_data.
        return serviceRequest("GET", "/rest/v1/clients?select=full_name&" + fourClients() + "&order=id"
                                         + (query.isEmpty() ? "" : "&" + query));
    }

    // Inserts one session and returns the stored row. The given fields replace the defaults or add
    // to them, so {"service", nullptr} yields a session without a service.
    json timeEntry(const json& fields)
    {
        json row = {{"employee_id", employee_.id.toStdString()},
                    {"client", clientId(0)},
                    {"service", services_[0]["id"]},
                    {"start_ts", "2025-03-07T15:05:00.000"},
                    {"end_ts", "2025-03-07T17:00:00.000"},
                    {"note", nullptr}};
        for (const auto& [key, value] : fields.items()) row[key] = value;
        return insertRows("time_entries", row)[0];
    }

    // A session's JSON with `value` (raw JSON text) as its `column`.
    QByteArray sessionWith(const QString& column, const QByteArray& value) const
    {
        // Only the columns a session is built from here; the rest are left to the table. The start
        // and end can themselves be replaced, as the timestamp case does.
        json entry = {{"employee_id", employee_.id.toStdString()},
                      {"client", clientId(0)},
                      {"start_ts", "2025-03-07T15:05:00"},
                      {"end_ts", "2025-03-07T16:00:00"}};
        // Assigning to a key that is already there, such as client, replaces its value, so no key
        // appears twice.
        entry[column.toStdString()] = "VALUE";
        // The placeholder is swapped out together with its quotes, after the dump. A number such
        // as 1.50 thus goes out with the very characters given, where a json number would have
        // been turned into a double and lost its last zero.
        return body(entry).replace("\"VALUE\"", value);
    }

private slots:
    void initTestCase()
    {
        // Eight hex digits, padded with zeros: the random number 48879 gives "T0000beef-".
        tag_ = QStringLiteral("T%1-").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        const std::string t = tag_.toStdString();
        agencies_ = insertRows("funding_agencies", json::array({{{"name", t + "A1"}}, {{"name", t + "A2"}}}));
        const int a1 = agencies_[0]["id"], a2 = agencies_[1]["id"];
        // The names carry no tag, so they identify a client only together with fourClients(). The
        // data is uneven on purpose: P-alpha and P-Delta share an agency, P-gamma has none, and
        // the capital D separates like from ilike.
        clients_ = insertRows("clients", json::array({
                                             {{"full_name", "P-alpha"}, {"agency", a1}, {"member_id", t + "1"}},
                                             {{"full_name", "P-beta"}, {"agency", a2}, {"member_id", t + "2"}},
                                             {{"full_name", "P-gamma"}, {"agency", nullptr}, {"member_id", t + "3"}},
                                             {{"full_name", "P-Delta"}, {"agency", a1}, {"member_id", t + "4"}},
                                         }));
        services_ = insertRows("services", json::array({{{"service_code", t + "S1"}, {"name", "Respite"}},
                                                        {{"service_code", t + "S2"}, {"name", "Mileage"}}}));
        // An ordinary level-1 user: the owner of the sessions made here, and the caller whose
        // writes row-level security turns down in rowLevelSecurityErrors.
        employee_ = createUser(1, QStringLiteral("rest-employee"));
    }

    void embedsToOneAsObjectOrNull()
    {
        const json withService = timeEntry({{"note", "embedded"}});
        // The second session has no service, which makes its embed null rather than an empty
        // object.
        const json withoutService = timeEntry({{"service", nullptr}});
        // Sorting by service with nulls last fixes the order: the session with a service is
        // rows[0], the one without is rows[1].
        const auto result = serviceRequest(
            "GET", "/rest/v1/time_entries?select="
                       + enc("*,client:clients(full_name),service:services(name),employee:profiles(username)")
                       + "&id=in.("
                       + QString::fromStdString(withService["id"].get<std::string>() + ","
                                                + withoutService["id"].get<std::string>())
                       + ")&order=service.asc.nullslast");
        QCOMPARE(result.status, 200);
        const json rows = result.json();
        QCOMPARE(rows.size(), size_t(2));
        // The aliases equal the columns `client` and `service`: the keys hold the objects, in
        // the column's place.
        QCOMPARE(rows[0]["client"], json({{"full_name", "P-alpha"}}));
        QCOMPARE(rows[0]["service"], json({{"name", "Respite"}}));
        QCOMPARE(rows[0]["employee"], json({{"username", "rest-employee"}}));
        // The session was sent with ".000" seconds; the answer leaves out a fraction that is zero.
        QCOMPARE(rows[0]["start_ts"], json("2025-03-07T15:05:00"));
        // timeEntry does not set this column, so the 0 is its default.
        QCOMPARE(rows[0]["miles_w_client"], json(0));
        QVERIFY(rows[1]["service"].is_null());
        // Collects the keys in order. client and service stand where their columns stand in the
        // table, while employee, which is no column's name, comes after the columns.
        std::vector<std::string> keys;
        for (const auto& item : rows[0].items()) keys.push_back(item.key());
        QCOMPARE(keys, (std::vector<std::string>{"id", "client", "service", "employee_id", "start_ts", "end_ts",
                                                 "miles_w_client", "money_spent", "note", "employee"}));
    }

    // Every key comes out exactly as the select wrote it, in order, whatever its characters or
    // length, and whatever else in the statement shares its name.
    void outputKeysAsWritten_data()
    {
        QTest::addColumn<QString>("select");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("aliases named like the statement's own")
            << "s:full_name,j:member_id,t0:id" << QStringList{"s", "j", "t0"};
        // A quoted alias may hold the grammar's own characters, and a backslash escapes a quote
        // inside it, so the second key comes out as a"b.
        QTest::newRow("quotes, commas and spaces")
            << "\"it's, a (key)\":full_name,\"a\\\"b\":id" << QStringList{"it's, a (key)", "a\"b"};
        // 70 characters, where PostgreSQL cuts identifiers to 63 bytes. The key comes out whole
        // only if it is not passed through as a column name.
        QTest::newRow("longer than a column name")
            << QString(70, 'k') + ":full_name,id" << QStringList{QString(70, 'k'), "id"};
        QTest::newRow("non-ASCII") << QString::fromUtf8("名前:full_name,é:id")
                                   << QStringList{QString::fromUtf8("名前"), QString::fromUtf8("é")};
        // A cast leaves the key as the column's name. The expected list goes on into the embed, so
        // its inner key follows "agency".
        QTest::newRow("cast and embed") << "id::text,agency:funding_agencies(name)"
                                        << QStringList{"id", "agency", "name"};
        // More pairs than one json_build_object call takes, on the top level and in an embed.
        QStringList wide, wideKeys, nested, nestedKeys{"agency"};
        // Sixty pairs make 120 arguments, above the 100 PostgreSQL allows in one function call by
        // default, so the object has to be put together from several calls.
        for (int i = 0; i < 60; ++i) {
            wide << QStringLiteral("k%1:id").arg(i);
            wideKeys << QStringLiteral("k%1").arg(i);
            nested << QStringLiteral("n%1:name").arg(i);
            nestedKeys << QStringLiteral("n%1").arg(i);
        }
        QTest::newRow("sixty fields") << wide.join(',') << wideKeys;
        QTest::newRow("sixty fields in an embed") << "agency:funding_agencies(" + nested.join(',') + ")" << nestedKeys;
    }
    void outputKeysAsWritten()
    {
        QFETCH(QString, select);
        QFETCH(QStringList, keys);
        const auto result =
            serviceRequest("GET", "/rest/v1/clients?select=" + enc(select) + "&" + fourClients() + "&order=id");
        QVERIFY2(result.status == 200, result.body.constData());
        // Keys in the order written, the embedded object's after its own key.
        QStringList seen;
        // Matches a quoted string followed by a colon. A value is followed by a comma or a brace
        // and so does not match, and an escaped quote does not end the string.
        QRegularExpression keyPattern("\"((?:[^\"\\\\]|\\\\.)*)\"\\s*:\\s*");
        // Cuts the body at the first "}, ", the gap between two rows. A select with another field
        // after an embed would be cut too soon, so new cases should keep an embed last.
        const QString firstRow = QString::fromUtf8(result.body).section("}, ", 0, 0);
        for (auto match = keyPattern.globalMatch(firstRow); match.hasNext();) {
            // Parsing the captured text as a JSON string undoes its escapes: a\"b becomes a"b
            // again, comparable with the expected key.
            const std::string quoted = "\"" + match.next().captured(1).toStdString() + "\"";
            seen << QString::fromStdString(json::parse(quoted).get<std::string>());
        }
        QCOMPARE(seen, keys);
        QCOMPARE(result.json().size(), size_t(4));
    }

    void embedsToManyAsArray()
    {
        // Gives P-beta its two sessions. The exact count below holds only while no earlier test
        // adds sessions for this client; insertedCellsKeepTheirValues does so, but it runs later.
        timeEntry({{"client", clientId(1)}});
        timeEntry({{"client", clientId(1)}});
        const auto result = serviceRequest(
            "GET", "/rest/v1/clients?select=" + enc("name:full_name,agency:funding_agencies(name),time_entries(client)")
                       + "&id=in.(" + QString::number(clientId(1)) + "," + QString::number(clientId(2)) + ")&order=id");
        QCOMPARE(result.status, 200);
        const json rows = result.json();
        QCOMPARE(rows[0]["name"], json("P-beta"));
        QCOMPARE(rows[0]["agency"]["name"], agencies_[1]["name"]);
        QCOMPARE(rows[0]["time_entries"].size(), size_t(2));
        // P-gamma has neither agency nor sessions: an embed of a single row is then null, while an
        // embed of many is an empty array.
        QCOMPARE(rows[1]["agency"], json(nullptr));
        QCOMPARE(rows[1]["time_entries"], json::array());
    }

    void filtersEmbeddedRowsAndInnerJoins()
    {
        // Ends with "select=" so that each request can append its own select and, after it,
        // further filters.
        const QString base = "/rest/v1/clients?" + fourClients() + "&order=id&select=";
        auto filtered = serviceRequest("GET", base + enc("full_name,funding_agencies(name)")
                                                  + "&funding_agencies.name=eq." + enc(tag_ + "A2"));
        QCOMPARE(filtered.status, 200);
        QCOMPARE(filtered.json().size(), size_t(4));  // parents stay; only the embed is filtered
        // P-alpha belongs to A1, which the filter leaves out, so its embed is null although the
        // client has an agency.
        QCOMPARE(filtered.json()[0]["funding_agencies"], json(nullptr));
        // With !inner the same filter also removes the parents whose embed is empty, leaving only
        // the client of A2.
        auto inner = serviceRequest("GET", base + enc("full_name,funding_agencies!inner(name)")
                                               + "&funding_agencies.name=eq." + enc(tag_ + "A2"));
        QCOMPARE(names(inner.json()), std::vector<std::string>{"P-beta"});
        // Here the embed itself is compared with null, which keeps the parents that have no
        // matching row: P-gamma alone.
        auto withoutAgency =
            serviceRequest("GET", base + enc("full_name,funding_agencies(name)") + "&funding_agencies=is.null");
        QCOMPARE(names(withoutAgency.json()), std::vector<std::string>{"P-gamma"});
    }

    void filters_data()
    {
        // The query text goes into the URL as it stands, so rows with reserved characters have to
        // encode them here, by enc or as %22.
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("eq") << "full_name=eq.P-beta" << QStringList{"P-beta"};
        QTest::newRow("neq") << "full_name=neq.P-beta" << QStringList{"P-alpha", "P-gamma", "P-Delta"};
        // A text comparison. The members differ only in their last digit, so those after "2" are
        // "3" and "4".
        QTest::newRow("gt") << "member_id=gt." + enc(tag_ + "2") << QStringList{"P-gamma", "P-Delta"};
        QTest::newRow("gte") << "member_id=gte." + enc(tag_ + "2") << QStringList{"P-beta", "P-gamma", "P-Delta"};
        QTest::newRow("lt") << "member_id=lt." + enc(tag_ + "2") << QStringList{"P-alpha"};
        QTest::newRow("lte") << "member_id=lte." + enc(tag_ + "2") << QStringList{"P-alpha", "P-beta"};
        // The star is the wildcard, easier to write in a URL than a percent sign. "ta" ends both
        // beta and Delta.
        QTest::newRow("like") << "full_name=like.*ta" << QStringList{"P-beta", "P-Delta"};
        // The lower-case pattern finds P-Delta because ilike ignores case.
        QTest::newRow("ilike") << "full_name=ilike.p-d*" << QStringList{"P-Delta"};
        QTest::newRow("is null") << "agency=is.null" << QStringList{"P-gamma"};
        QTest::newRow("not is null") << "agency=not.is.null" << QStringList{"P-alpha", "P-beta", "P-Delta"};
        QTest::newRow("in") << "full_name=in.(P-alpha,%22P-gamma%22)" << QStringList{"P-alpha", "P-gamma"};
        QTest::newRow("not in") << "full_name=not.in.(P-alpha,P-gamma)" << QStringList{"P-beta", "P-Delta"};
        QTest::newRow("not eq") << "full_name=not.eq.P-alpha" << QStringList{"P-beta", "P-gamma", "P-Delta"};
        // All four names end in "a", so the negated pattern leaves nothing. An empty result is
        // still answered with 200.
        QTest::newRow("not like") << "full_name=not.like.*a" << QStringList{};
        QTest::newRow("two filters") << "full_name=like.P-*&agency=is.null" << QStringList{"P-gamma"};
        QTest::newRow("or") << "or=(full_name.eq.P-alpha,agency.is.null)" << QStringList{"P-alpha", "P-gamma"};
        // The inner and() first takes the names ending in "ta", P-beta and P-Delta, and then drops
        // P-beta; the or adds P-alpha.
        QTest::newRow("or with nested and")
            << "or=" + enc("(full_name.eq.P-alpha,and(full_name.like.*ta,full_name.neq.P-beta))")
            << QStringList{"P-alpha", "P-Delta"};
        QTest::newRow("not.or") << "not.or=(full_name.eq.P-alpha,agency.is.null)" << QStringList{"P-beta", "P-Delta"};
        // The negated or removes P-alpha and P-beta from the four names that begin with P.
        QTest::newRow("and with nested not.or")
            << "and=" + enc("(full_name.like.P*,not.or(full_name.eq.P-alpha,full_name.eq.P-beta))")
            << QStringList{"P-gamma", "P-Delta"};
        // The first list allows P-alpha and P-beta, the second P-beta and P-gamma; only P-beta is
        // in both.
        QTest::newRow("repeated or are ANDed")
            << "or=(full_name.eq.P-alpha,full_name.eq.P-beta)&or=(full_name.eq.P-beta,full_name.eq.P-gamma)"
            << QStringList{"P-beta"};
        // The comma inside the in list must not be taken for the end of the condition in the
        // surrounding or.
        QTest::newRow("or with in list") << "or=" + enc("(full_name.in.(P-beta,\"P-Delta\"))")
                                         << QStringList{"P-beta", "P-Delta"};
    }
    void filters()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        const auto result = clientsWhere(query);
        QVERIFY2(result.status == 200, result.body.constData());
        // The names are compared as a list, so a right set of clients in the wrong order fails
        // too.
        QStringList got;
        for (const auto& name : names(result.json())) got << QString::fromStdString(name);
        QCOMPARE(got, expected);
    }

    void ordersWithNullsAndPages()
    {
        const QString base = "/rest/v1/clients?select=full_name,agency&" + fourClients();
        // P-gamma has no agency and comes first, then P-beta with the higher agency id. P-alpha
        // and P-Delta share an agency, and member_id decides between them.
        auto nullsFirst = serviceRequest("GET", base + "&order=agency.desc.nullsfirst,member_id");
        QCOMPARE(names(nullsFirst.json()), (std::vector<std::string>{"P-gamma", "P-beta", "P-alpha", "P-Delta"}));
        // The same sort with the nulls at the end and the tie turned round, so P-Delta now
        // precedes P-alpha.
        auto nullsLast = serviceRequest("GET", base + "&order=agency.desc.nullslast,member_id.desc");
        QCOMPARE(names(nullsLast.json()), (std::vector<std::string>{"P-beta", "P-Delta", "P-alpha", "P-gamma"}));
        auto page = serviceRequest("GET", base + "&order=member_id&limit=2&offset=1");
        QCOMPARE(names(page.json()), (std::vector<std::string>{"P-beta", "P-gamma"}));
        // Positions count from zero and include both ends: skipping one row and taking two gives
        // 1-2. The star stands for a total that was not asked for.
        QCOMPARE(page.header("Content-Range"), QByteArray("1-2/*"));
    }

    void countsWithContentRange()
    {
        const QString base = "/rest/v1/clients?select=full_name&" + fourClients() + "&order=id";
        // Asks for the exact total, which takes the place of the star after the slash in
        // Content-Range.
        const QList<QPair<QByteArray, QByteArray>> count = {{"Prefer", "count=exact"}};
        // Two of four rows are returned, so the status is 206; the whole set below gives 200.
        auto partial = serviceRequest("GET", base + "&limit=2", {}, count);
        QCOMPARE(partial.status, 206);
        QCOMPARE(partial.header("Content-Range"), QByteArray("0-1/4"));
        auto whole = serviceRequest("GET", base, {}, count);
        QCOMPARE(whole.status, 200);
        QCOMPARE(whole.header("Content-Range"), QByteArray("0-3/4"));
        // No match at all is not an error: 200 with an empty array, and a star in place of the
        // range.
        auto none = serviceRequest("GET", base + "&full_name=eq.nobody", {}, count);
        QCOMPARE(none.status, 200);
        QCOMPARE(none.body, QByteArray("[]"));
        QCOMPARE(none.header("Content-Range"), QByteArray("*/0"));
        // Starting at row 10 of a total of 4 cannot be satisfied, which differs from an empty
        // result and is answered with 416.
        verifyErrorShape(serviceRequest("GET", base + "&offset=10", {}, count), 416, "PGRST103");
        auto uncounted = serviceRequest("GET", base + "&full_name=eq.nobody");
        QCOMPARE(uncounted.header("Content-Range"), QByteArray("*/*"));
        QVERIFY(uncounted.header("Content-Type").startsWith("application/json"));
    }

    void awkwardValuesRoundTrip_data()
    {
        // Each value holds characters that mean something in a URL, in the filter grammar, in JSON
        // or in SQL, and must come back unchanged through all of them.
        QTest::addColumn<QString>("value");
        QTest::newRow("comma and parentheses") << "a, (b) c";
        QTest::newRow("quotes") << "say \"hi\" 'there'";
        QTest::newRow("plus ampersand hash") << "1+1 & #2 = 50%";
        QTest::newRow("dots and colons") << "a.b:c::text";
        QTest::newRow("backslash") << "C:\\dir\\";
        QTest::newRow("unicode") << QString::fromUtf8("é 日本 ✓");
        QTest::newRow("sql") << "x'); drop table clients; --";
    }
    void awkwardValuesRoundTrip()
    {
        QFETCH(QString, value);
        // The case's name is part of the member, so the cases do not collide on this unique
        // column.
        const std::string member = tag_.toStdString() + "awk-" + QTest::currentDataTag();
        const json inserted = insertRows("clients", {{"full_name", value.toStdString()}, {"member_id", member}});
        // Checks the stored text first, so that a later mismatch points at the filters and not at
        // the insert.
        QCOMPARE(inserted[0]["full_name"].get<std::string>(), value.toStdString());
        const QString id = QString::number(inserted[0]["id"].get<int>());
        QString quoted = value;
        quoted.replace("\\", "\\\\").replace("\"", "\\\"");
        // The same value in three places. After eq. the rest of the parameter is the value, so URL
        // encoding is enough; in a list or a logic tree, commas and parentheses separate items, so
        // it must also be quoted.
        const QStringList queries = {
            "full_name=eq." + enc(value),
            "full_name=in.(" + enc("\"" + quoted + "\"") + ")",
            "or=" + enc("(full_name.eq.\"" + quoted + "\",id.eq.0)"),
        };
        for (const auto& query : queries) {
            // The added id filter confines the search to the row just inserted, whatever other
            // clients carry the same name.
            const auto result = serviceRequest("GET", "/rest/v1/clients?select=id,full_name&" + query + "&id=eq." + id);
            QVERIFY2(result.status == 200, result.body.constData());
            QVERIFY2(result.json().size() == 1, qPrintable(query));
            QCOMPARE(result.json()[0]["full_name"].get<std::string>(), value.toStdString());
        }
    }

    void insertsObjectsAndArrays()
    {
        const std::string t = tag_.toStdString();
        // With an empty Prefer the answer is 201 without a body.
        auto minimal = serviceRequest("POST", "/rest/v1/clients",
                                      body({{"full_name", "I-min"}, {"member_id", t + "i1"}}), {{"Prefer", ""}});
        QCOMPARE(minimal.status, 201);
        QVERIFY(minimal.body.isEmpty());

        // The leading comma makes an empty first preference, which must be skipped without losing
        // the one after it. The select shapes the inserted row as it would a read, embed included.
        auto represented = serviceRequest(
            "POST", "/rest/v1/clients?select=" + enc("id,full_name,agency:funding_agencies(name)"),
            body({{"full_name", "I-rep"}, {"agency", agencies_[0]["id"]}}), {{"Prefer", ",return=representation"}});
        QCOMPARE(represented.status, 201);
        QCOMPARE(represented.json()[0]["full_name"], json("I-rep"));
        QCOMPARE(represented.json()[0]["agency"]["name"], agencies_[0]["name"]);
        QVERIFY(represented.json()[0]["id"].is_number_integer());

        // Bulk bodies with differing keys need `columns`; the missing keys become null.
        const json mixed = json::array({{{"full_name", "I-a"}, {"member_id", t + "i2"}}, {{"full_name", "I-b"}}});
        // The second object lacks member_id, and without a columns list objects with different
        // keys are refused as a whole.
        verifyErrorShape(serviceRequest("POST", "/rest/v1/clients", body(mixed), kRepresentation), 400, "PGRST102");
        // The names are quoted, %22 being the double quote. The list decides which columns are
        // written, so the shorter object is accepted.
        auto bulk = serviceRequest("POST", "/rest/v1/clients?columns=%22full_name%22,%22member_id%22", body(mixed),
                                   kRepresentation);
        QCOMPARE(bulk.status, 201);
        QCOMPARE(names(bulk.json()), (std::vector<std::string>{"I-a", "I-b"}));
        QVERIFY(bulk.json()[1]["member_id"].is_null());

        // missing=default gives absent keys the column default instead of null.
        const json entries =
            json::array({{{"employee_id", employee_.id.toStdString()}, {"note", "d1"}, {"miles_w_client", 7}},
                         {{"employee_id", employee_.id.toStdString()}, {"note", "d2"}}});
        auto defaults =
            serviceRequest("POST", "/rest/v1/time_entries?columns=%22employee_id%22,%22note%22,%22miles_w_client%22",
                           body(entries), {{"Prefer", "return=representation, missing=default"}});
        QVERIFY2(defaults.status == 201, defaults.body.constData());
        QCOMPARE(defaults.json()[0]["miles_w_client"], json(7));
        // The second entry has no miles_w_client. It gets the column's default 0, where a null
        // would have been stored without missing=default.
        QCOMPARE(defaults.json()[1]["miles_w_client"], json(0));

        // An empty body, JSON that breaks off, and an array of things that are not objects share
        // one code. A well-formed object with an unknown column has its own.
        verifyErrorShape(serviceRequest("POST", "/rest/v1/clients", ""), 400, "PGRST102");
        verifyErrorShape(serviceRequest("POST", "/rest/v1/clients", "{\"full_name\":"), 400, "PGRST102");
        verifyErrorShape(serviceRequest("POST", "/rest/v1/clients", "[1,2]"), 400, "PGRST102");
        verifyErrorShape(serviceRequest("POST", "/rest/v1/clients", body({{"nope", 1}})), 400, "PGRST204");
    }

    // A statement and an answer far larger than the socket's buffers go out and come back whole,
    // in the many pieces they take on the way.
    void aWriteLargerThanTheSocketBuffersRoundTrips()
    {
        std::string note(3 * 1024 * 1024, 'n');
        // Puts another letter at the start of every 4096-byte block, 768 in all, running from a to
        // z and round again. Neighbouring blocks differ, so a block lost or swapped with the next
        // one shows up.
        for (size_t i = 0; i < note.size(); i += 4096) note[i] = char('a' + (i / 4096) % 26);
        // body() turns the note into a quoted JSON string, which is the raw text sessionWith
        // expects.
        auto inserted = serviceRequest("POST", "/rest/v1/time_entries?select=id,note", sessionWith("note", body(note)),
                                       kRepresentation);
        // Only the start of the answer goes into the failure message, as the whole may be
        // megabytes long.
        QVERIFY2(inserted.status == 201, inserted.body.left(300).constData());
        // QVERIFY instead of QCOMPARE, so a mismatch does not print both notes.
        QVERIFY(inserted.json()[0]["note"] == note);
        const QString id = QString::fromStdString(inserted.json()[0]["id"].get<std::string>());
        auto read = serviceRequest("GET", "/rest/v1/time_entries?select=note&id=eq." + id);
        QCOMPARE(read.status, 200);
        QVERIFY(read.json()[0]["note"] == note);
        QCOMPARE(serviceRequest("DELETE", "/rest/v1/time_entries?id=eq." + id).status, 204);
    }

    // Each cell as the body wrote it, whichever way the insert carries it: read back as text, a
    // decimal keeps its scale and digits beyond a double's, and a bulk body stores every row.
    void insertedCellsKeepTheirValues_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QByteArray>("value");  // JSON text as sent
        QTest::addColumn<QByteArray>("stored");  // the column read back as text, as JSON
        QTest::newRow("integer into numeric") << "miles_w_client" << QByteArray("7") << QByteArray("\"7\"");
        QTest::newRow("decimal keeps its scale") << "money_spent" << QByteArray("1.50") << QByteArray("\"1.50\"");
        // 22 digits, where a double keeps about 17, so the value survives only if it is carried as
        // text or numeric throughout.
        QTest::newRow("decimal beyond double precision")
            << "money_spent" << QByteArray("12345678901234567890.25") << QByteArray("\"12345678901234567890.25\"");
        // The exponent is worked out on the way into the numeric column: 1e2 is stored as 100.
        QTest::newRow("exponent") << "money_spent" << QByteArray("1e2") << QByteArray("\"100\"");
        QTest::newRow("string into numeric") << "miles_w_client" << QByteArray("\"2.25\"") << QByteArray("\"2.25\"");
        // A bare number or boolean is accepted by a text column and stored as the characters that
        // were sent.
        QTest::newRow("integer into text") << "note" << QByteArray("5") << QByteArray("\"5\"");
        QTest::newRow("boolean into text") << "note" << QByteArray("true") << QByteArray("\"true\"");
        // Both sides are parsed before they are compared, so it does not matter whether the server
        // writes the accented letter itself or as an escape.
        QTest::newRow("escaped string") << "note" << QByteArray("\"say \\\"hi\\\"\\n\\u00e9\"")
                                        << QByteArray("\"say \\\"hi\\\"\\n\\u00e9\"");
        QTest::newRow("null") << "note" << QByteArray("null") << QByteArray("null");
        // The id is known only at run time. initTestCase has finished before data functions run,
        // so clients_ is filled here.
        QTest::newRow("string into integer")
            << "client" << QByteArray::fromStdString("\"" + std::to_string(clientId(1)) + "\"")
            << QByteArray::fromStdString("\"" + std::to_string(clientId(1)) + "\"");
    }
    void insertedCellsKeepTheirValues()
    {
        QFETCH(QString, column);
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, stored);
        const QByteArray row = sessionWith(column, value);
        // The cast to text makes the server return a string, so the comparison does not pass
        // through a double. Sending the row twice as an array takes the bulk form of the insert.
        auto result = serviceRequest("POST", "/rest/v1/time_entries?select=" + enc(column + "::text"),
                                     "[" + row + "," + row + "]", kRepresentation);
        QVERIFY2(result.status == 201, result.body.constData());
        const json expected = json::parse(stored.toStdString());
        QCOMPARE(result.json().size(), size_t(2));
        // The key in the answer is the column's name, without the cast.
        for (const auto& written : result.json()) QCOMPARE(written[column.toStdString()], expected);
    }

    // A cell its column cannot take is refused with PostgreSQL's own code and message.
    void insertedCellsOfTheWrongType_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        // The codes are PostgreSQL's: 22P02 for text that cannot be read as the type, 22003 for a
        // number outside its range, 22007 for a malformed date or time.
        QTest::newRow("text into numeric") << "miles_w_client" << QByteArray("\"abc\"") << "22P02"
                                           << "invalid input syntax for type numeric: \"abc\"";
        // The decimal is refused and not rounded to fit the integer column.
        QTest::newRow("decimal into integer") << "client" << QByteArray("1.5") << "22P02"
                                              << "invalid input syntax for type integer: \"1.5\"";
        // The text is a well-formed integer, but above the 2147483647 that the type can hold,
        // hence a different code.
        QTest::newRow("integer out of range") << "client" << QByteArray("99999999999") << "22003"
                                              << "value \"99999999999\" is out of range for type integer";
        QTest::newRow("boolean into timestamp") << "start_ts" << QByteArray("false") << "22007"
                                                << "invalid input syntax for type timestamp: \"false\"";
    }
    void insertedCellsOfTheWrongType()
    {
        QFETCH(QString, column);
        QFETCH(QByteArray, value);
        QFETCH(QString, code);
        QFETCH(QString, message);
        // One object this time, not an array, so this covers the single-row form of the insert.
        const auto result = serviceRequest("POST", "/rest/v1/time_entries", sessionWith(column, value));
        verifyErrorShape(result, 400, code.toStdString());
        QCOMPARE(QString::fromStdString(result.json()["message"].get<std::string>()), message);
    }

    void upsertsOnPrimaryKeyAndOnConflict()
    {
        // client_service_locks: the pair is the primary key.
        const json pair = {{"client_id", clientId(3)}, {"service_id", services_[1]["id"]}};
        // No on_conflict is given with this, so the primary key decides what counts as a
        // duplicate.
        const QList<QPair<QByteArray, QByteArray>> merge = {{"Prefer", "resolution=merge-duplicates"}};
        auto first = serviceRequest("POST", "/rest/v1/client_service_locks", body(pair), merge);
        QCOMPARE(first.status, 201);
        // The same pair again: 200 where the first was 201, as no new row was created.
        auto again = serviceRequest("POST", "/rest/v1/client_service_locks", body(pair), merge);
        QCOMPARE(again.status, 200);
        QCOMPARE(again.header("Preference-Applied"), QByteArray("resolution=merge-duplicates"));
        auto locks =
            serviceRequest("GET", "/rest/v1/client_service_locks?client_id=eq." + QString::number(clientId(3)));
        QCOMPARE(locks.json().size(), size_t(1));

        // on_conflict on a unique column; only the payload's columns change.
        const std::string member = tag_.toStdString() + "u1";
        // The existing row has an agency, which the merge below leaves out, so it can show that an
        // unnamed column keeps its value.
        insertRows("clients", {{"full_name", "U-old"}, {"agency", agencies_[1]["id"]}, {"member_id", member}});
        auto merged = serviceRequest("POST", "/rest/v1/clients?on_conflict=member_id",
                                     body({{"full_name", "U-new"}, {"member_id", member}}),
                                     {{"Prefer", "resolution=merge-duplicates, return=representation"}});
        QCOMPARE(merged.status, 200);
        QCOMPARE(merged.json()[0]["full_name"], json("U-new"));
        QCOMPARE(merged.json()[0]["agency"], agencies_[1]["id"]);

        // The row exists, so nothing is written and the representation is empty. The status is
        // still 201, unlike the 200 of a merge.
        auto ignored = serviceRequest("POST", "/rest/v1/clients?on_conflict=member_id",
                                      body({{"full_name", "U-ignored"}, {"member_id", member}}),
                                      {{"Prefer", "resolution=ignore-duplicates, return=representation"}});
        QCOMPARE(ignored.status, 201);
        // An ignored duplicate is not reported back, so a caller cannot read the existing row from
        // this answer.
        QCOMPARE(ignored.json(), json::array());
    }

    void updatesAndDeletesWithFilters()
    {
        const std::string t = tag_.toStdString();
        insertRows("clients", json::array({{{"full_name", "W-1"}, {"member_id", t + "w1"}},
                                           {{"full_name", "W-2"}, {"member_id", t + "w2"}}}));
        // Limits the writes to the rows made here: their members are the tag followed by "w",
        // which no other test uses.
        const QString mine = "member_id=like." + enc(tag_ + "w*");
        auto patched = serviceRequest("PATCH", "/rest/v1/clients?" + mine + "&full_name=eq.W-1",
                                      body({{"full_name", "W-1b"}}), {{"Prefer", ",return=representation"}});
        QCOMPARE(patched.status, 200);
        QCOMPARE(names(patched.json()), std::vector<std::string>{"W-1b"});
        // The range counts the rows written: one row is 0-0.
        QCOMPARE(patched.header("Content-Range"), QByteArray("0-0/*"));

        // Without a Prefer header a successful update is 204 and empty, while asking for the rows
        // gives 200.
        auto minimal =
            serviceRequest("PATCH", "/rest/v1/clients?" + mine + "&full_name=eq.W-2", body({{"agency", nullptr}}));
        QCOMPARE(minimal.status, 204);
        QVERIFY(minimal.body.isEmpty());
        // Updating nothing is a success with an empty array, so a caller has to look at the rows
        // to tell.
        auto noMatch = serviceRequest("PATCH", "/rest/v1/clients?" + mine + "&full_name=eq.nobody",
                                      body({{"full_name", "x"}}), kRepresentation);
        QCOMPARE(noMatch.status, 200);
        QCOMPARE(noMatch.json(), json::array());

        // Without a filter the update would reach the whole table, so the database refuses it. The
        // request is sent once for the shape of the error and again for its message.
        verifyErrorShape(serviceRequest("PATCH", "/rest/v1/clients", body({{"full_name", "all"}})), 400, "21000");
        QCOMPARE(serviceRequest("PATCH", "/rest/v1/clients", body({{"full_name", "all"}})).json()["message"],
                 json("UPDATE requires a WHERE clause"));
        verifyErrorShape(serviceRequest("DELETE", "/rest/v1/clients"), 400, "21000");
        QCOMPARE(serviceRequest("DELETE", "/rest/v1/clients").json()["message"],
                 json("DELETE requires a WHERE clause"));

        auto deleted = serviceRequest("DELETE", "/rest/v1/clients?" + mine + "&full_name=eq.W-1b", {}, kRepresentation);
        QCOMPARE(deleted.status, 200);
        QCOMPARE(names(deleted.json()), std::vector<std::string>{"W-1b"});
        // W-1b is already gone, so this removes the remaining W-2, and the read below confirms
        // that none is left.
        auto deletedMinimal = serviceRequest("DELETE", "/rest/v1/clients?" + mine);
        QCOMPARE(deletedMinimal.status, 204);
        QCOMPARE(serviceRequest("GET", "/rest/v1/clients?" + mine).json(), json::array());
    }

    void updatesThroughTheEmployeesView()
    {
        const TestUser user = createUser(1, QStringLiteral("renamed"));
        // Writes through the view and then reads the table beneath it, so the test passes only if
        // the change arrives in profiles.
        auto patched =
            serviceRequest("PATCH", "/rest/v1/employees?id=eq." + user.id, body({{"full_name", "New Name"}}));
        QCOMPARE(patched.status, 204);
        auto profile = serviceRequest("GET", "/rest/v1/profiles?select=full_name&id=eq." + user.id, {}, kSingle);
        QCOMPARE(profile.json(), json({{"full_name", "New Name"}}));
    }

    // A signed-in user may not select billing_rate of client_services: a write answers with the
    // columns its select names (and those its embeds join on), so it succeeds unless the select
    // names that column, as with PostgREST.
    void writesReadBackOnlyTheColumnsTheyName()
    {
        // The requests carry this user's own token, because the service key would not be subject
        // to the column restriction being tested.
        const TestUser admin = createUser(4, QStringLiteral("rest-admin"));
        const std::string paNumber = tag_.toStdString() + "PA";
        // The embed needs service_id to join on, although the select does not name it.
        const QString named = "/rest/v1/client_services?select=" + enc("pa_number,service:services(name)");
        // billing_rate may be written here but not read: the insert succeeds because the select
        // leaves the column out.
        const auto inserted = request("POST", named,
                                      body({{"client_id", clientId(0)},
                                            {"service_id", services_[0]["id"]},
                                            {"pa_number", paNumber},
                                            {"billing_rate", 50}}),
                                      admin.accessToken, kRepresentation);
        QVERIFY2(inserted.status == 201, inserted.body.constData());
        QCOMPARE(inserted.json(), json::array({{{"pa_number", paNumber}, {"service", {{"name", "Respite"}}}}}));

        const QString thisOne = "&pa_number=eq." + enc(QString::fromStdString(paNumber));
        // Sorting by approved_hours, which the select does not name, must work without adding it
        // to the answer.
        const auto patched = request("PATCH", named + "&order=approved_hours" + thisOne, body({{"approved_hours", 12}}),
                                     admin.accessToken, kRepresentation);
        QVERIFY2(patched.status == 200, patched.body.constData());
        QCOMPARE(patched.json(), json::array({{{"pa_number", paNumber}, {"service", {{"name", "Respite"}}}}}));

        // The star stands for all columns, billing_rate among them, so it is refused just like the
        // select that names it.
        for (const QString& select : {QStringLiteral("*"), QStringLiteral("pa_number,billing_rate")})
            verifyErrorShape(request("PATCH", "/rest/v1/client_services?select=" + enc(select) + thisOne,
                                     body({{"approved_hours", 13}}), admin.accessToken, kRepresentation),
                             403, "42501");
        // Read with the service key, which may see both columns. 12 and not 13 shows that the
        // refused updates left nothing behind.
        const auto stored =
            serviceRequest("GET", "/rest/v1/client_services?select=approved_hours,billing_rate" + thisOne);
        QCOMPARE(stored.json(), json::array({{{"approved_hours", 12}, {"billing_rate", 50}}}));
    }

    void singleObjectAccept()
    {
        const QString base = "/rest/v1/clients?select=full_name&" + fourClients();
        auto one = serviceRequest("GET", base + "&full_name=eq.P-beta", {}, kSingle);
        QCOMPARE(one.status, 200);
        QCOMPARE(one.json(), json({{"full_name", "P-beta"}}));
        QVERIFY(one.header("Content-Type").startsWith("application/vnd.pgrst.object+json"));

        // All four names match, so there is no single object to give; details states how many rows
        // there were.
        auto many = serviceRequest("GET", base + "&full_name=like.P-*", {}, kSingle);
        verifyErrorShape(many, 406, "PGRST116");
        QCOMPARE(many.json()["message"], json("Cannot coerce the result to a single JSON object"));
        QCOMPARE(many.json()["details"], json("The result contains 4 rows"));
        // No row at all is refused in the same way as several.
        verifyErrorShape(serviceRequest("GET", base + "&full_name=eq.nobody", {}, kSingle), 406, "PGRST116");

        // A write that would touch more than one row is undone.
        QList<QPair<QByteArray, QByteArray>> singleWrite = kSingle;
        // Both headers are needed: Prefer to have the written row returned and Accept to have it
        // as a single object.
        singleWrite.append(kRepresentation.front());
        auto write = serviceRequest("PATCH", "/rest/v1/clients?" + fourClients() + "&full_name=like.P-*",
                                    body({{"full_name", "rolled back"}}), singleWrite);
        verifyErrorShape(write, 406, "PGRST116");
        QCOMPARE(write.json()["details"], json("The result contains 4 rows"));
        // The update had matched four rows before it was refused; finding none under the new name
        // shows it was rolled back.
        QCOMPARE(clientsWhere("full_name=eq." + enc("rolled back")).json(), json::array());

        // Writes the name the client already has, so the fixture is unchanged for the tests that
        // follow.
        auto single = serviceRequest("PATCH", "/rest/v1/clients?" + fourClients() + "&full_name=eq.P-beta",
                                     body({{"full_name", "P-beta"}}), singleWrite);
        QCOMPARE(single.status, 200);
        QCOMPARE(single.json()["full_name"], json("P-beta"));
    }

    void databaseErrors()
    {
        // A table that does not exist is 404 with a PGRST code, while an unknown column in select,
        // filter or order below is 400 with PostgreSQL's own 42703.
        verifyErrorShape(serviceRequest("GET", "/rest/v1/no_such_table"), 404, "PGRST205");
        verifyErrorShape(serviceRequest("GET", "/rest/v1/clients?select=nope"), 400, "42703");
        verifyErrorShape(serviceRequest("GET", "/rest/v1/clients?nope=eq.1"), 400, "42703");
        verifyErrorShape(serviceRequest("GET", "/rest/v1/clients?order=nope"), 400, "42703");
        verifyErrorShape(serviceRequest("GET", "/rest/v1/clients?id=eq.abc"), 400, "22P02");
        // A NUL byte would cut the value short in libpq; refused instead of compared with "a".
        verifyErrorShape(serviceRequest("GET", "/rest/v1/clients?full_name=eq.a%00b"), 400, "22021");
        // The embed names no related table, so it fails while the request is being resolved and
        // not as a missing column.
        verifyErrorShape(serviceRequest("GET", "/rest/v1/clients?select=" + enc("id,nothing(id)")), 400, "PGRST200");
        // No agency has the id -1, so the foreign key refuses the row; a breach of a constraint is
        // answered with 409.
        verifyErrorShape(serviceRequest("POST", "/rest/v1/clients", body({{"full_name", "fk"}, {"agency", -1}})), 409,
                         "23503");
        // Reuses P-alpha's member_id, which is unique, so the second client is refused.
        verifyErrorShape(serviceRequest("POST", "/rest/v1/clients",
                                        body({{"full_name", "dup"}, {"member_id", clients_[0]["member_id"]}})),
                         409, "23505");
    }

    // A failed write keeps none of its rows, and the connection it failed on serves the next
    // requests normally: more failures than the server has workers, each with a reply to follow.
    void failedWritesLeaveNothingBehind()
    {
        const std::string name = tag_.toStdString() + "half";
        // The first row is valid and the second breaks the foreign key, so a partial write would
        // leave exactly one row with this name.
        const json rows =
            json::array({{{"full_name", name}, {"agency", agencies_[0]["id"]}}, {{"full_name", name}, {"agency", -1}}});
        for (int attempt = 0; attempt < 8; ++attempt) {
            verifyErrorShape(serviceRequest("POST", "/rest/v1/clients", body(rows), kRepresentation), 409, "23503");
            // A plain read after each failure: a connection still inside a failed transaction
            // would refuse it.
            auto read = clientsWhere({});
            QCOMPARE(read.status, 200);
            QCOMPARE(read.json().size(), size_t(4));
        }
        QCOMPARE(serviceRequest("GET", "/rest/v1/clients?select=id&full_name=eq." + enc(QString::fromStdString(name)))
                     .json(),
                 json::array());
    }

    void rowLevelSecurityErrors()
    {
        // A level-1 user may not add clients; an anonymous caller neither.
        auto signedIn = request("POST", "/rest/v1/clients", body({{"full_name", "rls"}}), employee_.accessToken);
        // The same database code in both cases, but 403 for a caller who is signed in and 401 for
        // one who is not.
        verifyErrorShape(signedIn, 403, "42501");
        QCOMPARE(signedIn.json()["message"], json("new row violates row-level security policy for table \"clients\""));
        verifyErrorShape(request("POST", "/rest/v1/clients", body({{"full_name", "rls"}})), 401, "42501");
        // Rows hidden by row-level security are simply not matched.
        auto hidden = request("PATCH", "/rest/v1/clients?id=eq." + QString::number(clientId(0)),
                              body({{"full_name", "hijack"}}), employee_.accessToken, kRepresentation);
        // The caller is not told that the row exists: the answer is the same as for an id that
        // matches nothing.
        QCOMPARE(hidden.status, 200);
        QCOMPARE(hidden.json(), json::array());
    }

    void hostileTextsAreRefused_data()
    {
        QTest::addColumn<QString>("query");
        QTest::newRow("select sql") << "select=" + enc("id;drop table clients");
        QTest::newRow("select unclosed") << "select=" + enc("id,clients(full_name");
        // 2000 embeds inside one another with matching parentheses, so it is the depth that has to
        // be refused, without exhausting the parser's stack.
        QTest::newRow("select deep") << "select="
                                            + enc(QString("a(").repeated(2000) + "id" + QString(")").repeated(2000));
        // There is no operator before a dot, so the text is rejected as a filter and not handed on
        // as a value.
        QTest::newRow("filter operator") << "id=" + enc("1 or 1=1");
        QTest::newRow("logic tree") << "or=" + enc("(id.eq.1) or (1=1");
        // The parentheses balance, 2001 opened and 2001 closed, so here too only the depth is
        // wrong.
        QTest::newRow("logic deep") << "or=("
                                           + enc(QString("or(").repeated(2000) + "id.eq.1"
                                                 + QString(")").repeated(2001));
        QTest::newRow("order") << "order=" + enc("id; drop table clients");
        QTest::newRow("limit") << "limit=" + enc("1; drop table clients");
    }
    void hostileTextsAreRefused()
    {
        QFETCH(QString, query);
        verifyErrorShape(serviceRequest("GET", "/rest/v1/clients?" + query), 400, "PGRST100");
        // An ordinary read afterwards shows that the server still answers and the table is still
        // there.
        QCOMPARE(serviceRequest("GET", "/rest/v1/clients?select=id&limit=1").status, 200);
    }

    void headAnswersWithoutBody()
    {
        auto head = serviceRequest("HEAD", "/rest/v1/clients?select=id&" + fourClients());
        QCOMPARE(head.status, 200);
        QVERIFY(head.body.isEmpty());
        // The range still reports the four rows, so a HEAD request gives the size of a result
        // without sending it.
        QCOMPARE(head.header("Content-Range"), QByteArray("0-3/*"));
    }
};

TEQ_TEST_MAIN(TestRestHttp)
#include "test_rest_http.moc"
