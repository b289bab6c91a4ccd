#!/bin/bash
# The zip for Windows as its users take it, under wine: it holds kesto.exe,
# README.md and LICENSE alone, the texts in CR LF; unpacked into a
# directory that every user shares, kesto.exe keeps the user's log in
# LOCALAPPDATA and nothing beside itself. A logon script as the README
# shows it starts each command once in its period, and -s, -l and --help
# answer as a user reads them.
#
# Usage: zip.sh ZIP SOURCE_DIR.
set -u

source "${BASH_SOURCE%/*}/wine.sh"

zip=${1:?usage: zip.sh ZIP SOURCE_DIR}
source_dir=${2:?usage: zip.sh ZIP SOURCE_DIR}
command -v unzip >/dev/null || skip "unzip is missing (Debian package unzip)"
# The calls of the logon script must fall on one day.
wait_past_midnight 60
wine_start "$(dirname "$zip")" "$(basename "$zip")"
failures=0
CR_LF=$'\r\n'

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# The file $1 holds exactly the bytes $2.
expect_bytes() {
    cmp -s "$1" <(printf '%s' "$2") || fail "$(basename "$1") holds: $(od -c "$1" | head -20)"
}

names=$(unzip -Z1 "$work/$(basename "$zip")" | sort)
[[ $names == $'LICENSE\nREADME.md\nkesto.exe' ]] || fail "the zip holds: $names"

# Unpacked where an administrator puts it for every user.
program_dir="$WINEPREFIX/drive_c/Program Files/kesto"
mkdir -p "$program_dir"
unzip -q "$work/$(basename "$zip")" -d "$program_dir" || fail "the zip does not unpack"
for text in README.md LICENSE; do
    line=$(LC_ALL=C awk '!/\r$/ { print NR; exit }' "$program_dir/$text")
    [[ -z $line ]] || fail "$text is not CR LF text: line $line ends without a CR"
done
tr -d '\r' <"$program_dir/README.md" | cmp -s - "$source_dir/packaging/windows/README.md" ||
    fail "README.md is not packaging/windows/README.md"
tr -d '\r' <"$program_dir/LICENSE" | cmp -s - "$source_dir/LICENSE" || fail "LICENSE is not the licence"

kesto='C:\Program Files\kesto\kesto.exe'
trace=$work/trace
daily="echo daily >> $(winpath "$trace")"
weekly="echo weekly >> $(winpath "$trace")"
user_dir=$(echo "$WINEPREFIX"/drive_c/users/*/AppData/Local)
own_log='C:\users\'$(basename "$(dirname "$(dirname "$user_dir")")")'\AppData\Local\kesto\KESTO.LOG'

# A logon script that runs a daily and a weekly command, run at two logons:
# each starts once. Quoted, the redirections are the commands' own.
printf '%s\r\n' '@echo off' "\"$kesto\" -q \"$daily\"" "\"$kesto\" -q -p week \"$weekly\"" >"$work/logon.cmd"
for logon in 1 2; do
    wine cmd /c "$(winpath "$work/logon.cmd")" >"$work/out" 2>"$work/err" || fail "logon $logon: status $?"
    expect_bytes "$work/out" ""
    expect_bytes "$work/err" ""
done
started=$(tr -d '\r ' <"$trace")
[[ $started == $'daily\nweekly' ]] || fail "the logons started: $started"

# The user's own logs in LOCALAPPDATA, and nothing beside the program.
expect_bytes "$user_dir/kesto/KESTO.LOG" "$daily $CR_LF"
expect_bytes "$user_dir/kesto/KESTO.WK" "$weekly $CR_LF"
left=$(cd "$program_dir" && ls -A | sort | tr '\n' ' ')
[[ $left == "LICENSE README.md kesto.exe " ]] || fail "beside the program: $left"

# -s, -l and --help, as a user asks them.
ask() {
    wine "$program_dir/kesto.exe" "$@" >"$work/out" 2>"$work/err"
    status=$?
}
ask -s "$daily"
[[ $status == 0 ]] || fail "-s: status $status"
expect_bytes "$work/out" "started today: $daily$CR_LF"
ask -q -p week -s "echo monthly"
[[ $status == 3 ]] || fail "-p week -s of another command: status $status"
expect_bytes "$work/out" ""
ask -l
[[ $status == 0 ]] || fail "-l: status $status"
expect_bytes "$work/out" "$daily$CR_LF"
ask -p week -l
expect_bytes "$work/out" "$weekly$CR_LF"
ask --help
[[ $status == 0 ]] || fail "--help: status $status"
for line in "Run log: $own_log" "The manual: README.md, which comes with kesto.exe"; do
    tr -d '\r' <"$work/out" | grep -qxF -- "$line" || fail "--help says no \"$line\": $(cat "$work/out")"
done
expect_bytes "$work/err" ""

echo "checked: the zip's files, its texts in CR LF, and kesto.exe from it under wine; $failures failed"
[[ $failures == 0 ]]
