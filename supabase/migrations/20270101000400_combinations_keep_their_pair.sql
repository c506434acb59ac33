-- Re-activating a combination (an upsert from any level) rewrites the pair it names unchanged.
-- The update policy can only look at the new row, so without this an employee below level 3
-- could move an existing pair to another service or client and so remove the combination.

create or replace function public.keep_combination_pair() returns trigger
language plpgsql set search_path = ''
as $$
begin
  if current_user = 'authenticated'
     and (select public.current_badge()) < 3
     and (new.client_id, new.service_id) is distinct from (old.client_id, old.service_id) then
    raise exception 'Only level 3 may change the client or service of a combination'
      using errcode = '42501';
  end if;
  return new;
end
$$;

create trigger keep_combination_pair
  before update on public.client_service_locks
  for each row execute function public.keep_combination_pair();

revoke execute on function public.keep_combination_pair() from public, anon, authenticated;
