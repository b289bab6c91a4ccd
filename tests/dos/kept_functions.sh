#!/bin/bash
# The functions of KESTO.EXE that stay in memory while the command runs
# (src/platform/dos.ld) are exactly those that kept_functions.txt lists:
# those of the resident part, kept always, and those of the retry part, kept
# under -r. A function that lands in either part, or leaves it, is named.
#
# Usage: kept_functions.sh READELF KESTO.EXE.elf kept_functions.txt
set -u
readelf=${1:?usage: kept_functions.sh READELF KESTO.EXE.elf kept_functions.txt}
elf=${2:?usage: kept_functions.sh READELF KESTO.EXE.elf kept_functions.txt}
expected=${3:?usage: kept_functions.sh READELF KESTO.EXE.elf kept_functions.txt}
[[ -f $elf ]] || {
    echo "SKIP: $elf not built"
    exit 77
}

symbols=$("$readelf" -sW -C "$elf") || exit 1

# The address of the symbol $1 the link script defines.
boundary() {
    local value
    value=$(awk -v name="$1" '$8 == name { print $2; exit }' <<<"$symbols")
    [[ -n $value ]] || {
        echo "FAIL: $elf defines no $1" >&2
        exit 1
    }
    echo $((16#$value))
}
resident_end=$(boundary resident_end)
stack_top=$(boundary stack_top)
retry_end=$(boundary retry_end)

# Each kept function as "PART NAME", sorted.
kept() {
    local number value size type bind visibility index name address
    while read -r number value size type bind visibility index name; do
        [[ $type == FUNC ]] || continue
        address=$((16#$value))
        if ((address < resident_end)); then
            echo "resident $name"
        elif ((address >= stack_top && address < retry_end)); then
            echo "retry $name"
        fi
    done <<<"$symbols" | LC_ALL=C sort
}

# The list's lines, its comments left out, sorted.
listed() { grep -v '^#' "$expected" | LC_ALL=C sort; }

failures=0
while read -r part name; do
    echo "FAIL: $name is now in the $part part, kept in memory while the command runs." \
        "If it runs after the command has ended, add it to kept_functions.txt; else leave it out of that part in dos.ld."
    failures=$((failures + 1))
done < <(LC_ALL=C comm -23 <(kept) <(listed))
while read -r part name; do
    echo "FAIL: $name is no longer in the $part part." \
        "If it still runs after the command has ended, name it in that part in dos.ld; if it was renamed or inlined, update kept_functions.txt."
    failures=$((failures + 1))
done < <(LC_ALL=C comm -13 <(kept) <(listed))
((failures == 0)) || exit 1
echo "the parts kept while the command runs hold the functions listed"
