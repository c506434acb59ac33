// delete-user: the signed-in caller deletes their own account, and only that one.
// Plain JavaScript with no imports, so the same code runs in the hosted function runtime
// (index.ts hands it the official client) and under Node in the tests.

function reply(status, body) {
  return new Response(JSON.stringify(body), {
    status,
    headers: { "Content-Type": "application/json" },
  });
}

function bearerToken(request) {
  const match = /^Bearer\s+(\S+)$/i.exec(request.headers.get("Authorization") ?? "");
  return match ? match[1] : null;
}

async function jsonBody(request) {
  try {
    return await request.json();
  } catch {
    return null;
  }
}

// `createClient` is the official client's; `env.get(name)` reads SUPABASE_URL and
// SUPABASE_SERVICE_ROLE_KEY, which the hosted runtime sets for every function.
export async function handleDeleteUser(request, { createClient, env }) {
  if (request.method !== "POST") return reply(405, { error: "Method not allowed" });
  const token = bearerToken(request);
  if (!token) return reply(401, { error: "A signed-in user is required" });

  const admin = createClient(env.get("SUPABASE_URL"), env.get("SUPABASE_SERVICE_ROLE_KEY"), {
    auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
  });
  // The caller is whoever the access token names, never what the body claims.
  const { data, error } = await admin.auth.getUser(token);
  if (error || !data?.user) return reply(401, { error: "A signed-in user is required" });

  const body = await jsonBody(request);
  if (!body || typeof body !== "object" || typeof body.user_id !== "string")
    return reply(400, { error: "user_id is required" });
  if (body.user_id !== data.user.id) return reply(403, { error: "You can only delete your own account" });

  const { error: deleteError } = await admin.auth.admin.deleteUser(data.user.id);
  if (!deleteError) return reply(200, { success: true });
  if (deleteError.status === 404) return reply(404, { error: "User not found" });
  return reply(500, { error: "Database error deleting user" });
}
