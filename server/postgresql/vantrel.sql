-- Server side of Vantrel for PostgreSQL with orafce: the trace pipe reader that the program
-- polls (vantrel.get) and the sender that traced code calls (vantrel.put).
-- Safe to run again, also over an older version: every object is created or replaced.
--
-- Contract of both sides:
-- - Pipe names do not depend on case: 'dev_pipe' and 'DEV_PIPE' are one pipe (DEV_PIPE). Each
--   database has pipes of its own: orafce's pipes belong to the whole cluster, so the package
--   qualifies the name with the database ('DEV_PIPE@sales', vantrel.pipe_name) and a viewer only
--   receives what was put in the database it is logged on to, in that database's encoding.
-- - A reader is a session that is spying: each get holds, for the coming poll period and a little
--   more, one exclusive advisory lock per tenth of a second (vantrel.mark_reading). put probes
--   the current tenth with a shared lock that it gives back at once: probes never conflict with
--   each other, only with a reader, and a viewer that stops polling stops counting within about
--   one poll period, whatever it does next. Nothing is written per poll.
-- - put sends at once when the pipe has room; that is all the normal path does (one pack and one
--   send, no lock, no catalog, no write). With a reader it waits for room up to p_timeout seconds;
--   without one it never waits. A pipe that has no room left keeps its newest messages: the
--   oldest two thirds are received and dropped, and their number is added up in a second orafce
--   pipe (the pipe's name and E'\x1Fcount') that get reads first, so a viewer receives
--   "vantrel: N older messages were discarded ..." before the rest, also when the senders have
--   long ended. Nothing is ever put back, so nothing can overtake: senders need no lock.
-- - Only what the pipe cannot take (orafce's shared memory or its 30 pipe names used up by pipes
--   the package may not trim) is dropped and counted in the sending session, whose next put that
--   gets through first sends the count.
-- - put never raises for what it is given, except a missing pipe name.
-- - Unread pipes yield: a sender whose pipe is watched and finds no room trims pipes of this
--   database that nobody reads (the largest first) and empties one to free a name.
--
-- On the paths traced code takes, a function called for its effect only is called as
-- "unused := f(...) IS NULL" rather than with PERFORM: PERFORM runs a whole query through the
-- executor, an assignment of a plain expression does not (about as much as a pipe send, each).
SET client_min_messages = warning;

CREATE SCHEMA IF NOT EXISTS vantrel;

-- Objects of older versions that this one no longer has, or whose result has changed.
DROP FUNCTION IF EXISTS vantrel.send_line(text, text, integer);
DROP FUNCTION IF EXISTS vantrel.make_room(text, text);
DROP FUNCTION IF EXISTS vantrel.make_room(text, text, text);
DROP FUNCTION IF EXISTS vantrel.deliver(text, text, boolean, integer, boolean, boolean);
DROP FUNCTION IF EXISTS vantrel.deliver(text, text, integer, boolean, boolean);
DROP FUNCTION IF EXISTS vantrel.put_without_room(text, text, integer, text, text);
DROP FUNCTION IF EXISTS vantrel.put_without_room(text, text, integer, text, text, boolean);
DROP FUNCTION IF EXISTS vantrel.mark_reading(text);
DROP FUNCTION IF EXISTS vantrel.received(text);

-- A text cut so that it fits the reader's 2000 bytes: at a character boundary, with " [cut]" at
-- its end so that the cut shows. Texts that fit come back unchanged.
CREATE OR REPLACE FUNCTION vantrel.fit_line(p_text text) RETURNS text
LANGUAGE plpgsql IMMUTABLE STRICT AS $$
DECLARE
    kept text;
BEGIN
    IF octet_length(p_text) <= 2000 THEN
        RETURN p_text;
    END IF;
    -- 1994 bytes and the 6 of the marker. A character is 1 to 4 bytes: dropping a quarter of the
    -- excess (at least one) in characters never drops more than needed.
    kept := left(p_text, 1994);
    WHILE octet_length(kept) > 1994 LOOP
        kept := left(kept, length(kept) - greatest(1, (octet_length(kept) - 1994) / 4));
    END LOOP;
    RETURN kept || ' [cut]';
END;
$$;

-- The orafce name of a pipe: upper case, qualified with the database. Code that sends with
-- dbms_pipe directly sends to this name.
CREATE OR REPLACE FUNCTION vantrel.pipe_name(p_nam text) RETURNS text
LANGUAGE sql STABLE STRICT AS $$
    SELECT upper(p_nam) || '@' || current_database();
$$;

-- The advisory lock key of a tenth of a second for a pipe: the second key is even, so that the
-- odd ones stay free (-1 guards compaction, below). Wraps after about three years, harmlessly.
CREATE OR REPLACE FUNCTION vantrel.slot_key(p_tenth bigint) RETURNS integer
LANGUAGE sql IMMUTABLE STRICT AS $$
    SELECT ((p_tenth % 1000000000) * 2)::integer;
$$;

-- Marks this session as reading the orafce pipe p_pipe until a little after its next poll is
-- due, and releases the tenths that have passed. The poll period is learnt from the gaps between
-- calls: a gap under 10 ms is the same poll draining a backlog (p_draining: vantrel.get has seen
-- only such gaps since the last mark, which it may skip while draining). The next gap is expected to be at
-- most twice the last (at least a second), so a viewer that starts again after a pause is not
-- believed for the length of the pause; a period over 10 s is covered for 10 s only.
-- Another session holding tenths this one wanted reads the same pipe: that is kept in the state
-- (the last time seen, and when that spell began) for vantrel.idle_notice.
CREATE OR REPLACE FUNCTION vantrel.mark_reading(p_pipe text, p_draining boolean DEFAULT false) RETURNS void
LANGUAGE plpgsql VOLATILE AS $$
DECLARE
    unused boolean;   -- calls made for their effect only (see the top of this file)
    key integer := hashtext(p_pipe);
    setting text := 'vantrel.reading_' || to_hex(key);
    state text[] := string_to_array(nullif(current_setting(setting, true), ''), ' ');
    now_ms bigint := (extract(epoch FROM clock_timestamp()) * 1000)::bigint;
    period bigint := 1000;
    other_last bigint := 0;
    other_since bigint := 0;
    now_tenth bigint := now_ms / 100;
    last_tenth bigint;
    held bigint[] := '{}';
    tenth bigint;
BEGIN
    -- state: time of the last call (ms), expected period (ms), another reader last seen and
    -- since (ms, 0 for never), then the tenths held.
    IF state IS NOT NULL THEN
        period := state[2]::bigint;
        IF NOT p_draining AND now_ms - state[1]::bigint >= 10 THEN
            period := least(now_ms - state[1]::bigint, greatest(2 * period, 1000));
        END IF;
        other_last := state[3]::bigint;
        other_since := state[4]::bigint;
        FOREACH tenth IN ARRAY state[5:] LOOP
            IF tenth < now_tenth THEN
                unused := pg_advisory_unlock(key, vantrel.slot_key(tenth)) IS NULL;
            ELSE
                held := held || tenth;
            END IF;
        END LOOP;
    END IF;
    period := least(greatest(period, 250), 10000);
    last_tenth := (now_ms + period + least(period / 4, 250)) / 100;
    FOR i IN 0 .. last_tenth - now_tenth + 2 LOOP
        tenth := now_tenth + i;
        -- Two tenths beyond its own need only after meeting another reader: that one then meets
        -- this one too when it next reaches further.
        EXIT WHEN tenth > last_tenth AND other_last <> now_ms;
        CONTINUE WHEN tenth = ANY (held);
        IF pg_try_advisory_lock(key, vantrel.slot_key(tenth)) THEN
            held := held || tenth;
        ELSIF tenth > now_tenth THEN
            -- Nobody probes a tenth still to come: another reader holds it. (The current one may
            -- be refused for a moment by a sender's probe.)
            IF now_ms - other_last > 10000 THEN
                other_since := now_ms;
            END IF;
            other_last := now_ms;
        END IF;
    END LOOP;
    unused := set_config(setting, concat_ws(' ', now_ms, period, other_last, other_since,
                                          nullif(array_to_string(held, ' '), '')), false) IS NULL;
END;
$$;

-- True when another session reads the orafce pipe p_pipe now (is spying on it).
CREATE OR REPLACE FUNCTION vantrel.reader_present(p_pipe text) RETURNS boolean
LANGUAGE plpgsql VOLATILE AS $$
DECLARE
    unused boolean;   -- calls made for their effect only (see the top of this file)
    key integer := hashtext(p_pipe);
    tenth integer := vantrel.slot_key((extract(epoch FROM clock_timestamp()) * 10)::bigint);
BEGIN
    -- Shared: senders probing at the same moment never make each other see a reader.
    IF pg_try_advisory_lock_shared(key, tenth) THEN
        unused := pg_advisory_unlock_shared(key, tenth) IS NULL;
        RETURN false;
    END IF;
    RETURN true;
END;
$$;

-- True when another session reads the pipe: is spying on it and has polled it within about its
-- poll period. Code that would rather wait for a viewer than lose its first traces can loop on it.
CREATE OR REPLACE FUNCTION vantrel.has_reader(p_nam text) RETURNS boolean
LANGUAGE sql VOLATILE AS $$
    SELECT vantrel.reader_present(vantrel.pipe_name(p_nam));
$$;

-- The line that tells a viewer how many older messages a pipe discarded; p_kind 'full' when a
-- reader's wait ran out, else nobody was reading.
CREATE OR REPLACE FUNCTION vantrel.count_line(p_discarded numeric, p_kind text, p_pipe_shown text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
    SELECT format('vantrel: %s older %s discarded %s pipe %s', p_discarded,
                  CASE WHEN p_discarded = 1 THEN 'message was' ELSE 'messages were' END,
                  CASE WHEN p_kind = 'full' THEN 'to make room in a full' ELSE 'while nobody was reading' END,
                  p_pipe_shown);
$$;

-- The message just received, as one readable line. Whatever other code packed onto the pipe
-- comes back readable: numbers, dates and timestamps in their text form, several items joined by
-- a space, an empty message or text as one space (so the viewer shows an empty line rather than
-- nothing), anything longer than 2000 bytes cut with the marker. A count message that an older
-- version of the package put at the head of the pipe (items E'\x1Fvantrel', the count, 'full' or
-- 'unread') becomes its sentence, and its count and kind come back as well.
-- p_first_taken: the caller has unpacked the first item, the text p_first, itself.
CREATE OR REPLACE FUNCTION vantrel.received(p_pipe_shown text, p_first text DEFAULT NULL,
                                            p_first_taken boolean DEFAULT false, OUT line text,
                                            OUT discarded numeric, OUT kind text)
LANGUAGE plpgsql VOLATILE AS $$
DECLARE
    item integer;
    part text;
BEGIN
    LOOP
        IF p_first_taken THEN
            item := 11;
            part := p_first;
            p_first_taken := false;
        ELSE
            item := dbms_pipe.next_item_type();
            EXIT WHEN item = 0;
            CASE item
            WHEN 11 THEN part := dbms_pipe.unpack_message_text();
            WHEN 9 THEN part := dbms_pipe.unpack_message_number()::text;
            WHEN 12 THEN part := dbms_pipe.unpack_message_date()::text;
            WHEN 13 THEN part := dbms_pipe.unpack_message_timestamp()::text;
            WHEN 23 THEN
                part := dbms_pipe.unpack_message_bytea()::text;
                part := 'vantrel: binary item of ' || (length(part) - 2) / 2 || ' bytes: ' || part;
            ELSE
                -- Nothing unpacks it: say so and leave the rest of the message.
                part := 'vantrel: an item of type ' || item || ' that cannot be shown as text';
                item := 0;
            END CASE;
        END IF;
        IF line IS NULL AND part = E'\x1Fvantrel' AND dbms_pipe.next_item_type() = 9 THEN
            discarded := dbms_pipe.unpack_message_number();
            kind := CASE WHEN dbms_pipe.next_item_type() = 11 THEN dbms_pipe.unpack_message_text() END;
            line := vantrel.count_line(discarded, kind, p_pipe_shown);
            RETURN;
        END IF;
        line := CASE WHEN line IS NULL THEN '' ELSE line || ' ' END || coalesce(part, 'NULL');
        EXIT WHEN item = 0 OR octet_length(line) > 2000;
    END LOOP;
    IF line IS NULL OR line = '' THEN
        line := ' ';
    ELSE
        line := vantrel.fit_line(line);
    END IF;
END;
$$;

-- What a viewer of an empty pipe is told once: that another session reads the pipe too (met for
-- 2 s or more), or that orafce has no room for the pipe and which pipes hold it. NULL when there
-- is nothing to tell. Each is told again only after it had cleared (another reader unseen for 10 s).
CREATE OR REPLACE FUNCTION vantrel.idle_notice(p_pipe text, p_pipe_shown text, p_exists boolean)
RETURNS text
LANGUAGE plpgsql VOLATILE AS $$
DECLARE
    key text := to_hex(hashtext(p_pipe));
    reading text[] := string_to_array(current_setting('vantrel.reading_' || key, true), ' ');
    setting text := 'vantrel.told_' || key;
    -- told: the spell of another reader last told (its start, ms), then 'room' while the lack of
    -- room has been told.
    told text[] := string_to_array(coalesce(nullif(current_setting(setting, true), ''), '0 -'), ' ');
    pipes integer;
    bytes bigint;
    holders text;
    room text;
BEGIN
    -- Told once the other has been met for 2 s, and while it still is: a session that drained the
    -- pipe once holds its tenths for at most 1.25 s.
    IF reading[4] <> '0' AND reading[4] <> told[1]
       AND reading[1]::bigint - reading[3]::bigint <= 10000
       AND reading[3]::bigint - reading[4]::bigint >= 2000 THEN
        PERFORM set_config(setting, reading[4] || ' ' || told[2], false);
        RETURN format('vantrel: another session also reads pipe %s; each message reaches only one of them',
                      p_pipe_shown);
    END IF;
    IF NOT p_exists THEN
        -- Pipes of this database that nobody reads give way to a watched one (vantrel.trim_unread):
        -- only the others hold the room.
        SELECT count(*), coalesce(sum(size), 0),
               string_agg(format('%s (%s bytes)', replace(name, E'\x1Fcount', ' count'), size), ', '
                          ORDER BY size DESC, name)
          INTO pipes, bytes, holders FROM dbms_pipe.db_pipes
         WHERE NOT (name LIKE '%@' || current_database() AND items > 0 AND NOT vantrel.reader_present(name));
        IF pipes >= 30 THEN
            room := format('vantrel: pipe %s cannot be created: orafce''s 30 pipes are all in use: %s',
                           p_pipe_shown, holders);
        ELSIF bytes >= 5000 THEN
            room := format('vantrel: pipe %s may find no room: other pipes hold %s bytes of orafce''s'
                           ' shared memory for pipes (about 7 KB): %s', p_pipe_shown, bytes, holders);
        END IF;
    END IF;
    IF room IS NULL THEN
        IF told[2] <> '-' THEN
            PERFORM set_config(setting, told[1] || ' -', false);
        END IF;
        RETURN NULL;
    END IF;
    IF told[2] = '-' THEN
        PERFORM set_config(setting, told[1] || ' room', false);
        RETURN room;
    END IF;
    RETURN NULL;
END;
$$;

-- The name of the orafce pipe in which the count of messages discarded from p_pipe is added up.
-- A pipe name typed by a user cannot hold the control character.
CREATE OR REPLACE FUNCTION vantrel.count_pipe(p_pipe text) RETURNS text
LANGUAGE sql IMMUTABLE STRICT AS $$
    SELECT p_pipe || E'\x1Fcount';
$$;

-- Next message on the pipe, without waiting; NULL when there is none. One message (or one line
-- the package has to tell) per call: the count of discarded messages first, then the pipe's
-- messages, then, when the pipe is empty, what the viewer should know. Marks the session as a
-- reader of the pipe. Only a real database fault raises.
-- A viewer drains a backlog with one call per message, less than a millisecond apart, and the
-- looks that the first call of a poll takes cost ten times the receive: while the calls keep
-- coming that fast, the marks are renewed every 20 ms rather than on each call, and the pipe is
-- looked at again only once the messages it held at the last look have been received. The
-- setting vantrel.get_last keeps that: the orafce pipe, the time of the call (ms), the time of
-- the last mark (ms), and how many messages the pipe still held.
CREATE OR REPLACE FUNCTION vantrel.get(p_nam text) RETURNS text
LANGUAGE plpgsql VOLATILE AS $$
DECLARE
    unused boolean;   -- calls made for their effect only (see the top of this file)
    shown text := upper(p_nam);
    pipe text := vantrel.pipe_name(p_nam);
    counts text;
    now_ms bigint := (extract(epoch FROM clock_timestamp()) * 1000)::bigint;
    last text[] := string_to_array(current_setting('vantrel.get_last', true), E'\x1F');
    draining boolean := coalesce(last[1] = pipe AND now_ms - last[2]::bigint < 10, false);
    marked bigint;
    held integer;
    counted integer;
    discarded numeric := 0;
    kind text;
    first text;
BEGIN
    IF draining AND now_ms - last[3]::bigint < 20 THEN
        -- The tenths marked then reach a poll period past this call, less those 20 ms.
        marked := last[3]::bigint;
    ELSE
        unused := vantrel.mark_reading(pipe, draining) IS NULL;
        marked := now_ms;
    END IF;
    IF draining AND last[4]::integer > 0 THEN
        -- The pipe is there while it holds a message, so the receive cannot create it. Only
        -- another reader of the same pipe can have taken them meanwhile: then this receive finds
        -- nothing, and the look below follows.
        IF dbms_pipe.receive_message(pipe, 0) = 0 THEN
            unused := set_config('vantrel.get_last', concat_ws(E'\x1F', pipe, now_ms, marked,
                                                               last[4]::integer - 1), false) IS NULL;
            -- A trace put sent: one text that fits, shown as it is, without vantrel.received
            -- (a third of what a drain's call costs in the server).
            IF dbms_pipe.next_item_type() = 11 THEN
                first := dbms_pipe.unpack_message_text();
                IF dbms_pipe.next_item_type() = 0 AND octet_length(first) BETWEEN 1 AND 2000 THEN
                    RETURN first;
                END IF;
                RETURN (vantrel.received(shown, first, true)).line;
            END IF;
            RETURN (vantrel.received(shown)).line;
        END IF;
    END IF;
    unused := set_config('vantrel.get_last', concat_ws(E'\x1F', pipe, now_ms, marked, 0), false) IS NULL;
    counts := vantrel.count_pipe(pipe);
    -- Receiving from a pipe that does not exist would create it, and orafce holds at most 30
    -- pipes: a viewer watching a quiet pipe must not use one up. So the count pipe is received
    -- from only as often as it holds messages (an orafce pipe not created explicitly is gone
    -- once emptied).
    SELECT coalesce(max(items) FILTER (WHERE name = pipe), -1), coalesce(max(items) FILTER (WHERE name = counts), 0)
      INTO held, counted FROM dbms_pipe.db_pipes WHERE name IN (pipe, counts);
    IF counted > 0 THEN
        -- Several senders may each have left a count: they add up.
        FOR i IN 1 .. counted LOOP
            EXIT WHEN dbms_pipe.receive_message(counts, 0) <> 0;
            IF dbms_pipe.next_item_type() = 9 THEN
                discarded := discarded + dbms_pipe.unpack_message_number();
                kind := CASE WHEN dbms_pipe.next_item_type() = 11 THEN dbms_pipe.unpack_message_text() END;
            END IF;
        END LOOP;
        unused := dbms_pipe.reset_buffer() IS NULL;
        IF discarded > 0 THEN
            RETURN vantrel.count_line(discarded, kind, shown);
        END IF;
    END IF;
    -- Timeout 0: look once and return at once. 0 means a message was received.
    IF held >= 0 THEN
        IF dbms_pipe.receive_message(pipe, 0) = 0 THEN
            IF held > 1 THEN
                unused := set_config('vantrel.get_last', concat_ws(E'\x1F', pipe, now_ms, marked, held - 1),
                                     false) IS NULL;
            END IF;
            RETURN (vantrel.received(shown)).line;
        END IF;
    END IF;
    -- What the viewer of an empty pipe should know waits for a call that starts a poll: a
    -- drain's last calls only look again.
    IF draining THEN
        RETURN NULL;
    END IF;
    RETURN vantrel.idle_notice(pipe, shown, held >= 0);
END;
$$;

-- Drops the oldest message of the orafce pipe p_pipe, which nobody reads, while another sender
-- that should be making room in it is held up, and counts it in a count message of its own in
-- vantrel.count_pipe(p_pipe) (counts there add up). Other senders may take the room it freed
-- before its count goes: it then drops the next oldest too, and counts it, a few turns. The pipe
-- holds messages (the sender found it full), so the receive cannot create it. Returns what could
-- not be counted there, as vantrel.make_room does.
CREATE OR REPLACE FUNCTION vantrel.drop_oldest(p_pipe text) RETURNS numeric
LANGUAGE plpgsql VOLATILE AS $$
DECLARE
    unused boolean;   -- calls made for their effect only (see the top of this file)
    total numeric := 0;
BEGIN
    FOR i IN 1 .. 10 LOOP
        -- Two at a time: the count takes some of the room one frees, and the sender needs the rest.
        unused := dbms_pipe.reset_buffer() IS NULL;
        EXIT WHEN dbms_pipe.receive_message(p_pipe, 0) <> 0;
        total := total + 1;
        unused := dbms_pipe.reset_buffer() IS NULL;
        IF dbms_pipe.receive_message(p_pipe, 0) = 0 THEN
            total := total + 1;
            unused := dbms_pipe.reset_buffer() IS NULL;
        END IF;
        unused := dbms_pipe.pack_message(total) IS NULL;
        unused := dbms_pipe.pack_message('unread'::text) IS NULL;
        IF dbms_pipe.send_message(vantrel.count_pipe(p_pipe), 0) = 0 THEN
            total := 0;
            EXIT;
        END IF;
    END LOOP;
    unused := dbms_pipe.reset_buffer() IS NULL;
    RETURN total;
EXCEPTION WHEN out_of_memory OR insufficient_privilege THEN
    unused := dbms_pipe.reset_buffer() IS NULL;
    RETURN total;
END;
$$;

-- Makes room in the orafce pipe p_pipe, keeping its newest messages: receives and drops the
-- oldest two thirds, and adds their number to the count in vantrel.count_pipe(p_pipe) (taking
-- every count there and sending back the sum, so counts that several sessions leave add up and
-- none is lost), so that a viewer is told how many older messages are gone before it receives the
-- rest, also after their senders have ended. p_kind: 'full' when a reader's wait ran out,
-- 'unread' otherwise. One session at a time makes room in a pipe (two at once would drop twice
-- as many); another waits until it has finished, without dropping anything itself. Returns the
-- number of dropped messages that could not be counted in the pipe (orafce had no room or no
-- name left for the count): the caller counts them in its session. Resets the caller's own
-- dbms_pipe buffers.
CREATE OR REPLACE FUNCTION vantrel.make_room(p_pipe text, p_kind text) RETURNS numeric
LANGUAGE plpgsql VOLATILE AS $$
DECLARE
    unused boolean;   -- calls made for their effect only (see the top of this file)
    key integer := hashtext(p_pipe);
    counts text := vantrel.count_pipe(p_pipe);
    held integer;
    counted integer;
    discarded numeric := 0;
    total numeric := 0;
BEGIN
    IF NOT pg_try_advisory_lock(key, -1) THEN
        -- Another session is making room in this pipe: it takes some 40 µs (a pipe full of
        -- short messages), far less than the shortest sleep (pg_sleep(0.0005) waits 1.1 ms,
        -- longer than a busy client's whole transaction), so the lock is looked at again at once
        -- for a while (200 looks, about 0.2 ms). Then the other is held up: with nobody reading,
        -- this sender drops the oldest itself rather than wait for it; else it sleeps.
        FOR i IN 1 .. 400 LOOP
            IF i > 200 AND p_kind = 'unread' THEN
                RETURN vantrel.drop_oldest(p_pipe);
            ELSIF i > 200 THEN
                PERFORM pg_sleep(0.0005);
            END IF;
            EXIT WHEN pg_try_advisory_lock(key, -1);
            CONTINUE WHEN i < 400;
            RETURN 0;
        END LOOP;
        unused := pg_advisory_unlock(key, -1) IS NULL;
        RETURN 0;
    END IF;
    unused := dbms_pipe.reset_buffer() IS NULL;
    -- Never more receives than messages: a receive from a pipe that is gone creates it again.
    SELECT max(items) FILTER (WHERE name = p_pipe), coalesce(max(items) FILTER (WHERE name = counts), 0)
      INTO held, counted FROM dbms_pipe.db_pipes WHERE name IN (p_pipe, counts);
    FOR i IN 1 .. greatest(coalesce(held, 0) * 2 / 3, 1) LOOP
        EXIT WHEN held IS NULL OR dbms_pipe.receive_message(p_pipe, 0) <> 0;
        discarded := i;
    END LOOP;
    IF discarded > 0 THEN
        -- total: what would be lost if the count did not go, the earlier counts taken included.
        total := discarded;
        FOR i IN 1 .. counted LOOP
            EXIT WHEN dbms_pipe.receive_message(counts, 0) <> 0;
            IF dbms_pipe.next_item_type() = 9 THEN
                total := total + dbms_pipe.unpack_message_number();
            END IF;
        END LOOP;
        -- Other senders may have filled the room made meanwhile: then one more of the oldest
        -- makes room for the count, a few turns, rather than leave the sum to this session.
        FOR i IN 1 .. 10 LOOP
            unused := dbms_pipe.reset_buffer() IS NULL;
            unused := dbms_pipe.pack_message(total) IS NULL;
            unused := dbms_pipe.pack_message(p_kind) IS NULL;
            IF dbms_pipe.send_message(counts, 0) = 0 THEN
                total := 0;
                EXIT;
            END IF;
            unused := dbms_pipe.reset_buffer() IS NULL;
            EXIT WHEN dbms_pipe.receive_message(p_pipe, 0) <> 0;
            total := total + 1;
            discarded := discarded + 1;
        END LOOP;
    END IF;
    unused := dbms_pipe.reset_buffer() IS NULL;
    unused := pg_advisory_unlock(key, -1) IS NULL;
    RETURN total;
EXCEPTION WHEN out_of_memory OR insufficient_privilege THEN
    -- A name orafce could not create for the count, or another role's private pipe.
    unused := dbms_pipe.reset_buffer() IS NULL;
    unused := pg_advisory_unlock(key, -1) IS NULL;
    RETURN greatest(total, discarded);
END;
$$;

-- Frees room for a watched pipe that could not be written: makes room in the largest pipe of
-- this database that nobody reads, or, when orafce's 30 names are all taken and p_pipe has none,
-- empties one such pipe and its count (its messages are lost without a count: the name is what
-- is missing). True when it freed something.
CREATE OR REPLACE FUNCTION vantrel.trim_unread(p_pipe text) RETURNS boolean
LANGUAGE plpgsql VOLATILE AS $$
DECLARE
    victim record;
    names integer;
    ours boolean;
    untold numeric;
BEGIN
    SELECT count(*), bool_or(name = p_pipe) INTO names, ours FROM dbms_pipe.db_pipes;
    FOR victim IN SELECT name FROM dbms_pipe.db_pipes
                  WHERE name LIKE '%@' || current_database() AND name <> p_pipe AND items > 0
                  ORDER BY size DESC LOOP
        CONTINUE WHEN vantrel.reader_present(victim.name);
        IF names >= 30 AND NOT coalesce(ours, false) THEN
            PERFORM dbms_pipe.purge(victim.name);
            PERFORM dbms_pipe.remove_pipe(victim.name);
            PERFORM dbms_pipe.purge(vantrel.count_pipe(victim.name));
            PERFORM dbms_pipe.remove_pipe(vantrel.count_pipe(victim.name));
            RETURN true;
        END IF;
        untold := vantrel.make_room(victim.name, 'unread');
        IF untold > 0 THEN
            -- This session tells them when it next sends to that pipe (vantrel.put_without_room).
            PERFORM vantrel.keep_untold(victim.name, untold);
        END IF;
        RETURN true;
    END LOOP;
    RETURN false;
EXCEPTION WHEN out_of_memory OR insufficient_privilege THEN
    RETURN false;
END;
$$;

-- The old put returned nothing; CREATE OR REPLACE cannot change a result type.
DO $$
BEGIN
    IF to_regprocedure('vantrel.put(text,text,integer)') IS NOT NULL
       AND (SELECT prorettype FROM pg_proc WHERE oid = to_regprocedure('vantrel.put(text,text,integer)'))
           <> 'boolean'::regtype THEN
        DROP FUNCTION vantrel.put(text, text, integer);
    END IF;
END
$$;

-- Sends one message; true when it went onto the pipe, false when it was dropped (and counted).
-- NULL sends the line "vantrel: NULL message"; a message over 2000 bytes is cut with " [cut]".
-- The normal path is one pack and one send in a single expression (each PL/pgSQL statement costs
-- about as much as the send itself), inside an exception block: orafce raises "out of memory"
-- when it has no block left for a new pipe's name and "insufficient privilege" for another role's
-- private pipe, and the traced code must go on. The setting vantrel.pipe_suffix holds
-- '@' || current_database() while this session has nothing to tell first on any pipe, so that
-- the normal path neither looks the database up nor reads any other state; otherwise, and when
-- the pipe has no room, vantrel.put_without_room does the rest.
-- The caller's own dbms_pipe buffers do not survive a put: orafce's send_message empties the
-- message being unpacked as well (measured, orafce 4.1), and packed items would go with the
-- trace. Never call put between your own pack_message and send_message, nor while unpacking.
CREATE OR REPLACE FUNCTION vantrel.put(p_nam text, p_message text, p_timeout integer DEFAULT 3)
RETURNS boolean
LANGUAGE plpgsql VOLATILE AS $$
DECLARE
    unused boolean;   -- calls made for their effect only (see the top of this file)
    suffix text := current_setting('vantrel.pipe_suffix', true);
    pipe text;
    untold numeric;
BEGIN
    IF suffix <> '' AND p_nam <> '' AND octet_length(p_message) <= 2000 THEN
        BEGIN
            -- pack_message returns void, never NULL: the CASE only orders the two calls.
            IF dbms_pipe.send_message(CASE WHEN dbms_pipe.pack_message(p_message) IS NULL THEN NULL
                                           ELSE upper(p_nam) || suffix END, 0) = 0 THEN
                RETURN true;
            END IF;
        EXCEPTION WHEN out_of_memory OR insufficient_privilege THEN
            NULL;
        END;
        pipe := upper(p_nam) || suffix;
        -- A full pipe that nobody reads, as in code traced with no viewer open (once in about 55
        -- short messages, measured under pgbench): its oldest make room, as vantrel.deliver
        -- would do, without the rest of the long way.
        unused := dbms_pipe.reset_buffer() IS NULL;
        IF NOT vantrel.reader_present(pipe) THEN
            untold := vantrel.make_room(pipe, 'unread');
            IF untold = 0 AND vantrel.send_now(pipe, p_message) THEN
                RETURN true;
            END IF;
            IF untold > 0 THEN
                PERFORM vantrel.keep_untold(pipe, untold);
            END IF;
        END IF;
        RETURN vantrel.put_without_room(pipe, p_message, p_timeout, true);
    END IF;
    IF p_nam IS NULL OR p_nam = '' THEN
        RAISE EXCEPTION 'vantrel.put: the pipe name is empty';
    END IF;
    RETURN vantrel.put_without_room(vantrel.pipe_name(p_nam),
                                    coalesce(vantrel.fit_line(p_message), 'vantrel: NULL message'),
                                    p_timeout, false);
END;
$$;

-- One send without waiting; true when the line went onto the pipe. orafce answers 1 for a full
-- pipe and for a 31st name, but raises when its shared memory has no block left for a name and
-- for another role's private pipe: for the sender these are a line that could not go. A line
-- that did not go stays in orafce's output buffer and is removed.
CREATE OR REPLACE FUNCTION vantrel.send_now(p_pipe text, p_line text) RETURNS boolean
LANGUAGE plpgsql VOLATILE AS $$
DECLARE
    unused boolean;   -- calls made for their effect only (see the top of this file)
    sent boolean := false;
BEGIN
    BEGIN
        unused := dbms_pipe.pack_message(p_line) IS NULL;
        sent := dbms_pipe.send_message(p_pipe, 0) = 0;
    EXCEPTION WHEN out_of_memory OR insufficient_privilege THEN
        NULL;
    END;
    IF NOT sent THEN
        unused := dbms_pipe.reset_buffer() IS NULL;
    END IF;
    RETURN sent;
END;
$$;

-- Sends p_line to a pipe that may have no room (p_tried: a send of it has just failed).
-- sent 1: it went at the first try; 2: it went after room was made or waited for; 0: it could not
-- go. With a reader, pipes of this database that nobody reads give up room first, then put looks
-- for room about every 2 ms (pg_sleep(0.001) waits 2.1 ms, measured; orafce's own wait looks
-- every 10 ms) up to p_timeout seconds or until the reader is gone (unless p_waited: a wait of
-- this session ran out and no message has gone at the first try since). What still finds no room
-- makes the pipe discard its oldest messages. p_waited comes back true when a wait ran out;
-- untold is the number of discarded messages that could not be counted in the pipe.
CREATE OR REPLACE FUNCTION vantrel.deliver(p_pipe text, p_line text, p_tried boolean, p_timeout integer,
                                           p_reader boolean, INOUT p_waited boolean, OUT sent integer,
                                           OUT untold numeric)
LANGUAGE plpgsql VOLATILE AS $$
DECLARE
    deadline timestamptz;
    reader boolean := p_reader;
BEGIN
    sent := 2;
    untold := 0;
    IF NOT p_tried AND vantrel.send_now(p_pipe, p_line) THEN
        sent := 1;
        RETURN;
    END IF;
    IF reader THEN
        IF vantrel.trim_unread(p_pipe) AND vantrel.send_now(p_pipe, p_line) THEN
            RETURN;
        END IF;
        IF NOT p_waited AND coalesce(p_timeout, 0) > 0 THEN
            deadline := clock_timestamp() + p_timeout * interval '1 second';
            LOOP
                PERFORM pg_sleep(0.001);
                IF vantrel.send_now(p_pipe, p_line) THEN
                    RETURN;
                END IF;
                EXIT WHEN clock_timestamp() >= deadline;
                IF NOT vantrel.reader_present(p_pipe) THEN
                    reader := false;
                    EXIT;
                END IF;
            END LOOP;
            p_waited := reader;
        END IF;
    END IF;
    -- Others may fill the room made before this send gets to it: a few turns.
    FOR i IN 1 .. 3 LOOP
        untold := untold + vantrel.make_room(p_pipe, CASE WHEN reader THEN 'full' ELSE 'unread' END);
        IF vantrel.send_now(p_pipe, p_line) THEN
            RETURN;
        END IF;
    END LOOP;
    sent := 0;
END;
$$;

-- Adds p_count to the messages this session dropped on the orafce pipe p_pipe and has to tell
-- (the setting vantrel.sending_<key in hex>: that count, then 'w' after a wait ran out; the
-- setting vantrel.sending lists the keys that have one). While any is listed, put takes the
-- long way (vantrel.pipe_suffix is empty), so the count goes before the session's next message.
CREATE OR REPLACE FUNCTION vantrel.keep_untold(p_pipe text, p_count numeric) RETURNS void
LANGUAGE plpgsql VOLATILE AS $$
DECLARE
    unused boolean;   -- calls made for their effect only (see the top of this file)
    hex text := to_hex(hashtext(p_pipe));
    state text := coalesce(current_setting('vantrel.sending_' || hex, true), '');
    listed text[] := string_to_array(nullif(current_setting('vantrel.sending', true), ''), ' ');
BEGIN
    unused := set_config('vantrel.sending_' || hex,
                       (coalesce(nullif(split_part(state, ' ', 1), ''), '0')::numeric + p_count)::text
                       || CASE WHEN split_part(state, ' ', 2) = 'w' THEN ' w' ELSE '' END, false) IS NULL;
    IF listed IS NULL OR NOT hex = ANY (listed) THEN
        unused := set_config('vantrel.sending', array_to_string(coalesce(listed, '{}') || hex, ' '), false) IS NULL;
    END IF;
    unused := set_config('vantrel.pipe_suffix', '', false) IS NULL;
END;
$$;

-- The rest of put: tells the session's count of dropped messages first, then sends the message
-- (p_tried: put's own send of it has just failed and may have left it in orafce's buffer). The
-- session's state for the pipe is kept as vantrel.keep_untold says; once no pipe has any,
-- vantrel.pipe_suffix is set again and put's normal path is open.
CREATE OR REPLACE FUNCTION vantrel.put_without_room(p_pipe text, p_message text, p_timeout integer,
                                                     p_tried boolean)
RETURNS boolean
LANGUAGE plpgsql VOLATILE AS $$
DECLARE
    unused boolean;   -- calls made for their effect only (see the top of this file)
    hex text := to_hex(hashtext(p_pipe));
    setting text := 'vantrel.sending_' || hex;
    state text := coalesce(current_setting(setting, true), '');
    dropped numeric := coalesce(nullif(split_part(state, ' ', 1), ''), '0')::numeric;
    waited boolean := split_part(state, ' ', 2) = 'w';
    reader boolean;
    outcome record;
    went boolean := true;
    listed text[];
    suffix text;
BEGIN
    IF p_tried THEN
        unused := dbms_pipe.reset_buffer() IS NULL;
    END IF;
    reader := vantrel.reader_present(p_pipe);
    IF dropped > 0 THEN
        outcome := vantrel.deliver(p_pipe, format('vantrel: %s %s dropped, pipe %s was full', dropped,
                                                  CASE WHEN dropped = 1 THEN 'message' ELSE 'messages' END,
                                                  split_part(p_pipe, '@', 1)),
                                   false, p_timeout, reader, waited);
        waited := outcome.p_waited;
        IF outcome.sent = 0 THEN
            dropped := dropped + 1;
            went := false;
        ELSE
            dropped := 0;
        END IF;
        dropped := dropped + outcome.untold;
    END IF;
    IF went THEN
        outcome := vantrel.deliver(p_pipe, p_message, p_tried AND dropped = 0, p_timeout, reader, waited);
        waited := outcome.p_waited AND outcome.sent <> 1;
        went := outcome.sent <> 0;
        dropped := dropped + CASE WHEN went THEN 0 ELSE 1 END + outcome.untold;
    END IF;
    listed := string_to_array(nullif(current_setting('vantrel.sending', true), ''), ' ');
    IF dropped > 0 OR waited THEN
        unused := set_config(setting, dropped || CASE WHEN waited THEN ' w' ELSE '' END, false) IS NULL;
        IF listed IS NULL OR NOT hex = ANY (listed) THEN
            listed := coalesce(listed, '{}') || hex;
            unused := set_config('vantrel.sending', array_to_string(listed, ' '), false) IS NULL;
        END IF;
    ELSIF state <> '' THEN
        unused := set_config(setting, '', false) IS NULL;
        listed := array_remove(listed, hex);
        unused := set_config('vantrel.sending', array_to_string(listed, ' '), false) IS NULL;
    END IF;
    suffix := CASE WHEN coalesce(cardinality(listed), 0) = 0 THEN '@' || current_database() ELSE '' END;
    IF suffix IS DISTINCT FROM current_setting('vantrel.pipe_suffix', true) THEN
        unused := set_config('vantrel.pipe_suffix', suffix, false) IS NULL;
    END IF;
    RETURN went;
END;
$$;

GRANT USAGE ON SCHEMA vantrel TO PUBLIC;
GRANT EXECUTE ON ALL FUNCTIONS IN SCHEMA vantrel TO PUBLIC;
