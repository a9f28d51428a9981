#!/usr/bin/env bash
# The import of small files into a library file at an empty library and at a large one: the time
# and the processor time per file and the pages written to the library file, each library size
# RUNS times on a fresh copy of the same library, min-max.
#   bench/import_scale.sh [--build DIR] [FILES [ROWS [RUNS]]]
# FILES files of 4 KiB (default 300), a library of ROWS generated items (bench/generate.sql, its
# name indexes built by lumoradb's first open; default 1000000), RUNS runs (default 3).
# --build DIR measures the build in DIR as it is (a build of bench/), instead of building one into
# build-bench/. Needs sqlite3.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
B="$ROOT/build-bench"
GIVEN=0
if [ "${1:-}" = --build ]; then
  [ $# -ge 2 ] || { echo "bench/import_scale.sh: --build needs a folder" >&2; exit 2; }
  B=$(cd "$2" && pwd); GIVEN=1; shift 2
fi
FILES=${1:-300}
ROWS=${2:-1000000}
RUNS=${3:-3}
command -v sqlite3 >/dev/null || { echo "bench/import_scale.sh: sqlite3 is missing; run scripts/setup.sh first" >&2; exit 1; }

if [ "$GIVEN" = 0 ]; then
  cmake -S "$ROOT/bench" -B "$B" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$B" -j"$(nproc)" --target lumoradb lumora_bench >/dev/null
fi
BIN="$B/bin"
W="$B/work-import"
rm -rf "$W"
mkdir -p "$W/files"
export QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8
PASSWORD=bench-password
. "$ROOT/bench/common.sh"
echo "$PASSWORD" >"$W/password"

for i in $(seq -w "$FILES"); do head -c 4096 /dev/urandom >"$W/files/file$i.bin"; done

least() { printf '%s\n' "$@" | sort -g | head -n 1; }
most() { printf '%s\n' "$@" | sort -g | tail -n 1; }

# template ROWS: a library of ROWS generated items in $W/template-ROWS
template() {
  local lib="$W/template-$1"
  new_library "$lib"
  if [ "$1" -gt 0 ]; then
    sed "s/@ROWS@/$1/g" "$ROOT/bench/generate.sql" | sqlite3 -batch "$lib/Data.mdb"
    "$BIN/lumoradb" --library "$lib" --user admin --password-stdin list --kind 1 --folder /none <"$W/password" >/dev/null
  fi
}

printf '%-30s %22s %22s %22s\n' "import of $FILES x 4 KiB" "ms per file (min-max)" "cpu ms per file" "pages written"
declare -A low high
for rows in 0 "$ROWS"; do
  template "$rows"
  times=(); cpus=(); pages=()
  for _ in $(seq "$RUNS"); do
    rm -rf "$W/lib"
    cp -r "$W/template-$rows" "$W/lib"
    # The copy is written out before the import starts: else the first commit's fsync writes the
    # whole fresh copy of the library, a cost of the copy that grows with its size.
    sync "$W/lib/Data.mdb"
    out=$(LUMORA_BENCH_STEPPED_CLOCK=1 "$BIN/lumora_bench" import "$W/lib" "$W/files" 2>/dev/null)
    times+=("$(awk -F= -v n="$FILES" '$1 == "ms" { printf "%.3f", $2 / n }' <<<"$out")")
    cpus+=("$(awk -F= -v n="$FILES" '$1 == "cpu" { printf "%.3f", $2 / n }' <<<"$out")")
    pages+=("$(awk -F= '$1 == "pages" { print $2 }' <<<"$out")")
  done
  rm -rf "$W/template-$rows" "$W/lib"
  t_lo=$(least "${times[@]}"); t_hi=$(most "${times[@]}")
  low[$rows]=$t_lo; high[$rows]=$t_hi
  printf '%-30s %22s %22s %22s\n' "library of $rows items" "$t_lo-$t_hi" "$(least "${cpus[@]}")-$(most "${cpus[@]}")" \
    "$(least "${pages[@]}")-$(most "${pages[@]}")"
done
awk -v a="${low[0]}" -v b="${high[0]}" -v c="${low[$ROWS]}" -v d="${high[$ROWS]}" -v r="$ROWS" 'BEGIN {
  printf "%-30s %22s\n", "ratio at " r " items to empty", sprintf("%.2f-%.2f", c / b, d / a) }'
echo "target: ratio <= 1.5"
rm -rf "$W"
