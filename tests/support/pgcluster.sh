#!/bin/sh
# A private PostgreSQL server for the tests and benchmarks: a cluster in a new folder under the
# system's temporary folder (reachable by the postgres user wherever the build lies), listening
# only on a socket in it. "start DIR" makes and starts it and writes its location to DIR/uri,
# "start DIR durable" makes a server whose acknowledged commits survive the end of its processes,
# for tests that restart it; "start DIR scram" makes one where every role but postgres logs in only
# with a SCRAM-SHA-256 password, as a school's server asks of a library's accounts.
# "stop DIR" stops it and removes both; "restart DIR" stops it at once, as a crash or a power cut
# would, and starts it again. Without a server installed, start exits 77 (skipped),
# except under CI=true, where it fails.
set -u
cmd=$1
dir=$2
commits=off
scram=no
for option in "${3:-}" "${4:-}"; do
    case $option in
    durable) commits=on ;;
    scram) scram=yes ;;
    esac
done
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

stop() {
    if [ -f "$dir/base" ]; then
        base=$(cat "$dir/base")
        if [ -n "$bindir" ] && [ -f "$base/data/postmaster.pid" ]; then
            as_server "$bindir/pg_ctl" -D "$base/data" -m fast -w stop >/dev/null 2>&1
        fi
        case $base in /*/lumora-pg.*) rm -rf "$base" ;; esac
    fi
    rm -rf "$dir"
}

case $cmd in
start)
    [ -n "$bindir" ] || unavailable "initdb not found (install postgresql)"
    if [ "$(id -u)" = 0 ] && ! id postgres >/dev/null 2>&1; then
        unavailable "no postgres system user"
    fi
    stop
    mkdir -p "$dir" || exit 1
    base=$(mktemp -d "${TMPDIR:-/tmp}/lumora-pg.XXXXXX") || exit 1
    echo "$base" >"$dir/base"
    mkdir "$base/sock"
    if [ "$(id -u)" = 0 ]; then chown -R postgres "$base"; fi
    as_server "$bindir/initdb" -D "$base/data" -U postgres --auth=trust -E UTF8 --locale=C.UTF-8 \
        >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; unavailable "initdb failed"; }
    if [ $scram = yes ]; then
        printf 'local all postgres trust\nlocal all all scram-sha-256\n' >"$base/data/pg_hba.conf"
    fi
    as_server "$bindir/pg_ctl" -D "$base/data" -l "$base/server.log" -w -t 60 \
        -o "-c listen_addresses= -k $base/sock -c fsync=off -c synchronous_commit=$commits -c full_page_writes=off -c max_connections=200" \
        start >/dev/null || { cat "$base/server.log" >&2; unavailable "the server did not start"; }
    echo "postgresql://postgres@/postgres?host=$base/sock" >"$dir/uri"
    ;;
restart)
    base=$(cat "$dir/base") || exit 1
    as_server "$bindir/pg_ctl" -D "$base/data" -m immediate -w -t 60 restart >/dev/null 2>&1 ||
        { cat "$base/server.log" >&2; exit 1; }
    ;;
stop)
    stop
    ;;
*)
    echo "usage: $0 start|stop|restart DIR" >&2
    exit 2
    ;;
esac
