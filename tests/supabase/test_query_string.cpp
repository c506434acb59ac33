// What the builder puts on the wire for each kind of table call, rendered without sending.

#include "supabase/supabase_client.h"
#include "test_main.h"

#include <QtTest/QTest>

using supabase::QueryBuilder;
using supabase::Row;
using Form = supabase::QueryBuilder::ResultForm;

namespace {

// Builds table requests with the query builder and compares the method, encoded query, Prefer and
// Accept headers and body with literal bytes, without sending anything. The data slot renders each
// request while it fills its table, and the matching slot only fetches and compares. The
// awkward-value test goes one step further and passes the built request through the transport, to
// see that the QNetworkRequest still holds the same bytes. The header test works on a transport of
// its own, because it changes the access token.
const QString kAwkward = QStringLiteral("a,b (c) \"d\" 'e' +f &g #h %i é 日本");
// UTF-8 bytes are escaped one by one, so é becomes %C3%A9 and each of the two Japanese characters
// takes three escapes. A space is %20 rather than +, and quotes, brackets and commas are escaped
// too.
const QByteArray kAwkwardEncoded =
    "a%2Cb%20%28c%29%20%22d%22%20%27e%27%20%2Bf%20%26g%20%23h%20%25i%20%C3%A9%20%E6%97%A5%E6%9C%AC";
// Stands for a header that is not set. An empty QByteArray could not do this, since several writes
// below expect Prefer to be present with an empty value, and Qt compares null and empty arrays as
// equal.
const QByteArray kAbsent = "<absent>";

// Built on the first call and then shared, so it does not exist during static initialisation. The
// tests only build requests with it, so the host is not contacted.
supabase::SupabaseClient& client()
{
    static supabase::SupabaseClient instance(
        supabase::ClientOptions{QUrl(QStringLiteral("https://example.test")), QStringLiteral("anon-key"), {}, {}});
    return instance;
}

QueryBuilder from(const char* table)
{
    return client().from(QString::fromUtf8(table));
}

QByteArray headerOrAbsent(const supabase::HttpRequest& request, const QByteArray& name)
{
    return request.hasHeader(name) ? request.header(name) : kAbsent;
}

}  // namespace

// Qt Test pairs the slots by name: the _data slot fills the table, then the slot without the
// suffix runs once per row.
class QueryStringTest : public QObject {
    Q_OBJECT
private slots:
    void rendersEachCall_data();
    void rendersEachCall();
    void awkwardValuesSurviveTheWire_data();
    void awkwardValuesSurviveTheWire();
    void commonHeadersOnEveryRequest();
};

// The values streamed into a row must follow the order and types of the columns added here:
// request, method, query, prefer, accept, body.
void QueryStringTest::rendersEachCall_data()
{
    QTest::addColumn<supabase::HttpRequest>("request");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QByteArray>("prefer");
    QTest::addColumn<QByteArray>("accept");
    QTest::addColumn<QByteArray>("body");

    const Row row = {{"full_name", "Ann"}, {"agency", 2}};
    // The expected body comes from the same serialiser as the row, so key order and spacing cannot
    // cause a false mismatch.
    const QByteArray rowJson = QByteArray::fromStdString(row.dump());

    QTest::newRow("select with alias and embed")
        << from("t").select("a,b:c(d)").request() << QByteArray("GET") << QByteArray("select=a%2Cb%3Ac%28d%29")
        << kAbsent << kAbsent << QByteArray();
    // The space after each comma goes, while the one inside the quoted name stays as %20. The star
    // is left bare, unlike the comma, colon and brackets.
    QTest::newRow("select drops whitespace outside quotes")
        << from("time_entries").select("*, client:clients(full_name), \"odd name\"").request() << QByteArray("GET")
        << QByteArray("select=*%2Cclient%3Aclients%28full_name%29%2C%22odd%20name%22") << kAbsent << kAbsent
        << QByteArray();
    // Each filter becomes its own parameter in call order. 9007199254740993 is 2^53 + 1, which a
    // double cannot hold, so a detour through floating point would show up here as ...992.
    QTest::newRow("comparison filters in call order")
        << from("t")
               .select()
               .eq("a", 1)
               .neq("b", "x")
               .gt("c", 2.5)
               .gte("d", QStringLiteral("2025-03-07T15:05:00.000"))
               .lt("e", qint64(9007199254740993))
               .lte("f", true)
               .request()
        << QByteArray("GET")
        << QByteArray("select=*&a=eq.1&b=neq.x&c=gt.2.5&d=gte.2025-03-07T15%3A05%3A00.000"
                      "&e=lt.9007199254740993&f=lte.true")
        << kAbsent << kAbsent << QByteArray();
    // A text value taken from a Row must go out bare, as eq.Ann; its JSON form would carry quotes.
    // Without a select() call on a read, no select parameter is added.
    QTest::newRow("values taken from row maps")
        << from("t").eq("id", row["agency"]).eq("name", row["full_name"]).eq("code", std::string("A 1")).request()
        << QByteArray("GET") << QByteArray("id=eq.2&name=eq.Ann&code=eq.A%201") << kAbsent << kAbsent << QByteArray();
    QTest::newRow("is null") << from("t").filter("end_ts", "is", "null").request() << QByteArray("GET")
                             << QByteArray("end_ts=is.null") << kAbsent << kAbsent << QByteArray();
    // Numbers stand bare, as (1,2). Text is put in double quotes so that the comma in a,b does not
    // split it, and inner quotes and backslashes get a backslash: x\y is sent as "x\\y", then
    // percent-encoded.
    QTest::newRow("in list quotes text, not numbers")
        << from("t").inFilter("id", {1, 2}).inFilter("name", {"a,b", "say \"hi\"", "x\\y"}).request()
        << QByteArray("GET")
        << QByteArray("id=in.%281%2C2%29&name=in.%28%22a%2Cb%22%2C%22say%20%5C%22hi%5C%22%22%2C%22x%5C%5Cy%22%29")
        << kAbsent << kAbsent << QByteArray();
    // The builder adds the outer brackets itself. Two orFilter calls give two or= parameters
    // rather than one merged list.
    QTest::newRow("or with nested and, each its own param")
        << from("t").orFilter("a.eq.1,and(b.gte.2,c.lt.3)").orFilter("d.is.null,d.eq.x").request() << QByteArray("GET")
        << QByteArray("or=%28a.eq.1%2Cand%28b.gte.2%2Cc.lt.3%29%29&or=%28d.is.null%2Cd.eq.x%29") << kAbsent << kAbsent
        << QByteArray();
    // Unlike filters, repeated order() calls are joined into one parameter, first call first. The
    // nulls part is written only when asked for.
    QTest::newRow("order ascending, descending, nulls, combined")
        << from("t").order("a").order("b", false).order("c", false, QueryBuilder::Nulls::Last).request()
        << QByteArray("GET") << QByteArray("order=a.asc%2Cb.desc%2Cc.desc.nullslast") << kAbsent << kAbsent
        << QByteArray();
    QTest::newRow("limit") << from("t").select().limit(10).request() << QByteArray("GET")
                           << QByteArray("select=*&limit=10") << kAbsent << kAbsent << QByteArray();
    QTest::newRow("single asks for an object") << from("profiles").select("badge").eq("id", "u1").request(Form::Single)
                                               << QByteArray("GET") << QByteArray("select=badge&id=eq.u1") << kAbsent
                                               << QByteArray("application/vnd.pgrst.object+json") << QByteArray();
    // A read sends no Accept header here, so an empty result can come back as an empty array
    // instead of the error that Single gives for no rows.
    QTest::newRow("maybeSingle read keeps the array")
        << from("t").select().eq("id", 1).request(Form::MaybeSingle) << QByteArray("GET")
        << QByteArray("select=*&id=eq.1") << kAbsent << kAbsent << QByteArray();
    // With no rows asked back, Prefer is still set, with an empty value, and there is no select
    // parameter.
    QTest::newRow("insert") << from("clients").insert(row).request() << QByteArray("POST") << QByteArray()
                            << QByteArray("") << kAbsent << rowJson;
    // The return part is joined with a comma even when nothing stands before it, hence the leading
    // comma. An upsert fills that first place with its resolution.
    QTest::newRow("insert returning rows")
        << from("clients").insert(row).select().request() << QByteArray("POST") << QByteArray("select=*")
        << QByteArray(",return=representation") << kAbsent << rowJson;
    // Asking an insert for a single row implies returning it: select=* and the return preference
    // appear without a select() call.
    QTest::newRow("insert returning one row")
        << from("clients").insert(row).request(Form::Single) << QByteArray("POST") << QByteArray("select=*")
        << QByteArray(",return=representation") << QByteArray("application/vnd.pgrst.object+json") << rowJson;
    // Spaces in the conflict columns are dropped as they are in select. When no columns are given,
    // as in the next row, on_conflict is left out altogether.
    QTest::newRow("upsert on conflict") << from("client_service_locks").upsert(row, "client_id, service_id").request()
                                        << QByteArray("POST") << QByteArray("on_conflict=client_id%2Cservice_id")
                                        << QByteArray("resolution=merge-duplicates") << kAbsent << rowJson;
    QTest::newRow("upsert returning rows")
        << from("t").upsert(row).select("id").request() << QByteArray("POST") << QByteArray("select=id")
        << QByteArray("resolution=merge-duplicates,return=representation") << kAbsent << rowJson;
    QTest::newRow("update") << from("t").update(row).eq("id", 1).request() << QByteArray("PATCH")
                            << QByteArray("id=eq.1") << QByteArray("") << kAbsent << rowJson;
    // On a write, MaybeSingle does ask for an object, unlike the read above. The select parameter
    // follows the filter because it was called later.
    QTest::newRow("update maybeSingle returning")
        << from("t").update(row).eq("id", 1).select().request(Form::MaybeSingle) << QByteArray("PATCH")
        << QByteArray("id=eq.1&select=*") << QByteArray(",return=representation")
        << QByteArray("application/vnd.pgrst.object+json") << rowJson;
    QTest::newRow("delete") << from("t").remove().eq("id", 1).request() << QByteArray("DELETE") << QByteArray("id=eq.1")
                            << QByteArray("") << kAbsent << QByteArray();
    QTest::newRow("delete returning rows")
        << from("t").remove().eq("id", 1).select().request() << QByteArray("DELETE") << QByteArray("id=eq.1&select=*")
        << QByteArray(",return=representation") << kAbsent << QByteArray();
}

void QueryStringTest::rendersEachCall()
{
    QFETCH(supabase::HttpRequest, request);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, query);
    QFETCH(QByteArray, prefer);
    QFETCH(QByteArray, accept);
    QFETCH(QByteArray, body);

    QCOMPARE(request.method, method);
    QVERIFY(request.url.path().startsWith(QStringLiteral("/rest/v1/")));
    // The default form of QUrl::query() decodes some escapes, which would hide encoding
    // differences, so the fully encoded form is compared.
    QCOMPARE(request.url.query(QUrl::FullyEncoded).toUtf8(), query);
    QCOMPARE(headerOrAbsent(request, "Prefer"), prefer);
    QCOMPARE(headerOrAbsent(request, "Accept"), accept);
    QCOMPARE(request.body, body);
    // The flag is separate from the bytes, so it is checked in both directions: set for writes
    // with a row, clear for reads and deletes.
    QCOMPARE(request.hasBody, !body.isEmpty());
}

void QueryStringTest::awkwardValuesSurviveTheWire_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("encoded");
    QTest::newRow("every awkward character") << kAwkward << kAwkwardEncoded;
    // A bare + would be read as a space by form decoding and spoil the offset, so it has to travel
    // as %2B.
    QTest::newRow("timestamp with offset")
        << QStringLiteral("2025-03-07T15:05:00+00:00") << QByteArray("2025-03-07T15%3A05%3A00%2B00%3A00");
    // Text that already looks encoded must be encoded again: % becomes %25, so %41 is sent as
    // %2541 and a single decode gives back %41, not A.
    QTest::newRow("already percent-encoded text") << QStringLiteral("%41%2B") << QByteArray("%2541%252B");
    QTest::newRow("equals and question mark") << QStringLiteral("a=b?c") << QByteArray("a%3Db%3Fc");
}

void QueryStringTest::awkwardValuesSurviveTheWire()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, encoded);
    const supabase::HttpRequest request = from("clients").select().eq("full_name", value).request();
    const QByteArray expected = "select=*&full_name=eq." + encoded;
    QCOMPARE(request.url.query(QUrl::FullyEncoded).toUtf8(), expected);
    // What QNetworkAccessManager is handed must not have been re-normalised on the way.
    const QNetworkRequest wire = client().transport().networkRequest(request);
    // The leading question mark pins the start of the query, so the whole of it is compared,
    // whatever comes before it in the URL.
    QVERIFY2(wire.url().toEncoded().endsWith("?" + expected), wire.url().toEncoded().constData());
    // Form-decoding (what PostgREST does, `+` → space) gives back the value exactly.
    const QByteArray sentValue = encoded;
    // QUrl::fromPercentEncoding leaves + as it is, so the decode below could not notice a bare
    // one. That is why this is checked separately.
    QVERIFY(!sentValue.contains('+'));
    QCOMPARE(QUrl::fromPercentEncoding(sentValue), value);
}

void QueryStringTest::commonHeadersOnEveryRequest()
{
    supabase::HttpTransport transport(
        supabase::ClientOptions{QUrl(QStringLiteral("http://127.0.0.1:1")), QStringLiteral("anon-key"), {}, {}});
    supabase::HttpRequest read;
    read.url = transport.serviceUrl(QStringLiteral("rest/v1/t"));
    QNetworkRequest wire = transport.networkRequest(read);
    QCOMPARE(wire.rawHeader("apikey"), QByteArray("anon-key"));
    // Until an access token is set, the anon key serves as the bearer token as well.
    QCOMPARE(wire.rawHeader("Authorization"), QByteArray("Bearer anon-key"));
    QCOMPARE(wire.rawHeader("X-Client-Info"), QByteArray("teq/" TEQ_VERSION));
    // Content-Type is tied to having a body, and this request has none.
    QVERIFY(!wire.hasRawHeader("Content-Type"));
    // Zero would mean no timeout at all in Qt.
    QVERIFY(wire.transferTimeout() > 0);

    // The transport holds the token and applies it when it builds the network request, so the next
    // one carries it in place of the anon key.
    transport.setAccessToken(QStringLiteral("user-jwt"));
    supabase::HttpRequest write = read;
    write.method = "POST";
    write.hasBody = true;
    write.body = "{}";
    wire = transport.networkRequest(write);
    QCOMPARE(wire.rawHeader("Authorization"), QByteArray("Bearer user-jwt"));
    QCOMPARE(wire.rawHeader("Content-Type"), QByteArray("application/json"));

    // An empty Prefer must still go out as a header.
    write.headers = {{"Prefer", ""}};
    wire = transport.networkRequest(write);
    // rawHeader() also gives an empty array for a header that is not set, so the presence test is
    // needed next to the value test.
    QVERIFY(wire.hasRawHeader("Prefer"));
    QCOMPARE(wire.rawHeader("Prefer"), QByteArray(""));
}

TEQ_TEST_MAIN(QueryStringTest)
#include "test_query_string.moc"
