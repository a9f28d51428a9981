#!/usr/bin/env bash
# The import into a server library beside a bare libpq insert loop with the same commits
# (bench/pg_insert_loop.cpp), each into a new library of a private PostgreSQL server, three runs
# of each; figures per file, as the least and the most of the three runs.
#   bench/server_import.sh [--build DIR] [FILES]    (FILES files of 4 KiB, default 1000)
#   --build DIR   measures the build in DIR (a build of bench/) as it is, instead of building one
# Lines: Lumora's import (ImportFile of each file in one ImportBatch, in-process, on an open
# library); the reference copying each file into a store folder and syncing the copies before each
# commit, as the import does; and the reference writing the rows alone.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
B="$ROOT/build-bench"
GIVEN=0
FILES=1000
while [ $# -gt 0 ]; do
  case "$1" in
    --build) [ $# -ge 2 ] || { echo "bench/server_import.sh: --build needs a folder" >&2; exit 2; }
             B=$(cd "$2" && pwd); GIVEN=1; shift ;;
    [0-9]*) FILES=$1 ;;
    *) echo "usage: bench/server_import.sh [--build DIR] [FILES]" >&2; exit 2 ;;
  esac
  shift
done
command -v psql >/dev/null || { echo "bench/server_import.sh: psql is missing; run scripts/setup.sh first" >&2; exit 1; }

if [ "$GIVEN" = 0 ]; then
  cmake -S "$ROOT/bench" -B "$B" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$B" -j"$(nproc)" --target lumoradb lumora_bench pg_insert_loop >/dev/null
fi
BIN="$B/bin"
for program in lumoradb lumora_bench pg_insert_loop; do
  [ -x "$BIN/$program" ] || { echo "bench/server_import.sh: $BIN/$program is missing" >&2; exit 1; }
done
W="$B/work-server-import"
rm -rf "$W"
mkdir -p "$W/files"
export QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8
PASSWORD=bench-password
. "$ROOT/bench/common.sh"

for i in $(seq -w "$FILES"); do head -c 4096 /dev/urandom >"$W/files/file$i.bin"; done
sh "$ROOT/tests/support/pgcluster.sh" start "$W/pg" >/dev/null
trap 'sh "$ROOT/tests/support/pgcluster.sh" stop "$W/pg"; rm -rf "$W"' EXIT
PGADMIN=$(cat "$W/pg/uri")
ms_of() { awk -F= '$1 == "ms" { print $2 }'; }

lumora=() copies=() rows=()
for run in 1 2 3; do
  lib=$(pg_library import$run)
  lumora+=("$(LUMORA_BENCH_STEPPED_CLOCK=1 "$BIN/lumora_bench" import "$lib" "$W/files" 2>/dev/null | ms_of)")
  lib=$(pg_library copies$run)
  copies+=("$("$BIN/pg_insert_loop" "$lib" "$W/files" "$W/store-copies$run" | ms_of)")
  lib=$(pg_library rows$run)
  rows+=("$("$BIN/pg_insert_loop" "$lib" "$W/files" | ms_of)")
done

# range MS...: "least–most" per file
range() { printf '%s\n' "$@" | sort -g | awk -v n="$FILES" '{ v[NR] = $1 / n } END { printf "%.3f–%.3f", v[1], v[NR] }'; }
least() { printf '%s\n' "$@" | sort -g | head -n 1; }
ratio() { awk -v l="$1" -v r="$2" 'BEGIN { printf "%.2f", l / r }'; }
printf '%-52s %16s  %s\n' "server import, $FILES x 4 KiB, ms per file" "least–most of 3" "ratio of the least"
printf '%-52s %16s\n' "  Lumora: ImportFile in one ImportBatch" "$(range "${lumora[@]}")"
printf '%-52s %16s  %s\n' "  bare libpq loop: copies, syncs, rows, commits" "$(range "${copies[@]}")" \
  "$(ratio "$(least "${lumora[@]}")" "$(least "${copies[@]}")") (target 1.5)"
printf '%-52s %16s  %s\n' "  bare libpq loop: rows and commits alone" "$(range "${rows[@]}")" \
  "$(ratio "$(least "${lumora[@]}")" "$(least "${rows[@]}")")"
