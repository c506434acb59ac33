-- Helpers for the row-level security policies and the triggers on accounts.

-- The caller's badge level (0 when signed out or without a profile). Runs as the owner so that
-- policies on profiles can use it without recursing into themselves.
create or replace function public.current_badge() returns integer
language sql stable security definer set search_path = ''
as $$
  select coalesce((select p.badge from public.profiles p where p.id = auth.uid()), 0)
$$;

-- Whether the caller serves the client (employee_clients).
create or replace function public.is_assigned_client(client_id integer) returns boolean
language sql stable security definer set search_path = ''
as $$
  select exists (
    select 1 from public.employee_clients ec
    where ec.employee_id = auth.uid() and ec.client_id = is_assigned_client.client_id
  )
$$;

-- Whether the caller may see the client's row: assigned to it, or it appears in the caller's
-- own sessions or office work (so a past client's name still shows in the caller's lists).
create or replace function public.is_visible_client(client_id integer) returns boolean
language sql stable security definer set search_path = ''
as $$
  select public.is_assigned_client(is_visible_client.client_id)
      or exists (select 1 from public.time_entries t
                 where t.employee_id = auth.uid() and t.client = is_visible_client.client_id)
      or exists (select 1 from public.officework_entries o
                 where o.employee_id = auth.uid() and o.relevant_client = is_visible_client.client_id)
$$;

-- Sign-up is refused by the database itself for addresses that are not approved; the app's own
-- check before sign-up can be bypassed.
create or replace function public.check_email_approved() returns trigger
language plpgsql security definer set search_path = ''
as $$
begin
  if new.email is null or not exists (
    select 1 from public.approved_emails a where lower(a.email) = lower(new.email)
  ) then
    raise exception 'Email address % is not approved for registration', coalesce(new.email, '(none)')
      using errcode = '42501';
  end if;
  return new;
end
$$;

create trigger check_email_approved
  before insert on auth.users
  for each row execute function public.check_email_approved();

-- Every account gets its profile, with the user name given at sign-up.
create or replace function public.create_profile_for_user() returns trigger
language plpgsql security definer set search_path = ''
as $$
begin
  insert into public.profiles (id, username)
  values (new.id, new.raw_user_meta_data ->> 'username');
  return new;
end
$$;

create trigger create_profile_for_user
  after insert on auth.users
  for each row execute function public.create_profile_for_user();

-- Trigger functions are not for calling over the API.
revoke execute on function public.check_email_approved() from public, anon, authenticated;
revoke execute on function public.create_profile_for_user() from public, anon, authenticated;
