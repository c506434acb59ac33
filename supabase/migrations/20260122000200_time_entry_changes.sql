-- The complete trail of session changes, written by the database itself: whatever a caller
-- sends (the app, a script, plain HTTP), each insert, update and delete of a session leaves a
-- row here with both versions of the session, who made the change and when. The app's own
-- entry_edits rows stay as they are; this trail is the one that cannot be skipped.

create table public.time_entry_changes (
  id bigint generated always as identity primary key,
  entry_id uuid not null,
  operation text not null check (operation in ('INSERT', 'UPDATE', 'DELETE')),
  old_row jsonb,
  new_row jsonb,
  -- The account's id as the request's token named it; kept as a plain value so the trail
  -- outlives a deleted account. Null for work done without a signed-in user.
  changed_by uuid,
  changed_by_role text,
  changed_at timestamptz not null default clock_timestamp()
);
create index time_entry_changes_entry_idx on public.time_entry_changes (entry_id);
create index time_entry_changes_changed_at_idx on public.time_entry_changes (changed_at);

create or replace function public.record_time_entry_change() returns trigger
language plpgsql security definer set search_path = ''
as $$
begin
  insert into public.time_entry_changes (entry_id, operation, old_row, new_row, changed_by, changed_by_role)
  values (coalesce(new.id, old.id), tg_op,
          case when tg_op <> 'INSERT' then to_jsonb(old) end,
          case when tg_op <> 'DELETE' then to_jsonb(new) end,
          auth.uid(), auth.role());
  return null;
end
$$;
revoke execute on function public.record_time_entry_change() from public, anon, authenticated;

create trigger record_time_entry_change
  after insert or update or delete on public.time_entries
  for each row execute function public.record_time_entry_change();

-- Only the trigger writes the trail; supervisors may read it.
revoke all on public.time_entry_changes from anon, authenticated, service_role;
grant select on public.time_entry_changes to authenticated, service_role;
alter table public.time_entry_changes enable row level security;
create policy "level 3 reads the change trail" on public.time_entry_changes
  for select to authenticated using ((select public.current_badge()) >= 3);
