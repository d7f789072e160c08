# Shared steps of tools/test and tools/run: install, build, and the private display, Wine prefix
# and PostgreSQL cluster. Sourced, not run. Everything started is recorded and stopped by PID.

VANTREL_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$VANTREL_ROOT/build}
PG_BIN=/usr/lib/postgresql/15/bin
WINESERVER=/usr/lib/wine/wineserver
STARTED_PIDS=()

# The builds each test suite runs, the 32-bit product first; VANTREL_ARCHS=x86_64 picks one.
ARCHS=(${VANTREL_ARCHS:-i686 x86_64})
PACKAGES=(g++-mingw-w64-x86-64 g++-mingw-w64-i686 wine64 xvfb xauth cmake googletest
          postgresql-15 postgresql-15-orafce unixodbc odbc-postgresql xdotool imagemagick
          x11-utils clang libclang-rt-14-dev zip unzip binutils-mingw-w64-x86-64
          gcc-multilib unixodbc-dev)
# The 32-bit Wine loader and the 32-bit ODBC stack that the i686 build's programs load.
PACKAGES_I386=(wine32:i386 libodbc2:i386 libodbcinst2:i386 odbc-postgresql:i386)

log() { printf '[vantrel] %s\n' "$*" >&2; }

# Everything both builds need, in one go and before any server starts: Multi-Arch keeps both
# architectures of a library at one version, so adding the i386 packages upgrades many 64-bit
# ones (libc6, libpq5, postgresql-15), and a PostgreSQL started before that fails its PL/pgSQL
# calls until restarted. Nothing is removed to make room (--no-remove).
install_packages() {
    local missing=() p
    for p in "${PACKAGES[@]}" "${PACKAGES_I386[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    log "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        dpkg --add-architecture i386
    fi
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends --no-remove "${missing[@]}" >/dev/null
}

# Fails with one line when the kernel cannot execute 32-bit programs (the 32-bit Wine loader is one).
require_32bit() {
    local out
    if ! out=$(/usr/lib/wine/wine --version 2>&1); then
        log "FAILED: this machine cannot execute 32-bit (i386) programs, so the i686 build cannot be tested ($out)"
        return 1
    fi
}

build_arch() {
    local arch=$1
    local dir=$BUILD_DIR/$arch
    # A tree configured when the 32-bit build had no tests gets them now.
    if [ ! -f "$dir/CMakeCache.txt" ] || grep -qx 'VANTREL_TESTS:BOOL=OFF' "$dir/CMakeCache.txt"; then
        cmake -S "$VANTREL_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DVANTREL_TESTS=ON \
              -DCMAKE_TOOLCHAIN_FILE="$VANTREL_ROOT/cmake/toolchain-$arch.cmake" >/dev/null
    fi
    cmake --build "$dir" -j "$(nproc)"
}

# The scripted ODBC driver that stands in for Oracle's in the tests of the client's Oracle path
# (tests/scripted_odbc): a native library for each Wine, i386 and x86_64. unixODBC's headers take
# the size of long from the machine's own configuration, so each build states it.
build_scripted_driver() {
    local source=$VANTREL_ROOT/tests/scripted_odbc/scripted_odbc.c bits out
    for bits in 64 32; do
        out=$BUILD_DIR/scripted-odbc/$bits/libvantrel-scripted-odbc.so
        [ "$out" -nt "$source" ] && continue
        mkdir -p "$(dirname "$out")"
        gcc -m$bits -DSIZEOF_LONG_INT=$((bits / 8)) -std=c11 -D_GNU_SOURCE -O2 -Wall -Wextra -Werror -fPIC \
            -fvisibility=hidden -shared -o "$out" "$source" -lpthread
    done
}

build_all() {
    build_scripted_driver
    local arch
    for arch in "${ARCHS[@]}"; do build_arch "$arch"; done
}

start_display() {
    local n=90
    while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    STARTED_PIDS+=($!)
    export DISPLAY=":$n"
    local i
    for i in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && return 0; sleep 0.1; done
    log "Xvfb did not start"; return 1
}

# One prefix serves both builds. A prefix made before 32-bit Wine was installed has no 32-bit
# Windows DLLs (a 32-bit program dies unable to load kernel32.dll): it is made again.
prepare_prefix() {
    export WINEPREFIX=$BUILD_DIR/wineprefix
    export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    if [ -f "$WINEPREFIX/.vantrel-ready" ] && [ ! -f "$WINEPREFIX/drive_c/windows/syswow64/kernel32.dll" ]; then
        log "Wine prefix $WINEPREFIX lacks the 32-bit DLLs; making it again"
        rm -rf "$WINEPREFIX"
    fi
    if [ ! -f "$WINEPREFIX/.vantrel-ready" ]; then
        log "creating Wine prefix $WINEPREFIX"
        rm -rf "$WINEPREFIX"
        mkdir -p "$WINEPREFIX"
        /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
        # Without a window manager, unmanaged windows give focus to Wine and close boxes fast.
        /usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
        "$WINESERVER" -w
        if [ ! -f "$WINEPREFIX/drive_c/windows/syswow64/kernel32.dll" ]; then
            log "FAILED: the new Wine prefix has no 32-bit DLLs (is wine32:i386 installed?)"
            return 1
        fi
        touch "$WINEPREFIX/.vantrel-ready"
    fi
}

free_port() {
    local p
    for p in $(seq "${1:-54330}" 54999); do
        (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; return 0; }
    done
    return 1
}

# Private cluster on loopback: superuser postgres (trusted on the socket only), the test role
# vantrel with a password, database vantrel with orafce and the server package.
start_database() {
    local pgroot=$BUILD_DIR/pg
    if ! runuser -u postgres -- test -x "$BUILD_DIR" 2>/dev/null; then
        pgroot=/var/tmp/vantrel-pg-$(printf '%s' "$BUILD_DIR" | md5sum | cut -c1-12)
    fi
    mkdir -p "$pgroot"
    chown postgres "$pgroot"
    PGDATA_DIR=$pgroot/data
    export PGHOST=$pgroot PGUSER=postgres
    export VANTREL_DB_USER=vantrel VANTREL_DB_PASSWORD=vantrel-pw VANTREL_DSN=VantrelTest
    # A data source that keeps its own user name and password, for logons as "/@DSN".
    export VANTREL_STORED_DSN=VantrelStored
    export VANTREL_ADMIN_USER=vantrel_admin VANTREL_ADMIN_PASSWORD=admin-pw
    # Databases in other encodings, for text that must arrive from each kind: one with a Windows
    # code page, two Windows lacks (LATIN6, LATIN10), a multi-byte one Windows lacks (EUC_TW),
    # SQL_ASCII, and MULE_INTERNAL, which has no conversion to the UTF8 the driver asks for at log on.
    export VANTREL_WIN1251_DSN=VantrelWin1251 VANTREL_LATIN6_DSN=VantrelLatin6 VANTREL_EUC_TW_DSN=VantrelEucTw
    export VANTREL_SQL_ASCII_DSN=VantrelSqlAscii VANTREL_MULE_DSN=VantrelMule VANTREL_MULE_LATIN1_DSN=VantrelMuleLatin1
    export VANTREL_LATIN10_DSN=VantrelLatin10
    local fresh=0
    if [ ! -f "$PGDATA_DIR/PG_VERSION" ]; then
        log "creating PostgreSQL cluster in $PGDATA_DIR"
        runuser -u postgres -- "$PG_BIN/initdb" -D "$PGDATA_DIR" -E UTF8 --locale=C.UTF-8 \
            --auth-local=trust --auth-host=scram-sha-256 >/dev/null
        fresh=1
    fi
    # A server left behind by a run that was killed holds the data folder: stop it first.
    if [ -f "$PGDATA_DIR/postmaster.pid" ]; then
        runuser -u postgres -- "$PG_BIN/pg_ctl" -D "$PGDATA_DIR" -m fast -w -s stop 2>/dev/null || true
    fi
    # The server writes timestamps in UTC whatever zone the machine is set to, so that tests can
    # hold the text of one. A port nobody listens on may still be held by a client socket: then
    # try the next free one.
    local attempt next=54330
    for attempt in 1 2 3; do
        PGPORT=$(free_port "$next")
        export PGPORT
        runuser -u postgres -- "$PG_BIN/pg_ctl" -D "$PGDATA_DIR" -l "$pgroot/server.log" -w -s \
            -o "-p $PGPORT -k $pgroot -c listen_addresses=127.0.0.1 -c timezone=UTC" start && break
        [ $attempt -lt 3 ] || return 1
        log "PostgreSQL could not start on port $PGPORT; trying another"
        next=$((PGPORT + 1))
    done
    PG_POSTMASTER_PID=$(head -1 "$PGDATA_DIR/postmaster.pid")
    if [ $fresh = 1 ]; then
        psql -q -v ON_ERROR_STOP=1 -d postgres <<SQL >/dev/null
CREATE ROLE vantrel LOGIN PASSWORD '$VANTREL_DB_PASSWORD';
CREATE ROLE vantrel_admin LOGIN SUPERUSER PASSWORD '$VANTREL_ADMIN_PASSWORD';
CREATE DATABASE vantrel OWNER vantrel;
\c vantrel
CREATE EXTENSION orafce;
SQL
    fi
    create_encoded_database vantrel_win1251 WIN1251
    create_encoded_database vantrel_latin6 LATIN6
    create_encoded_database vantrel_euc_tw EUC_TW
    create_encoded_database vantrel_sql_ascii SQL_ASCII
    create_encoded_database vantrel_mule MULE_INTERNAL
    create_encoded_database vantrel_latin10 LATIN10
    install_server_package
    write_odbc_ini "$pgroot"
}

install_server_package() {
    local sql=$VANTREL_ROOT/server/postgresql/vantrel.sql database
    [ -f "$sql" ] || return 0
    for database in vantrel vantrel_win1251 vantrel_latin6 vantrel_euc_tw vantrel_sql_ascii \
                    vantrel_mule vantrel_latin10; do
        psql -q -v ON_ERROR_STOP=1 -d $database -f "$sql" >/dev/null
    done
}

create_encoded_database() {
    local name=$1 encoding=$2
    [ "$(psql -tA -d postgres -c "SELECT 1 FROM pg_database WHERE datname = '$name'")" = 1 ] && return 0
    psql -q -v ON_ERROR_STOP=1 -d postgres <<SQL >/dev/null
CREATE DATABASE $name OWNER vantrel ENCODING '$encoding' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0;
\c $name
CREATE EXTENSION orafce;
SQL
}

# One data source of the private server as odbc.ini holds it, ended by a blank line: its name, its
# database, then any further lines given (Username=..., ConnSettings=...).
odbc_data_source() {
    local name=$1 database=$2 line
    shift 2
    printf '[%s]\nDriver=PostgreSQL ANSI\nServername=127.0.0.1\nPort=%s\nDatabase=%s\n' "$name" "$PGPORT" "$database"
    for line in "$@"; do
        printf '%s\n' "$line"
    done
    printf '\n'
}

write_odbc_ini() {
    local dir=$BUILD_DIR/odbc
    mkdir -p "$dir"
    # One driver entry for both loaders: 32-bit unixODBC reads Driver=, 64-bit reads Driver64=.
    cat > "$dir/odbcinst.ini" <<INI
[PostgreSQL ANSI]
Description=psqlODBC ANSI driver
Driver=/usr/lib/i386-linux-gnu/odbc/psqlodbca.so
Driver64=/usr/lib/x86_64-linux-gnu/odbc/psqlodbca.so

[Vantrel Scripted Oracle]
Description=Scripted stand-in for Oracle's ODBC driver (tests/scripted_odbc)
Driver=$BUILD_DIR/scripted-odbc/32/libvantrel-scripted-odbc.so
Driver64=$BUILD_DIR/scripted-odbc/64/libvantrel-scripted-odbc.so
INI
    local encoding
    export VANTREL_ORACLE_DSN=VantrelOracle VANTREL_SCRIPTED_ODBC_DIR=$BUILD_DIR/scripted-odbc/scenes
    {
        odbc_data_source "$VANTREL_DSN" vantrel
        odbc_data_source "$VANTREL_STORED_DSN" vantrel "Username=$VANTREL_DB_USER" "Password=$VANTREL_DB_PASSWORD"
        odbc_data_source "$VANTREL_WIN1251_DSN" vantrel_win1251
        odbc_data_source "$VANTREL_LATIN6_DSN" vantrel_latin6
        odbc_data_source "$VANTREL_EUC_TW_DSN" vantrel_euc_tw
        odbc_data_source "$VANTREL_SQL_ASCII_DSN" vantrel_sql_ascii
        odbc_data_source "$VANTREL_LATIN10_DSN" vantrel_latin10
        odbc_data_source "$VANTREL_MULE_DSN" vantrel_mule
        # The test's sender to it: MULE_INTERNAL converts from LATIN1, not from UTF8.
        odbc_data_source "$VANTREL_MULE_LATIN1_DSN" vantrel_mule "ConnSettings=SET client_encoding TO 'LATIN1'"
        # The test database through a driver that asks for a single-byte client encoding, as
        # psqlODBC does on Windows from the ANSI code page.
        for encoding in WIN1251 LATIN1 KOI8R; do
            odbc_data_source "$VANTREL_DSN$encoding" vantrel "ConnSettings=SET client_encoding TO '$encoding'"
        done
        # The scripted driver: the user name at log on names its script in this folder.
        printf '[%s]\nDriver=Vantrel Scripted Oracle\n\n' "$VANTREL_ORACLE_DSN"
    } > "$dir/odbc.ini"
    mkdir -p "$VANTREL_SCRIPTED_ODBC_DIR"
    export ODBCSYSINI=$dir ODBCINI=$dir/odbc.ini
}

stop_database() {
    [ -n "${PG_POSTMASTER_PID:-}" ] || return 0
    # A fault test may have stopped and started the server: stop the one running now.
    if [ -f "$PGDATA_DIR/postmaster.pid" ]; then
        PG_POSTMASTER_PID=$(head -1 "$PGDATA_DIR/postmaster.pid")
    fi
    kill -INT "$PG_POSTMASTER_PID" 2>/dev/null
    local i
    for i in $(seq 100); do kill -0 "$PG_POSTMASTER_PID" 2>/dev/null || break; sleep 0.1; done
    PG_POSTMASTER_PID=
}

stop_all() {
    set +e
    [ -n "${WINEPREFIX:-}" ] && [ -x "$WINESERVER" ] && "$WINESERVER" -k 2>/dev/null
    stop_database
    local pid
    for pid in "${STARTED_PIDS[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${STARTED_PIDS[@]}"; do wait "$pid" 2>/dev/null; done
    STARTED_PIDS=()
}
