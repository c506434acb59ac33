-- Demo data for `teq-server --seed demo`: a small home- and community-services agency.
-- Run once per data directory, as the database superuser, after the migrations, with the four
-- passwords in `teq.demo_passwords` ({"1": …, "4": …}, keyed by badge level).
-- Everything is fixed except the dates, which follow today: several weeks of work up to now,
-- authorizations that are current, not yet started, nearly used up or about to end.
-- The last statement lists the demo accounts for teq-server to print.

-- Funding agencies, clients, services, office work types ------------------------------------
insert into public.funding_agencies (id, name) overriding system value values
  (1, 'State Medicaid Waiver Program'),
  (2, 'Valley Regional Center'),
  (3, 'County Developmental Disabilities Board'),
  (4, 'Private Pay');

insert into public.clients (id, full_name, agency, member_id) overriding system value values
  (1, 'Ann Lee', 1, 'MW1004821'),
  (2, 'Robert Alvarez', 1, 'MW1005376'),
  (3, 'Denise Walker', 2, 'VR2203418'),
  (4, 'Marcus Bell', 1, 'MW1007712'),
  (5, 'Priya Natarajan', 3, 'CD3300957'),
  (6, 'Ethan Brooks', 2, 'VR2204460'),
  (7, 'Grace Kim', 1, 'MW1009134'),
  (8, 'Luis Ortega', 3, 'CD3301288'),
  (9, 'Hannah Price', 2, 'VR2205017'),
  (10, 'Tyrone Jackson', 1, 'MW1010653'),
  (11, 'Olivia Martin', 4, 'PP4000112'),
  (12, 'Samuel Young', 3, 'CD3302045');

-- Service 12 is the mileage service (authorizations counted in miles; never picked for a
-- session); S5110 sessions may overlap other employees' sessions of the same client.
insert into public.services (id, service_code, name) overriding system value values
  (1, 'S5110', 'Home Care Training, Family'),
  (2, 'T2017', 'Residential Habilitation'),
  (3, 'H2015', 'Community Support Services'),
  (4, 'T1019', 'Personal Care Services'),
  (5, 'S5150', 'Respite Care'),
  (6, 'H2023', 'Supported Employment'),
  (7, 'T2021', 'Day Habilitation'),
  (8, 'S5125', 'Attendant Care'),
  (9, 'H2014', 'Skills Training and Development'),
  (10, 'T1016', 'Case Management'),
  (11, 'H0004', 'Behavioral Health Counseling'),
  (12, 'S0215', 'Non-Emergency Transportation, Mileage');

insert into public.officework_types (id, name) overriding system value values
  (1, 'Documentation'),
  (2, 'Staff Meeting'),
  (3, 'Training'),
  (4, 'Scheduling'),
  (5, 'Billing Review'),
  (6, 'Client Phone Call');

select setval(pg_get_serial_sequence('public.funding_agencies', 'id'), (select max(id) from public.funding_agencies));
select setval(pg_get_serial_sequence('public.clients', 'id'), (select max(id) from public.clients));
select setval(pg_get_serial_sequence('public.services', 'id'), (select max(id) from public.services));
select setval(pg_get_serial_sequence('public.officework_types', 'id'), (select max(id) from public.officework_types));

-- Accounts -----------------------------------------------------------------------------------
insert into public.approved_emails (email) values
  ('jordan.reyes@example.com'),
  ('maya.chen@example.com'),
  ('sam.okafor@example.com'),
  ('tavrin.hale@example.com'),
  ('new.hire@example.com'),
  ('summer.intern@example.com');

-- The sign-up trigger makes each profile; names and badges are set below.
insert into auth.users (instance_id, id, aud, role, email, encrypted_password, email_confirmed_at,
                        raw_app_meta_data, raw_user_meta_data, created_at, updated_at)
select '00000000-0000-0000-0000-000000000000', a.id, 'authenticated', 'authenticated', a.email,
       extensions.crypt(current_setting('teq.demo_passwords')::jsonb ->> a.badge::text,
                        extensions.gen_salt('bf', current_setting('teq.bcrypt_cost')::int)),
       now(), '{"provider": "email", "providers": ["email"]}',
       jsonb_build_object('username', a.username, 'email_verified', true), now(), now()
from (values
  ('a0000000-0000-4000-8000-000000000001'::uuid, 'jordan.reyes@example.com', 'jreyes', 1),
  ('a0000000-0000-4000-8000-000000000002'::uuid, 'maya.chen@example.com', 'mchen', 2),
  ('a0000000-0000-4000-8000-000000000003'::uuid, 'sam.okafor@example.com', 'sokafor', 3),
  ('a0000000-0000-4000-8000-000000000004'::uuid, 'tavrin.hale@example.com', 'thale', 4)
) as a (id, email, username, badge);

update public.profiles p
set full_name = a.full_name, badge = a.badge
from (values
  ('a0000000-0000-4000-8000-000000000001'::uuid, 'Jordan Reyes', 1),
  ('a0000000-0000-4000-8000-000000000002'::uuid, 'Maya Chen', 2),
  ('a0000000-0000-4000-8000-000000000003'::uuid, 'Sam Okafor', 3),
  ('a0000000-0000-4000-8000-000000000004'::uuid, 'Tavrin Hale', 4)
) as a (id, full_name, badge)
where p.id = a.id;

-- Who serves whom ----------------------------------------------------------------------------
-- The same client lists drive the sessions below.
create temporary table demo_staff (
  employee_id uuid primary key,
  k integer not null,
  clients integer[] not null,
  session_starts time[] not null,     -- one session per entry on each working day
  session_minutes integer[] not null, -- base length; up to 10 minutes more on some days
  session_days integer[] not null,    -- ISO weekdays with sessions
  office_starts time[] not null,
  office_minutes integer[] not null,
  office_days integer[] not null
);

-- The session windows of the four people never overlap, so shared clients never have two
-- sessions at once.
insert into demo_staff values
  ('a0000000-0000-4000-8000-000000000001', 1, array[1, 2, 3, 4, 5],
   array['08:00', '13:00']::time[], array[105, 80], array[1, 2, 3, 4, 5],
   array[]::time[], array[]::integer[], array[]::integer[]),
  ('a0000000-0000-4000-8000-000000000002', 2, array[3, 5, 6, 7, 8],
   array['10:15', '14:45']::time[], array[95, 80], array[1, 2, 3, 4, 5],
   array['08:30']::time[], array[80], array[1, 3, 5]),
  ('a0000000-0000-4000-8000-000000000003', 3, array[1, 6, 9, 10, 11],
   array['07:00', '16:30']::time[], array[45, 80], array[1, 2, 3, 4, 5],
   array['08:00', '13:00']::time[], array[170, 110], array[1, 2, 3, 4, 5]),
  ('a0000000-0000-4000-8000-000000000004', 4, array[2, 11, 12],
   array['12:10']::time[], array[35], array[2, 4],
   array['09:00', '13:00']::time[], array[175, 170], array[1, 2, 3, 4, 5]);

insert into public.employee_clients (employee_id, client_id)
select s.employee_id, c from demo_staff s cross join unnest(s.clients) as c;

-- Each client may receive S5110, the mileage service and two other services.
insert into public.client_service_locks (client_id, service_id)
select c.id, svc
from public.clients c
cross join lateral (values (1), (12), (2 + c.id % 10), (2 + (c.id + 3) % 10)) as v (svc);

-- Five weeks of working days up to today ------------------------------------------------------
create temporary table demo_days as
select d::date as day, (row_number() over (order by d) - 1)::integer as idx
from generate_series(current_date - 35, current_date, interval '1 day') as d
where extract(isodow from d) < 6;

-- Service sessions, only those already over; the service is one of the client's allowed ones
-- other than mileage.
insert into public.time_entries (id, client, service, employee_id, start_ts, end_ts,
                                 miles_w_client, money_spent, note)
select md5(format('session-%s-%s-%s', p.k, p.idx, p.slot))::uuid,
       p.client,
       (array[1, 2 + p.client % 10, 2 + (p.client + 3) % 10])[1 + (p.idx + p.slot) % 3],
       p.employee_id, p.start_ts, p.end_ts,
       case when (p.idx + p.k + p.slot) % 4 = 0 then 4 + (p.idx * 7 + p.k) % 19 else 0 end,
       case when (p.idx + p.k * p.slot) % 9 = 0 then 12.50 + (p.idx % 4) * 6.25 else 0 end,
       (array['Worked on grocery budgeting and a shopping list.',
              'Practiced bus route to the library; client navigated two transfers.',
              null,
              'Meal preparation: simple pasta dish, followed kitchen safety steps.',
              'Community outing to the park; discussed weekend plans.',
              'Reviewed medication schedule with the family.',
              null,
              'Job application practice and mock interview.',
              'Laundry and room organisation; client led most tasks.',
              'Attended the doctor''s appointment together; notes shared with guardian.',
              'Social skills group at the community center.',
              null])[1 + (p.idx + p.k + p.slot) % 12]
from (
  select s.employee_id, s.k, d.idx, g.slot,
         s.clients[1 + (d.idx + g.slot + s.k) % array_length(s.clients, 1)] as client,
         d.day + s.session_starts[g.slot] as start_ts,
         d.day + s.session_starts[g.slot]
           + make_interval(mins => s.session_minutes[g.slot] + (d.idx % 3) * 5) as end_ts
  from demo_staff s
  cross join demo_days d
  cross join lateral generate_subscripts(s.session_starts, 1) as g (slot)
  where extract(isodow from d.day)::integer = any (s.session_days)
) as p
where p.end_ts <= localtimestamp;

-- Office work of the levels that record it.
insert into public.officework_entries (id, employee_id, officework_type, relevant_client,
                                       start_ts, stop_ts, note)
select md5(format('office-%s-%s-%s', s.k, d.idx, g.slot))::uuid,
       s.employee_id,
       1 + (d.idx + g.slot + s.k) % 6,
       case when (d.idx + g.slot) % 3 = 0
            then s.clients[1 + (d.idx + s.k) % array_length(s.clients, 1)] end,
       d.day + s.office_starts[g.slot],
       d.day + s.office_starts[g.slot] + make_interval(mins => s.office_minutes[g.slot]),
       (array['Session notes and monthly progress summaries.',
              'Weekly team meeting.',
              'CPR and first aid refresher.',
              'Built next week''s staff schedule.',
              'Checked claims against authorizations.',
              'Called the guardian about the care plan review.'])[1 + (d.idx + g.slot + s.k) % 6]
from demo_staff s
cross join demo_days d
cross join lateral generate_subscripts(s.office_starts, 1) as g (slot)
where extract(isodow from d.day)::integer = any (s.office_days)
  and d.day + s.office_starts[g.slot] + make_interval(mins => s.office_minutes[g.slot]) <= localtimestamp;

-- Drive time on session days, in quarter hours.
insert into public.drive_time_entries (id, employee_id, "date", "time", note, created_at)
select md5(format('drive-%s-%s', s.k, d.idx))::uuid,
       s.employee_id, d.day, 0.25 * (1 + (d.idx + s.k) % 6),
       case when (d.idx + s.k) % 3 = 0 then 'Between client homes' end,
       d.day + time '18:00'
from demo_staff s
cross join demo_days d
where extract(isodow from d.day)::integer = any (s.session_days);

-- Authorizations -----------------------------------------------------------------------------
-- Per client: a current main service (ending within a week for two clients), current S5110
-- hours, current mileage, a second service not started yet and an expired one (not listed).
-- Ann Lee also has a current authorization whose combination is not active yet.
insert into public.client_services (client_id, service_id, pa_number, approved_hours, auth_start,
                                    auth_stop, mod_1, mod_2, billing_rate)
select a.client_id, a.service_id,
       'PA' || (240100 + row_number() over (order by a.client_id, a.kind))::text,
       a.approved_hours, a.auth_start, a.auth_stop, a.mod_1, a.mod_2, a.billing_rate
from (
  select c.id as client_id, 1 as kind, 2 + c.id % 10 as service_id, 120::numeric as approved_hours,
         current_date - 75 as auth_start,
         case when c.id in (3, 8) then current_date + 6 else current_date + 105 end as auth_stop,
         'U1' as mod_1, null as mod_2, 21.40 as billing_rate
  from public.clients c
  union all
  select c.id, 2, 1, 60, current_date - 30, current_date + 150, 'HQ', null, 18.75
  from public.clients c
  union all
  select c.id, 3, 12, 400, current_date - 75, current_date + 105, null, null, 0.58
  from public.clients c
  union all
  select c.id, 4, 2 + (c.id + 3) % 10, 80, current_date + 10, current_date + 190, 'U1', 'U2', 24.10
  from public.clients c
  union all
  select c.id, 5, 2 + c.id % 10, 100, current_date - 400, current_date - 35, 'U1', null, 20.80
  from public.clients c
  union all
  select 1, 6, 10, 40, current_date - 20, current_date + 70, null, null, 32.00
) as a;

-- Three main authorizations are nearly used up: about 92 % of their hours are already worked.
update public.client_services cs
set approved_hours = greatest(1, ceil(u.hours / 0.92))
from (
  select cs2.id,
         coalesce(sum(floor(extract(epoch from t.end_ts - t.start_ts) / 60)) / 60, 0) as hours
  from public.client_services cs2
  left join public.time_entries t
    on t.client = cs2.client_id and t.service = cs2.service_id
   and t.start_ts >= cs2.auth_start and t.end_ts <= cs2.auth_stop
  where cs2.client_id in (2, 5, 9) and cs2.service_id = 2 + cs2.client_id % 10
    and cs2.auth_stop > current_date
  group by cs2.id
) as u
where cs.id = u.id;

-- Goals --------------------------------------------------------------------------------------
insert into public.client_goals (client_id, content) values
  (1, E'1. Prepare two simple meals a week on her own.\n2. Ride the bus to the library without prompts.\n3. Keep a weekly budget of $60 for groceries.'),
  (2, E'1. Follow the morning routine with picture prompts.\n2. Join one community activity each week.'),
  (3, E'1. Complete laundry from start to finish.\n2. Call a family member once a week.'),
  (6, E'1. Keep his part-time job at the garden center.\n2. Arrive on time for four of five shifts.'),
  (9, E'1. Take medication at the right times with a phone reminder.\n2. Practice conversation skills in the Tuesday group.');

-- Chat ---------------------------------------------------------------------------------------
insert into public.messages (id, profile_id, content, created_at) values
  (md5('message-1')::uuid, 'a0000000-0000-4000-8000-000000000003',
   'Good morning, team! Reminder: session notes are due Friday by 5 PM.', now() - interval '2 days 3 hours'),
  (md5('message-2')::uuid, 'a0000000-0000-4000-8000-000000000001',
   'Thanks, Sam. Ann Lee''s appointment moved to Thursday afternoon.', now() - interval '2 days 2 hours'),
  (md5('message-3')::uuid, 'a0000000-0000-4000-8000-000000000002',
   'I updated the respite schedule for next week.', now() - interval '1 day 5 hours'),
  (md5('message-4')::uuid, 'a0000000-0000-4000-8000-000000000004',
   'New authorizations for the Valley Regional Center clients are loaded.', now() - interval '1 day'),
  (md5('message-5')::uuid, 'a0000000-0000-4000-8000-000000000003',
   'Great, I will look at the authorization progress this afternoon.', now() - interval '3 hours'),
  (md5('message-6')::uuid, 'a0000000-0000-4000-8000-000000000001',
   'Heading out to the community outing with Marcus now.', now() - interval '20 minutes');

drop table demo_staff, demo_days;

-- The demo accounts, for teq-server to print with their passwords.
select u.email, p.badge
from auth.users u
join public.profiles p on p.id = u.id
where u.id in ('a0000000-0000-4000-8000-000000000001', 'a0000000-0000-4000-8000-000000000002',
               'a0000000-0000-4000-8000-000000000003', 'a0000000-0000-4000-8000-000000000004')
order by p.badge;
