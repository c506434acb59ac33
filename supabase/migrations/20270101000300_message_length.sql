-- A chat message holds at most 4,000 characters (as the database counts them): a message of
-- megabytes was stored and then stalled every reader of the conversation. The app refuses a
-- longer text before sending; this keeps any other client to the same limit.
-- NOT VALID: rows written before the limit stay as they are and are not checked, so the
-- migration cannot fail on them; every message inserted or edited from now on is checked.
alter table public.messages
  add constraint messages_content_length check (char_length(content) <= 4000) not valid;
