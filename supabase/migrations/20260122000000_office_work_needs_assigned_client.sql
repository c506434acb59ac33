-- Office work may name a client only when the writer serves it (level 3 may name any client),
-- as sessions do. Naming a client in one's own office work makes its row readable, so without
-- this a level-2 user could read any client by writing an entry for it.

drop policy "level 2 records own office work" on public.officework_entries;
create policy "level 2 records own office work for assigned clients" on public.officework_entries
  for insert to authenticated
  with check (employee_id = (select auth.uid())
              and (select public.current_badge()) >= 2
              and ((select public.current_badge()) >= 3
                   or relevant_client is null
                   or public.is_assigned_client(relevant_client)));

drop policy "edit own office work, any from level 3" on public.officework_entries;
create policy "edit own office work for assigned clients, any from level 3" on public.officework_entries
  for update to authenticated
  using ((employee_id = (select auth.uid()) and (select public.current_badge()) >= 2)
         or (select public.current_badge()) >= 3)
  with check ((select public.current_badge()) >= 3
              or (employee_id = (select auth.uid())
                  and (select public.current_badge()) >= 2
                  and (relevant_client is null or public.is_assigned_client(relevant_client))));
