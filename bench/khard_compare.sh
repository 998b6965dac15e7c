#!/bin/sh
# corvprt's vCard export and import beside khard's on the same 10,000 contacts, in one run,
# as a table of wall time and peak resident memory.
#
#   bench/khard_compare.sh [BUILD_DIR] [COUNT]     (default: build, 10000)
#
# The contacts are the benchmarks' full-size ones (every field filled), exported once by
# corvprt as a vdir; both programs then work on those same cards:
#   export to one file   corvprt export --vcard  | khard: every card of the vdir loaded and
#                                                  serialised into one file, as its
#                                                  `show --format vcard` does for one
#   export as a vdir     corvprt export --vdir   | (khard has no bulk export)
#   read the vdir        corvprt import DIR into | khard list: every card parsed and listed
#                        an empty data directory |
#   read again           corvprt import DIR where | (khard keeps nothing to compare with)
#                        every card is there
set -eu

build=$(cd "${1:-build}" && pwd)
count=${2:-10000}
khard=/usr/bin/khard
[ -x "$khard" ] || { echo "khard_compare: khard is not installed" >&2; exit 1; }
[ -x "$build/corvprt" ] && [ -x "$build/import_bench" ] ||
  { echo "khard_compare: build corvprt and import_bench in $build first" >&2; exit 1; }

work=$(mktemp -d /tmp/khard-compare-XXXXXX)
trap 'rm -rf "$work"' EXIT
data="$work/data"
into="$work/into"
cards="$work/cards"

"$build/import_bench" --make-data "$data" "$count"
(cd "$data" && "$build/corvprt" export --vdir "$cards" 2>/dev/null)

mkdir -p "$work/home"
cat >"$work/khard.conf" <<EOF
[addressbooks]
[[bench]]
path = $cards/
[general]
default_action = list
editor = /bin/false
merge_editor = /bin/false
[vcard]
preferred_version = 4.0
EOF

# measure LABEL COMMAND...: runs the command in the data directory, prints "seconds peak_MB".
measure() {
  label=$1
  shift
  out=$(cd "$data" && HOME="$work/home" /usr/bin/time -f "%e %M" "$@" 2>&1 >/dev/null | tail -1)
  set -- $out
  printf '%s %s %s\n' "$label" "$1" "$(awk "BEGIN { printf \"%.1f\", $2 / 1024 }")"
}

results="$work/results"
{
  measure corvprt-export-file "$build/corvprt" export --vcard "$work/all.vcf"
  measure corvprt-export-vdir "$build/corvprt" export --vdir "$work/vdir2"
  measure khard-export-file /usr/bin/python3 -c '
import sys
from khard.address_book import VdirAddressBook
book = VdirAddressBook("bench", sys.argv[1])
book.load()
with open(sys.argv[2], "w", encoding="utf-8") as out:
    for card in book.contacts.values():
        out.write(card.vcard.serialize())
' "$cards" "$work/khard.vcf"
  "$build/import_bench" --make-empty "$into"
  measure corvprt-import-vdir sh -c "cd '$into' && '$build/corvprt' import '$cards'"
  measure corvprt-import-again sh -c "cd '$into' && '$build/corvprt' import '$cards'"
  "$build/import_bench" --make-empty "$into"
  measure corvprt-import-file sh -c "cd '$into' && '$build/corvprt' import '$work/all.vcf'"
  measure khard-list "$khard" -c "$work/khard.conf" list -p \
    -F uid,formatted_name,organisations,phone_numbers,post_addresses
} >"$results"

khard_cards=$(grep -c '^BEGIN:VCARD' "$work/khard.vcf" || true)
listed=$(HOME="$work/home" "$khard" -c "$work/khard.conf" list -p | wc -l)

row() { awk -v k="$1" '$1 == k { printf "%8.2f s %8.1f MB", $2, $3 }' "$results"; }
printf '%s contacts (vdir of %s cards; khard serialised %s, listed %s)\n\n' \
  "$count" "$(ls "$cards" | wc -l)" "$khard_cards" "$listed"
printf '%-22s | %-24s | %-24s\n' "task" "corvprt" "khard 0.18"
printf '%-22s-+-%-24s-+-%-24s\n' "----------------------" "------------------------" "------------------------"
printf '%-22s | %-24s | %-24s\n' "export to one file" "$(row corvprt-export-file)" "$(row khard-export-file)"
printf '%-22s | %-24s | %-24s\n' "export as a vdir" "$(row corvprt-export-vdir)" "-"
printf '%-22s | %-24s | %-24s\n' "read the vdir" "$(row corvprt-import-vdir)" "$(row khard-list)"
printf '%-22s | %-24s | %-24s\n' "read one file" "$(row corvprt-import-file)" "-"
printf '%-22s | %-24s | %-24s\n' "read again (all there)" "$(row corvprt-import-again)" "-"
