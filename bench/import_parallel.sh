#!/usr/bin/env bash
# Parallel importers on one library file: eight `lumoradb add` processes, each adding its own
# folder of files, beside one process adding all of them, into new libraries; each process
# logs in once. Prints the times, the items each library ended with, and the throughput ratio
# (one's time / eight's time).
#   bench/import_parallel.sh [--build DIR] [--files N] [--size BYTES] [--rounds R]
#   --build DIR   the build to measure (its bin/lumoradb), as it is; default build-bench/, which
#                 bench/run.sh makes
#   --files N     files per importer (default 125, 1,000 in all as in bench/run.sh)
#   --size BYTES  size of each file (default 4096)
#   --rounds R    one and eight in turns, R times each (default 3)
# Generated files go to DIR/work-parallel/ and are removed at the end.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
B="$ROOT/build-bench"
FILES=125
SIZE=4096
ROUNDS=3
while [ $# -gt 0 ]; do
  case "$1" in
    --build) B=$(cd "$2" && pwd); shift ;;
    --files) FILES=$2; shift ;;
    --size) SIZE=$2; shift ;;
    --rounds) ROUNDS=$2; shift ;;
    *) echo "usage: bench/import_parallel.sh [--build DIR] [--files N] [--size BYTES] [--rounds R]" >&2; exit 2 ;;
  esac
  shift
done
command -v sqlite3 >/dev/null || { echo "bench/import_parallel.sh: sqlite3 is missing" >&2; exit 1; }
[ -x "$B/bin/lumoradb" ] || { echo "bench/import_parallel.sh: $B/bin/lumoradb is missing" >&2; exit 1; }

BIN="$B/bin"
W="$B/work-parallel"
rm -rf "$W"
mkdir -p "$W"
trap 'rm -rf "$W"' EXIT
export QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8
PASSWORD=bench-password
. "$ROOT/bench/common.sh"

for p in $(seq 8); do
  mkdir -p "$W/files/$p"
  for i in $(seq -w "$FILES"); do head -c "$SIZE" /dev/urandom >"$W/files/$p/file$i.bin"; done
done

add() { # LIBRARY FOLDER
  echo "$PASSWORD" | "$BIN/lumoradb" --library "$1" --user admin --password-stdin add --kind 2 --recursive "$2" >/dev/null
}
one_importer() { add "$1" "$W/files"; }
eight_importers() {
  local pids=()
  for p in $(seq 8); do
    add "$1" "$W/files/$p" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid"; done
}
elapsed_ms() { # COMMAND...: the wall time of one run
  local t0; t0=$(now_ns)
  "$@"
  awk -v d=$(( $(now_ns) - t0 )) 'BEGIN { printf "%.1f", d / 1e6 }'
}
items() { sqlite3 "$1/Data.mdb" 'SELECT count(*) FROM tblAttachment'; }

total=$((8 * FILES))
printf '%-6s %14s %14s %10s  %s\n' "round" "one ms" "eight ms" "ratio" "items (one / eight) of $total"
ones=(); eights=()
for r in $(seq "$ROUNDS"); do
  new_library "$W/lib1"; new_library "$W/lib8"
  t1=$(elapsed_ms one_importer "$W/lib1")
  t8=$(elapsed_ms eight_importers "$W/lib8")
  ones+=("$t1"); eights+=("$t8")
  printf '%-6s %14s %14s %10s  %s / %s\n' "$r" "$t1" "$t8" "$(awk -v a="$t1" -v b="$t8" 'BEGIN { printf "%.2f", a / b }')" \
    "$(items "$W/lib1")" "$(items "$W/lib8")"
done
m1=$(printf '%s\n' "${ones[@]}" | median)
m8=$(printf '%s\n' "${eights[@]}" | median)
printf '%-6s %14s %14s %10s  target: ratio >= 1.5\n' "median" "$m1" "$m8" "$(awk -v a="$m1" -v b="$m8" 'BEGIN { printf "%.2f", a / b }')"
