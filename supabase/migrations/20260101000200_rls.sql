-- Row-level security: the database enforces what the app only hides by badge level.
-- Badge levels: 1 employee, 2 office work, 3 supervisor, 4 administrator (CSV tools).
-- Signed-out callers (anon) may only read approved_emails; every policy below that does not
-- name anon is for signed-in users. The service role bypasses all of this.
-- `(select …)` around the helpers lets PostgreSQL evaluate them once per statement.

alter table public.profile_privileges enable row level security;
alter table public.profiles enable row level security;
alter table public.approved_emails enable row level security;
alter table public.funding_agencies enable row level security;
alter table public.clients enable row level security;
alter table public.services enable row level security;
alter table public.client_services enable row level security;
alter table public.client_service_locks enable row level security;
alter table public.employee_clients enable row level security;
alter table public.client_goals enable row level security;
alter table public.time_entries enable row level security;
alter table public.entry_edits enable row level security;
alter table public.officework_types enable row level security;
alter table public.officework_entries enable row level security;
alter table public.drive_time_entries enable row level security;
alter table public.messages enable row level security;

-- profile_privileges -------------------------------------------------------------------------
-- Profile screen shows the badge's name and description.
create policy "signed-in users read badge levels" on public.profile_privileges
  for select to authenticated using (true);

-- profiles -----------------------------------------------------------------------------------
-- Chat avatars, employees view, hour totals, assignments and employee pickers list everyone.
create policy "signed-in users read profiles" on public.profiles
  for select to authenticated using (true);
-- Profile screen edits the own name; the assignments screen (supervisors) renames employees.
-- Column privileges limit updates to full_name, so nobody can change a badge.
create policy "own name, or any name from level 3" on public.profiles
  for update to authenticated
  using (id = (select auth.uid()) or (select public.current_badge()) >= 3)
  with check (id = (select auth.uid()) or (select public.current_badge()) >= 3);

-- approved_emails ----------------------------------------------------------------------------
-- Registration checks the address before signing up, while still signed out.
create policy "anyone checks approved addresses" on public.approved_emails
  for select to anon, authenticated using (true);

-- funding_agencies, officework_types, services ------------------------------------------------
-- Clients screen picks a funding agency.
create policy "signed-in users read funding agencies" on public.funding_agencies
  for select to authenticated using (true);
-- Office work form, filter and lists name the types.
create policy "signed-in users read office work types" on public.officework_types
  for select to authenticated using (true);
-- Service pickers, session lists, overlap check and authorization progress name services.
create policy "signed-in users read services" on public.services
  for select to authenticated using (true);
-- Service types screen (level 3) maintains the catalogue.
create policy "level 3 adds services" on public.services
  for insert to authenticated with check ((select public.current_badge()) >= 3);
create policy "level 3 edits services" on public.services
  for update to authenticated
  using ((select public.current_badge()) >= 3) with check ((select public.current_badge()) >= 3);
create policy "level 3 deletes services" on public.services
  for delete to authenticated using ((select public.current_badge()) >= 3);

-- clients ------------------------------------------------------------------------------------
-- Client view, authorization progress and entry forms show the user's assigned clients;
-- own session and office work lists name their clients; level 3 sees every client
-- (employees view, clients and assignments screens, CSV import lookups).
create policy "assigned or own entries' clients, all from level 3" on public.clients
  for select to authenticated
  using ((select public.current_badge()) >= 3 or public.is_visible_client(id));
-- Clients screen (level 3) adds, edits and deletes clients.
create policy "level 3 adds clients" on public.clients
  for insert to authenticated with check ((select public.current_badge()) >= 3);
create policy "level 3 edits clients" on public.clients
  for update to authenticated
  using ((select public.current_badge()) >= 3) with check ((select public.current_badge()) >= 3);
create policy "level 3 deletes clients" on public.clients
  for delete to authenticated using ((select public.current_badge()) >= 3);

-- client_services (authorizations) -----------------------------------------------------------
-- Authorization progress shows the authorizations of assigned clients; level 3 sees all.
create policy "authorizations of assigned clients, all from level 3" on public.client_services
  for select to authenticated
  using ((select public.current_badge()) >= 3 or public.is_assigned_client(client_id));
-- Authorization CSV import (level 4). Nothing deletes authorizations.
create policy "level 4 imports authorizations" on public.client_services
  for insert to authenticated with check ((select public.current_badge()) >= 4);
-- Authorization and billing-rate CSV updates (level 4).
create policy "level 4 updates authorizations" on public.client_services
  for update to authenticated
  using ((select public.current_badge()) >= 4) with check ((select public.current_badge()) >= 4);

-- client_service_locks (allowed client-service combinations) ----------------------------------
-- Service entry form and authorization progress check the combinations of assigned clients;
-- the clients screen (level 3) reads any client's.
create policy "combinations of assigned clients, all from level 3" on public.client_service_locks
  for select to authenticated
  using ((select public.current_badge()) >= 3 or public.is_assigned_client(client_id));
-- "Activate Service" in authorization progress (any level, assigned clients; an upsert, hence
-- insert and update); the clients screen (level 3) adds combinations for any client.
create policy "activate for assigned clients, any from level 3" on public.client_service_locks
  for insert to authenticated
  with check ((select public.current_badge()) >= 3 or public.is_assigned_client(client_id));
create policy "re-activate for assigned clients, any from level 3" on public.client_service_locks
  for update to authenticated
  using ((select public.current_badge()) >= 3 or public.is_assigned_client(client_id))
  with check ((select public.current_badge()) >= 3 or public.is_assigned_client(client_id));
-- Clients screen (level 3) removes combinations and deletes clients.
create policy "level 3 removes combinations" on public.client_service_locks
  for delete to authenticated using ((select public.current_badge()) >= 3);

-- employee_clients (assignments) -------------------------------------------------------------
-- Entry forms, client filters, client view and authorization progress read the own
-- assignments; the client view's employee filter lists colleagues on an assigned client;
-- the assignments screen (level 3) reads everyone's.
create policy "own and assigned clients' assignments, all from level 3" on public.employee_clients
  for select to authenticated
  using (employee_id = (select auth.uid())
         or (select public.current_badge()) >= 3
         or public.is_assigned_client(client_id));
-- Assignments screen (level 3) adds and removes assignments.
create policy "level 3 assigns clients" on public.employee_clients
  for insert to authenticated with check ((select public.current_badge()) >= 3);
create policy "level 3 edits assignments" on public.employee_clients
  for update to authenticated
  using ((select public.current_badge()) >= 3) with check ((select public.current_badge()) >= 3);
create policy "level 3 removes assignments" on public.employee_clients
  for delete to authenticated using ((select public.current_badge()) >= 3);

-- client_goals -------------------------------------------------------------------------------
-- Client view shows the goals of assigned clients at every level.
create policy "goals of assigned clients, all from level 3" on public.client_goals
  for select to authenticated
  using ((select public.current_badge()) >= 3 or public.is_assigned_client(client_id));
-- Goals form (level 3) creates and edits goals.
create policy "level 3 creates goals" on public.client_goals
  for insert to authenticated with check ((select public.current_badge()) >= 3);
create policy "level 3 edits goals" on public.client_goals
  for update to authenticated
  using ((select public.current_badge()) >= 3) with check ((select public.current_badge()) >= 3);
create policy "level 3 deletes goals" on public.client_goals
  for delete to authenticated using ((select public.current_badge()) >= 3);

-- time_entries (service sessions) ------------------------------------------------------------
-- Own session list and weekly hours; client view, overlap check and authorization progress
-- read colleagues' sessions of assigned clients; employees view and hour totals (level 3)
-- read everyone's.
create policy "own sessions, assigned clients' sessions, all from level 3" on public.time_entries
  for select to authenticated
  using (employee_id = (select auth.uid())
         or (select public.current_badge()) >= 3
         or public.is_assigned_client(client));
-- Adding sessions: in one's own name for an assigned client; a supervisor editing another
-- employee's session may add further sessions in that employee's name.
create policy "own sessions for assigned clients, any from level 3" on public.time_entries
  for insert to authenticated
  with check ((select public.current_badge()) >= 3
              or (employee_id = (select auth.uid()) and public.is_assigned_client(client)));
-- Session details popup: own sessions at every level, other employees' from level 3.
create policy "edit own sessions, any from level 3" on public.time_entries
  for update to authenticated
  using (employee_id = (select auth.uid()) or (select public.current_badge()) >= 3)
  with check ((select public.current_badge()) >= 3
              or (employee_id = (select auth.uid()) and public.is_assigned_client(client)));
create policy "delete own sessions, any from level 3" on public.time_entries
  for delete to authenticated
  using (employee_id = (select auth.uid()) or (select public.current_badge()) >= 3);

-- entry_edits (audit trail) ------------------------------------------------------------------
-- The session store audits every edit and deletion in the name of the user making it.
-- Nobody reads, changes or deletes the trail through the API.
create policy "audit rows in one's own name" on public.entry_edits
  for insert to authenticated with check (employee_id = (select auth.uid()));

-- officework_entries -------------------------------------------------------------------------
-- Office work screen and weekly hours read the own entries; employees view and hour totals
-- (level 3) read everyone's.
create policy "own office work, all from level 3" on public.officework_entries
  for select to authenticated
  using (employee_id = (select auth.uid()) or (select public.current_badge()) >= 3);
-- Office work is a level-2 feature, recorded in one's own name.
create policy "level 2 records own office work" on public.officework_entries
  for insert to authenticated
  with check (employee_id = (select auth.uid()) and (select public.current_badge()) >= 2);
-- Office work details popup: own entries from level 2; the employees view (level 3) opens it
-- on other employees' entries too.
create policy "edit own office work, any from level 3" on public.officework_entries
  for update to authenticated
  using ((employee_id = (select auth.uid()) and (select public.current_badge()) >= 2)
         or (select public.current_badge()) >= 3)
  with check ((employee_id = (select auth.uid()) and (select public.current_badge()) >= 2)
              or (select public.current_badge()) >= 3);
create policy "delete own office work, any from level 3" on public.officework_entries
  for delete to authenticated
  using ((employee_id = (select auth.uid()) and (select public.current_badge()) >= 2)
         or (select public.current_badge()) >= 3);

-- drive_time_entries -------------------------------------------------------------------------
-- Drive time screen and weekly hours read the own entries; employees view and hour totals
-- (level 3) read everyone's.
create policy "own drive time, all from level 3" on public.drive_time_entries
  for select to authenticated
  using (employee_id = (select auth.uid()) or (select public.current_badge()) >= 3);
-- Drive time form and popup write only the own entries (the popup offers no buttons on
-- another employee's entry).
create policy "record own drive time" on public.drive_time_entries
  for insert to authenticated with check (employee_id = (select auth.uid()));
create policy "edit own drive time" on public.drive_time_entries
  for update to authenticated
  using (employee_id = (select auth.uid())) with check (employee_id = (select auth.uid()));
create policy "delete own drive time" on public.drive_time_entries
  for delete to authenticated using (employee_id = (select auth.uid()));

-- messages -----------------------------------------------------------------------------------
-- The team chat is one conversation: every signed-in user reads all of it (also through the
-- live feed, which checks this policy per subscriber).
create policy "signed-in users read the chat" on public.messages
  for select to authenticated using (true);
-- Messages are sent only in one's own name.
create policy "send messages as oneself" on public.messages
  for insert to authenticated with check (profile_id = (select auth.uid()));
