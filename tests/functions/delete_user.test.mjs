// The hosted delete-user function, served through the runtime shim, against teq-server's
// accounts: the official client signs users up and invokes the function as the app does.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { randomUUID } from "node:crypto";
import { pathToFileURL } from "node:url";
import { createClient } from "@supabase/supabase-js";
import { FunctionsClient, FunctionsHttpError } from "@supabase/functions-js";
import { serve } from "./runtime_shim.mjs";

const server = JSON.parse(readFileSync(process.env.TEQ_TEST_SERVER_CONFIG, "utf8"));
const { handleDeleteUser } = await import(pathToFileURL(process.env.TEQ_DELETE_USER_HANDLER).href);
const env = new Map([
  ["SUPABASE_URL", server.url],
  ["SUPABASE_SERVICE_ROLE_KEY", server.service_role_key],
]);
const clientOptions = { auth: { persistSession: false, autoRefreshToken: false } };
const admin = createClient(server.url, server.service_role_key, clientOptions);

let runtime;
before(async () => {
  runtime = await serve((request) => handleDeleteUser(request, { createClient, env }));
});
after(() => runtime.close());

// A fresh approved account, signed in: its own client and user id.
async function signedInUser() {
  const email = `delete-${randomUUID()}@example.com`;
  const password = "correct horse 42";
  const approval = await admin.from("approved_emails").insert({ email });
  assert.equal(approval.error, null, approval.error?.message);
  const client = createClient(server.url, server.anon_key, clientOptions);
  const { data, error } = await client.auth.signUp({ email, password, options: { data: { username: "deleter" } } });
  assert.equal(error, null, error?.message);
  return { client, email, password, id: data.user.id, token: data.session.access_token };
}

function functionsAs(token) {
  return new FunctionsClient(`${runtime.url}/functions/v1`, {
    headers: { Authorization: `Bearer ${token}`, apikey: server.anon_key },
  });
}

async function invokeAs(token, body) {
  const { data, error } = await functionsAs(token).invoke("delete-user", { body });
  if (!error) return { status: 200, body: data };
  assert.ok(error instanceof FunctionsHttpError, String(error));
  return { status: error.context.status, body: await error.context.json() };
}

async function canSignIn({ email, password }) {
  const client = createClient(server.url, server.anon_key, clientOptions);
  const { error } = await client.auth.signInWithPassword({ email, password });
  return error === null;
}

describe("delete-user", () => {
  test("deletes the caller's account and profile", async () => {
    const user = await signedInUser();
    const reply = await invokeAs(user.token, { user_id: user.id });
    assert.deepEqual(reply, { status: 200, body: { success: true } });
    assert.equal(await canSignIn(user), false);
    const { data } = await admin.from("profiles").select("id").eq("id", user.id);
    assert.deepEqual(data, []);
    // The token of the deleted account no longer names anyone.
    assert.equal((await invokeAs(user.token, { user_id: user.id })).status, 401);
  });

  test("refuses another account and leaves it in place", async () => {
    const caller = await signedInUser();
    const other = await signedInUser();
    const reply = await invokeAs(caller.token, { user_id: other.id });
    assert.deepEqual(reply, { status: 403, body: { error: "You can only delete your own account" } });
    assert.equal(await canSignIn(other), true);
    assert.equal(await canSignIn(caller), true);
  });

  test("refuses a caller who is not signed in", async () => {
    const victim = await signedInUser();
    for (const token of [server.anon_key, "not-a-token"]) {
      const reply = await invokeAs(token, { user_id: victim.id });
      assert.equal(reply.status, 401, `token ${token.slice(0, 12)}`);
    }
    const bare = await fetch(`${runtime.url}/functions/v1/delete-user`, {
      method: "POST",
      body: JSON.stringify({ user_id: victim.id }),
    });
    assert.equal(bare.status, 401);
    assert.equal(await canSignIn(victim), true);
  });

  test("refuses the token of a session that was signed out", async () => {
    const user = await signedInUser();
    const { error } = await user.client.auth.signOut({ scope: "global" });
    assert.equal(error, null, error?.message);
    const reply = await invokeAs(user.token, { user_id: user.id });
    assert.equal(reply.status, 401);
    assert.equal(await canSignIn(user), true);
  });

  test("explains a request it cannot act on", async () => {
    const user = await signedInUser();
    assert.deepEqual(await invokeAs(user.token, {}), { status: 400, body: { error: "user_id is required" } });
    assert.equal((await invokeAs(user.token, { user_id: 42 })).status, 400);
    const notJson = await fetch(`${runtime.url}/functions/v1/delete-user`, {
      method: "POST",
      headers: { Authorization: `Bearer ${user.token}`, "Content-Type": "application/json" },
      body: "{user_id",
    });
    assert.equal(notJson.status, 400);
    const get = await fetch(`${runtime.url}/functions/v1/delete-user`, {
      headers: { Authorization: `Bearer ${user.token}` },
    });
    assert.equal(get.status, 405);
    assert.equal(await canSignIn(user), true);
  });
});
