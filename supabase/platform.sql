-- What a hosted Supabase project already provides before any migration runs: the API roles,
-- the auth schema with its helper functions, the extensions schema, the default grants of
-- schema public and the supabase_realtime publication. teq-server runs this file on every
-- start before the migrations, so every statement is safe to repeat.
-- Below the hosted parts sits teq-server's own change feed for realtime (schema realtime).

-- Roles --------------------------------------------------------------------------------------
do $$
begin
  if not exists (select from pg_roles where rolname = 'anon') then
    create role anon nologin noinherit;
  end if;
  if not exists (select from pg_roles where rolname = 'authenticated') then
    create role authenticated nologin noinherit;
  end if;
  if not exists (select from pg_roles where rolname = 'service_role') then
    create role service_role nologin noinherit bypassrls;
  end if;
  if not exists (select from pg_roles where rolname = 'authenticator') then
    create role authenticator nologin noinherit;
  end if;
end
$$;

grant anon, authenticated, service_role to authenticator;

-- teq-server's own logins (it sets their passwords on start): requests and realtime connect as
-- authenticator, which can do nothing until it switches to an API role; the account service
-- connects as supabase_auth_admin, which may work the auth schema only.
do $$
begin
  if not exists (select from pg_roles where rolname = 'supabase_auth_admin') then
    create role supabase_auth_admin noinherit;
  end if;
end
$$;
alter role authenticator login noinherit nosuperuser nocreatedb nocreaterole nobypassrls noreplication;
alter role supabase_auth_admin login noinherit nosuperuser nocreatedb nocreaterole nobypassrls noreplication;

-- Extensions ---------------------------------------------------------------------------------
create schema if not exists extensions;
create extension if not exists pgcrypto with schema extensions;
grant usage on schema extensions to anon, authenticated, service_role;

-- Auth schema --------------------------------------------------------------------------------
create schema if not exists auth;
grant usage on schema auth to anon, authenticated, service_role;

create table if not exists auth.users (
  instance_id uuid,
  id uuid primary key default gen_random_uuid(),
  aud varchar(255),
  role varchar(255),
  email varchar(255),
  encrypted_password varchar(255),
  email_confirmed_at timestamptz,
  invited_at timestamptz,
  confirmation_token varchar(255),
  confirmation_sent_at timestamptz,
  recovery_token varchar(255),
  recovery_sent_at timestamptz,
  email_change_token_new varchar(255),
  email_change varchar(255),
  email_change_sent_at timestamptz,
  last_sign_in_at timestamptz,
  raw_app_meta_data jsonb,
  raw_user_meta_data jsonb,
  is_super_admin boolean,
  created_at timestamptz,
  updated_at timestamptz,
  phone text unique default null,
  phone_confirmed_at timestamptz,
  phone_change text default '',
  phone_change_token varchar(255) default '',
  phone_change_sent_at timestamptz,
  confirmed_at timestamptz generated always as (least(email_confirmed_at, phone_confirmed_at)) stored,
  email_change_token_current varchar(255) default '',
  email_change_confirm_status smallint default 0,
  banned_until timestamptz,
  reauthentication_token varchar(255) default '',
  reauthentication_sent_at timestamptz,
  is_sso_user boolean not null default false,
  deleted_at timestamptz,
  is_anonymous boolean not null default false
);
create unique index if not exists users_email_partial_key on auth.users (email) where (is_sso_user = false);

create table if not exists auth.sessions (
  id uuid primary key,
  user_id uuid not null references auth.users (id) on delete cascade,
  created_at timestamptz,
  updated_at timestamptz,
  factor_id uuid,
  aal text,
  not_after timestamptz,
  refreshed_at timestamp,
  user_agent text,
  ip inet,
  tag text
);
create index if not exists sessions_user_id_idx on auth.sessions (user_id);

-- `token` holds the SHA-256 (hex) of the refresh token, never the token itself.
create table if not exists auth.refresh_tokens (
  instance_id uuid,
  id bigserial primary key,
  token varchar(255) unique,
  user_id varchar(255),
  revoked boolean,
  created_at timestamptz,
  updated_at timestamptz,
  parent varchar(255),
  session_id uuid references auth.sessions (id) on delete cascade
);
-- teq-server keeps, on each replaced token, its successor sealed with the replaced token itself
-- (a one-time pad keyed by the token's SHA-256): a client that races its own refresh is handed
-- the session's current token, and what is stored opens nothing without the older token.
alter table auth.refresh_tokens add column if not exists successor text;
create index if not exists refresh_tokens_session_id_revoked_idx on auth.refresh_tokens (session_id, revoked);

-- The same definitions as a hosted project: claims come from the request's JWT.
create or replace function auth.uid() returns uuid
language sql stable
as $$
  select coalesce(
    nullif(current_setting('request.jwt.claim.sub', true), ''),
    (nullif(current_setting('request.jwt.claims', true), '')::jsonb ->> 'sub')
  )::uuid
$$;

create or replace function auth.role() returns text
language sql stable
as $$
  select coalesce(
    nullif(current_setting('request.jwt.claim.role', true), ''),
    (nullif(current_setting('request.jwt.claims', true), '')::jsonb ->> 'role')
  )::text
$$;

create or replace function auth.email() returns text
language sql stable
as $$
  select coalesce(
    nullif(current_setting('request.jwt.claim.email', true), ''),
    (nullif(current_setting('request.jwt.claims', true), '')::jsonb ->> 'email')
  )::text
$$;

create or replace function auth.jwt() returns jsonb
language sql stable
as $$
  select coalesce(
    nullif(current_setting('request.jwt.claim', true), ''),
    nullif(current_setting('request.jwt.claims', true), '')
  )::jsonb
$$;

grant execute on function auth.uid(), auth.role(), auth.email(), auth.jwt()
  to anon, authenticated, service_role;

grant usage on schema auth, extensions to supabase_auth_admin;
grant select, insert, update, delete on auth.users, auth.sessions, auth.refresh_tokens to supabase_auth_admin;
grant usage on all sequences in schema auth to supabase_auth_admin;

-- Schema public: every table, function and sequence is granted to the three API roles;
-- row-level security decides what each caller sees.
grant usage on schema public to anon, authenticated, service_role;
alter default privileges in schema public grant all on tables to anon, authenticated, service_role;
alter default privileges in schema public grant all on functions to anon, authenticated, service_role;
alter default privileges in schema public grant all on sequences to anon, authenticated, service_role;

-- Realtime publication (empty until a migration adds tables) ---------------------------------
do $$
begin
  if not exists (select from pg_publication where pubname = 'supabase_realtime') then
    create publication supabase_realtime;
  end if;
end
$$;

-- teq-server's change feed -------------------------------------------------------------------
-- teq-server installs realtime.teq_capture_change() as an AFTER ROW trigger on every table of
-- the supabase_realtime publication. Each change becomes a row here and a notification on
-- channel 'teq_realtime' carrying the row id; notifications arrive after commit, in commit
-- order. teq-server deletes each row once it has fanned it out. Records are json, not jsonb,
-- so they keep the table's column order as REST renders it.
create schema if not exists realtime;
revoke all on schema realtime from public;

create table if not exists realtime.teq_changes (
  id bigserial primary key,
  schema_name text not null,
  table_name text not null,
  type text not null check (type in ('INSERT', 'UPDATE', 'DELETE')),
  record json,
  old_record json,
  commit_timestamp timestamptz not null default now()
);

create or replace function realtime.teq_capture_change() returns trigger
language plpgsql security definer set search_path = ''
as $$
declare
  change_id bigint;
begin
  insert into realtime.teq_changes (schema_name, table_name, type, record, old_record)
  values (tg_table_schema, tg_table_name, tg_op,
          case when tg_op <> 'DELETE' then to_json(new) end,
          case when tg_op <> 'INSERT' then to_json(old) end)
  returning id into change_id;
  perform pg_notify('teq_realtime', change_id::text);
  return null;
end
$$;
revoke all on function realtime.teq_capture_change() from public;

-- The request and realtime login reads and clears the feed; the API roles never see it.
grant usage on schema realtime to authenticator;
grant select, delete on realtime.teq_changes to authenticator;

-- teq-server's planner statistics ------------------------------------------------------------
-- Only a table's owner may refresh its planner statistics. teq-server asks for it right after a
-- bulk insert through the request login, so that rows just written are not planned for as a
-- handful until autovacuum's next round. Answers the table's row count as the statistics now
-- hold it; skips a table another process is analyzing or vacuuming rather than waiting.
create schema if not exists teq_server;
revoke all on schema teq_server from public;

create or replace function teq_server.analyze_table(target regclass) returns real
language plpgsql security definer set search_path = ''
as $$
begin
  execute format('analyze (skip_locked) %s', target);
  return (select reltuples from pg_catalog.pg_class where oid = target);
end
$$;
revoke all on function teq_server.analyze_table(regclass) from public;
grant usage on schema teq_server to authenticator;
grant execute on function teq_server.analyze_table(regclass) to authenticator;
