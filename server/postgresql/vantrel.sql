-- Server side of Vantrel for PostgreSQL with orafce: the trace pipe reader that the program
-- polls (vantrel.get) and the sender that traced code calls (vantrel.put).
-- Safe to run again, also over an older version: every object is created or replaced.
--
-- Contract of both sides:
-- - Pipe names do not depend on case: 'dev_pipe' and 'DEV_PIPE' are one pipe (DEV_PIPE).
-- - get marks its session as a reader of the pipe with a shared session-level advisory lock
--   (class 1447122002, key hashtext(upper(pipe))), taken once per session and released when the
--   session ends. put looks for that lock in pg_locks: it costs the reader no write per poll.
-- - With a reader, put waits for room up to p_timeout seconds; without one it never waits.
--   A message that finds no room is dropped and counted in the sending session, and the next put
--   of that session to that pipe that finds room first sends one line with the count.
-- - put never raises for what it is given, except a missing pipe name: not even when orafce has
--   no room left to create the pipe, or the name is another role's private pipe.
SET client_min_messages = warning;

CREATE SCHEMA IF NOT EXISTS vantrel;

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

-- Next message on the pipe, without waiting; NULL when there is none. One message per call.
-- Whatever other code packed onto the pipe comes back as a readable line: numbers, dates and
-- timestamps in their text form, several items joined by a space, an empty message or text as
-- one space (so the viewer shows an empty line rather than nothing), anything longer than 2000
-- bytes cut with the marker. Only a real database fault raises.
CREATE OR REPLACE FUNCTION vantrel.get(p_nam text) RETURNS text
LANGUAGE plpgsql VOLATILE AS $$
DECLARE
    pipe text := upper(p_nam);
    mark text := 'vantrel.reading_' || to_hex(hashtext(upper(p_nam)));
    item integer;
    part text;
    line text;
BEGIN
    -- Session-level advisory locks stack: take it once per session, remembered in a setting.
    IF current_setting(mark, true) IS DISTINCT FROM 'y'
       AND pg_try_advisory_lock_shared(1447122002, hashtext(pipe)) THEN
        PERFORM set_config(mark, 'y', false);
    END IF;
    -- Receiving from a pipe that does not exist would create it, and orafce holds at most 30
    -- pipes: a viewer watching a quiet pipe must not use one up.
    IF NOT EXISTS (SELECT 1 FROM dbms_pipe.db_pipes WHERE name = pipe) THEN
        RETURN NULL;
    END IF;
    -- Timeout 0: look once and return at once. 0 means a message was received.
    IF dbms_pipe.receive_message(pipe, 0) <> 0 THEN
        RETURN NULL;
    END IF;
    LOOP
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
        line := CASE WHEN line IS NULL THEN '' ELSE line || ' ' END || coalesce(part, 'NULL');
        EXIT WHEN item = 0 OR octet_length(line) > 2000;
    END LOOP;
    IF line IS NULL OR line = '' THEN
        RETURN ' ';
    END IF;
    RETURN vantrel.fit_line(line);
END;
$$;

-- True when another session reads the pipe (has called get on it and is still logged on).
-- Code that would rather wait for a viewer than lose its first traces can loop on it.
CREATE OR REPLACE FUNCTION vantrel.has_reader(p_nam text) RETURNS boolean
LANGUAGE sql STABLE AS $$
    SELECT EXISTS (SELECT 1 FROM pg_locks
                   WHERE locktype = 'advisory' AND classid = 1447122002::oid
                     AND objid = hashtext(upper(p_nam))::oid AND objsubid = 2
                     AND granted AND pid <> pg_backend_pid());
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

-- Packs one line and sends it, waiting up to p_wait seconds for room; true when it went onto
-- the pipe. orafce answers "no room" for a full pipe and for a 31st pipe name, but raises when its
-- shared pool has no block left for the name of a pipe it has to create (an emptied pipe is
-- removed, so a pipe whose reader drained it is created again by the next send) and for another
-- role's private pipe: for the sender these are a message that could not go, like a full pipe.
CREATE OR REPLACE FUNCTION vantrel.send_line(p_pipe text, p_line text, p_wait integer) RETURNS boolean
LANGUAGE plpgsql VOLATILE AS $$
DECLARE
    deadline timestamptz := clock_timestamp() + greatest(coalesce(p_wait, 0), 0) * interval '1 second';
BEGIN
    -- orafce, asked to wait, looks for room only every 10 ms (measured), while a viewer empties
    -- the pipe within a millisecond of its poll: so the wait is done here, a look a millisecond.
    LOOP
        -- A send that found no room leaves its packed item behind: each try starts afresh.
        PERFORM dbms_pipe.reset_buffer();
        PERFORM dbms_pipe.pack_message(p_line);
        IF dbms_pipe.send_message(p_pipe, 0) = 0 THEN
            RETURN true;
        END IF;
        EXIT WHEN clock_timestamp() >= deadline;
        PERFORM pg_sleep(0.001);
    END LOOP;
    PERFORM dbms_pipe.reset_buffer();
    RETURN false;
EXCEPTION WHEN out_of_memory OR insufficient_privilege THEN
    PERFORM dbms_pipe.reset_buffer();
    RETURN false;
END;
$$;

-- Sends one message; true when it went onto the pipe, false when it was dropped (and counted).
-- NULL sends the line "vantrel: NULL message"; a message over 2000 bytes is cut with " [cut]".
-- With a reader on the pipe, a full pipe makes put wait up to p_timeout seconds; once such a wait
-- has run out, later puts of the session do not wait until one gets through. Without a reader,
-- put never waits, and sends only while all pipes together hold at most 3072 bytes, so that a
-- pipe nobody reads leaves more than half of orafce's shared pool (about 7 KB) to pipes that are
-- read.
CREATE OR REPLACE FUNCTION vantrel.put(p_nam text, p_message text, p_timeout integer DEFAULT 3)
RETURNS boolean
LANGUAGE plpgsql VOLATILE AS $$
DECLARE
    pipe text := upper(p_nam);
    counter text := 'vantrel.dropped_' || to_hex(hashtext(upper(p_nam)));
    dropped integer;
    wait integer := 0;
    message text;
BEGIN
    IF p_nam IS NULL OR p_nam = '' THEN
        RAISE EXCEPTION 'vantrel.put: the pipe name is empty';
    END IF;
    dropped := coalesce(nullif(current_setting(counter, true), ''), '0')::integer;
    message := coalesce(vantrel.fit_line(p_message), 'vantrel: NULL message');

    IF vantrel.has_reader(pipe) THEN
        IF dropped = 0 THEN
            wait := greatest(coalesce(p_timeout, 0), 0);
        END IF;
    ELSIF (SELECT coalesce(sum(size), 0) FROM dbms_pipe.db_pipes) + octet_length(message)
          + 100 * sign(dropped) > 3072 THEN
        PERFORM set_config(counter, (dropped + 1)::text, false);
        RETURN false;
    END IF;

    IF dropped > 0 THEN
        IF NOT vantrel.send_line(pipe, format('vantrel: %s %s dropped, pipe %s was full', dropped,
                                              CASE WHEN dropped = 1 THEN 'message' ELSE 'messages' END, pipe),
                                 wait) THEN
            PERFORM set_config(counter, (dropped + 1)::text, false);
            RETURN false;
        END IF;
        PERFORM set_config(counter, '0', false);
    END IF;
    IF vantrel.send_line(pipe, message, wait) THEN
        RETURN true;
    END IF;
    PERFORM set_config(counter, '1', false);
    RETURN false;
END;
$$;

GRANT USAGE ON SCHEMA vantrel TO PUBLIC;
GRANT EXECUTE ON FUNCTION vantrel.fit_line(text) TO PUBLIC;
GRANT EXECUTE ON FUNCTION vantrel.get(text) TO PUBLIC;
GRANT EXECUTE ON FUNCTION vantrel.has_reader(text) TO PUBLIC;
GRANT EXECUTE ON FUNCTION vantrel.send_line(text, text, integer) TO PUBLIC;
GRANT EXECUTE ON FUNCTION vantrel.put(text, text, integer) TO PUBLIC;
