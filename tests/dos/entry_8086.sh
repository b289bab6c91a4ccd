#!/bin/bash
# The code that runs first in KESTO.EXE, from its entry up to the message
# for an older CPU (old_cpu_word in the file's link map), holds 8086
# instructions alone, so that an 8086 or a 286 gets that message. objdump
# decodes the later CPUs' instructions in 8086 code without complaint, so
# the check refuses them by opcode: the whole 60h-6Fh row (pusha, popa,
# bound, the FS and GS and operand- and address-size prefixes, push and
# imul with an immediate, ins, outs), the 0Fh opcodes, the C0h and C1h
# shifts and C8h, C9h (enter, leave). Fixtures of such bytes must be
# refused, and one of 8086 code passed.
#
# Usage: entry_8086.sh OBJDUMP KESTO.EXE FILE_MAP
set -u
usage="usage: entry_8086.sh OBJDUMP KESTO.EXE FILE_MAP"
objdump=${1:?$usage} program=${2:?$usage} map=${3:?$usage}
[[ -f $program && -f $map ]] || {
    echo "SKIP: $program not built: g++ cannot compile real-mode code here"
    exit 77
}

# The program file's image begins after its 32-byte header, at offset 100h.
HEADER_SIZE=0x20 LOAD_ADDRESS=0x100

failures=0
fail() {
    echo "FAIL $*"
    failures=$((failures + 1))
}

# Prints each instruction of the file $1 from offset $2 up to offset $3
# that an 8086 does not have, as objdump shows it; prints nothing when
# there is none. A prefix of the 8086 (a segment, rep, lock) is looked
# past to the opcode it goes with.
later_instructions() {
    "$objdump" -D -b binary -m i8086 --insn-width=15 --start-address="$(($2))" --stop-address="$(($3))" "$1" |
        awk -F'\t' '
            NF < 3 || $1 !~ /^ *[0-9a-f]+:$/ { next }
            {
                n = split($2, bytes, " ")
                i = 1
                while (i < n && bytes[i] ~ /^(f0|f2|f3|26|2e|36|3e)$/)
                    i++
                op = bytes[i]
                if (op ~ /^(6.|0f|c0|c1|c8|c9)$/ || $3 ~ /\(bad\)/)
                    print
            }'
}

# The fixtures: bytes of later CPUs' instructions, each to be refused,
# then 8086 code (the FLAGS test's kind), to be passed.
refused=(
    'c1 e8 0d'          # shr ax,13
    'c0 e0 02'          # shl al,2
    '60'                # pusha
    '61'                # popa
    '66 bc fe ff 00 00' # mov esp,0FFFEh
    '67 8b 00'          # an address-size prefix
    '64 8b 07'          # mov ax,fs:[bx]
    '65 8b 07'          # mov ax,gs:[bx]
    '68 34 12'          # push 1234h
    '6a 01'             # push 1
    '6b c0 03'          # imul ax,ax,3
    '69 c0 03 00'       # imul ax,ax,3
    '62 07'             # bound ax,[bx]
    '6c'                # insb
    'f3 6e'             # rep outsb
    '0f a0'             # push fs
    '0f b6 c0'          # movzx ax,al
    'c8 04 00 00'       # enter 4,0
    'c9'                # leave
)
passed='50 9c 9c 5b 80 e7 0f 53 9d 9c 5b 80 e7 f0 80 ff f0 74 0a 9d fc f3 a4 b4 4c cd 21'
fixture=$(mktemp /tmp/kesto-entry-XXXXXX)
trap 'rm -f "$fixture"' EXIT
# Writes the hexadecimal bytes $1 to the fixture.
write_fixture() {
    printf '%b' "\\x${1// /\\x}" >"$fixture"
}
for bytes in "${refused[@]}"; do
    write_fixture "$bytes"
    [[ -n $(later_instructions "$fixture" 0 "$(stat -c %s "$fixture")") ]] ||
        fail "fixture: the bytes $bytes are taken for 8086 code"
done
write_fixture "$passed"
found=$(later_instructions "$fixture" 0 "$(stat -c %s "$fixture")")
[[ -z $found ]] || fail "fixture: 8086 code refused: $found"

# KESTO.EXE itself, from its entry at 100h to the message.
word=$(awk '$2 == "old_cpu_word" { print $1; exit }' "$map")
if [[ -z $word ]]; then
    fail "old_cpu_word is not in $map"
else
    start=$HEADER_SIZE stop=$((word - LOAD_ADDRESS + HEADER_SIZE))
    found=$(later_instructions "$program" "$start" "$stop")
    [[ -z $found ]] || fail "KESTO.EXE: instructions an 8086 does not have before its CPU check ends:"$'\n'"$found"
    checks=$("$objdump" -D -b binary -m i8086 --start-address=$start --stop-address=$stop "$program" | grep -c popf)
    ((checks >= 3)) || fail "KESTO.EXE: no FLAGS test at its entry ($checks popf)"
    echo "entry: $((stop - start)) bytes of 8086 code, up to the message"
fi

if ((failures > 0)); then
    echo "$failures checks failed"
    exit 1
fi
echo "the entry is 8086 code"
