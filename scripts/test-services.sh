# Sourced by scripts/test.sh and scripts/stress-test.sh (bash, set -euo
# pipefail): starts the services the tests need, a throw-away PostgreSQL
# cluster on a free port of 127.0.0.1 and Xvfb on a display of its own,
# exports what the tests read (PGHOST, PGPORT, PGUSER, PGPASSWORD,
# PGDATABASE, DISPLAY, QTWEBENGINE_DISABLE_SANDBOX) and sets an EXIT trap
# that stops them (cleanup; a script that needs more on exit calls it from
# its own trap).
SERVICES_DIR="$(mktemp -d /tmp/corvane-test.XXXXXX)"
chmod 755 "$SERVICES_DIR"
PG_BIN="$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)"
PG_PID=""; XVFB_PID=""
cleanup() {
    set +e
    [[ -n "$XVFB_PID" ]] && kill "$XVFB_PID" 2>/dev/null
    if [[ -n "$PG_PID" ]]; then
        su postgres -s /bin/sh -c "'$PG_BIN/pg_ctl' -D '$SERVICES_DIR/pg' -m immediate stop" >/dev/null 2>&1 \
            || "$PG_BIN/pg_ctl" -D "$SERVICES_DIR/pg" -m immediate stop >/dev/null 2>&1
    fi
    rm -rf "$SERVICES_DIR"
}
trap cleanup EXIT

as_pg() {
    if [[ $EUID -eq 0 ]]; then su postgres -s /bin/sh -c "$*"; else sh -c "$*"; fi
}
free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

export PGHOST=127.0.0.1
export PGPORT="$(free_port)"
export PGUSER=postgres
export PGPASSWORD=corvane-test
export PGDATABASE=postgres
[[ $EUID -eq 0 ]] && chown postgres "$SERVICES_DIR"
echo "$PGPASSWORD" > "$SERVICES_DIR/pwfile"; [[ $EUID -eq 0 ]] && chown postgres "$SERVICES_DIR/pwfile"
as_pg "'$PG_BIN/initdb' -D '$SERVICES_DIR/pg' -U postgres --pwfile='$SERVICES_DIR/pwfile' -A scram-sha-256 -E UTF8 --locale=C.UTF-8" >/dev/null
as_pg "'$PG_BIN/pg_ctl' -D '$SERVICES_DIR/pg' -l '$SERVICES_DIR/pg.log' -w -o \"-h 127.0.0.1 -p $PGPORT -c max_connections=300 -k '$SERVICES_DIR'\" start" >/dev/null
PG_PID=1
echo "== PostgreSQL on $PGHOST:$PGPORT"

# -noreset: an X server resets once its last client has gone, and drops a
# client that connects meanwhile (many programs come and go on this one).
export DISPLAY=":$((90 + RANDOM % 400))"
Xvfb "$DISPLAY" -screen 0 1920x1080x24 -nolisten tcp -noreset >"$SERVICES_DIR/xvfb.log" 2>&1 &
XVFB_PID=$!
for _ in $(seq 50); do xdpyinfo -display "$DISPLAY" >/dev/null 2>&1 && break; sleep 0.1; done
echo "== Xvfb on $DISPLAY"
export QTWEBENGINE_DISABLE_SANDBOX=1
