-- Row-level security at the cost of a plain query. The earlier policies called
-- is_assigned_client()/is_visible_client() once per row; each call ran its own queries, hidden
-- from the planner, so a list of 10,000 sessions paid for 10,000 (or 30,000) lookups and the
-- cost swung with the planner's statistics. Here every policy compares a column with the
-- caller's set of ids, computed once per statement: `array(select f())` becomes an init plan,
-- and `column = any (array)` is an indexable condition. What each badge level may see and
-- write is unchanged.

-- The clients the caller serves. Runs as the owner: read from policies on employee_clients
-- itself, it must not go through their row-level security again.
create or replace function public.assigned_client_ids() returns setof integer
language sql stable security definer set search_path = ''
as $$
  select ec.client_id from public.employee_clients ec where ec.employee_id = (select auth.uid())
$$;

-- The clients whose rows the caller may read below level 3: the assigned ones and those named
-- in the caller's own sessions and office work (a past client's name still shows in the
-- caller's lists). The distinct clients of one's entries are found by skipping through the
-- (employee, client) indexes, one probe per client, so the cost follows the number of clients,
-- not the number of entries.
create or replace function public.visible_client_ids() returns setof integer
language sql stable security definer set search_path = ''
as $$
  with recursive
    session_clients(client) as (
      (select t.client from public.time_entries t
       where t.employee_id = (select auth.uid()) and t.client is not null
       order by t.client limit 1)
      union all
      select (select t.client from public.time_entries t
              where t.employee_id = (select auth.uid()) and t.client > s.client
              order by t.client limit 1)
      from session_clients s where s.client is not null
    ),
    office_clients(client) as (
      (select o.relevant_client from public.officework_entries o
       where o.employee_id = (select auth.uid()) and o.relevant_client is not null
       order by o.relevant_client limit 1)
      union all
      select (select o.relevant_client from public.officework_entries o
              where o.employee_id = (select auth.uid()) and o.relevant_client > c.client
              order by o.relevant_client limit 1)
      from office_clients c where c.client is not null
    )
  select ec.client_id from public.employee_clients ec where ec.employee_id = (select auth.uid())
  union
  select client from session_clients where client is not null
  union
  select client from office_clients where client is not null
$$;

-- The lookups above and the policies below each have an index: employee_clients by its key
-- (employee_id, client_id) and by client_id; sessions and office work by employee and client.
create index if not exists time_entries_employee_client_idx on public.time_entries (employee_id, client);
create index if not exists officework_entries_employee_client_idx
  on public.officework_entries (employee_id, relevant_client);

-- clients ------------------------------------------------------------------------------------
drop policy "assigned or own entries' clients, all from level 3" on public.clients;
create policy "assigned or own entries' clients, all from level 3" on public.clients
  for select to authenticated
  using ((select public.current_badge()) >= 3 or id = any (array(select public.visible_client_ids())));

-- client_services ----------------------------------------------------------------------------
drop policy "authorizations of assigned clients, all from level 3" on public.client_services;
create policy "authorizations of assigned clients, all from level 3" on public.client_services
  for select to authenticated
  using ((select public.current_badge()) >= 3 or client_id = any (array(select public.assigned_client_ids())));

-- client_service_locks -----------------------------------------------------------------------
drop policy "combinations of assigned clients, all from level 3" on public.client_service_locks;
create policy "combinations of assigned clients, all from level 3" on public.client_service_locks
  for select to authenticated
  using ((select public.current_badge()) >= 3 or client_id = any (array(select public.assigned_client_ids())));
drop policy "activate for assigned clients, any from level 3" on public.client_service_locks;
create policy "activate for assigned clients, any from level 3" on public.client_service_locks
  for insert to authenticated
  with check ((select public.current_badge()) >= 3 or client_id = any (array(select public.assigned_client_ids())));
drop policy "re-activate for assigned clients, any from level 3" on public.client_service_locks;
create policy "re-activate for assigned clients, any from level 3" on public.client_service_locks
  for update to authenticated
  using ((select public.current_badge()) >= 3 or client_id = any (array(select public.assigned_client_ids())))
  with check ((select public.current_badge()) >= 3 or client_id = any (array(select public.assigned_client_ids())));

-- employee_clients ---------------------------------------------------------------------------
drop policy "own and assigned clients' assignments, all from level 3" on public.employee_clients;
create policy "own and assigned clients' assignments, all from level 3" on public.employee_clients
  for select to authenticated
  using (employee_id = (select auth.uid())
         or (select public.current_badge()) >= 3
         or client_id = any (array(select public.assigned_client_ids())));

-- client_goals -------------------------------------------------------------------------------
drop policy "goals of assigned clients, all from level 3" on public.client_goals;
create policy "goals of assigned clients, all from level 3" on public.client_goals
  for select to authenticated
  using ((select public.current_badge()) >= 3 or client_id = any (array(select public.assigned_client_ids())));

-- time_entries -------------------------------------------------------------------------------
drop policy "own sessions, assigned clients' sessions, all from level 3" on public.time_entries;
create policy "own sessions, assigned clients' sessions, all from level 3" on public.time_entries
  for select to authenticated
  using (employee_id = (select auth.uid())
         or (select public.current_badge()) >= 3
         or client = any (array(select public.assigned_client_ids())));
drop policy "own sessions for assigned clients, any from level 3" on public.time_entries;
create policy "own sessions for assigned clients, any from level 3" on public.time_entries
  for insert to authenticated
  with check ((select public.current_badge()) >= 3
              or (employee_id = (select auth.uid()) and client = any (array(select public.assigned_client_ids()))));
drop policy "edit own sessions, any from level 3" on public.time_entries;
create policy "edit own sessions, any from level 3" on public.time_entries
  for update to authenticated
  using (employee_id = (select auth.uid()) or (select public.current_badge()) >= 3)
  with check ((select public.current_badge()) >= 3
              or (employee_id = (select auth.uid()) and client = any (array(select public.assigned_client_ids()))));

-- officework_entries -------------------------------------------------------------------------
drop policy "level 2 records own office work for assigned clients" on public.officework_entries;
create policy "level 2 records own office work for assigned clients" on public.officework_entries
  for insert to authenticated
  with check (employee_id = (select auth.uid())
              and (select public.current_badge()) >= 2
              and ((select public.current_badge()) >= 3
                   or relevant_client is null
                   or relevant_client = any (array(select public.assigned_client_ids()))));
drop policy "edit own office work for assigned clients, any from level 3" on public.officework_entries;
create policy "edit own office work for assigned clients, any from level 3" on public.officework_entries
  for update to authenticated
  using ((employee_id = (select auth.uid()) and (select public.current_badge()) >= 2)
         or (select public.current_badge()) >= 3)
  with check ((select public.current_badge()) >= 3
              or (employee_id = (select auth.uid())
                  and (select public.current_badge()) >= 2
                  and (relevant_client is null or relevant_client = any (array(select public.assigned_client_ids())))));

-- The per-row helpers have no policy left to serve.
drop function public.is_visible_client(integer);
drop function public.is_assigned_client(integer);
