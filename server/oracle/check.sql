-- Checks the vantrel package on a real Oracle database: installs it in a scratch schema of its
-- own and prints one PASS or FAIL line per case. Run it in SQL*Plus (or SQLcl) from this folder as
-- a user who may create users and scheduler jobs (a DBA), for example:
--     cd server/oracle
--     sqlplus system@//dbhost/service @check.sql
-- It creates user VANTREL_CHECK (granted CREATE SESSION, CREATE PROCEDURE, CREATE JOB and
-- EXECUTE on SYS.DBMS_PIPE and SYS.DBMS_LOCK directly), installs vantrel.sql there, runs the cases, and drops
-- the user at the end. A second session, where a case needs one, is a scheduler job.
SET SERVEROUTPUT ON SIZE UNLIMITED
SET FEEDBACK OFF VERIFY OFF
WHENEVER SQLERROR EXIT FAILURE

DECLARE
    found INTEGER;
BEGIN
    SELECT COUNT(*) INTO found FROM all_users WHERE username = 'VANTREL_CHECK';
    IF found > 0 THEN
        EXECUTE IMMEDIATE 'DROP USER vantrel_check CASCADE';
    END IF;
    EXECUTE IMMEDIATE 'CREATE USER vantrel_check IDENTIFIED BY "Vc_' || TO_CHAR(SYSTIMESTAMP, 'FF6') || '" ACCOUNT LOCK';
    EXECUTE IMMEDIATE 'GRANT CREATE SESSION, CREATE PROCEDURE, CREATE JOB TO vantrel_check';
    EXECUTE IMMEDIATE 'GRANT EXECUTE ON SYS.DBMS_PIPE TO vantrel_check';
    EXECUTE IMMEDIATE 'GRANT EXECUTE ON SYS.DBMS_LOCK TO vantrel_check';
END;
/

ALTER SESSION SET CURRENT_SCHEMA = vantrel_check;
@@vantrel.sql
WHENEVER SQLERROR CONTINUE

-- The helpers of the cases, in this session's own schema.
CREATE OR REPLACE PACKAGE vantrel_check_util AS
    PROCEDURE result(name IN VARCHAR2, ok IN BOOLEAN, detail IN VARCHAR2 DEFAULT NULL);
    PROCEDURE drain(pipe IN VARCHAR2);
    -- A second session reading pipe every period seconds for seconds, one message a poll when slow.
    PROCEDURE start_reader(job IN VARCHAR2, pipe IN VARCHAR2, period IN NUMBER, seconds IN NUMBER, slow IN BOOLEAN);
    PROCEDURE stop_reader(job IN VARCHAR2);
    FUNCTION elapsed(since IN TIMESTAMP) RETURN NUMBER;
END vantrel_check_util;
/
CREATE OR REPLACE PACKAGE BODY vantrel_check_util AS
    PROCEDURE result(name IN VARCHAR2, ok IN BOOLEAN, detail IN VARCHAR2 DEFAULT NULL) IS
    BEGIN
        DBMS_OUTPUT.PUT_LINE(CASE WHEN ok THEN 'PASS ' ELSE 'FAIL ' END || name
                             || CASE WHEN detail IS NOT NULL AND NOT ok THEN ': ' || detail END);
    END result;

    PROCEDURE drain(pipe IN VARCHAR2) IS
        line VARCHAR2(2000);
    BEGIN
        FOR i IN 1 .. 5000 LOOP
            line := vantrel_check.vantrel.get(pipe);
            EXIT WHEN line IS NULL AND i > 1;
        END LOOP;
    END drain;

    PROCEDURE start_reader(job IN VARCHAR2, pipe IN VARCHAR2, period IN NUMBER, seconds IN NUMBER, slow IN BOOLEAN) IS
    BEGIN
        DBMS_SCHEDULER.CREATE_JOB(
            job_name => job, job_type => 'PLSQL_BLOCK', enabled => TRUE, auto_drop => TRUE,
            job_action => 'DECLARE line VARCHAR2(2000); BEGIN FOR i IN 1 .. ' || CEIL(seconds / period)
                          || ' LOOP LOOP line := vantrel_check.vantrel.get(''' || pipe || '''); EXIT WHEN line IS NULL'
                          || CASE WHEN slow THEN ' OR TRUE' END || '; END LOOP; DBMS_LOCK.SLEEP(' || period
                          || '); END LOOP; END;');
    END start_reader;

    PROCEDURE stop_reader(job IN VARCHAR2) IS
    BEGIN
        DBMS_SCHEDULER.STOP_JOB(job, force => TRUE);
    EXCEPTION
        WHEN OTHERS THEN
            NULL;   -- it had ended already
    END stop_reader;

    FUNCTION elapsed(since IN TIMESTAMP) RETURN NUMBER IS
        d INTERVAL DAY TO SECOND := SYSTIMESTAMP - since;
    BEGIN
        RETURN EXTRACT(SECOND FROM d) + EXTRACT(MINUTE FROM d) * 60;
    END elapsed;
END vantrel_check_util;
/

-- Messages and items: what put sends and other code packs, as get shows them.
DECLARE
    pipe CONSTANT VARCHAR2(30) := 'VANTREL_CHECK_ITEMS';
    long_text VARCHAR2(32767) := RPAD(UNISTR('\00E9'), 1001, UNISTR('\00E9'));
    got VARCHAR2(2000);
    status INTEGER;
    r RAW(16) := HEXTORAW('0102FF');
    rid ROWID;
BEGIN
    vantrel_check_util.drain(pipe);
    vantrel_check.vantrel.put(pipe, NULL);
    got := vantrel_check.vantrel.get(pipe);
    vantrel_check_util.result('NULL message shows as a line', got = 'vantrel: NULL message', got);

    vantrel_check.vantrel.put(pipe, long_text);
    got := vantrel_check.vantrel.get(pipe);
    IF LENGTHB(long_text) > 2000 THEN
        vantrel_check_util.result('over-long multi-byte message cut at a character boundary',
                                  LENGTHB(got) <= 2000 AND got = SUBSTR(long_text, 1, LENGTH(got) - 6) || ' [cut]',
                                  LENGTHB(got) || ' bytes');
    ELSE
        vantrel_check_util.result('a message of 1001 accented letters (one byte each here) arrives whole',
                                  got = long_text, LENGTHB(got) || ' bytes');
    END IF;

    SELECT ROWID INTO rid FROM dual;
    FOR c IN 1 .. 4 LOOP
        DBMS_PIPE.RESET_BUFFER;
        CASE c
        WHEN 1 THEN DBMS_PIPE.PACK_MESSAGE(42.5);
        WHEN 2 THEN DBMS_PIPE.PACK_MESSAGE(TO_DATE('2026-12-11 10:20:30', 'YYYY-MM-DD HH24:MI:SS'));
        WHEN 3 THEN DBMS_PIPE.PACK_MESSAGE_RAW(r);
        ELSE DBMS_PIPE.PACK_MESSAGE_ROWID(rid);
        END CASE;
        status := DBMS_PIPE.SEND_MESSAGE(pipe, 0);
        got := vantrel_check.vantrel.get(pipe);
        vantrel_check_util.result(CASE c WHEN 1 THEN 'NUMBER item' WHEN 2 THEN 'DATE item' WHEN 3 THEN 'RAW item'
                                         ELSE 'ROWID item' END,
                                  got = CASE c WHEN 1 THEN TO_CHAR(42.5) WHEN 2 THEN '2026-12-11 10:20:30'
                                               WHEN 3 THEN 'vantrel: binary item of 3 bytes: 0102FF'
                                               ELSE ROWIDTOCHAR(rid) END, got);
    END LOOP;

    -- A RAW item far longer than a line: get must not fail after taking it off the pipe.
    DBMS_PIPE.RESET_BUFFER;
    DBMS_PIPE.PACK_MESSAGE_RAW(UTL_RAW.COPIES(HEXTORAW('AB'), 3000));
    status := DBMS_PIPE.SEND_MESSAGE(pipe, 0);
    BEGIN
        got := vantrel_check.vantrel.get(pipe);
        vantrel_check_util.result('long RAW item shown cut', got LIKE 'vantrel: binary item of 3000 bytes: ABAB%', got);
    EXCEPTION
        WHEN OTHERS THEN
            vantrel_check_util.result('long RAW item shown cut', FALSE, SQLERRM);
    END;

    BEGIN
        vantrel_check.vantrel.put('ORA$VANTREL', 'reserved');
        vantrel_check_util.result('pipe name beginning with ORA$ refused', FALSE, 'put took it');
    EXCEPTION
        WHEN OTHERS THEN
            vantrel_check_util.result('pipe name beginning with ORA$ refused', SQLCODE = -20003, SQLERRM);
    END;
END;
/

-- A full pipe nobody reads: put never waits, and the viewer gets the count, then the newest.
DECLARE
    pipe CONSTANT VARCHAR2(30) := 'VANTREL_CHECK_FULL';
    started TIMESTAMP := SYSTIMESTAMP;
    got VARCHAR2(2000);
    counted NUMBER := 0;
    received NUMBER := 0;
    last_number NUMBER := 0;
    in_order BOOLEAN := TRUE;
BEGIN
    vantrel_check_util.drain(pipe);
    FOR i IN 1 .. 500 LOOP
        vantrel_check.vantrel.put(pipe, 'message ' || i || ' ' || RPAD('n', 80, 'n'));
    END LOOP;
    vantrel_check_util.result('500 puts to a full pipe nobody reads never wait',
                              vantrel_check_util.elapsed(started) < 3, vantrel_check_util.elapsed(started) || ' s');
    LOOP
        got := vantrel_check.vantrel.get(pipe);
        EXIT WHEN got IS NULL;
        IF got LIKE 'vantrel: % older messages were discarded while nobody was reading pipe ' || pipe THEN
            counted := counted + TO_NUMBER(REGEXP_SUBSTR(got, '[0-9]+'));
        ELSE
            received := received + 1;
            in_order := in_order AND TO_NUMBER(REGEXP_SUBSTR(got, '[0-9]+')) > last_number;
            last_number := TO_NUMBER(REGEXP_SUBSTR(got, '[0-9]+'));
        END IF;
    END LOOP;
    vantrel_check_util.result('discarded count plus messages received make 500, newest last, in order',
                              counted + received = 500 AND last_number = 500 AND in_order AND counted > 0,
                              counted || ' counted, ' || received || ' received, last ' || last_number);
END;
/

-- A reader in a second session: has_reader sees it while it polls and not after; put waits for it.
DECLARE
    pipe CONSTANT VARCHAR2(30) := 'VANTREL_CHECK_READ';
    started TIMESTAMP;
    seen BOOLEAN := FALSE;
    sent BOOLEAN;
    longest NUMBER := 0;
BEGIN
    vantrel_check_util.drain(pipe);
    vantrel_check_util.result('has_reader is FALSE with nobody reading', NOT vantrel_check.vantrel.has_reader(pipe));
    vantrel_check_util.start_reader('VANTREL_CHECK_READER', pipe, 0.5, 8, TRUE);
    started := SYSTIMESTAMP;
    WHILE NOT seen AND vantrel_check_util.elapsed(started) < 10 LOOP
        seen := vantrel_check.vantrel.has_reader(pipe);
        DBMS_LOCK.SLEEP(0.1);
    END LOOP;
    vantrel_check_util.result('has_reader sees a second session polling get', seen);
    -- Long messages fill the pipe; the slow reader takes one every half second; put waits for it.
    FOR i IN 1 .. 12 LOOP
        started := SYSTIMESTAMP;
        sent := vantrel_check.vantrel.try_put(pipe, RPAD('w', 1990, 'w'), 5);
        longest := GREATEST(longest, vantrel_check_util.elapsed(started));
        EXIT WHEN NOT sent;
    END LOOP;
    vantrel_check_util.result('put with a reader waits for room and sends', sent AND longest > 0.1,
                              'longest put ' || longest || ' s');
    vantrel_check_util.stop_reader('VANTREL_CHECK_READER');
    started := SYSTIMESTAMP;
    WHILE vantrel_check.vantrel.has_reader(pipe) AND vantrel_check_util.elapsed(started) < 10 LOOP
        DBMS_LOCK.SLEEP(0.1);
    END LOOP;
    vantrel_check_util.result('a reader that stopped polling no longer counts within about its period',
                              vantrel_check_util.elapsed(started) < 2, vantrel_check_util.elapsed(started) || ' s');
    vantrel_check_util.drain(pipe);
END;
/

-- A reinstall while this session has the package in use: the next put must not raise ORA-04068.
BEGIN
    vantrel_check.vantrel.put('VANTREL_CHECK_REINSTALL', 'before');
END;
/
@@vantrel.sql
WHENEVER SQLERROR CONTINUE
DECLARE
    got VARCHAR2(2000);
BEGIN
    vantrel_check.vantrel.put('VANTREL_CHECK_REINSTALL', 'after');
    got := vantrel_check.vantrel.get('VANTREL_CHECK_REINSTALL');
    got := vantrel_check.vantrel.get('VANTREL_CHECK_REINSTALL');
    vantrel_check_util.result('put in a session that used the package before a reinstall', got = 'after', got);
EXCEPTION
    WHEN OTHERS THEN
        vantrel_check_util.result('put in a session that used the package before a reinstall', FALSE, SQLERRM);
END;
/

ALTER SESSION SET CURRENT_SCHEMA = &_USER;
DROP USER vantrel_check CASCADE;
