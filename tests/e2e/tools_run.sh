#!/usr/bin/env bash
# tools/run as a newcomer meets it: headless (no DISPLAY, as on CI), several times in a row. Each
# run must exit with 0 and print no X error, leave a screenshot of the window with lines in it, a
# spool file of whole demo-sender lines, and an empty demo-sender log (the sender never outlives
# the database). The runs use a state folder of their own (Wine prefix, database cluster,
# display); the build is the suite's own x86_64 one, reached through a link, so nothing is built.
# Usage: tools_run.sh SUITE_BUILD_DIR WORK_DIR [RUNS]
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
suite_build=$1 work=$2 runs=${3:-3}
failures=0

fail() {
    echo "FAIL (run $run): $*"
    failures=$((failures + 1))
}

mkdir -p "$work/build"
ln -sfn "$suite_build/x86_64" "$work/build/x86_64"

for run in $(seq "$runs"); do
    out=$work/out
    rm -rf "$out"
    started=$(date +%s)
    env -u DISPLAY BUILD_DIR="$work/build" OUT_DIR="$out" RUN_SECONDS=3 "$root/tools/run" > "$work/run.log" 2>&1
    status=$?
    echo "run $run: status $status after $(($(date +%s) - started)) s"
    [ $status = 0 ] || fail "status $status; its last line: $(tail -1 "$work/run.log")"
    grep -q "X Error" "$work/run.log" && fail "an X error was printed: $(grep -m1 'X Error' "$work/run.log")"

    size=$(identify -format '%w %h %k' "$out/vantrel.png" 2>/dev/null)
    read -r width height colours <<< "${size:-0 0 0}"
    # The whole window: about 960 x 768 on the private display, text of several colours.
    [ "$width" -ge 400 ] && [ "$height" -ge 300 ] || fail "screenshot of ${width}x${height}"
    [ "$colours" -ge 10 ] || fail "screenshot with $colours colours: nothing drawn"

    spool=$out/spool.trc
    lines=$(wc -l < "$spool" 2>/dev/null || echo 0)
    [ "$lines" -ge 3 ] || fail "$lines lines in the spool file"
    grep -q "spool file: $spool ($lines lines)" "$work/run.log" || fail "the run did not report the spool file's $lines lines"
    # Every line is whole (CR LF) and one the demo sender sends.
    bad=$(grep -c -v -E $'^(order [0-9]+: .+|payload dump: .+)\r$' "$spool")
    [ "$bad" = 0 ] || fail "$bad spool lines are cut or not the demo sender's: $(grep -m1 -v -E $'^(order [0-9]+: .+|payload dump: .+)\r$' "$spool" | od -c | head -2)"
    [ "$(tail -c 2 "$spool" | od -An -tx1 | tr -d ' ')" = 0d0a ] || fail "the spool file does not end with CR LF"
    [ -s "$out/demo-sender.log" ] && fail "demo sender's log is not empty: $(head -2 "$out/demo-sender.log")"
done
[ $failures = 0 ] || { echo "$failures failures in $runs runs"; exit 1; }
echo "all $runs runs of tools/run did their job"
