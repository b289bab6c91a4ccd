#!/bin/bash
# The least free conventional memory with which KESTO.EXE, under DOSBox,
# still records and starts a small command (ECHO, through DOSBox's own
# COMMAND.COM): LOWMEM.EXE leaves each amount as the largest free block and
# runs KESTO there, first in steps of 1 KB, then in paragraphs below the
# least that served. DOS refuses to load a program that asks for more than
# there is, so this is what its header asks for, and what the command
# needs beside what KESTO keeps.
#
# Usage: low_memory.sh KESTO.EXE HELPER_DIRECTORY
set -u
source "${BASH_SOURCE%/*}/dosbox.sh"

kesto_exe=${1:?usage: low_memory.sh KESTO.EXE HELPER_DIRECTORY}
helpers=${2:?usage: low_memory.sh KESTO.EXE HELPER_DIRECTORY}
[[ -f $kesto_exe && -f $helpers/LOWMEM.EXE ]] ||
    { echo "SKIP: $kesto_exe not built: g++ cannot compile real-mode code here"; exit 77; }
command -v dosbox >/dev/null || { echo "SKIP: dosbox is missing (Debian package dosbox)"; exit 77; }

# The most it may need: README.DOC and the README say how much it needs.
MOST=16384

work=$(mktemp -d /tmp/kesto-low-XXXXXX)
trap 'rm -rf "$work"' EXIT
c=$work/c

banner=$'KESTO 1.0 - starts a command line at most once a day\r\n\r\n'

# Runs KESTO in each amount of free memory given, in bytes, under one
# DOSBox, each call with a log of its own named by the amount, and prints
# those in which it recorded and started the command.
served() {
    local bytes name batch=("@ECHO OFF")
    rm -rf "$c"
    mkdir -p "$c/LOW"
    cp "$kesto_exe" "$c/KESTO.EXE"
    cp "$helpers/LOWMEM.EXE" "$c/"
    for bytes in "$@"; do
        printf -v name '%05d' "$bytes"
        batch+=("SET KESTO_LOG=C:\\LOW\\L$name.LOG" "C:\\LOWMEM.EXE $bytes C:\\KESTO.EXE ECHO RAN >C:\\LOW\\O$name.TXT")
    done
    batch+=("SET KESTO_LOG=" "EXIT")
    printf '%s\r\n' "${batch[@]}" >"$c/RUN.BAT"
    run_dosbox "$work" "$c" || exit 1
    for bytes in "$@"; do
        printf -v name '%05d' "$bytes"
        cmp -s "$c/LOW/O$name.TXT" <(printf '%sRAN\r\n' "$banner") &&
            cmp -s "$c/LOW/L$name.LOG" <(printf 'ECHO RAN \r\n') &&
            echo "$bytes"
    done
}

# The least of the amounts given, in descending order, from which on every
# amount served; empty when the first did not.
least_of_run() {
    local served_list bytes least=
    served_list=" $(tr '\n' ' ') "
    for bytes in "$@"; do
        [[ $served_list == *" $bytes "* ]] || break
        least=$bytes
    done
    echo "$least"
}

mapfile -t kilobytes < <(seq 65536 -1024 4096)
least=$(served "${kilobytes[@]}" | least_of_run "${kilobytes[@]}")
if [[ -z $least ]]; then
    echo "FAIL: KESTO did not record and start ECHO with 64 KB free"
    exit 1
fi
mapfile -t paragraphs < <(seq $((least - 16)) -16 $((least - 1008)))
fine=$(served "${paragraphs[@]}" | least_of_run "${paragraphs[@]}")
least=${fine:-$least}
echo "memory: KESTO records and starts ECHO with $least bytes free, not with $((least - 16))"
if ((least > MOST)); then
    echo "FAIL: KESTO needs $least bytes free, more than $MOST"
    exit 1
fi
