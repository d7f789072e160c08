# Shared by the scripts that drive the real vantrel.exe from outside (e2e.sh, package.sh): the probe,
# checks that count failures, trace-send, key presses, and starting the program until its main
# window is up. Sourced; the caller sets probe_exe and pipe. Runs inside tools/test's environment.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
wine=$root/tools/wine-run
failures=0

probe() { "$wine" "$probe_exe" "$@" 2>/dev/null; }
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }
send() { "$root/tools/trace-send" --pipe "$pipe" "$@" || fail "trace-send $*"; }
# Waits up to 10 s for a probe answer.
wait_for() {
    local expected=$1 what
    shift
    for _ in $(seq 40); do
        what=$(probe "$@")
        [ "$what" = "$expected" ] && return 0
        sleep 0.25
    done
    fail "probe $* gave '$what', expected '$expected'"
    return 1
}
keys() { xdotool key --window "$window" "$@"; sleep 0.4; }
crlf() { printf '%s\r\n' "$@"; }

# The program's settings key: export_settings saves it as the script found it and
# restore_settings, run when the script exits, puts it back, so no later test meets what the
# program stored here.
settings_key='HKCU\SOFTWARE\ORACLE\Vantrel 32-bit'
export_settings() {
    saved_settings=$(mktemp --suffix=.reg)
    "$wine" reg export "$settings_key" "Z:${saved_settings//\//\\}" /y >/dev/null 2>&1 || rm -f "$saved_settings"
}
restore_settings() {
    "$wine" reg delete "$settings_key" /f >/dev/null 2>&1
    [ -f "${saved_settings:-}" ] && "$wine" reg import "Z:${saved_settings//\//\\}" >/dev/null 2>&1
    rm -f "${saved_settings:-}"
}

# Drains whatever an earlier run left in the pipe.
drain_pipe() {
    psql -X -q -d vantrel -c "SELECT count(*) FROM (SELECT vantrel.get('$pipe') FROM generate_series(1, 200)) s" >/dev/null
}

# Starts the Windows program given with its arguments and waits for its main window: sets
# vantrel_pid and window, and stops the program when the script exits.
start_vantrel() {
    "$wine" "$@" &
    vantrel_pid=$!
    trap 'kill $vantrel_pid 2>/dev/null; restore_settings' EXIT
    window=""
    for _ in $(seq 100); do
        window=$(xdotool search --name '^Vantrel' 2>/dev/null | head -1)
        [ -n "$window" ] && break
        sleep 0.2
    done
    [ -n "$window" ] || { echo "FAILED: the main window never appeared" >&2; exit 1; }
    sleep 1
}

# File > Exit, then up to 10 s for the process to end. The x goes to the open menu as real typing
# does (XTEST, to the focused window): sent to the main window itself, it was lost for every second
# Vantrel started in one prefix session, whose menu then stayed open.
exit_vantrel() {
    keys alt+f
    xdotool key x
    sleep 0.4
    for _ in $(seq 50); do kill -0 $vantrel_pid 2>/dev/null || break; sleep 0.2; done
    kill -0 $vantrel_pid 2>/dev/null && fail "Vantrel still running after File > Exit"
}
