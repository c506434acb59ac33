// teq-server against the official JavaScript client beyond what TEQ itself sends: functions,
// views, computed fields and relationships, join tables, JSON paths, media types, counts and
// preferences, on a schema of the test's own (protocol/schema.sql).
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { randomUUID } from "node:crypto";
import { createClient } from "@supabase/supabase-js";

const clientOptions = { auth: { persistSession: false, autoRefreshToken: false } };

async function startServer() {
  const root = mkdtempSync(join(tmpdir(), "teq-protocol-"));
  // Run as root, PostgreSQL runs as a user of its own, which must reach the cluster inside.
  chmodSync(root, 0o755);
  const schema = join(root, "schema");
  mkdirSync(join(schema, "migrations"), { recursive: true });
  copyFileSync(join(process.env.TEQ_SCHEMA_SOURCE, "platform.sql"), join(schema, "platform.sql"));
  copyFileSync(process.env.TEQ_PROTOCOL_SCHEMA, join(schema, "migrations", "20260101000000_protocol.sql"));
  const data = join(root, "data");
  const args = ["--data", data, "--port", "0", "--seed", "none", "--schema", schema, "--db-schemas", "public,archive"];
  const child = spawn(process.env.TEQ_SERVER_BINARY, args, { stdio: ["ignore", "pipe", "pipe"] });
  let log = "";
  child.stdout.on("data", (chunk) => (log += chunk));
  child.stderr.on("data", (chunk) => (log += chunk));
  const configPath = join(data, "teq-server.json");
  for (let i = 0; i < 1500; i++) {
    if (existsSync(configPath) && readFileSync(configPath, "utf8").length > 0)
      return { root, child, config: JSON.parse(readFileSync(configPath, "utf8")) };
    if (child.exitCode !== null) throw new Error(`teq-server exited during start-up:\n${log}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  child.kill("SIGKILL");
  throw new Error(`teq-server did not start:\n${log}`);
}

let server;
let anon;
let admin;

before(async () => {
  server = await startServer();
  anon = createClient(server.config.url, server.config.anon_key, clientOptions);
  admin = createClient(server.config.url, server.config.service_role_key, clientOptions);
});

after(async () => {
  const exited = new Promise((resolve) => server.child.once("exit", resolve));
  server.child.kill("SIGTERM");
  await exited;
  rmSync(server.root, { recursive: true, force: true });
});

async function signedIn() {
  const client = createClient(server.config.url, server.config.anon_key, clientOptions);
  const { error } = await client.auth.signUp({ email: `p-${randomUUID()}@example.com`, password: "correct horse 42" });
  assert.equal(error, null, error?.message);
  return client;
}

// A request the client library has no call for, with the anonymous key.
async function raw(path, { method = "GET", headers = {}, body } = {}) {
  const key = server.config.anon_key;
  const response = await fetch(`${server.config.url}/rest/v1/${path}`, {
    method,
    headers: { apikey: key, Authorization: `Bearer ${key}`, ...headers },
    body,
  });
  const text = await response.text();
  return { status: response.status, headers: response.headers, text, json: () => JSON.parse(text) };
}

function assertError(result, status, code) {
  assert.equal(result.status, status, JSON.stringify(result.error));
  assert.equal(result.error?.code, code, JSON.stringify(result.error));
  for (const key of ["code", "details", "hint", "message"]) assert.ok(key in result.error, key);
}

describe("functions", () => {
  test("a scalar function answers its value, by POST and by GET", async () => {
    assert.deepEqual((await anon.rpc("add_them", { a: 1, b: 2 })).data, 3);
    assert.deepEqual((await anon.rpc("add_them", { a: 4, b: 5 }, { get: true })).data, 9);
    assert.deepEqual((await anon.rpc("greet")).data, "hello you");
    assert.deepEqual((await anon.rpc("greet", { name: "Ann" })).data, "hello Ann");
  });

  test("set- and table-returning functions give rows that select, filters, order and limit apply to", async () => {
    assert.deepEqual((await anon.rpc("numbers_to", { n: 3 })).data, [1, 2, 3]);
    const books = await anon.rpc("books_by", { author: 1 }).select("id,title").order("id", { ascending: false }).limit(1);
    assert.deepEqual(books.data, [{ id: 2, title: "Second" }]);
    const filtered = await anon.rpc("books_by", { author: 1 }, { get: true }).select("title,author:authors!books_author_id_fkey(name)").eq("id", 1);
    assert.deepEqual(filtered.data, [{ title: "First", author: { name: "Ann" } }]);
    const counts = await anon.rpc("book_counts").order("author_id");
    assert.deepEqual(counts.data, [{ author_id: 1, books: 2 }, { author_id: 2, books: 1 }]);
    const counted = await anon.rpc("books_by", { author: 1 }, { count: "exact" }).select("id").limit(1);
    assert.equal(counted.count, 2);
  });

  test("variadic arguments, one json argument and params=single-object", async () => {
    assert.deepEqual((await anon.rpc("plus_one", { v: [1, 2, 3] })).data, [2, 3, 4]);
    assert.deepEqual((await raw("rpc/plus_one?v=1&v=5")).json(), [2, 6]);
    assert.deepEqual((await anon.rpc("mult_them", { x: 4, y: 2 })).data, 8);
    const single = await raw("rpc/mult_them", {
      method: "POST",
      headers: { "Content-Type": "application/json", Prefer: "params=single-object" },
      body: JSON.stringify({ x: 3, y: 3 }),
    });
    assert.equal(single.text, "9");
  });

  test("row-level security applies inside a function, in the caller's role", async () => {
    const ann = await signedIn();
    const ben = await signedIn();
    const written = await ann.rpc("add_note", { body: "Ann's" });
    assert.equal(written.error, null);
    assert.equal(written.status, 204);
    assert.equal((await ben.rpc("add_note", { body: "Ben's" })).error, null);
    assert.deepEqual((await ann.rpc("my_notes").select("body")).data, [{ body: "Ann's" }]);
    assert.deepEqual((await ben.rpc("my_notes").select("body")).data, [{ body: "Ben's" }]);
    assert.deepEqual((await anon.rpc("my_notes")).data, []);
    // Signed out, the insert inside the function is refused.
    assertError(await anon.rpc("add_note", { body: "nobody's" }), 401, "42501");
    // A function that may write runs read-only when called by GET.
    assertError(await ann.rpc("add_note", { body: "by GET" }, { get: true }), 405, "25006");
  });

  test("a function a role may not execute, and one that does not exist", async () => {
    const user = await signedIn();
    assertError(await user.rpc("secret"), 403, "42501");
    assertError(await anon.rpc("secret"), 401, "42501");
    const missing = await anon.rpc("no_such_function", { x: 1 });
    assertError(missing, 404, "PGRST202");
    assert.equal(missing.error.message, "Could not find the function public.no_such_function(x) in the schema cache");
    const wrongArgs = await anon.rpc("add_them", { a: 1 });
    assertError(wrongArgs, 404, "PGRST202");
    assert.equal(wrongArgs.error.hint, "Perhaps you meant to call the function public.add_them(a => integer, b => integer)");
  });
});

describe("views, computed fields and relationships", () => {
  test("a view is read and embedded through its base table's keys", async () => {
    const titles = await anon.from("book_titles").select("title,authors(name)").order("id");
    assert.deepEqual(titles.data, [
      { title: "First", authors: { name: "Ann" } },
      { title: "Second", authors: { name: "Ann" } },
      { title: "Third", authors: { name: "Ben" } },
    ]);
    const authors = await anon.from("authors").select("name,book_titles(title)").order("id").limit(1);
    assert.deepEqual(authors.data, [{ name: "Ann", book_titles: [{ title: "First" }, { title: "Second" }] }]);
  });

  test("a computed field reads like a column, a computed relationship like an embed", async () => {
    assert.deepEqual((await anon.from("books").select("title,full_title").eq("id", 1)).data, [
      { title: "First", full_title: "First (1)" },
    ]);
    assert.deepEqual((await anon.from("authors").select("name,written(title)").eq("id", 2)).data, [
      { name: "Ben", written: [{ title: "Third" }] },
    ]);
  });

  test("embedding by constraint name, through a join table and along a self-reference", async () => {
    const editors = await anon.from("books").select("title,books_editor_fkey(name)").order("id");
    assert.deepEqual(editors.data.map((b) => b.books_editor_fkey), [{ name: "Ben" }, null, { name: "Ann" }]);
    const tagged = await anon.from("books").select("title,tags(label)").order("id");
    assert.deepEqual(tagged.data.map((b) => b.tags.map((t) => t.label)), [["old", "new"], [], ["new"]]);
    const books = await anon.from("tags").select("label,books(title)").eq("id", 2);
    assert.deepEqual(books.data, [{ label: "new", books: [{ title: "First" }, { title: "Third" }] }]);
    const staff = await anon.from("staff").select("name,manager:staff!manager_id(name)").order("id");
    assert.deepEqual(staff.data, [
      { name: "Boss", manager: null },
      { name: "Mid", manager: { name: "Boss" } },
      { name: "Low", manager: { name: "Mid" } },
    ]);
  });

  test("ambiguous and repeated embeddings are refused as PostgREST refuses them", async () => {
    const ambiguous = await anon.from("books").select("title,authors(name)");
    assertError(ambiguous, 300, "PGRST201");
    assert.deepEqual(ambiguous.error.details.map((d) => d.relationship), [
      "books_author_id_fkey using books(author_id) and authors(id)",
      "books_editor_fkey using books(editor_id) and authors(id)",
    ]);
    const reverse = await anon.from("authors").select("name,books(title)");
    assert.deepEqual(reverse.error.details.map((d) => [d.cardinality, d.embedding, d.relationship]), [
      ["one-to-many", "authors with books", "books_author_id_fkey using authors(id) and books(author_id)"],
      ["one-to-many", "authors with books", "books_editor_fkey using authors(id) and books(editor_id)"],
    ]);
    assertError(await anon.from("books").select("authors!books_author_id_fkey(name),authors!books_editor_fkey(name)"), 400, "42712");
  });

  test("counts, spreads and JSON paths in select, filters and order", async () => {
    const counted = await anon.from("authors").select("name,books!books_author_id_fkey(count)").order("id");
    assert.deepEqual(counted.data, [{ name: "Ann", books: [{ count: 2 }] }, { name: "Ben", books: [{ count: 1 }] }]);
    const spread = await anon.from("books").select("title,...authors!books_author_id_fkey(author:name)").order("id");
    assert.deepEqual(spread.data.map((b) => b.author), ["Ann", "Ann", "Ben"]);
    const paths = await anon.from("books").select("id,data->shelf->row,colour:data->>colour").order("data->shelf->row").not("data", "is", null);
    assert.deepEqual(paths.data, [{ id: 2, row: 1, colour: "blue" }, { id: 1, row: 3, colour: "red" }]);
    assert.deepEqual((await anon.from("books").select("id").eq("data->>colour", "red")).data, [{ id: 1 }]);
  });
});

describe("media types, counts and preferences", () => {
  test("CSV and arrays with nulls stripped", async () => {
    const csv = await anon.from("books").select("id,title,editor_id").order("id").csv();
    assert.equal(csv.data, "id,title,editor_id\n1,First,2\n2,Second,\n3,Third,1");
    const stripped = await raw("books?select=id,editor_id&order=id", {
      headers: { Accept: "application/vnd.pgrst.array+json;nulls=stripped" },
    });
    assert.deepEqual(stripped.json(), [{ id: 1, editor_id: 2 }, { id: 2 }, { id: 3, editor_id: 1 }]);
  });

  test("planned and estimated counts come with a partial answer", async () => {
    const planned = await anon.from("books").select("id", { count: "planned" }).limit(1);
    assert.equal(planned.status, 206);
    assert.ok(Number.isInteger(planned.count) && planned.count > 0, String(planned.count));
    const estimated = await anon.from("books").select("id", { count: "estimated" }).limit(1);
    assert.equal(estimated.status, 206);
    assert.equal(estimated.count, 3);
  });

  test("handling=strict with max-affected undoes a write that touches more rows", async () => {
    const user = await signedIn();
    const capped = await user.from("books").update({ title: "changed" }).eq("author_id", 1).maxAffected(1);
    assertError(capped, 400, "PGRST124");
    assert.equal(capped.error.details, "The query affects 2 rows");
    assert.deepEqual((await admin.from("books").select("title").eq("author_id", 1).order("id")).data, [
      { title: "First" },
      { title: "Second" },
    ]);
    const unknown = await raw("books", { headers: { Prefer: "handling=strict, nonsense" } });
    assert.equal(unknown.status, 400);
    assert.equal(unknown.json().code, "PGRST122");
  });

  test("Accept-Profile and Content-Profile pick another exposed schema", async () => {
    const archive = anon.schema("archive");
    assert.deepEqual((await archive.from("books").select("id,title")).data, [{ id: 10, title: "Old" }]);
    const inserted = await archive.from("books").insert({ id: 11, title: "Older" }).select("title");
    assert.deepEqual(inserted.data, [{ title: "Older" }]);
    assert.deepEqual((await anon.from("books").select("id").eq("id", 11)).data, []);
    const unexposed = await anon.schema("auth").from("users").select();
    assertError(unexposed, 406, "PGRST106");
    assert.equal(unexposed.error.message, "The schema must be one of the following: public, archive");
    const reply = await raw("books?select=id&limit=1");
    assert.equal(reply.headers.get("content-profile"), "public");
  });

  test("the singular and unknown-table errors carry the current wording", async () => {
    const many = await anon.from("books").select("id").single();
    assertError(many, 406, "PGRST116");
    assert.equal(many.error.message, "Cannot coerce the result to a single JSON object");
    assert.equal(many.error.details, "The result contains 3 rows");
    const missing = await anon.from("no_such_table").select();
    assertError(missing, 404, "PGRST205");
    assert.equal(missing.error.message, "Could not find the table 'public.no_such_table' in the schema cache");
  });
});
