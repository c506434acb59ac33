-- Service codes are unique: the authorization import finds a service by its code.
--
-- Codes stored twice before this keep their rows and every reference to them: the oldest
-- service (lowest id) keeps the code, each later one is renamed "<code> (duplicate <id>)", so
-- the Service Types screen shows what to merge or recode, and a warning names each rename.
do $$
declare
  dup record;
  renamed text;
begin
  for dup in
    select id, service_code
    from (select id, service_code,
                 row_number() over (partition by service_code order by id) as place
          from public.services
          where service_code is not null) numbered
    where place > 1
    order by id
  loop
    renamed := dup.service_code || ' (duplicate ' || dup.id || ')';
    while exists (select 1 from public.services where service_code = renamed) loop
      renamed := renamed || '*';
    end loop;
    update public.services set service_code = renamed where id = dup.id;
    raise warning 'service % had the code % of an older service; its code is now %',
      dup.id, dup.service_code, renamed;
  end loop;
end
$$;

-- A second service with a code is refused (23505, "services_service_code_key"); the Service
-- Types screen says so in words.
alter table public.services add constraint services_service_code_key unique (service_code);

