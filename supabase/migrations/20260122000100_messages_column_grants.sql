-- A message's id and time are the database's: the app sends only the author and the text.
-- Updates stay refused by row-level security (no policy allows one); the column grant only
-- keeps id and created_at out of reach should one ever be added.
revoke insert, update on public.messages from anon, authenticated;
grant insert (profile_id, content), update (profile_id, content) on public.messages to authenticated;
