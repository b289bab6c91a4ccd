#!/bin/bash
# kesto.exe waiting for the run log's lock under wine: hold_lock.exe holds
# the lock, as another call would, while a build of kesto.exe that gives
# notice of its wait after 300 ms and gives up after 1.5 s runs.
#
# Usage: lock_wait.sh DIR, where DIR holds kesto_quick_waits.exe and
# hold_lock.exe.
set -u

source "${BASH_SOURCE%/*}/wine.sh"

wine_start "${1:?usage: lock_wait.sh DIR-WITH-KESTO_QUICK_WAITS.EXE}" kesto_quick_waits.exe hold_lock.exe
failures=0
CR_LF=$'\r\n'
log=$work/KESTO.LOG trace=$work/trace
shown_log=$(winpath "${log^^}")
words=(echo ran '>>' "$(winpath "$trace")")
key="${words[*]} "
before="earlier $CR_LF"
banner=$'KESTO 1.0 - starts a command line at most once a day\r\n\r\n'
waiting="KESTO: waiting for the run log $shown_log, held by another call$CR_LF"
gave_up="KESTO: gave up waiting for the run log $shown_log$CR_LF"

fail() {
    echo "FAIL hold $hold: $*"
    failures=$((failures + 1))
}

# The file $1 holds exactly the bytes $2.
expect_bytes() {
    cmp -s "$1" <(printf '%s' "$2") || fail "$(basename "$1") holds: $(od -c "$1")"
}

# Each line: how long the lock is held (milliseconds after the banner, or
# "end": until the call ends), what the call says on standard error, its
# status, and the log it leaves: a held lock starts nothing and writes
# nothing. A brief hold ends well before the call would give notice: at
# its try after 155 ms of pauses (5, 10, 20, 40 and 80 ms), the last try
# before 300 ms.
lines=(
    end "$waiting$gave_up" 2 "$before"
    50 "" 0 "$before$key$CR_LF"
)
for ((i = 0; i < ${#lines[@]}; i += 4)); do
    hold=${lines[i]}
    printf '%s' "$before" >"$log"
    rm -f "$trace"
    wine "$work/hold_lock.exe" "$(winpath "$log")" "$hold" "$(winpath "$work/kesto_quick_waits.exe")" "${words[@]}" \
        >"$work/out" 2>"$work/err"
    status=$?
    [[ $status == "${lines[i + 2]}" ]] || fail "exit status $status, expected ${lines[i + 2]}"
    expect_bytes "$work/out" "$banner"
    expect_bytes "$work/err" "${lines[i + 1]}"
    expect_bytes "$log" "${lines[i + 3]}"
    if [[ ${lines[i + 2]} == 0 ]]; then
        [[ -e $trace ]] || fail "the command did not start"
    else
        [[ ! -e $trace ]] || fail "the command started"
    fi
done
echo "$((i / 4)) cases, $failures failed"
[[ $failures == 0 ]]
