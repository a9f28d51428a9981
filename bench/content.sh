#!/usr/bin/env bash
# The content search's benchmarks: indexing throughput beside pdftotext on the same files, the
# index's size beside the text's, and the content search over 100,000 documents on both engines.
#   bench/content.sh [DOCUMENTS [ROWS]]   DOCUMENTS: how many generated documents are indexed
#                                         (default 400); ROWS: the items of the libraries searched
#                                         (default 100000)
# Builds the Release build of bench/run.sh into build-bench/; generated files go to
# build-bench/work-content/ and are removed at the end. Needs sqlite3 and pdftotext (poppler-utils).
set -euo pipefail

for tool in sqlite3 cmake pdftotext; do
  command -v "$tool" >/dev/null || { echo "bench/content.sh: $tool is missing; run scripts/setup.sh first" >&2; exit 1; }
done

ROOT=$(cd "$(dirname "$0")/.." && pwd)
B="$ROOT/build-bench"
DOCS=${1:-400}
ROWS=${2:-100000}

cmake -S "$ROOT/bench" -B "$B" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$B" -j"$(nproc)" --target lumoradb lumora_bench lumora-extract >/dev/null

BIN="$B/bin"
W="$B/work-content"
rm -rf "$W"
mkdir -p "$W"
export QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8
PASSWORD=bench-password

. "$ROOT/bench/common.sh"
elapsed_ms() {
  local t0; t0=$(now_ns)
  "$@" >/dev/null 2>&1
  awk -v d=$(( $(now_ns) - t0 )) 'BEGIN { printf "%.3f", d / 1e6 }'
}
bench_rows() {
  "$BIN/lumora_bench" "$@" 2>/dev/null | awk -F= '$1 == "rows" { print $2 }'
}
lumoradb_as_admin() { # LIBRARY COMMAND ARGS...
  local lib=$1; shift
  echo "$PASSWORD" | "$BIN/lumoradb" --library "$lib" --user admin --password-stdin "$@"
}
mib() { awk -v b="$1" 'BEGIN { printf "%.2f", b / 1048576 }'; }

printf '%-50s %12s %12s %8s  %s\n' "benchmark" "Lumora" "reference" "ratio" "reference; target"
row() { # NAME LUMORA REFERENCE NOTE
  awk -v n="$1" -v l="$2" -v r="$3" -v note="$4" 'BEGIN {
    ratio = (r > 0) ? sprintf("%.2f", l / r) : "-";
    printf "%-50s %12.3f %12.3f %8s  %s\n", n, l, r, ratio, note }'
}

# ---- indexing throughput ------------------------------------------------------------------
"$BIN/lumora_bench" makedocs "$W/docs" "$DOCS"
mkdir -p "$W/pdf"
cp "$W"/docs/*.pdf "$W/pdf/"
bytes_all=$(du -cb "$W"/docs/* | tail -n 1 | cut -f 1)
bytes_pdf=$(du -cb "$W"/pdf/* | tail -n 1 | cut -f 1)
pdfs=$(ls "$W/pdf" | wc -l)

new_library "$W/lib-docs"
lumoradb_as_admin "$W/lib-docs" add --kind 2 --recursive "$W/docs" >/dev/null
t_all=$(elapsed_ms lumoradb_as_admin "$W/lib-docs" index)
new_library "$W/lib-pdf"
lumoradb_as_admin "$W/lib-pdf" add --kind 2 --recursive "$W/pdf" >/dev/null
t_pdf=$(elapsed_ms lumoradb_as_admin "$W/lib-pdf" index)
t_pdftotext=$(elapsed_ms sh -c "for f in '$W'/pdf/*.pdf; do pdftotext -enc UTF-8 \"\$f\" - >/dev/null; done")

row "index $DOCS documents (ms)" "$t_all" "-1" "PDF, .docx, GB18030 text, HTML in turn"
awk -v n="$DOCS" -v b="$bytes_all" -v t="$t_all" 'BEGIN {
  printf "%-50s %12.1f documents/s, %.2f MiB/s\n", "  throughput, all kinds", n / (t / 1000), b / 1048576 / (t / 1000) }'
row "index $pdfs PDF files (ms)" "$t_pdf" "$t_pdftotext" "pdftotext, one process per file"
awk -v n="$pdfs" -v b="$bytes_pdf" -v t="$t_pdf" -v r="$t_pdftotext" 'BEGIN {
  printf "%-50s %12.1f documents/s, %.2f MiB/s (pdftotext %.1f documents/s, %.2f MiB/s)\n", "  throughput, PDF",
    n / (t / 1000), b / 1048576 / (t / 1000), n / (r / 1000), b / 1048576 / (r / 1000) }'
printf '%-50s %s\n' "  status after indexing" "$(lumoradb_as_admin "$W/lib-docs" index --status | head -n 1)"

# ---- index size beside text size ----------------------------------------------------------
size_report() { # DATABASE LABEL
  local text index
  text=$(sqlite3 "$1" "SELECT coalesce(sum(length(CAST(Content AS BLOB))), 0) FROM tblAttachmentText")
  index=$(sqlite3 "$1" "SELECT coalesce(sum(pgsize), 0) FROM dbstat WHERE name LIKE 'tblAttachmentContent%'")
  awk -v l="$2" -v t="$text" -v i="$index" 'BEGIN {
    printf "%-50s %12.2f MiB of index for %.2f MiB of text (%.2f times)\n", l, i / 1048576, t / 1048576, (t > 0 ? i / t : 0) }'
}
size_report "$W/lib-docs/Data.mdb" "index size, $DOCS documents"

# ---- the content search over generated libraries ------------------------------------------
# Every item of a library generated as in bench/run.sh gets a text of about 600 characters from a
# vocabulary of a hundred Chinese words and some English ones (lumora_bench filltext).
lib="$W/lib-$ROWS"
new_library "$lib"
sed "s/@ROWS@/$ROWS/g" "$ROOT/bench/generate.sql" | sqlite3 -batch "$lib/Data.mdb"
bench_ms open "$lib" >/dev/null
printf '%-50s %12.3f ms to store and index the texts\n' "library of $ROWS documents" "$(bench_ms filltext "$lib")"
size_report "$lib/Data.mdb" "index size, $ROWS documents"
db="$lib/Data.mdb"
for words in 细胞 细胞遗传 photosynthesis '"unit 17"' '物理 magnet'; do
  plain="Content LIKE '%${words//\"/}%'"
  [ "$words" = '物理 magnet' ] && plain="Content LIKE '%物理%' AND Content LIKE '%magnet%'"
  row "content search '$words', $ROWS documents ($(bench_rows textsearch "$lib" "$words") found)" \
    "$(bench_ms textsearch "$lib" "$words")" \
    "$(sqlite_ms "$db" "SELECT * FROM tblAttachment WHERE ID IN (SELECT ID FROM tblAttachmentText WHERE $plain)")" \
    "sqlite3, plain LIKE; target 50 ms"
done
rm -rf "$lib"

# ---- the same on a PostgreSQL server ------------------------------------------------------
if command -v psql >/dev/null && sh "$ROOT/tests/support/pgcluster.sh" start "$W/pg" 2>/dev/null; then
  PGADMIN=$(cat "$W/pg/uri")
  psql -X -q "$PGADMIN" -c "CREATE DATABASE content TEMPLATE template0 ENCODING 'UTF8'" >/dev/null
  pg=${PGADMIN/\/postgres\?/\/content?}
  mkdir -p "$W/store-content"
  echo "$PASSWORD" | "$BIN/lumoradb" init --password-stdin --server "$pg" --store "$W/store-content" >/dev/null
  psql -X -q "$pg" -v rows="$ROWS" -f "$ROOT/bench/generate_pg.sql" >/dev/null
  printf '%-50s %12.3f ms to store and index the texts\n' "server library of $ROWS documents" "$(bench_ms filltext "$pg")"
  psql_ms() {
    { echo '\o /dev/null'; echo '\timing on'; for _ in $(seq 8); do echo "$2;"; done; } |
      psql -X -q "$1" | awk '/^Time:/ { print $2 }' | tail -n 7 | median
  }
  sizes=$(psql -X -q -t -A "$pg" -c "SELECT pg_size_pretty(sum(octet_length(Content))::bigint) || ' of text; ' ||
    pg_size_pretty(pg_relation_size('idxattachmenttexttrgm') + pg_relation_size('idxattachmenttextgrams')) || ' of indexes, ' ||
    pg_size_pretty(pg_total_relation_size('tblattachmenttext')) || ' for the table with its folded text and indexes' FROM tblAttachmentText")
  printf '%-50s %s\n' "server: index size, $ROWS documents" "$sizes"
  for words in 细胞 细胞遗传 photosynthesis '"unit 17"' '物理 magnet'; do
    plain="Content ILIKE '%${words//\"/}%'"
    [ "$words" = '物理 magnet' ] && plain="Content ILIKE '%物理%' AND Content ILIKE '%magnet%'"
    row "server: content search '$words' ($(bench_rows textsearch "$pg" "$words") found)" \
      "$(bench_ms textsearch "$pg" "$words")" \
      "$(psql_ms "$pg" "SELECT * FROM tblAttachment WHERE ID IN (SELECT ID FROM tblAttachmentText WHERE $plain)")" \
      "psql, plain ILIKE; target 50 ms"
  done
  sh "$ROOT/tests/support/pgcluster.sh" stop "$W/pg" >/dev/null 2>&1 || true
else
  echo "server benchmarks skipped: no PostgreSQL server could be started"
fi
rm -rf "$W"
