-- What the agency bills for an authorization is for level 4 only. Below it a user still reads the
-- authorizations of its clients (service, dates, approved hours), but no signed-in read of
-- client_services may name billing_rate: column privileges refuse it (42501) for every level,
-- whatever row-level security lets through. Level 4 reads and changes rates through
-- authorization_rates below.
-- Inserts and updates keep their privileges: the import writes billing_rate without asking rows
-- back, and the update policy still limits changes to level 4.
revoke select on public.client_services from anon, authenticated;
grant select (id, client_id, service_id, pa_number, approved_hours, auth_start, auth_stop, mod_1, mod_2)
  on public.client_services to authenticated;

-- The rates of every authorization, for level 4; empty below it (client_id lets a reader take the
-- rates of the clients whose authorizations it reads). The view reads client_services with its
-- owner's rights, deliberately not security_invoker: that is what lets it show the revoked column.
-- The owner is not held by the table's row-level security, so the badge test here stands in for it
-- (level 4 reads every authorization there too). security_barrier keeps a caller's filters from
-- meeting rows before the badge test has left them out; an update through the view reaches only
-- the rows it shows, and the check option keeps the rows it writes within it.
create view public.authorization_rates with (security_barrier = true) as
  select id, client_id, pa_number, billing_rate
  from public.client_services
  where (select public.current_badge()) >= 4
  with cascaded check option;

-- Default privileges would grant every API role everything on the new view.
revoke all on public.authorization_rates from anon, authenticated;
grant select, update (billing_rate) on public.authorization_rates to authenticated;
