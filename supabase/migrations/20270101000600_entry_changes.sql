-- Office work and drive time keep the same trail as sessions: each insert, update and delete
-- leaves a row with both versions of the entry, who made the change and when, written by the
-- database whatever the caller sends.

create table public.officework_entry_changes (
  id bigint generated always as identity primary key,
  entry_id uuid not null,
  operation text not null check (operation in ('INSERT', 'UPDATE', 'DELETE')),
  old_row jsonb,
  new_row jsonb,
  changed_by uuid,
  changed_by_role text,
  changed_at timestamptz not null default clock_timestamp()
);
create index officework_entry_changes_entry_idx on public.officework_entry_changes (entry_id);
create index officework_entry_changes_changed_at_idx on public.officework_entry_changes (changed_at);

create table public.drive_time_entry_changes (
  id bigint generated always as identity primary key,
  entry_id uuid not null,
  operation text not null check (operation in ('INSERT', 'UPDATE', 'DELETE')),
  old_row jsonb,
  new_row jsonb,
  changed_by uuid,
  changed_by_role text,
  changed_at timestamptz not null default clock_timestamp()
);
create index drive_time_entry_changes_entry_idx on public.drive_time_entry_changes (entry_id);
create index drive_time_entry_changes_changed_at_idx on public.drive_time_entry_changes (changed_at);

-- The trail table is the trigger's argument, named in the trigger definitions below only.
create or replace function public.record_entry_change() returns trigger
language plpgsql security definer set search_path = ''
as $$
begin
  execute format('insert into public.%I (entry_id, operation, old_row, new_row, changed_by, changed_by_role)'
                 ' values ($1, $2, $3, $4, $5, $6)', tg_argv[0])
    using coalesce(new.id, old.id), tg_op,
          case when tg_op <> 'INSERT' then to_jsonb(old) end,
          case when tg_op <> 'DELETE' then to_jsonb(new) end,
          auth.uid(), auth.role();
  return null;
end
$$;
revoke execute on function public.record_entry_change() from public, anon, authenticated;

create trigger record_officework_entry_change
  after insert or update or delete on public.officework_entries
  for each row execute function public.record_entry_change('officework_entry_changes');
create trigger record_drive_time_entry_change
  after insert or update or delete on public.drive_time_entries
  for each row execute function public.record_entry_change('drive_time_entry_changes');

-- The day an entry belongs to ("yyyy-MM-dd"), as it stood after the change (before a delete),
-- so that the changes of a date range are found without reading every row's versions. JSON
-- keeps timestamps and dates in ISO form, so the first ten characters are the day.
alter table public.time_entry_changes
  add column entry_day text generated always as (left(coalesce(new_row, old_row) ->> 'start_ts', 10)) stored;
alter table public.officework_entry_changes
  add column entry_day text generated always as (left(coalesce(new_row, old_row) ->> 'start_ts', 10)) stored;
alter table public.drive_time_entry_changes
  add column entry_day text generated always as (left(coalesce(new_row, old_row) ->> 'date', 10)) stored;
create index time_entry_changes_entry_day_idx on public.time_entry_changes (entry_day);
create index officework_entry_changes_entry_day_idx on public.officework_entry_changes (entry_day);
create index drive_time_entry_changes_entry_day_idx on public.drive_time_entry_changes (entry_day);

-- Only the triggers write the trails; supervisors may read them.
revoke all on public.officework_entry_changes, public.drive_time_entry_changes from anon, authenticated, service_role;
grant select on public.officework_entry_changes, public.drive_time_entry_changes to authenticated, service_role;
alter table public.officework_entry_changes enable row level security;
alter table public.drive_time_entry_changes enable row level security;
create policy "level 3 reads the change trail" on public.officework_entry_changes
  for select to authenticated using ((select public.current_badge()) >= 3);
create policy "level 3 reads the change trail" on public.drive_time_entry_changes
  for select to authenticated using ((select public.current_badge()) >= 3);
