-- The chat's live feed: changes of messages go out over realtime. The publication exists on a
-- hosted project and on teq-server; both guards keep this file safe anywhere and repeatable.
do $$
begin
  if exists (select 1 from pg_publication where pubname = 'supabase_realtime')
     and not exists (select 1 from pg_publication_tables
                     where pubname = 'supabase_realtime' and schemaname = 'public'
                       and tablename = 'messages') then
    alter publication supabase_realtime add table public.messages;
  end if;
end
$$;
