// The realtime endpoint over a real websocket: Phoenix framing, joins, heartbeats, leaving,
// and postgres_changes events filtered by what each subscriber may see.

#include "server_test_client.h"
#include "test_main.h"

#include <QtTest/QtTest>

using namespace teq::test;

namespace {

// Each test connects one or more PhoenixClients to the shared server, joins a topic with a list of
// bindings and checks the frames that come back. insertMessage makes changes through the REST
// endpoint, and changesWithContent finds the matching events on the websocket side. Delivery is
// asynchronous, so arrival is polled, and absence is checked only after other events have shown
// that the change was handled. Several tests share this topic and the messages table, so they
// recognise their own rows by a unique text or by id.
const std::string kTopic = "realtime:public:messages:0";

Json insertMessage(const TestUser& author, const std::string& content)
{
    // The Prefer header makes the server return the stored row, as an array of one. The caller
    // gets that row to compare with the event, or a null Json when the insert was refused.
    const auto result = request("POST", "/rest/v1/messages?select=*",
                                jsonBody({{"profile_id", author.id.toStdString()}, {"content", content}}),
                                author.accessToken, {{"Prefer", "return=representation"}});
    if (result.status != 201) qWarning("insert into messages failed: %d %s", result.status, result.body.constData());
    return result.json().is_array() && !result.json().empty() ? result.json()[0] : Json();
}

std::vector<Json> changesWithContent(const PhoenixClient& client, const std::string& content)
{
    std::vector<Json> found;
    for (const auto& event : client.events(kTopic, "postgres_changes")) {
        Json data = event["payload"]["data"];
        // Both lookups have defaults, so an event without a record, such as a delete, counts as no
        // match instead of throwing.
        if (data.value("record", Json::object()).value("content", "") == content) found.push_back(event);
    }
    return found;
}

}  // namespace

// The slots share one server but open their own clients, so channels and refs such as "1" do not
// clash between tests.
class RealtimeTest : public QObject {
    Q_OBJECT

private slots:
    void joinReplyEchoesBindingsAndConfirms()
    {
        const TestUser user = createUser();
        PhoenixClient client;
        QVERIFY(client.connected());
        // Two bindings on one table, the second with a filter, show that the reply keeps them
        // apart and in the order sent.
        Json bindings = Json::array(
            {{{"event", "*"}, {"schema", "public"}, {"table", "messages"}},
             {{"event", "INSERT"}, {"schema", "public"}, {"table", "messages"}, {"filter", "content=eq.x"}}});
        Json reply = client.join(kTopic, bindings, user.accessToken, "1");
        QVERIFY(!reply.is_null());
        QCOMPARE(reply["payload"]["status"], Json("ok"));
        // In version 1.0.0 framing the reply is an object without a join_ref; the array framing of
        // version 2 does carry one.
        QVERIFY(!reply.contains("join_ref"));
        Json echoed = reply["payload"]["response"]["postgres_changes"];
        QCOMPARE(echoed.size(), size_t(2));
        for (size_t i = 0; i < 2; ++i) {
            // The ids are chosen by the server, so only their type is checked. Later events name
            // their binding by such an id.
            QVERIFY(echoed[i]["id"].is_number_integer());
            for (const char* key : {"event", "schema", "table"}) QCOMPARE(echoed[i][key], bindings[i][key]);
        }
        QCOMPARE(echoed[1]["filter"], Json("content=eq.x"));

        // This confirmation is a message of its own, separate from the join reply. Its channel is
        // the topic without the "realtime:" prefix, and its ref is null because it answers no
        // push. Comparing the whole payload also catches unexpected keys.
        Json system = client.waitFor(kTopic, "system");
        QCOMPARE(system["payload"], Json({{"extension", "postgres_changes"},
                                          {"status", "ok"},
                                          {"message", "Subscribed to PostgreSQL"},
                                          {"channel", "public:messages:0"}}));
        QVERIFY(system["ref"].is_null());
    }

    void heartbeatUnknownTopicAndLeave()
    {
        PhoenixClient client;
        // Heartbeats go to the "phoenix" topic, which needs no join.
        client.push("phoenix", "heartbeat", Json::object(), "7");
        Json beat = client.waitFor("phoenix", "phx_reply", "7");
        QCOMPARE(beat["payload"], Json({{"status", "ok"}, {"response", Json::object()}}));

        // A push to a topic that was never joined gets an error reply under its own ref, so the
        // client is not left waiting.
        client.push("realtime:never-joined", "broadcast", {{"event", "x"}}, "8");
        Json unmatched = client.waitFor("realtime:never-joined", "phx_reply", "8");
        QCOMPARE(unmatched["payload"]["status"], Json("error"));
        QCOMPARE(unmatched["payload"]["response"]["reason"], Json("unmatched topic"));

        // A join without bindings or a token is valid, and its reply echoes the empty list.
        QCOMPARE(client.join("realtime:room", Json::array(), {}, "9")["payload"]["response"],
                 Json({{"postgres_changes", Json::array()}}));
        // The last argument is the ref of the join this push belongs to. Leaving produces two
        // messages: a reply with the ref of the leave, "10", and a phx_close with the ref of the
        // join, "9".
        client.push("realtime:room", "phx_leave", Json::object(), "10", "9");
        QCOMPARE(client.waitFor("realtime:room", "phx_reply", "10")["payload"]["status"], Json("ok"));
        QCOMPARE(client.waitFor("realtime:room", "phx_close")["ref"], Json("9"));
        // The old join ref no longer helps once the channel is closed; this error shows that
        // leaving really removed it.
        client.push("realtime:room", "access_token", {{"access_token", "x"}}, "11", "9");
        QCOMPARE(client.waitFor("realtime:room", "phx_reply", "11")["payload"]["status"], Json("error"));
    }

    void secondJoinReplacesChannel()
    {
        PhoenixClient client;
        QCOMPARE(client.join("realtime:twice", messagesBinding(), {}, "1")["payload"]["status"], Json("ok"));
        QCOMPARE(client.join("realtime:twice", messagesBinding(), {}, "2")["payload"]["status"], Json("ok"));
        // The close carries the ref of the first join, "1", so a client can tell that the replaced
        // channel ended and not the new one.
        QCOMPARE(client.waitFor("realtime:twice", "phx_close")["ref"], Json("1"));
    }

    void invalidTokenIsRefused()
    {
        PhoenixClient client;
        Json reply = client.join(kTopic, messagesBinding(), QStringLiteral("not-a-token"), "1");
        QCOMPARE(reply["payload"]["status"], Json("error"));
        // rfind with position 0 is a prefix test, which leaves the rest of the reason free to
        // change.
        QVERIFY(reply["payload"]["response"]["reason"].get<std::string>().rfind("InvalidJWTToken", 0) == 0);
    }

    void badApiKeyRefusesHandshake()
    {
        // A wrong key fails at the handshake, so there is no socket at all, whereas a bad token in
        // the test above is refused at the join on an open connection.
        PhoenixClient client(QStringLiteral("wrong-key"));
        QVERIFY(!client.connected());
    }

    void arrayFramingOfVersion2()
    {
        PhoenixClient client(server().anonKey, QStringLiteral("2.0.0"));
        client.push("phoenix", "heartbeat", Json::object(), "3");
        // Waiting for this reply also ensures that at least one frame has been received, which
        // front() below needs.
        QVERIFY(!client.waitFor("phoenix", "phx_reply", "3").is_null());
        client.join("realtime:v2", messagesBinding(), {}, "4");
        Json first = client.rawFrames().front();
        QVERIFY(first.is_array());
        bool sawJoinReply = false;
        // A version 2 frame is an array of join ref, ref, topic, event and payload. For a join
        // both refs are the same, here "4", so positions 0 and 1 must agree.
        for (const auto& frame : client.rawFrames())
            if (frame.is_array() && frame[3] == Json("phx_reply") && frame[1] == Json("4")) {
                QCOMPARE(frame[0], Json("4"));
                sawJoinReply = true;
            }
        // Without this flag the loop would pass when no join reply was found.
        QVERIFY(sawJoinReply);
    }

    void insertsReachOnlySubscribersWhoMaySeeThem()
    {
        if (!tableExists(QStringLiteral("messages"))) QSKIP("messages is not in the schema yet");
        const TestUser reader = createUser();
        const TestUser author = createUser();
        PhoenixClient signedIn;
        PhoenixClient anonymous;
        QCOMPARE(signedIn.join(kTopic, messagesBinding(), reader.accessToken, "1")["payload"]["status"], Json("ok"));
        QCOMPARE(anonymous.join(kTopic, messagesBinding(), {}, "1")["payload"]["status"], Json("ok"));
        // The insert must come after the subscription is confirmed, or the change could precede it
        // and never be delivered.
        QVERIFY(!signedIn.waitFor(kTopic, "system").is_null());

        const std::string content = "hello " + uniqueEmail().toStdString();
        Json stored = insertMessage(author, content);
        QVERIFY(!stored.is_null());
        QVERIFY(waitUntil([&] { return !changesWithContent(signedIn, content).empty(); }));
        Json event = changesWithContent(signedIn, content).front();
        QVERIFY(event["ref"].is_null());
        Json data = event["payload"]["data"];
        QCOMPARE(data["type"], Json("INSERT"));
        QCOMPARE(data["schema"], Json("public"));
        QCOMPARE(data["table"], Json("messages"));
        // The event's record must equal the row the REST call returned, value by value and in the
        // same JSON types.
        QCOMPARE(data["record"], stored);
        QVERIFY(!data.contains("old_record"));
        QVERIFY(data["errors"].is_null());
        QVERIFY(data["columns"].is_array() && !data["columns"].empty());
        // The timestamp has exactly three decimals and ends in Z, as in 2024-05-01T12:00:00.123Z.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$"))
                    .match(QString::fromStdString(data["commit_timestamp"].get<std::string>()))
                    .hasMatch());
        QVERIFY(event["payload"]["ids"].is_array() && event["payload"]["ids"][0].is_number_integer());

        // Signed-out readers may not see chat messages (row-level security).
        QTest::qWait(500);
        // The anonymous join was accepted above, so the silence comes from what that reader may
        // see and not from a failed subscription. The signed-in client already has the event, and
        // the pause gives a stray one time to arrive.
        QVERIFY(changesWithContent(anonymous, content).empty());
    }

    void accessTokenUpdatesWhatTheSubscriberSees()
    {
        if (!tableExists(QStringLiteral("messages"))) QSKIP("messages is not in the schema yet");
        const TestUser reader = createUser();
        const TestUser author = createUser();
        PhoenixClient client;
        // The channel starts without a user token, so at this point it may not see chat messages.
        QCOMPARE(client.join(kTopic, messagesBinding(), {}, "1")["payload"]["status"], Json("ok"));
        client.push(kTopic, "access_token", {{"access_token", reader.accessToken.toStdString()}}, "2", "1");
        // The heartbeat serves as a barrier: it follows the token on the same socket, so its reply
        // is awaited before the insert is made.
        client.push("phoenix", "heartbeat", Json::object(), "3");
        QVERIFY(!client.waitFor("phoenix", "phx_reply", "3").is_null());

        const std::string content = "after sign-in " + uniqueEmail().toStdString();
        QVERIFY(!insertMessage(author, content).is_null());
        QVERIFY(waitUntil([&] { return !changesWithContent(client, content).empty(); }));

        // A token that does not verify ends the channel.
        client.push(kTopic, "access_token", {{"access_token", "broken.token.here"}}, "4", "1");
        // The refusal is sent as a system message ahead of the close, so once the close has
        // arrived, the last system event is the refusal and back() has something to return.
        QVERIFY(!client.waitFor(kTopic, "phx_close").is_null());
        Json refusal = client.events(kTopic, "system").back();
        QCOMPARE(refusal["payload"]["status"], Json("error"));
        QCOMPARE(refusal["payload"]["extension"], Json("system"));
    }

    // One change fanned out to subscribers of one topic that differ in their bindings and in
    // framing: each gets the event in its own framing, naming its own binding.
    void oneChangeReachesEachSubscriberInItsOwnShape()
    {
        if (!tableExists(QStringLiteral("messages"))) QSKIP("messages is not in the schema yet");
        const TestUser author = createUser();
        const Json insertsOnly = Json::array({{{"event", "INSERT"}, {"schema", "public"}, {"table", "messages"}}});
        // Two clients listen for everything and two for inserts only, one of the latter in version
        // 2 framing. That allows the same binding to be compared across framings, and different
        // bindings within one.
        PhoenixClient everything, inserts, insertsV2(server().anonKey, QStringLiteral("2.0.0")), everythingToo;
        for (auto [client, bindings] :
             {std::pair{&everything, messagesBinding()}, std::pair{&inserts, insertsOnly},
              std::pair{&insertsV2, insertsOnly}, std::pair{&everythingToo, messagesBinding()}})
            QCOMPARE(client->join(kTopic, bindings, author.accessToken, "1")["payload"]["status"], Json("ok"));

        const std::string content = "fan-out " + uniqueEmail().toStdString();
        const Json stored = insertMessage(author, content);
        QVERIFY(!stored.is_null());
        // Exactly one match is required: no event within the wait, or a duplicate already
        // received, both give a null Json and fail the check below.
        const auto eventOf = [&](const PhoenixClient& client) {
            waitUntil([&] { return !changesWithContent(client, content).empty(); });
            const auto found = changesWithContent(client, content);
            return found.size() == 1 ? found.front() : Json();
        };
        const Json all = eventOf(everything), ins = eventOf(inserts), insV2 = eventOf(insertsV2),
                   allToo = eventOf(everythingToo);
        for (const Json& event : {all, ins, insV2, allToo}) {
            QVERIFY(!event.is_null());
            QCOMPARE(event["payload"]["data"]["record"], stored);
        }
        // Equal bindings share an id across clients and framings, while the "*" and INSERT
        // bindings have different ones even though the same change matched both.
        QCOMPARE(all["payload"]["ids"], allToo["payload"]["ids"]);
        QCOMPARE(ins["payload"]["ids"], insV2["payload"]["ids"]);
        QVERIFY(all["payload"]["ids"] != ins["payload"]["ids"]);
        // The text is searched in the dumped frame because the payload sits in a different place
        // in each framing.
        const auto rawEvent = [&](const PhoenixClient& client) {
            for (const auto& frame : client.rawFrames())
                if (frame.dump().find(content) != std::string::npos) return frame;
            return Json();
        };
        QVERIFY(rawEvent(insertsV2).is_array());
        QVERIFY(rawEvent(inserts).is_object());
    }

    void updatesAndDeletesCarryOnlyThePrimaryKeyAsOld()
    {
        if (!tableExists(QStringLiteral("messages"))) QSKIP("messages is not in the schema yet");
        const TestUser author = createUser();
        PhoenixClient client;
        // INSERT is left out on purpose, so that the insert below can be shown to reach no
        // binding.
        const Json bindings = Json::array({{{"event", "UPDATE"}, {"schema", "public"}, {"table", "messages"}},
                                           {{"event", "DELETE"}, {"schema", "public"}, {"table", "messages"}}});
        QCOMPARE(client.join(kTopic, bindings, author.accessToken, "1")["payload"]["status"], Json("ok"));
        Json stored = insertMessage(author, "to be changed");
        QVERIFY(!stored.is_null());
        // dump() would put quotes around a string id and spoil the filter, so strings are taken as
        // they are; a numeric id of 42 gives id=eq.42.
        const std::string id = stored["id"].is_string() ? stored["id"].get<std::string>() : stored["id"].dump();
        const QString filter = QString::fromStdString("/rest/v1/messages?id=eq." + id);
        QCOMPARE(serviceRequest("PATCH", filter, jsonBody({{"content", "changed"}})).status, 204);

        // Events are matched by old id because a delete carries no record to search for content.
        // The type is compared first: value() throws when old_record is missing, as it is on an
        // insert. A timeout returns a null Json.
        auto eventOf = [&](const std::string& type) {
            Json found;
            waitUntil([&] {
                for (const auto& event : client.events(kTopic, "postgres_changes")) {
                    Json data = event["payload"]["data"];
                    if (data["type"] == Json(type) && data["old_record"].value("id", Json()) == stored["id"])
                        found = event;
                }
                return !found.is_null();
            });
            return found;
        };
        // Like the hosted server, visibility is checked on the row as it is when the change is
        // fanned out, so the delete waits until the update has arrived.
        Json updated = eventOf("UPDATE");
        QVERIFY(!updated.is_null());
        QCOMPARE(updated["payload"]["data"]["record"]["content"], Json("changed"));
        // Comparing the whole object shows that the key is the only old column sent, so the
        // previous content is absent.
        QCOMPARE(updated["payload"]["data"]["old_record"], Json({{"id", stored["id"]}}));
        QCOMPARE(serviceRequest("DELETE", filter).status, 204);

        Json deleted = eventOf("DELETE");
        QVERIFY(!deleted.is_null());
        QCOMPARE(deleted["payload"]["data"]["old_record"], Json({{"id", stored["id"]}}));
        QVERIFY(!deleted["payload"]["data"].contains("record"));
        // Each event names the binding it matched; the INSERT matched none.
        QCOMPARE(updated["payload"]["ids"].size(), size_t(1));
        QVERIFY(updated["payload"]["ids"] != deleted["payload"]["ids"]);
        // The update and the delete were made after the insert and both have arrived, so this
        // check needs no further wait.
        for (const auto& event : client.events(kTopic, "postgres_changes"))
            QVERIFY(event["payload"]["data"]["type"] != Json("INSERT"));
    }
};

TEQ_TEST_MAIN(RealtimeTest)
#include "test_realtime.moc"
