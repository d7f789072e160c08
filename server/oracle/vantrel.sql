-- Server side of Vantrel for Oracle: the trace pipe reader that the program polls (vantrel.get)
-- and the sender that traced code calls (vantrel.put). Needs EXECUTE on SYS.DBMS_PIPE and
-- SYS.DBMS_LOCK. Safe to run again: both parts are created or replaced.
--
-- Contract, the same as the PostgreSQL package's:
-- - get marks its session as a reader of the pipe with a user lock held in share mode (id from
--   the pipe's name, in the range DBMS_LOCK leaves to applications), requested once per session
--   and released when the session ends. put looks for it by asking for the same lock in exclusive
--   mode without waiting: refused means a reader holds it. No write per poll. (ALLOCATE_UNIQUE is
--   not used: it commits, and put runs inside the traced code's transaction.)
-- - With a reader, put waits for room up to p_timeout seconds; without one it never waits. A
--   message that finds no room is dropped and counted in the sending session, and the next put of
--   that session to that pipe that finds room first sends one line with the count.
-- - put never raises for what it is given, except a missing pipe name (or one longer than the
--   128 bytes a pipe name may have): another user's private pipe (ORA-23322) drops and counts.
-- Pipe names do not depend on case in DBMS_PIPE itself.

CREATE OR REPLACE PACKAGE vantrel AS
    -- Next message on the pipe, without waiting; NULL when there is none. One message per call.
    FUNCTION get(p_nam IN VARCHAR2) RETURN VARCHAR2;
    -- Sends one message; see the contract above. NULL sends "vantrel: NULL message" (in Oracle an
    -- empty text is NULL too); a message over 2000 bytes is cut with " [cut]" at its end.
    PROCEDURE put(p_nam IN VARCHAR2, p_message IN VARCHAR2, p_timeout IN INTEGER DEFAULT 3);
    -- The same as put, for a caller that wants to know: TRUE when sent, FALSE when dropped.
    FUNCTION try_put(p_nam IN VARCHAR2, p_message IN VARCHAR2, p_timeout IN INTEGER DEFAULT 3) RETURN BOOLEAN;
    -- TRUE when another session reads the pipe.
    FUNCTION has_reader(p_nam IN VARCHAR2) RETURN BOOLEAN;
END vantrel;
/

CREATE OR REPLACE PACKAGE BODY vantrel AS
    TYPE counts_t IS TABLE OF PLS_INTEGER INDEX BY VARCHAR2(128);
    TYPE flags_t IS TABLE OF BOOLEAN INDEX BY VARCHAR2(128);
    -- Package state lasts as long as the session and, unlike table rows, outlives a rollback.
    dropped counts_t;      -- messages dropped per pipe since the last one that got through
    reading flags_t;       -- pipes whose reader lock this session holds

    -- SEND_MESSAGE to a private pipe that another user created.
    no_access EXCEPTION;
    PRAGMA EXCEPTION_INIT(no_access, -23322);

    -- User lock ids 0 to 1073741823 belong to applications; Vantrel takes 100000000 to 999999999.
    FUNCTION lock_id(pipe IN VARCHAR2) RETURN INTEGER IS
    BEGIN
        RETURN DBMS_UTILITY.GET_HASH_VALUE(pipe, 100000000, 900000000);
    END lock_id;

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

    FUNCTION has_reader(p_nam IN VARCHAR2) RETURN BOOLEAN IS
        id INTEGER := lock_id(UPPER(p_nam));
        status INTEGER;
    BEGIN
        -- 0: granted, so nobody holds it; give it back at once (RELEASE answers 0). 1: timed out,
        -- a reader holds it. 4: this session holds it itself, which is no other reader.
        status := DBMS_LOCK.REQUEST(id, DBMS_LOCK.X_MODE, 0, FALSE);
        IF status = 0 THEN
            status := DBMS_LOCK.RELEASE(id);
            RETURN FALSE;
        END IF;
        RETURN status = 1;
    END has_reader;

    FUNCTION get(p_nam IN VARCHAR2) RETURN VARCHAR2 IS
        pipe VARCHAR2(32767) := UPPER(p_nam);
        status INTEGER;
        item INTEGER;
        part VARCHAR2(32767);
        line VARCHAR2(32767);
        started BOOLEAN := FALSE;
        n NUMBER;
        d DATE;
        r RAW(32767);
        rid ROWID;
    BEGIN
        -- Share mode: several viewers may read one pipe. 4: this session holds it already.
        -- (A name over 128 bytes is no pipe name: RECEIVE_MESSAGE will say so.)
        IF LENGTHB(pipe) <= 128 AND NOT reading.EXISTS(pipe) THEN
            status := DBMS_LOCK.REQUEST(lock_id(pipe), DBMS_LOCK.S_MODE, 0, FALSE);
            IF status IN (0, 4) THEN
                reading(pipe) := TRUE;
            END IF;
        END IF;
        -- 0: received; 1: nothing waiting within the timeout of 0 seconds; 2: a message too large
        -- for the buffer; 3: interrupted.
        status := DBMS_PIPE.RECEIVE_MESSAGE(pipe, 0);
        IF status = 2 THEN
            RETURN 'vantrel: a message on pipe ' || pipe || ' is too large to receive';
        ELSIF status <> 0 THEN
            RETURN NULL;
        END IF;
        -- Whatever other code packed comes back as a readable line: numbers, dates, raw bytes and
        -- row ids in their text form, several items joined by a space.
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
                DBMS_PIPE.UNPACK_MESSAGE_RAW(r);
                part := 'vantrel: binary item of ' || NVL(LENGTH(RAWTOHEX(r)), 0) / 2 || ' bytes: ' || RAWTOHEX(r);
            ELSIF item = 11 THEN
                DBMS_PIPE.UNPACK_MESSAGE_ROWID(rid);
                part := ROWIDTOCHAR(rid);
            ELSE
                -- Nothing unpacks it: say so and leave the rest of the message.
                part := 'vantrel: an item of type ' || item || ' that cannot be shown as text';
                item := 0;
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
    END get;

    -- Packs one line and sends it, waiting up to wait seconds for room; TRUE when it went onto the
    -- pipe. A pipe the sender may not write to is a message that could not go, like a full pipe.
    FUNCTION send_line(pipe IN VARCHAR2, line IN VARCHAR2, wait IN INTEGER) RETURN BOOLEAN IS
    BEGIN
        -- A send that timed out leaves its packed item behind: start each from an empty buffer.
        DBMS_PIPE.RESET_BUFFER;
        DBMS_PIPE.PACK_MESSAGE(line);
        -- SEND_MESSAGE: 0 sent, 1 timed out, 3 interrupted.
        IF DBMS_PIPE.SEND_MESSAGE(pipe, wait) = 0 THEN
            RETURN TRUE;
        END IF;
        DBMS_PIPE.RESET_BUFFER;
        RETURN FALSE;
    EXCEPTION
        WHEN no_access THEN
            DBMS_PIPE.RESET_BUFFER;
            RETURN FALSE;
    END send_line;

    FUNCTION try_put(p_nam IN VARCHAR2, p_message IN VARCHAR2, p_timeout IN INTEGER DEFAULT 3) RETURN BOOLEAN IS
        pipe VARCHAR2(32767);
        missed PLS_INTEGER := 0;
        wait INTEGER := 0;
        message VARCHAR2(32767);
    BEGIN
        IF p_nam IS NULL THEN
            RAISE_APPLICATION_ERROR(-20001, 'vantrel.put: the pipe name is empty');
        ELSIF LENGTHB(p_nam) > 128 THEN
            RAISE_APPLICATION_ERROR(-20002, 'vantrel.put: the pipe name is longer than 128 bytes');
        END IF;
        pipe := UPPER(p_nam);
        IF dropped.EXISTS(pipe) THEN
            missed := dropped(pipe);
        END IF;
        message := NVL(fit_line(p_message), 'vantrel: NULL message');
        -- Once a wait has run out, later puts of the session do not wait until one gets through.
        IF missed = 0 AND has_reader(pipe) THEN
            wait := GREATEST(NVL(p_timeout, 0), 0);
        END IF;
        IF missed > 0 THEN
            IF NOT send_line(pipe, 'vantrel: ' || missed || CASE WHEN missed = 1 THEN ' message' ELSE ' messages' END
                                   || ' dropped, pipe ' || pipe || ' was full', wait) THEN
                dropped(pipe) := missed + 1;
                RETURN FALSE;
            END IF;
            dropped(pipe) := 0;
        END IF;
        IF send_line(pipe, message, wait) THEN
            RETURN TRUE;
        END IF;
        dropped(pipe) := 1;
        RETURN FALSE;
    END try_put;

    PROCEDURE put(p_nam IN VARCHAR2, p_message IN VARCHAR2, p_timeout IN INTEGER DEFAULT 3) IS
    BEGIN
        IF try_put(p_nam, p_message, p_timeout) THEN
            NULL;
        END IF;
    END put;
END vantrel;
/

GRANT EXECUTE ON vantrel TO PUBLIC;
