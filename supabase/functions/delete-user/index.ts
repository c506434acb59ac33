// Entry point in the hosted function runtime: serve delete-user with the official client.
import { createClient } from "npm:@supabase/supabase-js@2.80.0";
import { handleDeleteUser } from "./handler.js";

Deno.serve((request: Request) => handleDeleteUser(request, { createClient, env: Deno.env }));
