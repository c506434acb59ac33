-- A schema of the protocol tests' own: functions, views, a join table, a self-reference, JSON
-- columns and a table only its owner may read.
create table public.authors (
  id integer primary key,
  name text not null
);

create table public.books (
  id integer primary key,
  title text not null,
  author_id integer references public.authors (id),
  editor_id integer,
  data jsonb,
  constraint books_editor_fkey foreign key (editor_id) references public.authors (id)
);

create table public.tags (
  id integer primary key,
  label text not null
);

create table public.book_tags (
  book_id integer references public.books (id),
  tag_id integer references public.tags (id),
  primary key (book_id, tag_id)
);

create table public.staff (
  id integer primary key,
  name text not null,
  manager_id integer references public.staff (id)
);

create table public.notes (
  id serial primary key,
  owner uuid not null default auth.uid(),
  body text not null
);
alter table public.notes enable row level security;
create policy notes_owner on public.notes using (owner = auth.uid()) with check (owner = auth.uid());

create view public.book_titles as select id, title, author_id from public.books;

create function public.add_them(a integer, b integer) returns integer
language sql immutable as $$ select a + b $$;

create function public.greet(name text default 'you') returns text
language sql immutable as $$ select 'hello ' || name $$;

create function public.books_by(author integer) returns setof public.books
language sql stable as $$ select * from public.books where author_id = author $$;

create function public.book_counts() returns table (author_id integer, books bigint)
language sql stable as $$ select author_id, count(*) from public.books group by author_id $$;

create function public.numbers_to(n integer) returns setof integer
language sql immutable as $$ select generate_series(1, n) $$;

create function public.plus_one(variadic v integer[]) returns integer[]
language sql immutable as $$ select array_agg(x + 1 order by x) from unnest(v) x $$;

create function public.mult_them(json) returns integer
language sql immutable as $$ select ($1->>'x')::int * ($1->>'y')::int $$;

create function public.my_notes() returns setof public.notes
language sql stable as $$ select * from public.notes $$;

create function public.add_note(body text) returns void
language sql as $$ insert into public.notes (body) values (body) $$;

create function public.secret() returns text
language sql stable as $$ select 'secret' $$;
revoke execute on function public.secret() from public, anon, authenticated;

create function public.full_title(public.books) returns text
language sql stable as $$ select $1.title || ' (' || $1.id || ')' $$;

create function public.written(public.authors) returns setof public.books
language sql stable rows 10 as $$ select * from public.books where author_id = $1.id $$;

grant select on all tables in schema public to anon, authenticated;
grant insert, update, delete on public.notes, public.books to authenticated;
grant usage on all sequences in schema public to authenticated;

insert into public.authors values (1, 'Ann'), (2, 'Ben');
insert into public.books values
  (1, 'First', 1, 2, '{"shelf": {"row": 3}, "colour": "red"}'),
  (2, 'Second', 1, null, '{"shelf": {"row": 1}, "colour": "blue"}'),
  (3, 'Third', 2, 1, null);
insert into public.tags values (1, 'old'), (2, 'new');
insert into public.book_tags values (1, 1), (1, 2), (3, 2);
insert into public.staff values (1, 'Boss', null), (2, 'Mid', 1), (3, 'Low', 2);

-- A second exposed schema, named by Accept-Profile / Content-Profile.
create schema archive;
grant usage on schema archive to anon, authenticated, service_role;
create table archive.books (
  id integer primary key,
  title text not null
);
grant select, insert on archive.books to anon, authenticated, service_role;
insert into archive.books values (10, 'Old');
