#!/usr/bin/env bash
# What the server package costs the traced code, each figure beside its floor from the same run:
# put against a bare dbms_pipe pack + send, has_reader, and pgbench throughput of a function of one
# UPDATE with 1 and with 20 traces (and with 20 bare sends) against the same function untraced;
# with nobody reading, and with Vantrel spying at its default period of 500 ms.
# Run by tools/bench package [rounds [seconds]] inside its environment (database, display, Wine).
# Prints min / median / max of the rounds (default 3 rounds, pgbench runs of 8 s).
set -uo pipefail
rounds=${1:-3}
seconds=${2:-8}
root=$(cd "$(dirname "$0")/.." && pwd)
export PGDATABASE=vantrel
sql() { psql -X -q -t -A -v ON_ERROR_STOP=1 "$@"; }
stats() { sort -g | awk '{ v[NR] = $1 } END { printf "%.2f / %.2f / %.2f", v[1], v[int((NR + 1) / 2)], v[NR] }'; }
purge() { sql -c "SELECT dbms_pipe.purge(name), dbms_pipe.remove_pipe(name) FROM dbms_pipe.db_pipes" > /dev/null; }
load() { cut -d' ' -f1-3 /proc/loadavg; }

echo "package benchmark, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load average $(load)"

# In-server costs: microseconds per call, timed with clock_timestamp() around batches of 20 calls
# (room for 20 short messages), the pipe emptied between batches outside the timing. Each round
# runs every kind in turn.
cost_round() {
    sql <<'SQL'
CREATE OR REPLACE FUNCTION pg_temp.batches(kind text, calls int) RETURNS float8 LANGUAGE plpgsql AS $$
DECLARE
    spent interval := interval '0';
    t timestamptz;
    b boolean;
    n int;
    q text := vantrel.pipe_name('BENCH_' || kind);
BEGIN
    FOR r IN 1 .. calls / 20 LOOP
        t := clock_timestamp();
        FOR i IN 1 .. 20 LOOP
            IF kind = 'bare' THEN
                PERFORM dbms_pipe.pack_message('trace message number 123456');
                n := dbms_pipe.send_message(q, 0);
            ELSIF kind = 'has_reader' THEN
                b := vantrel.has_reader('BENCH_' || kind);
            ELSE
                b := vantrel.put('BENCH_' || kind, 'trace message number 123456');
            END IF;
        END LOOP;
        spent := spent + (clock_timestamp() - t);
        IF kind <> 'full' THEN
            LOOP
                EXIT WHEN dbms_pipe.receive_message(q, 0) <> 0;
            END LOOP;
        END IF;
    END LOOP;
    -- The full pipe would take the room the other kinds need.
    PERFORM dbms_pipe.purge(q);
    PERFORM dbms_pipe.purge(vantrel.count_pipe(q));
    RETURN extract(epoch FROM spent) * 1e6 / calls;
END;
$$;
SELECT 'bare ' || pg_temp.batches('bare', 20000);
SELECT 'room ' || pg_temp.batches('room', 20000);
SELECT 'reader ' || pg_temp.batches('reader', 20000);
SELECT 'full ' || pg_temp.batches('full', 20000);
SELECT 'has_reader ' || pg_temp.batches('has_reader', 20000);
SQL
}

# A reader on BENCH_READER for the "with a reader" row: a session that polls it every 500 ms.
reader_loop() {
    while :; do echo "SELECT vantrel.get('BENCH_READER'); SELECT pg_sleep(0.5);"; done | sql > /dev/null 2>&1
}

purge
reader_loop &
reader_pid=$!
costs=$(mktemp)
for r in $(seq "$rounds"); do
    cost_round >> "$costs"
done
kill "$reader_pid" 2> /dev/null
wait "$reader_pid" 2> /dev/null
purge
row() { grep "^$1 " "$costs" | cut -d' ' -f2 | stats; }
ratio() {
    paste <(grep "^$1 " "$costs" | cut -d' ' -f2) <(grep "^bare " "$costs" | cut -d' ' -f2) |
        awk '{ print $1 / $2 }' | stats
}
echo
echo "in the server, microseconds per call, min / median / max of $rounds rounds of 20000 calls"
printf '  %-52s %s\n' "bare dbms_pipe pack + send (the floor)" "$(row bare)"
printf '  %-52s %s  (x floor: %s)\n' "put with room, a reader polling" "$(row reader)" "$(ratio reader)"
printf '  %-52s %s  (x floor: %s)\n' "put with room, nobody reading (kept)" "$(row room)" "$(ratio room)"
printf '  %-52s %s  (x floor: %s)\n' "put to a full pipe nobody reads (discarding)" "$(row full)" "$(ratio full)"
printf '  %-52s %s\n' "has_reader" "$(row has_reader)"
rm -f "$costs"

# pgbench: 2 clients, the standard accounts table (scale 1). Each transaction calls one function
# that runs one UPDATE and then 0, 1 or 20 traces, so a trace costs what it costs inside the
# user's own server code (no extra statement, no extra round trip); 20 bare pack + send that find
# room (their pipe is purged at the end of each call) show what the pipe alone costs. Commits wait for the disk as the server does by default
# (VANTREL_BENCH_COMMIT=off runs them with synchronous_commit off instead).
commit=${VANTREL_BENCH_COMMIT:-on}
sql -c "SELECT 1 FROM pg_tables WHERE tablename = 'pgbench_accounts'" | grep -q 1 ||
    pgbench -q -i -s 1 > /dev/null 2>&1
sql <<'SQL'
CREATE OR REPLACE FUNCTION public.bench_update(p_aid int, p_traces int) RETURNS void LANGUAGE plpgsql AS $$
BEGIN
    UPDATE pgbench_accounts SET abalance = abalance + 1 WHERE aid = p_aid;
    FOR i IN 1 .. p_traces LOOP
        PERFORM vantrel.put('VANTREL', 'account ' || p_aid || ' step ' || i);
    END LOOP;
END;
$$;
-- The same 20 traces written as the guide recommends: an assignment runs put as a plain
-- expression, PERFORM as a query through the executor.
CREATE OR REPLACE FUNCTION public.bench_update_assign(p_aid int, p_traces int) RETURNS void LANGUAGE plpgsql AS $$
DECLARE
    sent boolean;
BEGIN
    UPDATE pgbench_accounts SET abalance = abalance + 1 WHERE aid = p_aid;
    FOR i IN 1 .. p_traces LOOP
        sent := vantrel.put('VANTREL', 'account ' || p_aid || ' step ' || i);
    END LOOP;
END;
$$;
CREATE OR REPLACE FUNCTION public.bench_update_bare(p_aid int, p_sends int) RETURNS void LANGUAGE plpgsql AS $$
DECLARE
    n int;
BEGIN
    UPDATE pgbench_accounts SET abalance = abalance + 1 WHERE aid = p_aid;
    FOR i IN 1 .. p_sends LOOP
        PERFORM dbms_pipe.pack_message('account ' || p_aid || ' step ' || i);
        n := dbms_pipe.send_message('BAREBENCH', 0);
    END LOOP;
    -- So that the next call's sends find room too.
    PERFORM dbms_pipe.purge('BAREBENCH');
END;
$$;
SQL
scripts=$(mktemp -d)
for traces in 0 1 20; do
    printf '\\set aid random(1, 100000)\nSELECT bench_update(:aid, %s);\n' $traces > "$scripts/proc$traces.sql"
done
printf '\\set aid random(1, 100000)\nSELECT bench_update_bare(:aid, 20);\n' > "$scripts/bare20.sql"
printf '\\set aid random(1, 100000)\nSELECT bench_update_assign(:aid, 20);\n' > "$scripts/assign20.sql"
tps() { PGOPTIONS="-c synchronous_commit=$commit" pgbench -n -c 2 -j 2 -T "$seconds" -M prepared -f "$scripts/$1.sql" 2> /dev/null |
            sed -n 's/^tps = \([0-9.]*\).*/\1/p'; }

# Vantrel itself, spying on VANTREL at its default period, for the rows that say so.
vantrel_pid=
start_vantrel() {
    local exe=$BUILD_DIR/x86_64/vantrel.exe window
    /usr/lib/wine/wine64 reg add 'HKCU\SOFTWARE\ORACLE\Vantrel 32-bit' /v Pipe /t REG_SZ /d VANTREL /f > /dev/null 2>&1
    /usr/lib/wine/wine64 reg add 'HKCU\SOFTWARE\ORACLE\Vantrel 32-bit' /v TimerSpeed /t REG_DWORD /d 500 /f > /dev/null 2>&1
    "$root/tools/wine-run" "$exe" "$VANTREL_DB_USER/$VANTREL_DB_PASSWORD@$VANTREL_DSN" > /dev/null 2>&1 &
    vantrel_pid=$!
    for _ in $(seq 100); do
        window=$(xdotool search --name '^Vantrel' 2> /dev/null | head -1) && [ -n "$window" ] && break
        sleep 0.2
    done
    sleep 1
    xdotool key --window "$window" ctrl+s
    for _ in $(seq 100); do
        [ "$(sql -c "SELECT vantrel.has_reader('VANTREL')")" = t ] && return 0
        sleep 0.1
    done
    echo "Vantrel did not start spying" >&2
    return 1
}
stop_vantrel() {
    local window
    window=$(xdotool search --name '^Vantrel' 2> /dev/null | head -1)
    [ -n "$window" ] && xdotool key --window "$window" alt+f x
    wait "$vantrel_pid" 2> /dev/null
}

results=$(mktemp)
run_all() {
    local tag=$1 r
    for r in $(seq "$rounds"); do
        # In turns, so that the machine's other load falls on each alike; each kind starts with
        # empty pipes (the bare sends' pipe, which nobody reads, would hold orafce's room).
        for kind in proc0 proc1 proc20 assign20 bare20; do
            purge
            echo "$tag $kind $(tps $kind)" >> "$results"
        done
    done
}
run_all unread
if start_vantrel; then
    run_all spying
    stop_vantrel
fi
purge
tpsrow() { grep "^$1 $2 " "$results" | cut -d' ' -f3 | stats; }
tpsratio() {
    paste <(grep "^$1 $2 " "$results" | cut -d' ' -f3) <(grep "^$1 $3 " "$results" | cut -d' ' -f3) |
        awk '{ print $1 / $2 }' | stats
}
echo
echo "pgbench, 2 clients, ${seconds} s per run, synchronous_commit $commit, transactions per second, min / median / max of $rounds runs"
for tag in unread spying; do
    grep -q "^$tag " "$results" || continue
    [ $tag = unread ] && echo "  nobody reading pipe VANTREL:" || echo "  Vantrel spying on pipe VANTREL every 500 ms:"
    printf '    %-50s %s\n' "function: one UPDATE, no trace (the floor)" "$(tpsrow $tag proc0)"
    printf '    %-50s %s  (x floor: %s)\n' "function: one UPDATE and one put" "$(tpsrow $tag proc1)" "$(tpsratio $tag proc1 proc0)"
    printf '    %-50s %s  (x floor: %s)\n' "function: one UPDATE and 20 puts" "$(tpsrow $tag proc20)" "$(tpsratio $tag proc20 proc0)"
    printf '    %-50s %s  (x floor: %s)\n' "function: one UPDATE and 20 puts, sent := put(...)" "$(tpsrow $tag assign20)" "$(tpsratio $tag assign20 proc0)"
    printf '    %-50s %s  (x floor: %s)\n' "function: one UPDATE and 20 bare pack + send" "$(tpsrow $tag bare20)" "$(tpsratio $tag bare20 proc0)"
done
rm -rf "$scripts" "$results"
echo
echo "load average at the end: $(load)"
