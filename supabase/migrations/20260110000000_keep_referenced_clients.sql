-- A client that sessions, office work or authorizations refer to is part of the agency's
-- records: deleting it is refused instead of taking its authorizations along or leaving office
-- work without its client. Combinations, assignments and goals still go with the client, in the
-- same statement that deletes it. Sessions already refuse the deletion.
alter table public.client_services
  drop constraint client_services_client_id_fkey,
  add constraint client_services_client_id_fkey
    foreign key (client_id) references public.clients (id);

alter table public.officework_entries
  drop constraint officework_entries_relevant_client_fkey,
  add constraint officework_entries_relevant_client_fkey
    foreign key (relevant_client) references public.clients (id);
