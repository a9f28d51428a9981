#!/bin/sh
# A private PostgreSQL server for the tests: a cluster in DIR that listens only on a socket in
# DIR/sock. "start DIR" makes and starts it, "stop DIR" stops it and removes the folder.
# Without a server installed it exits 77 (skipped), except under CI=true, where it fails.
set -u
cmd=$1
dir=$2
bindir=${LUMORA_PG_BINDIR:-}
if [ -z "$bindir" ]; then
    for v in 17 16 15 14 13; do
        if [ -x /usr/lib/postgresql/$v/bin/initdb ]; then bindir=/usr/lib/postgresql/$v/bin; break; fi
    done
fi

unavailable() {
    echo "PostgreSQL test server: $1" >&2
    if [ "${CI:-}" = true ]; then exit 1; fi
    exit 77
}

# As root the server runs as the postgres system user: it refuses to run as root.
as_server() {
    if [ "$(id -u)" = 0 ]; then
        runuser -u postgres -- "$@"
    else
        "$@"
    fi
}

case $cmd in
start)
    [ -n "$bindir" ] || unavailable "initdb not found (install postgresql)"
    if [ "$(id -u)" = 0 ] && ! id postgres >/dev/null 2>&1; then
        unavailable "no postgres system user"
    fi
    if [ -f "$dir/data/postmaster.pid" ]; then
        as_server "$bindir/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1
    fi
    rm -rf "$dir"
    mkdir -p "$dir/sock" || exit 1
    if [ "$(id -u)" = 0 ]; then chown -R postgres "$dir"; fi
    as_server "$bindir/initdb" -D "$dir/data" -U postgres --auth=trust -E UTF8 --locale=C.UTF-8 \
        >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; unavailable "initdb failed"; }
    as_server "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
        -o "-c listen_addresses= -k $dir/sock -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=200" \
        start >/dev/null || { cat "$dir/server.log" >&2; unavailable "the server did not start"; }
    # Where the tests find it.
    echo "postgresql://postgres@/postgres?host=$dir/sock" >"$dir/uri"
    ;;
stop)
    if [ -n "$bindir" ] && [ -f "$dir/data/postmaster.pid" ]; then
        as_server "$bindir/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null
    fi
    rm -rf "$dir"
    ;;
*)
    echo "usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac
