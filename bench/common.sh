# The helpers of the benchmark scripts; sourced by them once BIN and PASSWORD are set.

now_ns() { date +%s%N; }

# median of the numbers on standard input
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# run_ms N COMMAND...: the median wall time of N runs after one warm-up, in ms
run_ms() {
  local n=$1; shift
  "$@" >/dev/null 2>&1
  for _ in $(seq "$n"); do
    local t0; t0=$(now_ns)
    "$@" >/dev/null 2>&1
    echo $(( ($(now_ns) - t0) / 1000 ))
  done | median | awk '{ printf "%.3f", $1 / 1000 }'
}

# sqlite_ms FILE QUERY: the median of 7 runs of the plain query in the sqlite3 shell (its own timer)
sqlite_ms() {
  { echo ".output /dev/null"; echo ".timer on"; for _ in $(seq 8); do echo "$2;"; done; } |
    sqlite3 -batch "$1" | awk '/^Run Time/ { print $4 * 1000 }' | tail -n 7 | median
}

# bench_ms ARGS...: a measurement of lumora_bench
# (the offscreen platform's notice about size hints is dropped)
bench_ms() {
  "$BIN/lumora_bench" "$@" 2> >(grep -v 'propagateSizeHints' >&2) | awk -F= '$1 == "ms" { print $2 }'
}

new_library() {
  rm -rf "$1"
  echo "$PASSWORD" | "$BIN/lumoradb" init --password-stdin "$1" >/dev/null
}

# pg_library NAME: a new library in a new database of that name on the private server whose
# administrator location is PGADMIN, its store in W; prints its location
pg_library() {
  psql -X -q "$PGADMIN" -c "CREATE DATABASE $1 TEMPLATE template0 ENCODING 'UTF8'" >/dev/null
  local uri=${PGADMIN/\/postgres\?/\/$1?}
  mkdir -p "$W/store-$1"
  echo "$PASSWORD" | "$BIN/lumoradb" init --password-stdin --server "$uri" --store "$W/store-$1" >/dev/null
  echo "$uri"
}
