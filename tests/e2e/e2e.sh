#!/usr/bin/env bash
# End-to-end: the real vantrel.exe under Wine and Xvfb, driven only from outside as a user would
# (xdotool key presses, trace-send, a probe that reads the window from another process), then the
# spool file, the clipboard and the registry checked. Screenshots of each stage go to OUT/shots.
# Usage: e2e.sh VANTREL_EXE PROBE_EXE OUT   (run by CTest inside tools/test's environment)
set -uo pipefail
exe=$1 probe_exe=$2 out=$3
pipe=VANTREL
source "$(dirname "$0")/drive.sh"
key='HKCU\SOFTWARE\ORACLE\Vantrel 32-bit'
mkdir -p "$out/shots"
rm -f "$out"/shots/*.png "$out/spool.trc"

shot() { import -window root "$out/shots/$1.png" 2>/dev/null; }

export_settings
"$wine" reg delete "$key" /f >/dev/null 2>&1
drain_pipe
start_vantrel "$exe" "$VANTREL_DB_USER/$VANTREL_DB_PASSWORD@$VANTREL_DSN"
shot 1-start
wait_for "Vantrel" title

echo "stage: spy and receive"
keys ctrl+s
wait_for "Vantrel *" title
send "e2e one" "e2e two" "e2e three"
wait_for 3 count
[ "$(probe lines)" = "$(printf 'e2e one\ne2e two\ne2e three')" ] || fail "lines out of order: $(probe lines)"
shot 2-spying

echo "stage: spool to a file"
spool_windows="Z:${out//\//\\}\\spool.trc"
keys alt+f p
wait_for open dialog "Spool To"
xdotool type --delay 5 "$spool_windows"
keys Return
sleep 1
[ -f "$out/spool.trc" ] || fail "spool file not created"
send "e2e four" "e2e five"
wait_for 5 count
cmp -s "$out/spool.trc" <(crlf "e2e four" "e2e five") || fail "spool after two lines: $(od -c "$out/spool.trc" | head)"
shot 3-spooling

echo "stage: pause and resume"
keys alt+f o
send "e2e paused"
wait_for 6 count
keys alt+f o
send "e2e resumed"
wait_for 7 count
cmp -s "$out/spool.trc" <(crlf "e2e four" "e2e five" "e2e resumed") || fail "spool after pause and resume: $(cat -A "$out/spool.trc")"

echo "stage: copy and delete a selection"
keys ctrl+s
wait_for "Vantrel" title
keys Home shift+Down
keys ctrl+c
clip=$(probe clipboard | od -An -c | tr -s ' \n' ' ')
expected=$(crlf "e2e one" "e2e two" | od -An -c | tr -s ' \n' ' ')
[ "$clip" = "$expected" ] || fail "clipboard held '$clip', expected '$expected'"
shot 4-selection
keys Delete
wait_for 5 count
[ "$(probe lines | head -1)" = "e2e three" ] || fail "first line after Delete: $(probe lines | head -1)"

echo "stage: options"
keys alt+e o
wait_for open dialog "Options"
wait_for 500 dialog-text Options 1006
probe dialog-set Options 1006 100
shot 5-options
xdotool key Return
sleep 0.5
probe dialog Options >/dev/null && fail "Options dialog still open after Return"

echo "stage: exit"
exit_vantrel
speed=$("$wine" reg query "$key" /v TimerSpeed 2>/dev/null | tr -d '\r' | awk '/TimerSpeed/ { print $3 }')
[ "$speed" = "0x64" ] || fail "TimerSpeed is '$speed', expected 0x64 (100)"
/usr/lib/wine/wineserver -w
if grep -rl -- "$VANTREL_DB_PASSWORD" "$WINEPREFIX"/*.reg >/dev/null 2>&1; then
    fail "the password is in the registry"
fi

echo "stage: a lone / logs on with the default data source's own user name and password"
# The default data source exists only in this stage's own data source file, which keeps the user
# name and password; "/" leaves both to it. Spying must then start at once, without a question.
default_ini=$out/default-odbc.ini
# It is the data source that keeps them, under the name "Default".
sed -n "/^\[$VANTREL_STORED_DSN\]\$/,/^\$/p" "$ODBCINI" | sed '1s/.*/[Default]/' > "$default_ini"
grep -q "^Password=$VANTREL_DB_PASSWORD\$" "$default_ini" || fail "no stored data source to copy in $ODBCINI"
ODBCINI=$default_ini start_vantrel "$exe" /
probe dialog "Oracle Error" >/dev/null && fail "the / logon failed: $(probe dialog-text 'Oracle Error' 65535)"
keys ctrl+s
probe dialog "Confirm" >/dev/null && fail "Spy asked to connect: the / logon did not happen"
wait_for "Vantrel *" title
send "through the lone slash"
wait_for 1 count
shot 6-lone-slash
exit_vantrel

if [ $failures -eq 0 ]; then
    echo "end-to-end: all stages passed; screenshots in $out/shots"
    exit 0
fi
echo "end-to-end: $failures checks failed; screenshots in $out/shots" >&2
exit 1
