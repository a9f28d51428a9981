#!/usr/bin/env bash
# Lumora's benchmarks, each against a reference in the same run, with the ratio.
#   bench/run.sh           the 4 KiB imports, the 100,000- and 1,000,000-row libraries, the result
#                          list, start-up, hashing
#   bench/run.sh --large   also the 1 GiB import
#   --build DIR            measures the build in DIR (a build of bench/, for instance of another
#                          version), as it is, instead of building one
# Builds a Release build into build-bench/; generated files go to build-bench/work/ (DIR/work/).
# Memory is the peak resident set of the process, from the kernel's accounting (GNU time).
# The searches look for 'son4710' (Latin) and '课教案47' (Chinese), and for the short texts '试卷'
# and '卷' and the wildcard text '试卷_1' (each in one name of 300 or fewer); the browse list is
# the folder '/srv/课件/年级2/单元2' of kind 3. Needs sqlite3 and openssl.
set -euo pipefail

for tool in sqlite3 cmake /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench/run.sh: $tool is missing; run scripts/setup.sh first" >&2; exit 1; }
done

ROOT=$(cd "$(dirname "$0")/.." && pwd)
B="$ROOT/build-bench"
LARGE=0
GIVEN=0
while [ $# -gt 0 ]; do
  case "$1" in
    --large) LARGE=1 ;;
    --build) [ $# -ge 2 ] || { echo "bench/run.sh: --build needs a folder" >&2; exit 2; }
             B=$(cd "$2" && pwd); GIVEN=1; shift ;;
    *) echo "usage: bench/run.sh [--large] [--build DIR]" >&2; exit 2 ;;
  esac
  shift
done

if [ "$GIVEN" = 0 ]; then
  cmake -S "$ROOT/bench" -B "$B" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$B" -j"$(nproc)" --target lumora lumoradb lumora_bench startup_reference lumora-thumbnail \
    pg_insert_loop >/dev/null
fi
for program in lumora lumoradb lumora_bench startup_reference; do
  [ -x "$B/bin/$program" ] || { echo "bench/run.sh: $B/bin/$program is missing" >&2; exit 1; }
done

BIN="$B/bin"
W="$B/work"
rm -rf "$W"
mkdir -p "$W"
export QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8
PASSWORD=bench-password

. "$ROOT/bench/common.sh"

# generated_library DIR ROWS: rows from the sqlite3 shell, then the name indexes built by Lumora
# (the upgrade steps of lumoradb's first open; index_ms is their time)
generated_library() {
  new_library "$1"
  sed "s/@ROWS@/$2/g" "$ROOT/bench/generate.sql" | sqlite3 -batch "$1/Data.mdb"
  local t0; t0=$(now_ns)
  "$BIN/lumoradb" --library "$1" --user admin --password-stdin list --kind 1 --folder /none <"$W/password" >/dev/null
  index_ms=$(awk -v d=$(( $(now_ns) - t0 )) 'BEGIN { printf "%.3f", d / 1e6 }')
}

printf '%-46s %12s %12s %8s  %s\n' "benchmark" "Lumora ms" "reference ms" "ratio" "reference; target"
echo "$PASSWORD" >"$W/password"
# peak_kib COMMAND...: the peak resident memory of COMMAND in KiB, its output thrown away and the
# password on its input
# (GNU time forks its child: a child spawned from a process that shares its memory until the exec
# would count that process's memory as its own)
peak_kib() {
  /usr/bin/time -f 'kib=%M' -o "$W/peak" sh -c 'exec "$@" <"$0" >/dev/null 2>&1' "$W/password" "$@" || true
  awk -F= '$1 == "kib" { print $2 }' "$W/peak"
}
mem_row() { # NAME LUMORA_KIB REFERENCE_KIB NOTE: memory in MiB beside its reference
  awk -v n="$1" -v l="$2" -v r="$3" -v note="$4" 'BEGIN {
    ratio = (r > 0) ? sprintf("%.2f", l / r) : "-";
    printf "%-46s %8.1f MiB %8.1f MiB %8s  %s\n", n, l / 1024, r / 1024, ratio, note }'
}
# list_ms LOCATION ARGS...: the median time of 3 runs of lumoradb list, its output thrown away
list_ms() {
  local lib=$1; shift
  run_ms 3 sh -c 'exec "$@" <"$0"' "$W/password" "$BIN/lumoradb" --library "$lib" --user admin --password-stdin list "$@"
}
# run_entries STAGE ARGS...: the benchmarks that other scripts add, bench/entries/*.sh, each
# sourced once with the helpers above; each runs its part for STAGE (see bench/README.md) and
# ignores the others.
run_entries() {
  local entry
  for entry in "$ROOT"/bench/entries/*.sh; do
    [ -e "$entry" ] || continue
    BENCH_STAGE=$1 . "$entry" "${@:2}"
  done
}
row() { # NAME LUMORA REFERENCE NOTE
  awk -v n="$1" -v l="$2" -v r="$3" -v note="$4" 'BEGIN {
    ratio = (r > 0) ? sprintf("%.2f", l / r) : "-";
    printf "%-46s %12.3f %12.3f %8s  %s\n", n, l, r, ratio, note }'
}

# ---- import ----------------------------------------------------------------------------
mkdir -p "$W/small"
for i in $(seq -w 1000); do head -c 4096 /dev/urandom >"$W/small/file$i.bin"; done
new_library "$W/lib-small"
cp_small=$(run_ms 1 sh -c "rm -rf '$W/cp-small'; cp -r '$W/small' '$W/cp-small'")
cp_sync_small=$(run_ms 1 sh -c "rm -rf '$W/cp-small'; cp -r '$W/small' '$W/cp-small' && sync '$W'/cp-small/*")
# A clock that moves on a second per file: see lumora_bench.cpp. At the real clock the stored
# names of one second grow by a "1" per file; the run below shows how far that goes.
lumora_small=$(LUMORA_BENCH_STEPPED_CLOCK=1 bench_ms import "$W/lib-small" "$W/small")
row "import 1000 x 4 KiB" "$lumora_small" "$cp_small" "cp -r"
row "import 1000 x 4 KiB (vs cp + fsync)" "$lumora_small" "$cp_sync_small" "cp -r, then an fsync of each copy; target 1.5"
awk -v l="$lumora_small" -v r="$cp_small" 'BEGIN { printf "%-46s %12.3f ms per file beyond cp\n", "  overhead per small file", (l - r) / 1000 }'
new_library "$W/lib-small-clock"
real_clock=$("$BIN/lumora_bench" import "$W/lib-small-clock" "$W/small" 2>&1 | tail -n 1 || true)
printf '%-46s %s\n' "  the same at the real clock" "$(sqlite3 "$W/lib-small-clock/Data.mdb" 'SELECT count(*) FROM tblAttachment') of 1000 imported; $real_clock"

if [ "$LARGE" = 1 ]; then
  head -c 1G /dev/urandom >"$W/big.bin"
  cat "$W/big.bin" >/dev/null
  new_library "$W/lib-big"
  cp_big=$(run_ms 1 sh -c "rm -f '$W/cp-big.bin'; cp '$W/big.bin' '$W/cp-big.bin'")
  cp_sync_big=$(run_ms 1 sh -c "rm -f '$W/cp-big.bin'; cp '$W/big.bin' '$W/cp-big.bin' && sync '$W/cp-big.bin'")
  rm -f "$W/cp-big.bin"
  lumora_big=$(bench_ms import "$W/lib-big" "$W/big.bin")
  row "import 1 x 1 GiB" "$lumora_big" "$cp_big" "cp; target <= 1.1"
  row "import 1 x 1 GiB (vs cp + fsync)" "$lumora_big" "$cp_sync_big" "cp, then sync of the copy"
  rm -rf "$W/big.bin" "$W/lib-big"
fi

# ---- queries on generated libraries -------------------------------------------------------
SIZES="100000 1000000"
for rows in $SIZES; do
  lib="$W/lib-$rows"
  generated_library "$lib" "$rows"
  db="$lib/Data.mdb"
  printf '%-46s %12.3f ms to build the name index; library file %s MiB\n' "library of $rows rows" "$index_ms" \
    "$(( $(stat -c %s "$db") / 1048576 ))"
  row "name search, Latin part, $rows rows" "$(bench_ms search "$lib" son4710)" \
    "$(sqlite_ms "$db" "SELECT * FROM tblAttachment WHERE FileName LIKE '%son4710%'")" "sqlite3; target 50 ms at 1e6"
  row "name search, Chinese part, $rows rows" "$(bench_ms search "$lib" 课教案47)" \
    "$(sqlite_ms "$db" "SELECT * FROM tblAttachment WHERE FileName LIKE '%课教案47%'")" "sqlite3; target 50 ms at 1e6"
  for text in 试卷 卷 试卷_1; do
    row "name search, short '$text', $rows rows" "$(bench_ms search "$lib" "$text")" \
      "$(sqlite_ms "$db" "SELECT * FROM tblAttachment WHERE FileName LIKE '%$text%'")" "sqlite3, plain LIKE; target 50 ms at 1e6"
  done
  row "browse folder query, kind 3, $rows rows" "$(bench_ms folders "$lib" 3)" \
    "$(sqlite_ms "$db" "SELECT FolderName FROM tblAttachment WHERE tblFileKind = 3 GROUP BY FolderName, tblFileKind HAVING tblFileKind = 3")" "sqlite3"
  row "browse list fill, one folder, $rows rows" "$(bench_ms browse "$lib" /srv/课件/年级2/单元2 3)" \
    "$(sqlite_ms "$db" "SELECT * FROM tblAttachment WHERE FolderName LIKE '/srv/课件/年级2/单元2' AND tblFileKind = 3")" "sqlite3 (query only); target 1.5 at 1e6"
  lumoradb_list=("$BIN/lumoradb" --library "$lib" --user admin --password-stdin list --format csv)
  mem_row "lumoradb list, $rows rows: peak memory" "$(peak_kib "${lumoradb_list[@]}")" \
    "$(peak_kib sqlite3 -csv "$db" "SELECT * FROM tblAttachment")" "sqlite3 -csv; target 50 MiB"
  mem_row "lumoradb list --name 课, $rows rows: peak memory" "$(peak_kib "${lumoradb_list[@]}" --name 课)" \
    "$(peak_kib sqlite3 -csv "$db" "SELECT * FROM tblAttachment WHERE FileName LIKE '%课%'")" "sqlite3 -csv; target 50 MiB"
  row "lumoradb list, $rows rows" "$(list_ms "$lib" --format csv)" \
    "$(run_ms 3 sqlite3 -csv "$db" "SELECT * FROM tblAttachment")" "sqlite3 -csv, a process each"
  row "lumoradb list --name 课, $rows rows" "$(list_ms "$lib" --format csv --name 课)" \
    "$(run_ms 3 sqlite3 -csv "$db" "SELECT * FROM tblAttachment WHERE FileName LIKE '%课%'")" "sqlite3 -csv, plain LIKE, a process each"
  run_entries library "$lib" "$rows"
  rm -rf "$lib"
done

run_entries file

# ---- parallel importers on a library file --------------------------------------------------
# Eight lumoradb processes, each adding its own folder of 125 files, against one adding all
# 1000; each process logs in once (one password hash).
for p in $(seq 8); do
  mkdir -p "$W/par/$p"
  for i in $(seq -w 125); do head -c 4096 /dev/urandom >"$W/par/$p/file$i.bin"; done
done
one_importer() { echo "$PASSWORD" | "$BIN/lumoradb" --library "$1" --user admin --password-stdin add --kind 2 --recursive "$W/par" >/dev/null; }
eight_importers() {
  for p in $(seq 8); do
    echo "$PASSWORD" | "$BIN/lumoradb" --library "$1" --user admin --password-stdin add --kind 2 --recursive "$W/par/$p" >/dev/null &
  done
  wait
}
# elapsed_ms COMMAND...: the wall time of one run, in ms
elapsed_ms() {
  local t0; t0=$(now_ns)
  "$@" >/dev/null
  awk -v d=$(( $(now_ns) - t0 )) 'BEGIN { printf "%.3f", d / 1e6 }'
}
# Eight processes importing the same 1000 files at once, duplicates skipped: each file is
# copied by all eight, checked and written by one step each, and seven copies go again.
# With rename (the second argument), each file ends up eight times in the library, seven of them
# under a numbered name.
eight_on_one_folder() {
  for p in $(seq 8); do
    echo "$PASSWORD" | "$BIN/lumoradb" --library "$1" --user admin --password-stdin add --kind 2 --recursive \
      --on-duplicate "${2:-skip}" "$W/par" >/dev/null &
  done
  wait
}
new_library "$W/lib-par1"; new_library "$W/lib-par8"; new_library "$W/lib-par8-same"
t_one=$(elapsed_ms one_importer "$W/lib-par1")
t_eight=$(elapsed_ms eight_importers "$W/lib-par8")
t_same=$(elapsed_ms eight_on_one_folder "$W/lib-par8-same")
row "one importer, 1000 x 4 KiB, library file" "$t_one" "$t_one" "itself"
row "eight importers, 8 x 125 x 4 KiB, library file" "$t_eight" "$t_one" "one importer; goal: ratio <= 0.67 (1.5 x the throughput)"
printf '%-46s %s of 1000 imported\n' "  items after the eight" "$(sqlite3 "$W/lib-par8/Data.mdb" 'SELECT count(*) FROM tblAttachment')"
row "eight importers of one folder, skip, file" "$t_same" "$t_one" "one importer of it"
printf '%-46s %s of 1000 imported, %s files in the store\n' "  items after the eight" \
  "$(sqlite3 "$W/lib-par8-same/Data.mdb" 'SELECT count(*) FROM tblAttachment')" "$(ls "$W/lib-par8-same/Attachment" | wc -l)"
new_library "$W/lib-par8-rename"
t_rename=$(elapsed_ms eight_on_one_folder "$W/lib-par8-rename" rename)
row "eight importers of one folder, rename, file" "$t_rename" "$t_same" "eight skippers of it; 8000 items against 1000"
printf '%-46s %s items, %s files in the store\n' "  after the eight renamers" \
  "$(sqlite3 "$W/lib-par8-rename/Data.mdb" 'SELECT count(*) FROM tblAttachment')" "$(ls "$W/lib-par8-rename/Attachment" | wc -l)"

# ---- the same on a PostgreSQL server ------------------------------------------------------
# A private server in build-bench/work/pg (tests/support/pgcluster.sh), listening on a socket only.
if command -v psql >/dev/null && sh "$ROOT/tests/support/pgcluster.sh" start "$W/pg" 2>/dev/null; then
  PGADMIN=$(cat "$W/pg/uri")
  # psql_ms LOCATION QUERY: the median of 7 runs of the plain query in psql (its own timer)
  psql_ms() {
    { echo '\o /dev/null'; echo '\timing on'; for _ in $(seq 8); do echo "$2;"; done; } |
      psql -X -q "$1" | awk '/^Time:/ { print $2 }' | tail -n 7 | median
  }
  pg_small=$(pg_library small)
  lumora_pg_small=$(LUMORA_BENCH_STEPPED_CLOCK=1 bench_ms import "$pg_small" "$W/small")
  row "server: import 1000 x 4 KiB" "$lumora_pg_small" "$lumora_small" "the same on the library file"
  # bench/server_import.sh gives the least and the most of three runs of both
  if [ -x "$BIN/pg_insert_loop" ]; then
    pg_bare=$(pg_library smallbare)
    row "server: import 1000 x 4 KiB (vs bare libpq)" "$lumora_pg_small" \
      "$("$BIN/pg_insert_loop" "$pg_bare" "$W/small" "$W/store-smallbare" | awk -F= '$1 == "ms" { print $2 }')" \
      "bare libpq loop: copies, syncs, rows, the same commits; target 1.5"
  fi
  for rows in $SIZES; do
    pg=$(pg_library "rows$rows")
    printf '%-46s %12.3f ms to fill and index\n' "server library of $rows rows" \
      "$(elapsed_ms psql -X -q "$pg" -v rows="$rows" -f "$ROOT/bench/generate_pg.sql")"
    row "server: name search, Latin part, $rows rows" "$(bench_ms search "$pg" son4710)" \
      "$(psql_ms "$pg" "SELECT * FROM tblAttachment WHERE FileName LIKE '%son4710%'")" "psql, plain LIKE; target 50 ms at 1e6"
    row "server: name search, Chinese part, $rows rows" "$(bench_ms search "$pg" 课教案47)" \
      "$(psql_ms "$pg" "SELECT * FROM tblAttachment WHERE FileName LIKE '%课教案47%'")" "psql, plain LIKE; target 50 ms at 1e6"
    row "server: name search, two characters, $rows rows" "$(bench_ms search "$pg" 教案)" \
      "$(psql_ms "$pg" "SELECT * FROM tblAttachment WHERE FileName LIKE '%教案%'")" "psql, plain LIKE"
    for text in 试卷 卷 试卷_1; do
      row "server: name search, short '$text', $rows rows" "$(bench_ms search "$pg" "$text")" \
        "$(psql_ms "$pg" "SELECT * FROM tblAttachment WHERE FileName LIKE '%$text%'")" "psql, plain LIKE; target 50 ms at 1e6"
    done
    row "server: browse folder query, kind 3, $rows rows" "$(bench_ms folders "$pg" 3)" \
      "$(psql_ms "$pg" "SELECT FolderName FROM tblAttachment WHERE tblFileKind = 3 GROUP BY FolderName, tblFileKind HAVING tblFileKind = 3")" "psql"
    row "server: browse list fill, one folder, $rows rows" "$(bench_ms browse "$pg" /srv/课件/年级2/单元2 3)" \
      "$(psql_ms "$pg" "SELECT * FROM tblAttachment WHERE FolderName LIKE '/srv/课件/年级2/单元2' AND tblFileKind = 3")" "psql (query only)"
    pg_list=("$BIN/lumoradb" --library "$pg" --user admin --password-stdin list --format csv)
    mem_row "server: lumoradb list, $rows rows: peak memory" "$(peak_kib "${pg_list[@]}")" \
      "$(peak_kib psql -X -q -v FETCH_COUNT=1000 --csv "$pg" -c "SELECT * FROM tblAttachment")" \
      "psql in batches of 1000; target 50 MiB"
    row "server: lumoradb list, $rows rows" "$(list_ms "$pg" --format csv)" \
      "$(run_ms 3 psql -X -q -v FETCH_COUNT=1000 --csv "$pg" -c "SELECT * FROM tblAttachment")" "psql in batches, a process each"
    run_entries server-library "$pg" "$rows"
    psql -X -q "$PGADMIN" -c "DROP DATABASE rows$rows" >/dev/null
  done
  run_entries server
  pg_one=$(pg_library par1)
  pg_eight=$(pg_library par8)
  t_pg_one=$(elapsed_ms one_importer "$pg_one")
  t_pg_eight=$(elapsed_ms eight_importers "$pg_eight")
  row "server: one importer, 1000 x 4 KiB" "$t_pg_one" "$t_one" "one importer on the library file"
  row "server: eight importers, 8 x 125 x 4 KiB" "$t_pg_eight" "$t_pg_one" "one importer"
  printf '%-46s %s of 1000 imported\n' "  items after the eight" \
    "$(psql -X -qtA "$pg_eight" -c 'SELECT count(*) FROM tblAttachment')"
  pg_same=$(pg_library par8same)
  t_pg_same=$(elapsed_ms eight_on_one_folder "$pg_same")
  row "server: eight importers of one folder, skip" "$t_pg_same" "$t_pg_one" "one importer of it"
  printf '%-46s %s of 1000 imported, %s files in the store\n' "  items after the eight" \
    "$(psql -X -qtA "$pg_same" -c 'SELECT count(*) FROM tblAttachment')" "$(ls "$W/store-par8same" | wc -l)"
  pg_rename=$(pg_library par8rename)
  t_pg_rename=$(elapsed_ms eight_on_one_folder "$pg_rename" rename)
  row "server: eight importers of one folder, rename" "$t_pg_rename" "$t_pg_same" "eight skippers of it; 8000 items against 1000"
  printf '%-46s %s items, %s files in the store\n' "  after the eight renamers" \
    "$(psql -X -qtA "$pg_rename" -c 'SELECT count(*) FROM tblAttachment')" "$(ls "$W/store-par8rename" | wc -l)"
  sh "$ROOT/tests/support/pgcluster.sh" stop "$W/pg"
else
  printf '%-46s\n' "server: skipped (no PostgreSQL server could be started; run scripts/setup.sh)"
fi

# ---- the result list ----------------------------------------------------------------------
generated_library "$W/lib-fill" 32766
fill_query=$(sqlite_ms "$W/lib-fill/Data.mdb" "SELECT * FROM tblAttachment")
row "result list fill, 32766 rows" "$(bench_ms fill "$W/lib-fill")" "$fill_query" "sqlite3 query; target 50 ms"
# As the browse window fills it: the rows read as the library gives them, the query timed too.
fill_out=$("$BIN/lumora_bench" fill "$W/lib-fill" stream 2>/dev/null)
field() { awk -F= -v k="$1" '$1 == k { print $2 }' <<<"$2"; }
row "result list fill, read as it goes, 32766 rows" "$(field ms "$fill_out")" "$fill_query" "sqlite3 query (the query timed here too)"
# The memory of the filled, drawn list above the empty list's, beside the text of its rows as the
# sqlite3 shell prints them (CSV, UTF-8).
rows_text_kib=$(sqlite3 -csv "$W/lib-fill/Data.mdb" "SELECT * FROM tblAttachment" | wc -c | awk '{ print $1 / 1024 }')
mem_row "result list, 32766 rows: memory above empty" "$(field kib "$fill_out")" "$rows_text_kib" \
  "the rows' text (sqlite3 -csv); target 20 MiB"
mem_row "  the same after five refills" "$(field refill_kib "$fill_out")" "$rows_text_kib" "the rows' text"
# The icon view with thumbnails against the report view: the thumbnails are asked for while the
# rows are drawn and made afterwards, so the fill should cost no more.
icons=$(XDG_CACHE_HOME="$W/cache-fill" bench_ms fill "$W/lib-fill" icons)
row "icon view fill, 32766 rows, with thumbnails" "$icons" "$(bench_ms fill "$W/lib-fill" icons-plain)" \
  "the icon view without thumbnails; target ratio 1"
row "icon view fill, 32766 rows, with thumbnails" "$icons" "$(bench_ms fill "$W/lib-fill")" "the report view's fill"

# ---- thumbnails ---------------------------------------------------------------------------
# 200 photo-sized JPEG pictures; rows in ms for all of them (per second in the note).
mkdir -p "$W/photos"
"$BIN/lumora_bench" pictures "$W/photos" 200 2>/dev/null
new_library "$W/lib-photos"
echo "$PASSWORD" | "$BIN/lumoradb" --library "$W/lib-photos" --user admin --password-stdin add --kind 3 "$W/photos" --recursive >/dev/null
per_second() { awk -v ms="$1" 'BEGIN { printf "%.1f per second", 200 * 1000 / ms }'; }
scale=$(bench_ms scale "$W/photos")
if command -v ffmpegthumbnailer >/dev/null; then
  t0=$(now_ns)
  for f in "$W"/photos/*.jpg; do ffmpegthumbnailer -i "$f" -o "$W/ref.png" -s 256 >/dev/null 2>&1; done
  ffmpeg_ms=$(( ($(now_ns) - t0) / 1000000 ))
else
  ffmpeg_ms=0
fi
for n in 1 2 4; do
  rm -rf "$W/cache-$n"
  made=$(bench_ms thumbs "$W/lib-photos" "$W/cache-$n" "$n")
  row "thumbnails of 200 photos, $n at a time" "$made" "$ffmpeg_ms" \
    "ffmpegthumbnailer, one process each; $(per_second "$made")"
done
row "thumbnails of 200 photos, bare QImageReader" "$scale" "$ffmpeg_ms" "in-process scale, no child, no cache; $(per_second "$scale")"
cached=$(bench_ms thumbs "$W/lib-photos" "$W/cache-2" 2)
row "thumbnails of 200 photos from the cache" "$cached" "$scale" "the bare QImageReader scale; $(per_second "$cached")"

# ---- start-up -----------------------------------------------------------------------------
# The probe starts on a library beside the program, as a first run after run.sh does.
[ -f "$BIN/Data.mdb" ] || echo "$PASSWORD" | "$BIN/lumoradb" init --password-stdin "$BIN" >/dev/null
startup=$(run_ms 5 "$BIN/lumora" --startup-probe)
startup_ref=$(run_ms 5 "$BIN/startup_reference")
row "start-up to the login window" "$startup" "$startup_ref" "a bare Qt window; target 300 ms"
mem_row "  peak memory" "$(peak_kib "$BIN/lumora" --startup-probe)" "$(peak_kib "$BIN/startup_reference")" "the bare Qt window"
row "lumoradb start, without login" "$(run_ms 5 "$BIN/lumoradb" --help)" "$(run_ms 5 sqlite3 -version)" \
  "sqlite3 -version; target ratio 2"
printf '%-46s %12s %12s %8s  %s\n' "  shared libraries loaded" "$(ldd "$BIN/lumoradb" | wc -l)" \
  "$(ldd "$(command -v sqlite3)" | wc -l)" "" "sqlite3 (ldd, the loader and vdso included)"
mem_row "  peak memory" "$(peak_kib "$BIN/lumoradb" --help)" "$(peak_kib sqlite3 -version)" "sqlite3 -version"

# ---- password hashing ---------------------------------------------------------------------
if command -v openssl >/dev/null; then
  row "HashPassword, 600000 iterations" "$(bench_ms hash)" \
    "$(run_ms 5 openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt pass:correct-horse \
         -kdfopt salt:0123456789abcdef -kdfopt iter:600000 PBKDF2)" "openssl kdf (a process each)"
else
  printf '%-46s %12.3f %12s  (install openssl for the reference)\n' "HashPassword, 600000 iterations" "$(bench_ms hash)" "-"
fi

rm -rf "$W"
