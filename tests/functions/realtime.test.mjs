// Realtime broadcast and presence with the official JavaScript client against the shared
// teq-server: over the socket (ack, self), through the HTTP endpoint, and on private channels.
import { after, describe, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { randomUUID } from "node:crypto";
import { createClient } from "@supabase/supabase-js";
import WebSocket from "ws";

const server = JSON.parse(readFileSync(process.env.TEQ_TEST_SERVER_CONFIG, "utf8"));
// Node 20 has no WebSocket of its own; the client library's own dependency stands in.
const clientOptions = { auth: { persistSession: false, autoRefreshToken: false }, realtime: { transport: WebSocket } };
const admin = createClient(server.url, server.service_role_key, clientOptions);
const clients = [];

after(async () => {
  for (const client of clients) await client.removeAllChannels();
});

function newClient() {
  const client = createClient(server.url, server.anon_key, clientOptions);
  clients.push(client);
  return client;
}

async function signedInClient() {
  const email = `realtime-${randomUUID()}@example.com`;
  const approval = await admin.from("approved_emails").insert({ email });
  assert.equal(approval.error, null, approval.error?.message);
  const client = newClient();
  const { error } = await client.auth.signUp({ email, password: "correct horse 42", options: { data: { username: "rt" } } });
  assert.equal(error, null, error?.message);
  client.realtime.setAuth((await client.auth.getSession()).data.session.access_token);
  return client;
}

// Subscribes and resolves with the status the channel settles on.
function subscribed(channel) {
  return new Promise((resolve) => {
    channel.subscribe((status, error) => {
      if (status !== "SUBSCRIBED" && status !== "CHANNEL_ERROR" && status !== "TIMED_OUT") return;
      resolve({ status, error });
    });
  });
}

// Resolves with the next `count` payloads of broadcast `event` on `channel` (registered before subscribing).
function collect(channel, event) {
  const received = [];
  channel.on("broadcast", { event }, (message) => received.push(message.payload));
  return received;
}

async function until(condition, what) {
  for (let i = 0; i < 100; i++) {
    if (condition()) return;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  assert.fail(`timed out waiting for ${what}`);
}

describe("broadcast", () => {
  test("reaches the other subscribers of the topic, the sender only with self, and is acknowledged with ack", async () => {
    const topic = `room-${randomUUID()}`;
    const sender = newClient().channel(topic, { config: { broadcast: { ack: true } } });
    const echoing = newClient().channel(topic, { config: { broadcast: { self: true } } });
    const listener = newClient().channel(topic);
    const elsewhere = newClient().channel(`other-${randomUUID()}`);
    const toSender = collect(sender, "cursor");
    const toEchoing = collect(echoing, "cursor");
    const toListener = collect(listener, "cursor");
    const toElsewhere = collect(elsewhere, "cursor");
    for (const channel of [sender, echoing, listener, elsewhere]) assert.equal((await subscribed(channel)).status, "SUBSCRIBED");

    assert.equal(await sender.send({ type: "broadcast", event: "cursor", payload: { x: 1 } }), "ok");
    assert.equal(await echoing.send({ type: "broadcast", event: "cursor", payload: { x: 2 } }), "ok");
    await until(() => toListener.length === 2 && toEchoing.length === 2 && toSender.length === 1, "the broadcasts");
    assert.deepEqual(toListener, [{ x: 1 }, { x: 2 }]);
    assert.deepEqual(toEchoing, [{ x: 1 }, { x: 2 }]);
    assert.deepEqual(toSender, [{ x: 2 }]);
    assert.deepEqual(toElsewhere, []);
  });

  test("through the HTTP endpoint reaches the topic's subscribers", async () => {
    const topic = `http-${randomUUID()}`;
    const listener = newClient().channel(topic);
    const received = collect(listener, "note");
    assert.equal((await subscribed(listener)).status, "SUBSCRIBED");
    const result = await newClient().channel(topic).httpSend("note", { text: "from HTTP" });
    assert.deepEqual(result, { success: true });
    await until(() => received.length === 1, "the HTTP broadcast");
    assert.deepEqual(received, [{ text: "from HTTP" }]);

    const response = await fetch(`${server.url}/realtime/v1/api/broadcast`, {
      method: "POST",
      headers: { apikey: server.anon_key, "Content-Type": "application/json" },
      body: JSON.stringify({ messages: "not a list" }),
    });
    assert.equal(response.status, 400);
  });

  test("a private channel needs a signed-in caller and keeps apart from the public topic", async () => {
    const topic = `private-${randomUUID()}`;
    const refused = await subscribed(newClient().channel(topic, { config: { private: true } }));
    assert.equal(refused.status, "CHANNEL_ERROR");
    assert.match(String(refused.error?.message ?? refused.error), /Unauthorized/);

    const member = await signedInClient();
    const privateChannel = member.channel(topic, { config: { private: true } });
    const publicChannel = newClient().channel(topic);
    const toPrivate = collect(privateChannel, "secret");
    const toPublic = collect(publicChannel, "secret");
    assert.equal((await subscribed(privateChannel)).status, "SUBSCRIBED");
    assert.equal((await subscribed(publicChannel)).status, "SUBSCRIBED");

    const sender = await signedInClient();
    const fromMember = sender.channel(topic, { config: { private: true } });
    assert.equal((await subscribed(fromMember)).status, "SUBSCRIBED");
    await fromMember.send({ type: "broadcast", event: "secret", payload: { n: 1 } });
    await until(() => toPrivate.length === 1, "the private broadcast");
    assert.deepEqual(toPublic, []);

    // Signed out, a private broadcast through HTTP is refused.
    await assert.rejects(newClient().channel(topic, { config: { private: true } }).httpSend("secret", { n: 2 }));
  });
});

describe("presence", () => {
  test("tracked state reaches every subscriber, joiners get the current state, and leaving is told", async () => {
    const topic = `presence-${randomUUID()}`;
    const ann = newClient().channel(topic, { config: { presence: { key: "ann" } } });
    let annSynced = 0;
    ann.on("presence", { event: "sync" }, () => annSynced++);
    assert.equal((await subscribed(ann)).status, "SUBSCRIBED");
    assert.equal(await ann.track({ status: "online" }), "ok");
    await until(() => Object.keys(ann.presenceState()).includes("ann"), "ann's own presence");

    const ben = newClient().channel(topic, { config: { presence: { key: "ben" } } });
    const left = [];
    ben.on("presence", { event: "leave" }, ({ key }) => left.push(key));
    ben.on("presence", { event: "sync" }, () => {});
    assert.equal((await subscribed(ben)).status, "SUBSCRIBED");
    await until(() => Object.keys(ben.presenceState()).includes("ann"), "the state sent on joining");
    assert.equal(ben.presenceState().ann[0].status, "online");

    assert.equal(await ben.track({ status: "busy" }), "ok");
    await until(() => Object.keys(ann.presenceState()).sort().join() === "ann,ben", "ben's presence at ann");
    assert.equal(await ann.track({ status: "away" }), "ok");
    await until(() => ben.presenceState().ann?.[0]?.status === "away", "ann's update at ben");
    assert.equal(ben.presenceState().ann.length, 1);

    assert.equal(await ann.untrack(), "ok");
    await until(() => !("ann" in ben.presenceState()), "ann's untrack");
    await ann.track({ status: "back" });
    await until(() => "ann" in ben.presenceState(), "ann tracked again");
    await ann.unsubscribe();
    await until(() => !("ann" in ben.presenceState()), "ann's leave");
    assert.ok(left.includes("ann"));
    assert.ok(annSynced > 0);
  });
});
