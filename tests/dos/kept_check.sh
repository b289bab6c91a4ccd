#!/bin/bash
# The check of the build that what KESTO.EXE keeps while its command runs
# refers to nothing it gives back (tools/dos_kept/dos_kept_main.cpp) names each such
# reference: KESTO's own objects are linked again with link scripts that
# each move one thing out of its part of src/platform/dos/dos.ld, and the check
# must fail on each, naming the place and what it refers to; on dos.ld as it
# is, it passes.
#
# Usage: kept_check.sh CHECKER OBJDUMP DOS.LD RETRY_ENTRY -- LINK_COMMAND...
# (the link command without its link script and output file)
set -u
usage="usage: kept_check.sh CHECKER OBJDUMP DOS.LD RETRY_ENTRY -- LINK_COMMAND..."
checker=${1:?$usage} objdump=${2:?$usage} script=${3:?$usage} entry=${4:?$usage}
[[ ${5:-} == -- ]] || {
    echo "$usage" >&2
    exit 2
}
shift 5
[[ -x $checker && $# -gt 0 ]] || {
    echo "SKIP: the DOS build is not there"
    exit 77
}

work=$(mktemp -d "${TMPDIR:-/tmp}/kesto-kept-XXXXXX")
trap 'rm -rf "$work"' EXIT

# Each case: its name, a sed script applied to dos.ld, then what the
# check's report must tell: the place (a function, or "data" and an
# object), when it runs, and where it leads ("" for a check that passes
# with no report).
cases=(
    'dos.ld as it is' '' '' '' ''
    'complain given back' '/\.text\._ZN5kesto\*complain\*/d'
    'kesto::main(int, char\*\*)' 'in every run' 'refers to kesto::complain(.*) in memory given back'
    'the parts that complain leaves out given back' '/NO_TEXT/d'
    'kesto::main(int, char\*\*)' 'in every run' 'refers to kesto::NO_TEXT (.*) in memory given back'
    'failure_reason kept only under -R'
    '/failure_reason/d; /^    \.retry : {/a *(.text._ZN8platform*failure_reason* .rodata._ZZN8platform14failure_reason*)'
    'kesto::main(int, char\*\*)' 'in every run' 'refers to platform::failure_reason() (.*) in the retry part, which only -R keeps'
    'a step of the take-out given back' '/\.text\._ZN5kesto\*text_length\*/d'
    'kesto::take_out(.*)' 'under -R' 'refers to kesto::text_length(char const\*) (.*) in memory given back'
    'the take-out given back' '/\.text\._ZN5kesto8take_out\*/d'
    'kesto::main(int, char\*\*)' 'in every run' 'refers to kesto::take_out(.*) in memory given back'
    'the caller of the exec given back' 's/\.text\._ZN8platform\*spawn_interpreter\* //'
    'platform::run_program(.*)' 'in every run' 'returns to platform::spawn_interpreter(char const\*)+0x[0-9a-f]* (.*) in memory given back'
    'the end of the stack as a place, not a number' 's/stack_top = ABSOLUTE(\.)/stack_top = ./'
    'data platform::(anonymous namespace)::kept_end' 'in every run' 'refers to .* in the retry part, which only -R keeps'
)

# The line of the report that a case expects.
expected_line() {
    local site=$1 when=$2 reference=$3
    if [[ $site == data\ * ]]; then
        echo "${site#data } ([0-9a-f]*), kept data $when, $reference"
    else
        echo "$site+0x[0-9a-f]* ([0-9a-f]*), which runs after the command $when, $reference"
    fi
}

failures=0
for ((i = 0; i < ${#cases[@]}; i += 5)); do
    name=${cases[i]} edit=${cases[i + 1]} site=${cases[i + 2]}
    sed -e "$edit" "$script" >"$work/dos.ld"
    if cmp -s "$script" "$work/dos.ld" && [[ -n $edit ]]; then
        echo "FAIL $name: the edit changed nothing in dos.ld"
        failures=$((failures + 1))
        continue
    fi
    if ! "$@" -Wl,-T,"$work/dos.ld" -Wl,-q -o "$work/program.elf" 2>"$work/link.txt"; then
        echo "FAIL $name: the program does not link:"
        sed 's/^/    /' "$work/link.txt"
        failures=$((failures + 1))
        continue
    fi
    "$checker" "$objdump" "$work/program.elf" "$entry" 2>"$work/report.txt"
    status=$?
    if [[ -z $site ]]; then
        ((status == 0)) && [[ ! -s $work/report.txt ]] && continue
        echo "FAIL $name: the check failed (status $status):"
    else
        line=$(expected_line "$site" "${cases[i + 3]}" "${cases[i + 4]}")
        ((status == 1)) && grep -q -- ": $line" "$work/report.txt" && continue
        echo "FAIL $name: status $status, and no line like"
        echo "    $line"
        echo "  in the report:"
    fi
    sed 's/^/    /' "$work/report.txt"
    failures=$((failures + 1))
done
((failures == 0)) || exit 1
echo "the check names every reference from what is kept to what is given back"
