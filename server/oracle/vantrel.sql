-- Server side of Vantrel for Oracle: the trace pipe reader that the program polls (vantrel.get)
-- and the sender that traced code calls (vantrel.put). Run it in SQL*Plus (or SQLcl) as the
-- owner, which needs CREATE PROCEDURE and EXECUTE on SYS.DBMS_PIPE and SYS.DBMS_LOCK granted to
-- it directly: the package runs with its owner's rights, and in a definer's rights unit roles
-- do not count (Security Guide, "How Procedure Privileges Affect Definer's Rights"). The script
-- stops with a message when the package does not compile.
-- Safe to run again: the package is replaced; its state lives in VANTREL_STATE, a package of
-- variables that is created once and never replaced, so that sessions that used the old version
-- go on without ORA-04068 (PL/SQL Language Reference, "Package State": recompiling the body of
-- an instantiated stateful package makes its next call raise ORA-04068). vantrel itself holds no
-- state. A reinstall may still reset what sessions had counted but not yet told.
--
-- Contract, the same as the PostgreSQL package's:
-- - Pipe names do not depend on case (DBMS_PIPE itself ignores it). Oracle's pipes belong to the
--   instance: a viewer receives what was put on the instance it is connected to.
-- - A reader is a session that is spying: each get holds, for the coming poll period and a little
--   more, one user lock in exclusive mode per tenth of a second (ids from the pipe's name, the
--   instance and the tenth, in the range DBMS_LOCK leaves to applications), and releases the
--   tenths that have passed. put probes the current tenth in row share mode without waiting and
--   releases it at once: row share conflicts with exclusive but not with another row share, so
--   probes never make each other see a reader, and a viewer that stops polling stops counting
--   within about one poll period, whatever it does next. Nothing is written per poll.
--   (ALLOCATE_UNIQUE is not used: it commits, and put runs inside the traced code's transaction.)
-- - put sends at once when the pipe has room: one pack and one send, no lock. With a reader it
--   waits for room up to p_timeout seconds; without one it never waits. A pipe that has no room
--   left keeps its newest messages: the oldest ones, about two thirds of the pipe's 8192 bytes,
--   are received and dropped, and their number is added up in a second pipe (the pipe's name,
--   CHR(31) and COUNT) that get reads first, so a viewer receives "vantrel: N older messages were
--   discarded ..." before the rest, also when the senders have long ended. Nothing is put back,
--   so no message can overtake an older one and senders need no lock. What cannot go at all
--   (another user's private pipe) is counted in the sending session and told by its next put
--   that gets through.
-- - put never raises for what it is given, except a missing pipe name, one longer than the 128
--   bytes a pipe name may have, or one that begins with ORA$ (reserved by Oracle).

WHENEVER SQLERROR EXIT FAILURE

-- The session state, created only when it does not exist yet.
DECLARE
    found INTEGER;
BEGIN
    SELECT COUNT(*) INTO found FROM all_objects
     WHERE owner = SYS_CONTEXT('USERENV', 'CURRENT_SCHEMA') AND object_name = 'VANTREL_STATE' AND object_type = 'PACKAGE';
    IF found = 0 THEN
        EXECUTE IMMEDIATE q'[
CREATE PACKAGE vantrel_state AS
    -- Per session, kept across rollbacks and across a reinstall of vantrel. Keyed by pipe name.
    TYPE numbers_t IS TABLE OF NUMBER INDEX BY VARCHAR2(128);
    dropped numbers_t;       -- messages dropped and not yet told
    waited numbers_t;        -- 1 after a wait ran out, until a message goes at once
    last_call numbers_t;     -- pipes read: time of the last get (ms)
    period numbers_t;        -- pipes read: expected poll period (ms)
    other_last numbers_t;    -- pipes read: when another reader was last met (ms)
    other_since numbers_t;   -- pipes read: when that spell began (ms)
    told numbers_t;          -- pipes read: the spell last told
    held_from numbers_t;     -- pipes read: first tenth of a second held
    held_to numbers_t;       -- pipes read: last tenth held
END vantrel_state;]';
    END IF;
END;
/

CREATE OR REPLACE PACKAGE vantrel AS
    -- Next message on the pipe, without waiting; NULL when there is none. One message (or one line
    -- the package has to tell, when the pipe is empty) per call. Marks the session as a reader.
    FUNCTION get(p_nam IN VARCHAR2) RETURN VARCHAR2;
    -- Sends one message; see the contract above. NULL sends "vantrel: NULL message" (in Oracle an
    -- empty text is NULL too); a message over 2000 bytes is cut with " [cut]" at its end.
    -- It packs and sends in the session's one DBMS_PIPE buffer, which all pipes share: never call
    -- it between your own PACK_MESSAGE and SEND_MESSAGE, nor while unpacking a message you received.
    -- Pipe names beginning with ORA$ are Oracle's: get, put and has_reader refuse them.
    PROCEDURE put(p_nam IN VARCHAR2, p_message IN VARCHAR2, p_timeout IN INTEGER DEFAULT 3);
    -- The same as put, for a caller that wants to know: TRUE when sent, FALSE when dropped.
    FUNCTION try_put(p_nam IN VARCHAR2, p_message IN VARCHAR2, p_timeout IN INTEGER DEFAULT 3) RETURN BOOLEAN;
    -- TRUE when another session of this instance is spying on the pipe.
    FUNCTION has_reader(p_nam IN VARCHAR2) RETURN BOOLEAN;
END vantrel;
/

CREATE OR REPLACE PACKAGE BODY vantrel AS
    -- No variables or constants here: the body holds no state, so replacing it does not discard
    -- any (the state is in vantrel_state).
    -- SEND_MESSAGE to a private pipe that another user created.
    no_access EXCEPTION;
    PRAGMA EXCEPTION_INIT(no_access, -23322);

    -- First item of the count message an older version of the package put at the head of a pipe.
    FUNCTION count_mark RETURN VARCHAR2 IS
    BEGIN
        RETURN CHR(31) || 'vantrel';
    END count_mark;

    FUNCTION now_ms RETURN NUMBER IS
        t TIMESTAMP := SYS_EXTRACT_UTC(SYSTIMESTAMP);
    BEGIN
        -- Whole seconds and milliseconds apart: no decimal separator that NLS settings could change.
        RETURN ((TRUNC(CAST(t AS DATE)) - DATE '1970-01-01') * 86400 + TO_NUMBER(TO_CHAR(t, 'SSSSS'))) * 1000
               + TO_NUMBER(TO_CHAR(t, 'FF3'));
    END now_ms;

    -- User lock ids 0 to 1073741823 belong to applications; Vantrel takes 100000000 to 999999999.
    -- User locks are seen by every instance of a cluster while pipes are per instance: the
    -- instance is part of the name, so a viewer on one instance is no reader for another's pipe.
    FUNCTION lock_id(pipe IN VARCHAR2, what IN VARCHAR2) RETURN INTEGER IS
    BEGIN
        RETURN DBMS_UTILITY.GET_HASH_VALUE(pipe || '/' || SYS_CONTEXT('USERENV', 'INSTANCE') || '/' || what,
                                           100000000, 900000000);
    END lock_id;

    -- The pipe in which the count of messages discarded from pipe is added up. CHR(31) is 7-bit
    -- ASCII (DBMS_PIPE allows no NLS characters in a name), and no name a user types holds it. A
    -- name is at most 128 bytes: a longer pipe name shares the count pipe of its first 122 bytes.
    FUNCTION count_pipe(pipe IN VARCHAR2) RETURN VARCHAR2 IS
    BEGIN
        RETURN SUBSTRB(pipe, 1, 122) || CHR(31) || 'COUNT';
    END count_pipe;

    -- A text cut so that it fits the reader's 2000 bytes, at a character boundary, with " [cut]".
    FUNCTION fit_line(p_text IN VARCHAR2) RETURN VARCHAR2 IS
        kept VARCHAR2(32767);
    BEGIN
        IF p_text IS NULL OR LENGTHB(p_text) <= 2000 THEN
            RETURN p_text;
        END IF;
        -- A character is 1 to 4 bytes: dropping a quarter of the excess (at least one) in
        -- characters never drops more than needed.
        kept := SUBSTR(p_text, 1, 1994);
        WHILE LENGTHB(kept) > 1994 LOOP
            kept := SUBSTR(kept, 1, LENGTH(kept) - GREATEST(1, TRUNC((LENGTHB(kept) - 1994) / 4)));
        END LOOP;
        RETURN kept || ' [cut]';
    END fit_line;

    FUNCTION checked_name(p_nam IN VARCHAR2) RETURN VARCHAR2 IS
    BEGIN
        IF p_nam IS NULL THEN
            RAISE_APPLICATION_ERROR(-20001, 'vantrel: the pipe name is empty');
        ELSIF LENGTHB(p_nam) > 128 THEN
            RAISE_APPLICATION_ERROR(-20002, 'vantrel: the pipe name is longer than 128 bytes');
        ELSIF UPPER(p_nam) LIKE 'ORA$%' THEN
            RAISE_APPLICATION_ERROR(-20003, 'vantrel: pipe names beginning with ORA$ are reserved by Oracle');
        END IF;
        RETURN UPPER(p_nam);
    END checked_name;

    FUNCTION reader_present(pipe IN VARCHAR2) RETURN BOOLEAN IS
        id INTEGER := lock_id(pipe, TO_CHAR(FLOOR(now_ms / 100)));
        status INTEGER;
    BEGIN
        -- 0: granted, nobody holds it in exclusive mode; give it back at once. 1: timed out, a
        -- reader holds it. 4: this session holds it itself, which is no other reader.
        status := DBMS_LOCK.REQUEST(id, DBMS_LOCK.SS_MODE, 0, FALSE);
        IF status = 0 THEN
            status := DBMS_LOCK.RELEASE(id);
            RETURN FALSE;
        END IF;
        RETURN status = 1;
    END reader_present;

    FUNCTION has_reader(p_nam IN VARCHAR2) RETURN BOOLEAN IS
    BEGIN
        RETURN reader_present(checked_name(p_nam));
    END has_reader;

    -- Marks this session as reading the pipe until a little after its next poll is due. The
    -- period is learnt from the gaps between calls (a gap under 10 ms is the same poll draining a
    -- backlog; the next is expected to be at most twice the last, at least 1 s; 250 ms to 10 s).
    -- A tenth still to come that another session holds: another reader; then reach two further,
    -- so that the other meets this one too.
    -- (Tenths are NUMBERs: about 1.8E10, beyond a PL/SQL FOR loop's PLS_INTEGER.)
    PROCEDURE mark_reading(pipe IN VARCHAR2) IS
        now NUMBER := now_ms;
        first_tenth NUMBER := FLOOR(now / 100);
        last_tenth NUMBER;
        tenth NUMBER;
        p NUMBER := 1000;
        met BOOLEAN := FALSE;
        status INTEGER;
    BEGIN
        IF vantrel_state.last_call.EXISTS(pipe) THEN
            p := vantrel_state.period(pipe);
            IF now - vantrel_state.last_call(pipe) >= 10 THEN
                p := LEAST(now - vantrel_state.last_call(pipe), GREATEST(2 * p, 1000));
            END IF;
            -- The tenths held are held_from .. held_to, less any another reader held first.
            tenth := vantrel_state.held_from(pipe);
            WHILE tenth <= LEAST(vantrel_state.held_to(pipe), first_tenth - 1) LOOP
                status := DBMS_LOCK.RELEASE(lock_id(pipe, TO_CHAR(tenth)));
                tenth := tenth + 1;
            END LOOP;
        ELSE
            vantrel_state.other_last(pipe) := 0;
            vantrel_state.other_since(pipe) := 0;
            vantrel_state.told(pipe) := 0;
            vantrel_state.held_to(pipe) := first_tenth - 1;
        END IF;
        p := LEAST(GREATEST(p, 250), 10000);
        last_tenth := FLOOR((now + p + LEAST(p / 4, 250)) / 100);
        tenth := GREATEST(vantrel_state.held_to(pipe) + 1, first_tenth);
        WHILE tenth <= last_tenth OR (met AND tenth <= last_tenth + 2) LOOP
            status := DBMS_LOCK.REQUEST(lock_id(pipe, TO_CHAR(tenth)), DBMS_LOCK.X_MODE, 0, FALSE);
            IF status IN (0, 4) THEN
                vantrel_state.held_to(pipe) := tenth;
            ELSIF tenth > first_tenth THEN
                -- Nobody probes a tenth still to come. (The current one may be refused for a
                -- moment by a sender's probe.)
                IF now - vantrel_state.other_last(pipe) > 10000 THEN
                    vantrel_state.other_since(pipe) := now;
                END IF;
                vantrel_state.other_last(pipe) := now;
                met := TRUE;
            END IF;
            tenth := tenth + 1;
        END LOOP;
        vantrel_state.held_from(pipe) := first_tenth;
        vantrel_state.last_call(pipe) := now;
        vantrel_state.period(pipe) := p;
    END mark_reading;

    -- The line that tells a viewer how many older messages a pipe discarded.
    FUNCTION count_line(pipe IN VARCHAR2, discarded IN NUMBER, kind IN VARCHAR2) RETURN VARCHAR2 IS
    BEGIN
        RETURN 'vantrel: ' || discarded || ' older '
               || CASE WHEN discarded = 1 THEN 'message was' ELSE 'messages were' END || ' discarded '
               || CASE WHEN kind = 'full' THEN 'to make room in a full pipe ' ELSE 'while nobody was reading pipe ' END
               || pipe;
    END count_line;

    -- The message just received, as one readable line; discarded gets the count of a count
    -- message an older version of the package put at the head of the pipe (its line is the sentence).
    FUNCTION received_line(pipe IN VARCHAR2, discarded OUT NUMBER) RETURN VARCHAR2 IS
        item INTEGER;
        part VARCHAR2(32767);
        line VARCHAR2(32767);
        started BOOLEAN := FALSE;
        n NUMBER;
        d DATE;
        r RAW(32767);
        rid ROWID;
        kind VARCHAR2(10);
    BEGIN
        discarded := NULL;
        LOOP
            item := DBMS_PIPE.NEXT_ITEM_TYPE;
            EXIT WHEN item = 0;
            IF item = 9 THEN
                DBMS_PIPE.UNPACK_MESSAGE(part);
            ELSIF item = 6 THEN
                DBMS_PIPE.UNPACK_MESSAGE(n);
                part := TO_CHAR(n);
            ELSIF item = 12 THEN
                DBMS_PIPE.UNPACK_MESSAGE(d);
                part := TO_CHAR(d, 'YYYY-MM-DD HH24:MI:SS');
            ELSIF item = 23 THEN
                -- At most 1000 bytes as hex: a long RAW would not fit the line as text.
                DBMS_PIPE.UNPACK_MESSAGE_RAW(r);
                part := 'vantrel: binary item of ' || NVL(UTL_RAW.LENGTH(r), 0) || ' bytes: '
                        || RAWTOHEX(UTL_RAW.SUBSTR(r, 1, LEAST(NVL(UTL_RAW.LENGTH(r), 0), 1000)));
            ELSIF item = 11 THEN
                DBMS_PIPE.UNPACK_MESSAGE_ROWID(rid);
                part := ROWIDTOCHAR(rid);
            ELSE
                -- Nothing unpacks it: say so and leave the rest of the message.
                part := 'vantrel: an item of type ' || item || ' that cannot be shown as text';
                item := 0;
            END IF;
            IF NOT started AND part = count_mark AND DBMS_PIPE.NEXT_ITEM_TYPE = 6 THEN
                DBMS_PIPE.UNPACK_MESSAGE(discarded);
                IF DBMS_PIPE.NEXT_ITEM_TYPE = 9 THEN
                    DBMS_PIPE.UNPACK_MESSAGE(kind);
                END IF;
                RETURN count_line(pipe, discarded, kind);
            END IF;
            -- Each part is cut before it is joined: the line cannot outgrow its variable.
            IF LENGTHB(part) > 2000 THEN
                part := SUBSTR(part, 1, 2001);
            END IF;
            IF started THEN
                line := line || ' ';
            END IF;
            line := line || NVL(part, 'NULL');
            started := TRUE;
            EXIT WHEN item = 0 OR LENGTHB(line) > 2000;
        END LOOP;
        -- An empty message comes back as one space, so that the viewer shows an empty line.
        RETURN NVL(fit_line(line), ' ');
    END received_line;

    FUNCTION get(p_nam IN VARCHAR2) RETURN VARCHAR2 IS
        pipe VARCHAR2(128) := checked_name(p_nam);
        status INTEGER;
        discarded NUMBER := 0;
        n NUMBER;
        kind VARCHAR2(10);
    BEGIN
        mark_reading(pipe);
        -- The count of discarded messages comes first; several senders may each have left one.
        -- (RECEIVE_MESSAGE on a pipe that does not exist creates it and removes it again when
        -- the timeout has passed; an implicit pipe is removed once its last message is taken.)
        -- 0: received; 1: nothing waiting within the timeout of 0 seconds; 2: a message too large
        -- for the buffer; 3: interrupted.
        WHILE DBMS_PIPE.RECEIVE_MESSAGE(count_pipe(pipe), 0) = 0 LOOP
            IF DBMS_PIPE.NEXT_ITEM_TYPE = 6 THEN
                DBMS_PIPE.UNPACK_MESSAGE(n);
                discarded := discarded + n;
                IF DBMS_PIPE.NEXT_ITEM_TYPE = 9 THEN
                    DBMS_PIPE.UNPACK_MESSAGE(kind);
                END IF;
            END IF;
        END LOOP;
        DBMS_PIPE.RESET_BUFFER;
        IF discarded > 0 THEN
            RETURN count_line(pipe, discarded, kind);
        END IF;
        status := DBMS_PIPE.RECEIVE_MESSAGE(pipe, 0);
        IF status = 2 THEN
            RETURN 'vantrel: a message on pipe ' || pipe || ' is too large to receive';
        ELSIF status <> 0 THEN
            -- An empty pipe: tell once that another session reads it too.
            -- (Once the other has been met for 2 s: a session that read the pipe once is no viewer.)
            IF vantrel_state.other_since(pipe) <> 0 AND vantrel_state.other_since(pipe) <> vantrel_state.told(pipe)
               AND vantrel_state.last_call(pipe) - vantrel_state.other_last(pipe) <= 10000
               AND vantrel_state.other_last(pipe) - vantrel_state.other_since(pipe) >= 2000 THEN
                vantrel_state.told(pipe) := vantrel_state.other_since(pipe);
                RETURN 'vantrel: another session also reads pipe ' || pipe || '; each message reaches only one of them';
            END IF;
            RETURN NULL;
        END IF;
        RETURN received_line(pipe, discarded);
    END get;

    -- One send without waiting; TRUE when the line went onto the pipe. A pipe the sender may not
    -- write to is a line that could not go.
    FUNCTION send_now(pipe IN VARCHAR2, line IN VARCHAR2) RETURN BOOLEAN IS
        sent BOOLEAN := FALSE;
    BEGIN
        BEGIN
            DBMS_PIPE.PACK_MESSAGE(line);
            -- SEND_MESSAGE: 0 sent, 1 timed out, 3 interrupted.
            sent := DBMS_PIPE.SEND_MESSAGE(pipe, 0) = 0;
        EXCEPTION
            WHEN no_access THEN
                sent := FALSE;
        END;
        IF NOT sent THEN
            -- A send that did not go leaves its packed item behind.
            DBMS_PIPE.RESET_BUFFER;
        END IF;
        RETURN sent;
    END send_now;

    PROCEDURE add_dropped(pipe IN VARCHAR2, n IN NUMBER) IS
    BEGIN
        IF NVL(n, 0) = 0 THEN
            RETURN;
        ELSIF vantrel_state.dropped.EXISTS(pipe) THEN
            vantrel_state.dropped(pipe) := vantrel_state.dropped(pipe) + n;
        ELSE
            vantrel_state.dropped(pipe) := n;
        END IF;
    END add_dropped;

    -- Drops the oldest message of a pipe nobody reads while another session makes room in it, and
    -- counts it in a count message of its own in count_pipe(pipe) (counts there add up). Should
    -- the count find no room, the next oldest goes too and is counted, a few turns, rather than
    -- leave the count to the session. The sender found the pipe full, so it holds messages.
    -- Returns the number that could not be counted there, as make_room does.
    FUNCTION drop_oldest(pipe IN VARCHAR2) RETURN NUMBER IS
        total NUMBER := 0;
        counted NUMBER;
        text VARCHAR2(32767);
    BEGIN
        FOR i IN 1 .. 10 LOOP
            DBMS_PIPE.RESET_BUFFER;
            EXIT WHEN DBMS_PIPE.RECEIVE_MESSAGE(pipe, 0) <> 0;
            text := received_line(SUBSTR(pipe, 1, 128), counted);
            total := total + NVL(counted, 1);
            DBMS_PIPE.RESET_BUFFER;
            DBMS_PIPE.PACK_MESSAGE(total);
            DBMS_PIPE.PACK_MESSAGE('unread');
            IF DBMS_PIPE.SEND_MESSAGE(count_pipe(pipe), 0) = 0 THEN
                RETURN 0;
            END IF;
        END LOOP;
        DBMS_PIPE.RESET_BUFFER;
        RETURN total;
    EXCEPTION
        WHEN no_access THEN
            DBMS_PIPE.RESET_BUFFER;
            RETURN total;
    END drop_oldest;

    -- Makes room in the pipe, keeping its newest messages: receives and drops the oldest ones, until
    -- about two thirds of the pipe's 8192 bytes (SEND_MESSAGE's default maxpipesize) are gone or
    -- the pipe is empty, then adds their number to the count in count_pipe(pipe): takes every
    -- count there and sends back the sum, so counts that several sessions leave add up and none is
    -- lost. The viewer is told before the rest, also after the senders have ended. One session at
    -- a time (an exclusive user lock: two at once would drop twice as many); another, when nobody
    -- reads the pipe, drops its oldest message alone (drop_oldest) rather than wait, else waits
    -- for it up to 50 ms and then drops nothing itself. Returns the number dropped that could not
    -- be counted in the count pipe, for the caller to count in its session.
    FUNCTION make_room(pipe IN VARCHAR2, kind IN VARCHAR2) RETURN NUMBER IS
        id INTEGER := lock_id(pipe, 'room');
        status INTEGER;
        freed NUMBER := 0;
        discarded NUMBER := 0;
        counted NUMBER;
        n NUMBER;
        text VARCHAR2(32767);
    BEGIN
        status := DBMS_LOCK.REQUEST(id, DBMS_LOCK.X_MODE, 0, FALSE);
        IF status NOT IN (0, 4) AND kind = 'unread' THEN
            RETURN drop_oldest(pipe);
        ELSIF status NOT IN (0, 4) THEN
            -- Another session is making room: once it has, the caller tries its send again.
            -- DBMS_LOCK.SLEEP counts in hundredths of a second.
            FOR i IN 1 .. 5 LOOP
                DBMS_LOCK.SLEEP(0.01);
                status := DBMS_LOCK.REQUEST(id, DBMS_LOCK.X_MODE, 0, FALSE);
                IF status = 0 THEN
                    status := DBMS_LOCK.RELEASE(id);
                    EXIT;
                END IF;
            END LOOP;
            RETURN 0;
        END IF;
        DBMS_PIPE.RESET_BUFFER;
        -- Each message's size as the viewer would see it, a little less than it holds in the pipe.
        -- The bound guards against a pipe that others keep filling.
        FOR i IN 1 .. 1000 LOOP
            EXIT WHEN freed >= 5461 OR DBMS_PIPE.RECEIVE_MESSAGE(pipe, 0) <> 0;
            text := received_line(SUBSTR(pipe, 1, 128), counted);
            IF counted IS NOT NULL THEN
                discarded := discarded + counted;
            ELSE
                discarded := discarded + 1;
            END IF;
            freed := freed + NVL(LENGTHB(text), 0) + 16;
        END LOOP;
        IF discarded > 0 THEN
            WHILE DBMS_PIPE.RECEIVE_MESSAGE(count_pipe(pipe), 0) = 0 LOOP
                IF DBMS_PIPE.NEXT_ITEM_TYPE = 6 THEN
                    DBMS_PIPE.UNPACK_MESSAGE(n);
                    discarded := discarded + n;
                END IF;
            END LOOP;
            DBMS_PIPE.RESET_BUFFER;
            DBMS_PIPE.PACK_MESSAGE(discarded);
            DBMS_PIPE.PACK_MESSAGE(kind);
            IF DBMS_PIPE.SEND_MESSAGE(count_pipe(pipe), 0) = 0 THEN
                discarded := 0;
            ELSE
                DBMS_PIPE.RESET_BUFFER;
            END IF;
        END IF;
        status := DBMS_LOCK.RELEASE(id);
        RETURN discarded;
    EXCEPTION
        WHEN no_access THEN
            DBMS_PIPE.RESET_BUFFER;
            status := DBMS_LOCK.RELEASE(id);
            RETURN discarded;
    END make_room;

    -- Sends line to a pipe that may have no room (tried: a send of it has just failed). With a
    -- reader, looks for room every 10 ms (DBMS_LOCK.SLEEP's step) up to timeout seconds or until the reader is gone,
    -- unless a wait of this session ran out and nothing has gone at once since; what still finds
    -- no room makes the pipe keep its newest messages. 1: went at once; 2: went later; 0: not.
    FUNCTION deliver(pipe IN VARCHAR2, line IN VARCHAR2, tried IN BOOLEAN, timeout IN INTEGER) RETURN PLS_INTEGER IS
        reader BOOLEAN;
        deadline TIMESTAMP;
    BEGIN
        IF NOT tried AND send_now(pipe, line) THEN
            RETURN 1;
        END IF;
        reader := reader_present(pipe);
        IF reader AND NOT vantrel_state.waited.EXISTS(pipe) AND NVL(timeout, 0) > 0 THEN
            deadline := SYSTIMESTAMP + NUMTODSINTERVAL(timeout, 'SECOND');
            LOOP
                DBMS_LOCK.SLEEP(0.01);
                IF send_now(pipe, line) THEN
                    RETURN 2;
                END IF;
                IF SYSTIMESTAMP >= deadline THEN
                    vantrel_state.waited(pipe) := 1;
                    EXIT;
                END IF;
                IF NOT reader_present(pipe) THEN
                    reader := FALSE;
                    EXIT;
                END IF;
            END LOOP;
        END IF;
        -- Others may fill the room made before this send gets to it: a few turns.
        FOR i IN 1 .. 3 LOOP
            add_dropped(pipe, make_room(pipe, CASE WHEN reader THEN 'full' ELSE 'unread' END));
            IF send_now(pipe, line) THEN
                RETURN 2;
            END IF;
        END LOOP;
        RETURN 0;
    END deliver;

    FUNCTION try_put(p_nam IN VARCHAR2, p_message IN VARCHAR2, p_timeout IN INTEGER DEFAULT 3) RETURN BOOLEAN IS
        pipe VARCHAR2(128) := checked_name(p_nam);
        message VARCHAR2(32767) := NVL(fit_line(p_message), 'vantrel: NULL message');
        missed NUMBER := 0;
        outcome PLS_INTEGER;
    BEGIN
        IF vantrel_state.dropped.EXISTS(pipe) THEN
            missed := vantrel_state.dropped(pipe);
        END IF;
        -- The normal path: one pack and one send.
        IF missed = 0 AND NOT vantrel_state.waited.EXISTS(pipe) AND send_now(pipe, message) THEN
            RETURN TRUE;
        END IF;
        IF missed > 0 THEN
            outcome := deliver(pipe, 'vantrel: ' || missed || CASE WHEN missed = 1 THEN ' message' ELSE ' messages' END
                                     || ' dropped, pipe ' || pipe || ' was full', FALSE, p_timeout);
            IF outcome = 0 THEN
                vantrel_state.dropped(pipe) := missed + 1;
                RETURN FALSE;
            END IF;
            vantrel_state.dropped.DELETE(pipe);
        END IF;
        outcome := deliver(pipe, message, missed = 0 AND NOT vantrel_state.waited.EXISTS(pipe), p_timeout);
        IF outcome = 1 THEN
            vantrel_state.waited.DELETE(pipe);
        END IF;
        IF outcome = 0 THEN
            add_dropped(pipe, 1);
            RETURN FALSE;
        END IF;
        RETURN TRUE;
    END try_put;

    PROCEDURE put(p_nam IN VARCHAR2, p_message IN VARCHAR2, p_timeout IN INTEGER DEFAULT 3) IS
    BEGIN
        IF try_put(p_nam, p_message, p_timeout) THEN
            NULL;
        END IF;
    END put;
END vantrel;
/

SHOW ERRORS PACKAGE vantrel
SHOW ERRORS PACKAGE BODY vantrel

-- A package body with errors is only a warning to SQL*Plus; the viewer would meet ORA-04063 at
-- its first poll. Stop here instead, with the reason.
DECLARE
    problems VARCHAR2(4000);
BEGIN
    FOR e IN (SELECT name, type, line, text FROM all_errors
               WHERE owner = SYS_CONTEXT('USERENV', 'CURRENT_SCHEMA') AND name IN ('VANTREL', 'VANTREL_STATE')
               ORDER BY name, type, sequence) LOOP
        problems := SUBSTR(problems || CHR(10) || e.type || ' ' || e.name || ' line ' || e.line || ': ' || e.text, 1, 3000);
    END LOOP;
    IF problems IS NOT NULL THEN
        RAISE_APPLICATION_ERROR(-20000, 'vantrel did not compile. Its owner needs CREATE PROCEDURE and EXECUTE on '
                                || 'SYS.DBMS_PIPE and SYS.DBMS_LOCK granted directly, not through a role.' || problems);
    END IF;
END;
/

-- Who may use it: the role VANTREL_USER, when a DBA has created it (grant it to viewers and to
-- users whose own code traces; stored code of definer's rights needs EXECUTE granted directly).
-- Granted to PUBLIC, every user could read and write every public pipe through the package, even
-- without EXECUTE on DBMS_PIPE: do that only on purpose (GRANT EXECUTE ON vantrel TO PUBLIC).
BEGIN
    EXECUTE IMMEDIATE 'GRANT EXECUTE ON vantrel TO vantrel_user';
EXCEPTION
    WHEN OTHERS THEN
        -- ORA-01917/ORA-01919: no such role; granting stays with the DBA.
        IF SQLCODE NOT IN (-1917, -1919) THEN
            RAISE;
        END IF;
END;
/

WHENEVER SQLERROR CONTINUE
