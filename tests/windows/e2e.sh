#!/bin/bash
# kesto.exe as its users run it, under wine: a copy in a directory of its
# own, since its run log lives beside the program file. Commands leave a
# trace in a file, so a case can tell how often each was started.
#
# Usage: e2e.sh DIR, where DIR holds kesto.exe and start_line.exe (which
# starts a program with a command line of the test's choosing).
set -u

source "${BASH_SOURCE%/*}/wine.sh"

# Days are local days. A zone nine hours from UTC makes a day test done in
# UTC give another day for a part of every day, which the cases below hit.
export TZ=Asia/Tokyo
unset KESTO_DAY_START  # cases that want a day start set their own
# A case's calls must not straddle the zone's midnight, which would empty
# the log between them.
wait_past_midnight 240
wine_start "${1:?usage: e2e.sh DIR-WITH-KESTO.EXE}" kesto.exe kesto_user_log.exe start_line.exe
kesto_exe=$work/kesto.exe user_log_exe=$work/kesto_user_log.exe start_line=$work/start_line.exe

failures=0

fail() {
    echo "FAIL $case_name: $*"
    failures=$((failures + 1))
}

# Starts a case: kesto.exe installed as $2 (default kesto.exe) in the
# directory $3 (default "Mixed Case") of a directory of the case's own.
case_number=0
begin() {
    case_name=$1
    case_number=$((case_number + 1))
    home=$work/$case_number
    bin=$home/${3:-Mixed Case}
    prog=$bin/${2:-kesto.exe}
    log=$bin/KESTO.LOG
    trace=$home/trace
    mkdir -p "$bin"
    cp "$kesto_exe" "$prog"
}

# Runs the program with the given words from the case's own directory, not
# the program's, its clock at the local time $clock when that is set (file
# dates stay as they are: faketime would shift them by the same amount);
# sets $status, $out and $err (files).
run() {
    out=$home/out err=$home/err
    (cd "$home" && NO_FAKE_STAT=1 ${clock:+faketime "$clock"} wine "$prog" "$@" >"$out" 2>"$err")
    status=$?
}

# Runs the program with the command line in $1, as a parent that writes its
# own command line starts it; the program is $2 (a Windows path) if given,
# else this case's copy of kesto.exe.
run_line() {
    out=$home/out err=$home/err
    printf '%s' "$1" >"$home/line"
    (cd "$home" && wine "$start_line" "${2:-$(winpath "$prog")}" "$(winpath "$home/line")" >"$out" 2>"$err")
    status=$?
}

# The words of a command line that appends word to the trace, and the key
# the log records for it.
traced() { words=(echo "$1" '>>' "$(winpath "$trace")"); }
key_of() { printf 'echo %s >> %s ' "$1" "$(winpath "$trace")"; }

starts_of() {
    [[ -f $trace ]] || { echo 0; return; }
    tr -d '\r' <"$trace" | awk -v word="$1" '$1 == word { n++ } END { print n + 0 }'
}

expect_status() {
    [[ $status == "$1" ]] || fail "exit status $status, expected $1; stderr: $(cat "$err")"
}

expect_starts() {
    local got
    got=$(starts_of "$1")
    [[ $got == "$2" ]] || fail "'$1' started $got times, expected $2"
}

# The file $1 holds exactly the bytes $2.
expect_bytes() {
    if ! cmp -s "$1" <(printf '%s' "$2"); then
        fail "$(basename "$1") holds:"
        od -c "$1" | sed 's/^/    /'
        echo "  expected:"
        printf '%s' "$2" | od -c | sed 's/^/    /'
    fi
}

expect_quiet_success() {
    expect_status 0
    expect_bytes "$err" ""
}

expect_no_log() {
    [[ ! -e $log ]] || fail "the run log was made"
}

banner=$'KESTO 1.0 - starts a command line at most once a day\r\n\r\n'
own_log_hint=" (set KESTO_LOG to a file of your own, or install KESTO in a directory of your own)"
usage=$(sed 's/$/\r/' "${BASH_SOURCE%/*}/../expected/usage.txt")$'\n'

# --- The usage screen: words, exit status, the screen byte for byte. ------
usage_case() {
    local status_wanted=$1 screen=$2
    shift 2
    begin "usage for '$*'"
    run "$@"
    expect_status "$status_wanted"
    expect_bytes "$out" "$screen"
    expect_no_log
}
usage_case 1 "${banner}No Arguments Specified!"$'\r\n\r\n'"$usage"
usage_case 1 "${banner}No Arguments Specified!"$'\r\n\r\n'"$usage" ""
usage_case 0 "$banner$usage" "/?"
usage_case 0 "$banner$usage" "/?" chkdsk

# --- The run decision: the log as found, the call, the log as left. -------
# In the texts of the log, @one stands for the key of the traced command
# line of "one", @ONE for it in upper case, @bare for it without its
# trailing blank, @other for the key of "other", @fail for the key of the
# line of "one" followed by "& exit 3". Sets $expanded.
expand_keys() {
    local one other
    one=$(key_of one)
    other=$(key_of other)
    expanded=${1//@ONE/"${one^^}"}
    expanded=${expanded//@one/"$one"}
    expanded=${expanded//@bare/"${one% }"}
    expanded=${expanded//@typed_other/"${other% }"}
    expanded=${expanded//@other/"$other"}
    expanded=${expanded//@fail/"$one& exit 3 "}
}

# decide NAME INITIAL-LOG LOG-DATE STARTS LOG-AFTER [CLOCK]: the call is the
# traced command line of "one", made at the local time CLOCK (default now).
# INITIAL-LOG "none" is no log at all; LOG-DATE "" leaves the log dated now.
decide() {
    local clock=${6:-}
    if [[ -n $clock ]] && ! command -v faketime >/dev/null; then
        echo "SKIP $1: faketime is missing (Debian package faketime)"
        return
    fi
    begin "$1"
    if [[ $2 != none ]]; then
        expand_keys "$2"
        printf '%s' "$expanded" >"$log"
        [[ -z $3 ]] || touch -d "$3" "$log"
    fi
    traced one
    run "${words[@]}"
    expect_quiet_success
    expect_bytes "$out" "$banner"
    expect_starts one "$4"
    expand_keys "$5"
    expect_bytes "$log" "$expanded"
}
today=$(date +%F)
# The date $2 days after the date $1 (before it when negative), counted from
# noon so that a change of the clocks cannot move it to another date.
day_after() { date -d "@$(($(date -d "$1 12:00" +%s) + $2 * 86400))" +%F; }
CR_LF=$'\r\n' CTRL_Z=$'\x1a'

# The rows of the run decision's table, which the POSIX and DOS tests read
# too: its key is the key of "one", the call's, its other line the key of
# "other"; a log of another day is dated two days ago.
source "${BASH_SOURCE%/*}/../run_decision.sh"
decide_row() {
    local state=$1 key=$2 starts=0 before=none date="" after="" line
    [[ $3 == no ]] || starts=1
    shift 3
    if [[ $state != missing ]]; then
        before="@other$CR_LF"
        [[ $key == no ]] || before+="@one$CR_LF"
        [[ $state != another-day ]] || date="2 days ago"
    fi
    for line; do
        if [[ $line == key ]]; then after+="@one$CR_LF"; else after+="@other$CR_LF"; fi
    done
    decide "the run decision's row: log $state, key ${key/-/none}" "$before" "$date" $starts "$after"
}
each_run_decision decide_row || failures=$((failures + 1))

# More logs as a call finds them.
decide "log of yesterday 23:59: another day" "@one$CR_LF" "yesterday 23:59:59" 1 "@one$CR_LF"
decide "log of today 00:30: today" "@other$CR_LF" "$today 00:30" 1 "@other$CR_LF@one$CR_LF"
decide "log of today 23:30: today" "@other$CR_LF" "$today 23:30" 1 "@other$CR_LF@one$CR_LF"
decide "empty log of today: appended" "" "" 1 "@one$CR_LF"
decide "key in upper case: skipped" "@ONE$CR_LF" "" 0 "@ONE$CR_LF"
decide "last line without line end: compared whole" "@other$CR_LF@one" "" 0 "@other$CR_LF@one"
decide "line without the trailing blank: another key" "@bare$CR_LF" "" 1 "@bare$CR_LF@one$CR_LF"
decide "Ctrl-Z: the key takes its place" "@other$CR_LF${CTRL_Z}junk$CR_LF" "" 1 "@other$CR_LF@one$CR_LF"
decide "key behind a Ctrl-Z: not found" "@other$CR_LF$CTRL_Z@one$CR_LF" "" 1 "@other$CR_LF@one$CR_LF"

# Dates beyond the years 1980-2107 that a log date holds: a clock without
# a battery starts in the past. Years 128 apart share a day of that window,
# so such a log must not count as today's.
in_128_years="$(date -d '+128 years' +%F) 12:00"
decide "log of 1975: another day" "@one$CR_LF" "1975-06-01 12:00" 1 "@one$CR_LF"
decide "log of today in 128 years: another day" "@one$CR_LF" "$in_128_years" 1 "@one$CR_LF"
decide "clock in 1979, log of that day: today" "@one$CR_LF" "1979-06-01 00:30" 0 "@one$CR_LF" "1979-06-01 12:00"
decide "clock in 1979, log of the day before: another day" "@one$CR_LF" "1979-05-31 23:59:59" 1 "@one$CR_LF" \
    "1979-06-01 12:00"
decide "clock in 1979, log of that day in 2107: another day" "@one$CR_LF" "2107-06-01 12:00" 1 "@one$CR_LF" \
    "1979-06-01 12:00"
decide "clock in 2108, log of that day: today" "@other$CR_LF" "2108-03-01 00:30" 1 "@other$CR_LF@one$CR_LF" \
    "2108-03-01 12:00"

# --- One day of calls: case-blind, whole command lines, a deleted log. ----
begin "calls of one day"
traced one
run "${words[@]}"
expect_quiet_success
run "${words[@]^^}"
expect_quiet_success
expect_starts one 1
traced two
run "${words[@]}"
expect_starts two 1
expand_keys "@one$CR_LF"
expect_bytes "$log" "$expanded$(key_of two)$CR_LF"
rm "$log"
traced one
run "${words[@]}"
expect_starts one 2

# --- What cmd.exe is given: this program's output and environment. -------
begin "a batch file, with the environment and the output"
printf '@echo %%MARK%%\r\n@echo batch>>%s\r\n' "$(winpath "$trace")" >"$home/job.bat"
MARK=passed run job
expect_quiet_success
expect_bytes "$out" "${banner}passed$CR_LF"
expect_starts batch 1

# --- Renamed, and in a directory named in letters beyond ASCII. -----------
begin "renamed program" daily.exe
traced one
run "${words[@]}"
expect_quiet_success
expect_starts one 1
expand_keys "@one$CR_LF"
expect_bytes "$log" "$expanded"

begin "program directory beyond ASCII" kesto.exe "Käse Ωmega"
traced Grüße
run "${words[@]}"
expect_quiet_success
run "${words[@]}"
expect_quiet_success
expect_bytes "$log" "$(key_of Grüße)$CR_LF"
[[ $(wc -l <"$trace") == 1 ]] || fail "started $(wc -l <"$trace") times, expected once"

# --- Failures: a message naming the log and the reason, status 2. ---------
begin "a directory named KESTO.LOG"
mkdir "$log"
traced one
run "${words[@]}"
expect_status 2
expect_bytes "$err" "KESTO: cannot open run log $(winpath "${log^^}"): Is a directory$own_log_hint$CR_LF"
expect_starts one 0

begin "keys up to cmd.exe's limit"
long=$(head -c 32745 /dev/zero | tr '\0' x)
run_line "k rem ${long}y"
expect_status 2
expect_bytes "$err" "KESTO: cannot record a command line of 32751 characters: the limit is 32750$CR_LF"
expect_no_log
# The longest key is started. Wine's cmd.exe itself then fails on a line
# beyond 8,191 characters, so only the start is looked at.
run_line "k rem $long"
expect_status 0
grep -q KESTO: "$err" && fail "stderr: $(grep KESTO: "$err")"
expect_bytes "$log" "rem $long $CR_LF"

begin "a command whose status is no int"
run exit -1
expect_quiet_success
expect_bytes "$out" "$banner"

# cmd.exe is taken from the system directory only: with it gone there, the
# one in the current directory (a copy of this program, which would print a
# second banner) is not started either.
begin "cmd.exe missing from the system directory"
system_cmd=$WINEPREFIX/drive_c/windows/system32/cmd.exe
mv "$system_cmd" "$work/cmd.exe.moved"
cp "$kesto_exe" "$home/cmd.exe"
traced one
run "${words[@]}"
expect_status 2
expect_bytes "$out" "$banner"
grep -q "^KESTO: cannot start cmd.exe: ." "$err" || fail "stderr: $(cat "$err")"
# Under --retry a command line that could not start is taken out again.
traced two
run -r "${words[@]}"
expect_status 2
grep -q "^KESTO: cannot start cmd.exe: ." "$err" || fail "stderr: $(cat "$err")"
traced one
run "${words[@]}"
mv "$work/cmd.exe.moved" "$system_cmd"
expect_quiet_success
expand_keys "@one$CR_LF"
expect_bytes "$log" "$expanded"

# Runs the command line of each pair in lines, each a quiet success, and
# checks that file $1 then holds, in order, what the pairs give with a line
# end after each.
run_pairs() {
    local file=$1 wanted="" i
    for ((i = 0; i < ${#lines[@]}; i += 2)); do
        run_line "${lines[i]}"
        expect_quiet_success
        wanted+=${lines[i + 1]}$CR_LF
    done
    expect_bytes "$file" "$wanted"
}

# --- Words: the command line as the DOS start-up splits its tail. ---------
# Each line gives the key beside it; one log holds them all, in order.
begin "words of the command line"
lines=(
    'k rem  runs   of  blanks'       'rem runs of blanks '
    $'k\trem\ttabs'                  'rem tabs '
    'k rem "quoted  blanks"'         'rem quoted  blanks '
    'k rem a"b  c"d'                 'rem a b  c d '
    'k rem say \"hi\"'               'rem say "hi" '
    'k rem "in \"quotes\""'          'rem in "quotes" '
    'k rem back\slash\\'             'rem back\slash\\ '
    'k rem "" empty'                 'rem empty '
    'k rem "open  quote'             'rem open  quote '
    '"C:\any dir\k.exe" rem name'    'rem name '
    '"C:\any"dir\k rem glued'        'rem glued '
)
run_pairs "$log"

# --- Quotes as the README shows them: cmd.exe reads the key again. --------
# Puts a batch file that traces its first argument in the case's
# "Program Files\Tool"; sets $tool_dir (Windows path) and $tool.
make_tool() {
    mkdir -p "$home/Program Files/Tool"
    printf '@echo tool %%1>>%s\r\n' "$(winpath "$trace")" >"$home/Program Files/Tool/tool.cmd"
    tool_dir=$(winpath "$home/Program Files/Tool")
    tool=$tool_dir\\tool.cmd
}

# \" hands cmd.exe a quote, which keeps a program path with blanks whole.
begin "a program path with blanks, quoted with \\\""
make_tool
run_line "k \\\"$tool\\\" /x"
expect_quiet_success
expect_bytes "$trace" "tool /x$CR_LF"
expect_bytes "$log" "\"$tool\" /x $CR_LF"

# A quoted stretch is one word for KESTO and reaches cmd.exe without its
# quotes, so the batch file is given its words again; \" passes the quotes.
begin "arguments in quotes"
printf '@echo [%%1] [%%2]>>%s\r\n' "$(winpath "$trace")" >"$home/args.cmd"
lines=(
    'k args.cmd "two words" x'         '[two] [words]'
    'k args.cmd \"two words\" x'       '["two words"] [x]'
    'k args.cmd "\"two  blanks\"" x'   '["two  blanks"] [x]'
)
run_pairs "$trace"

# In quotes, a redirection is the command's: the banner stays on standard
# output. Typed outside quotes, it is the calling cmd.exe's: it takes the
# banner too, on every call, the skipped ones included.
begin "a redirection in quotes and outside them"
for line in 'k "echo hello >> out.txt"' 'k echo again ">>" out.txt'; do
    run_line "$line"
    expect_quiet_success
    expect_bytes "$out" "$banner"
done
# echo keeps the blank before ">>" and the one that ends every key.
expect_bytes "$home/out.txt" "hello  ${CR_LF}again  $CR_LF"
calling_line="cmd /S /C \"\"$(winpath "$prog")\" echo hi >> outside.txt\""
for _ in 1 2; do
    run_line "$calling_line" 'C:\windows\system32\cmd.exe'
    expect_quiet_success
done
expect_bytes "$home/outside.txt" "${banner}hi $CR_LF$banner"

# A program path with blanks quoted as one word: cmd.exe, given it without
# the quotes, looks for a program named by its part before the first blank.
# Each line gives whether it brings a hint at the right quotes, and the key;
# the call goes on as typed, and one log holds the keys in order. A line
# whose command cmd.exe does not find (9009) brings the note that it never
# ran, naming the key's first word.
begin "a hint at the quotes of a program path"
make_tool
hint="KESTO: cannot keep the quotes around \"$tool\" for cmd.exe: write \\\"$tool\\\" to pass them on"
# not_run WORD LINE: the note on a command whose first word is WORD, and
# the call that takes the command line LINE out again.
not_run() {
    local forget=$2
    [[ $forget != -* ]] || forget="-- $forget"
    printf 'KESTO: %s: not found or not runnable by the shell (status 9009); it counts as started today (kesto --forget %s takes it out)' "$1" "$forget"
}
lines=(
    "k \"$tool\" /x"                 hint "$tool /x "
    "k -q -f \"$tool\" /y"           hint "$tool /y "
    "k \"$tool_dir\\none.cmd\" /x"   none "$tool_dir\\none.cmd /x "
    "k \"$tool_dir\" /x"              none "$tool_dir /x "
    "k type \"$tool\""               none "type $tool "
    "k -- -x \"$tool\""              none "-x $tool "
)
wanted=""
for ((i = 0; i < ${#lines[@]}; i += 3)); do
    case_name="a hint at the quotes of a program path: ${lines[i]}"
    run_line "${lines[i]}"
    expect_status 0
    messages=$(grep -a '^KESTO:' "$err" | tr -d '\r')
    key=${lines[i + 2]}
    expected=""
    [[ ${lines[i + 1]} != hint ]] || expected=$hint
    if [[ ${key%% *} != type ]]; then
        expected+=${expected:+$'\n'}$(not_run "${key%% *}" "${key% }")
    fi
    [[ $messages == "$expected" ]] || fail "messages: $messages"
    wanted+=$key$CR_LF
done
case_name="a hint at the quotes of a program path"
expect_bytes "$log" "$wanted"
expect_starts tool 0

# --- Options: what each call prints, its status, the log it leaves. ------
# option_case NAME STATUS STDOUT STDERR LOG-BEFORE LOG-AFTER STARTS WORD...:
# the word @one stands for the traced command line of "one"; the texts take
# the names of expand_keys. A log "none" is no log at all; STDERR "*" is the
# interpreter's own and not looked at. $log_date, when set, dates the log.
# $log_file, when set, names that log instead of KESTO.LOG (a period's), and
# the daily log beside it is then one of today's that must stay untouched.
option_case() {
    local status_wanted=$2 out_wanted=$3 err_wanted=$4 before=$5 after=$6 starts_wanted=$7 daily=""
    begin "$1"
    shift 7
    if [[ -n ${log_file:-} ]]; then
        daily=$log log=$bin/$log_file
        plant_daily "$daily"
    fi
    if [[ $before != none ]]; then
        expand_keys "$before"
        printf '%s' "$expanded" >"$log"
        [[ -z ${log_date:-} ]] || touch -d "$log_date" "$log"
    fi
    local call=() word
    traced one
    for word; do
        if [[ $word == @one ]]; then call+=("${words[@]}"); else call+=("$word"); fi
    done
    run "${call[@]}"
    expect_status "$status_wanted"
    expand_keys "$out_wanted"
    expect_bytes "$out" "$expanded"
    [[ $err_wanted == "*" ]] || expect_bytes "$err" "$err_wanted"
    if [[ $after == none ]]; then
        expect_no_log
    else
        expand_keys "$after"
        expect_bytes "$log" "$expanded"
    fi
    expect_starts one "$starts_wanted"
    [[ -z $daily ]] || expect_daily_untouched "$daily"
}
# A daily log $1 of today that holds the key of "one", dated today 00:00,
# so that a write of it would show in its date as well as in its bytes.
plant_daily() {
    expand_keys "@one$CR_LF"
    printf '%s' "$expanded" >"$1"
    touch -d "$today 00:00" "$1"
}
expect_daily_untouched() {
    expand_keys "@one$CR_LF"
    expect_bytes "$1" "$expanded"
    [[ $(stat -c %Y "$1") == $(date -d "$today 00:00" +%s) ]] || fail "the daily log was written: dated $(stat -c %y "$1")"
}
version="KESTO 1.0 - starts a command line at most once a day$CR_LF"
hint_options=" (kesto --help lists the options)$CR_LF"
no_command="No Arguments Specified!$CR_LF$CR_LF$usage"
option_case "-q: no banner" 0 "" "" none "@one$CR_LF" 1 -q @one
option_case "-Q --quiet: skipped in silence" 0 "" "" "@one$CR_LF" "@one$CR_LF" 0 -Q --quiet @one
option_case "-l: today's lines as typed, nothing else" 0 "@typed_other$CR_LF@bare$CR_LF" "" "@other$CR_LF@one" "@other$CR_LF@one" 0 -l
option_case "-l: no log, and none made" 0 "" "" none none 0 -l
log_date="2 days ago" option_case "--LIST: a log of another day" 0 "" "" "@one$CR_LF" "@one$CR_LF" 0 --LIST
option_case "-f: started again, recorded once" 0 "$banner" "" "@one$CR_LF" "@one$CR_LF" 1 -f @one
option_case "-f: a new line recorded" 0 "" "" "@other$CR_LF" "@other$CR_LF@one$CR_LF" 1 -q --force @one
option_case "-r: a failed command taken out" 3 "$banner" "" "@other$CR_LF" "@other$CR_LF" 1 -r @one "&" exit 3
option_case "-r: a succeeding command kept" 0 "" "" "@other$CR_LF" "@other$CR_LF@one$CR_LF" 1 -q --retry @one
option_case "-r: skipped, status 0" 0 "" "" "@fail$CR_LF" "@fail$CR_LF" 0 -q -r @one "&" exit 3
# cmd.exe's status for a program it cannot find is 9009; wine's own exit
# status keeps its low 8 bits.
option_case "-r: a program cmd.exe cannot find" 49 "" "*" "" "" 0 -q -r no-such-program
option_case "-V: the version alone" 0 "$version" "" none none 0 -V
option_case "--version" 0 "$version" "" none none 0 --version
option_case "--: the next word is the command's" 0 "" "" none "@one$CR_LF" 1 -q -- @one
option_case "an unknown option" 1 "" "KESTO: unknown option -x$hint_options" none none 0 -x @one
option_case "-l takes no command" 1 "" "KESTO: -l takes no command$hint_options" none none 0 -l @one
option_case "-V takes no command" 1 "" "KESTO: -V takes no command$hint_options" none none 0 -q -V @one
option_case "-q without a command" 1 "$no_command" "" none none 0 -q
option_case "-f without a command" 1 "$banner$no_command" "" none none 0 -f

begin "help"
for option in -h '-?' --help -H; do
    run "$option"
    expect_quiet_success
    cmp -s <(head -c $((${#banner} + 43)) "$out") <(printf '%s' "${banner}usage: kesto [OPTION]... COMMAND [ARG]...$CR_LF") ||
        fail "$option: no usage line after the banner"
    for listed in --quiet --status --list --force --retry --mark --forget --period --day-start --help --version KESTO_LOG cmd.exe README.md \
        "Run log: $(winpath "${log^^}")$CR_LF"; do
        grep -qF -- "$listed" "$out" || fail "$option: $listed not listed"
    done
done
run -q --help
[[ $(wc -l <"$out") -le 23 ]] || fail "-q --help: more than 23 lines"
if grep -v '^Run log: ' "$out" | tr -d '\r' | grep -q '.\{80\}'; then
    fail "-q --help: a line of more than 79 columns"
fi
expect_no_log

# The answers about the log: -s, -m and --forget.
option_case "-s: started today" 0 "started today: @bare$CR_LF" "" "@one$CR_LF" "@one$CR_LF" 0 -s @one
option_case "-s: not started today" 3 "not started today: @bare$CR_LF" "" none none 0 -s @one
option_case "-m: recorded, not started" 0 "" "" none "@one$CR_LF" 0 -m @one
option_case "--forget: the last line cut off" 0 "" "" "@other$CR_LF@one$CR_LF" "@other$CR_LF" 0 --forget @one
option_case "--forget: nothing to take out" 3 "" "" "@other$CR_LF" "@other$CR_LF" 0 --forget @one
option_case "-s cannot go with -f" 1 "" "KESTO: -f cannot go with the options before it$hint_options" none none 0 -s -f @one

# --- Periods: a week from Monday to Sunday, a calendar month. -------------
# Each keeps a log of its own, KESTO.WK or KESTO.MO beside the program; a
# log of the period before is emptied (around New Year the week spans two
# years).
# The Monday of the ISO week of the date $1.
monday_of() { day_after "$1" $((1 - $(date -d "$1 12:00" +%u))); }
monday=$(monday_of "$today")
month_first=${today%-*}-01
last_sunday="$(day_after "$monday" -1) 23:59:59"
last_month_end="$(day_after "$month_first" -1) 23:59:59"
bad_period=": the period is day, week or month, one a call$CR_LF"
log_file=KESTO.WK log_date=$last_sunday option_case "-p week: a log of last Sunday 23:59:59, emptied" \
    0 "$banner" "" "@other$CR_LF@one$CR_LF" "@one$CR_LF" 1 -p week @one
log_file=KESTO.WK log_date="$monday 00:00" option_case "-p week: a log of this Monday 00:00, this week's" \
    0 "$banner" "" "@other$CR_LF@one$CR_LF" "@other$CR_LF@one$CR_LF" 0 --period=WEEK @one
log_file=KESTO.MO log_date=$last_month_end option_case "-p month: a log of last month's last day 23:59:59, emptied" \
    0 "$banner" "" "@other$CR_LF@one$CR_LF" "@one$CR_LF" 1 --period Month @one
log_file=KESTO.MO log_date="$month_first 00:00" option_case "-p month: a log of the 1st 00:00, this month's" \
    0 "$banner" "" "@one$CR_LF" "@one$CR_LF" 0 -p month @one
log_file=KESTO.WK log_date=$last_sunday option_case "-s -p week: a log of last week" \
    3 "not started this week: @bare$CR_LF" "" "@one$CR_LF" "@one$CR_LF" 0 -s -p week @one
option_case "-p year" 1 "" "KESTO: -p year$bad_period" none none 0 -p year @one
option_case "two periods" 1 "" "KESTO: -p month$bad_period" none none 0 --period=week -p month @one

# One week's and one month's calls on the logs they make, beside a daily
# log that holds the key of today. Each row: the exit status, the output,
# the starts of "one" after the call, the command ("one" or "other") and the
# options.
begin "calls of one week and one month"
plant_daily "$log"
period_calls=(
    0 "$banner"                                  1 one   '-p week'
    0 "$banner"                                  1 one   '--period=WEEK'
    0 "$banner"                                  2 one   '-p Month'
    0 "$banner"                                  2 one   '--period month'
    0 "started this week: @bare$CR_LF"           2 one   '-s -p week'
    0 "started this month: @bare$CR_LF"          2 one   '-s --period=month'
    3 "not started this week: @typed_other$CR_LF" 2 other '--status -p week'
)
for ((i = 0; i < ${#period_calls[@]}; i += 5)); do
    case_name="calls of one week and one month: ${period_calls[i + 4]} ${period_calls[i + 3]}"
    traced "${period_calls[i + 3]}"
    # shellcheck disable=SC2086 # the options are words
    run ${period_calls[i + 4]} "${words[@]}"
    expect_status "${period_calls[i]}"
    expand_keys "${period_calls[i + 1]}"
    expect_bytes "$out" "$expanded"
    expect_bytes "$err" ""
    expect_starts one "${period_calls[i + 2]}"
done
case_name="calls of one week and one month"
expect_starts other 0
expand_keys "@one$CR_LF"
expect_bytes "$bin/KESTO.WK" "$expanded"
expect_bytes "$bin/KESTO.MO" "$expanded"
expect_daily_untouched "$log"
files=$(ls -A "$bin" | tr '\n' ' ')
[[ $files == "KESTO.LOG KESTO.MO KESTO.WK kesto.exe " ]] || fail "the program's directory holds $files"
# A log of one's own: the period's beside it, its extension replaced, in
# lower case where the daily one's has a lower-case letter.
case_name="periods beside KESTO_LOG"
traced one
KESTO_LOG=$(winpath "$home")\\Own.Log run -q -p week "${words[@]}"
expect_quiet_success
KESTO_LOG=$(winpath "$home")\\RUNS run -q -p month "${words[@]}"
expect_quiet_success
expect_starts one 4
expect_bytes "$home/Own.wk" "$expanded"
expect_bytes "$home/RUNS.MO" "$expanded"
[[ ! -e $home/Own.Log && ! -e $home/RUNS ]] || fail "the daily log of KESTO_LOG was made"

# own_log_call KESTO_LOG OPTIONS STATUS MESSAGE FILE: a call of the traced
# command line of "one" with KESTO_LOG set and the options (@ in both texts
# stands for the case's directory as Windows names it) ends with the status
# and the message ("" for none), and FILE, in the case's directory, then
# holds its line and the command started; FILE "" for none, not started.
own_log_call() {
    local own_log=${1//@/"$(winpath "$home")"} message=${4//@/"$(winpath "$home")"}
    rm -f "$trace"
    traced one
    # shellcheck disable=SC2086 # the options are words
    KESTO_LOG=$own_log run -q $2 "${words[@]}"
    expect_status "$3"
    expect_bytes "$err" "${message:+KESTO: $message$CR_LF}"
    if [[ -n $5 ]]; then
        expand_keys "@one$CR_LF"
        expect_bytes "$home/$5" "$expanded"
        expect_starts one 1
    else
        expect_starts one 0
    fi
}

# Windows opens a name without the blanks and dots that end it, "." and ".."
# resolved; but for a \\?\ path, a period's log is made from the daily log's
# name as opened, so that the two are never one file. Each row: KESTO_LOG,
# the options, the status and message of a call, and the file that then
# holds its line, as own_log_call takes them.
begin "period logs of names that Windows reads another way"
shares=": its extension is that log's (set KESTO_LOG to another)"
period_names=(
    '@\jobs.wk '       '-p week'  2 "cannot place the run log of this week beside @\jobs.wk$shares"   ''
    '@\jobs.wk.'       '-p week'  2 "cannot place the run log of this week beside @\jobs.wk$shares"   ''
    '@\jobs.Mo. . '    '-p month' 2 "cannot place the run log of this month beside @\jobs.Mo$shares"  ''
    '@\jobs.wk\.'      '-p week'  2 "cannot place the run log of this week beside @\jobs.wk$shares"   ''
    '@/own.log '        '-p week'  0 ''                                                              own.wk
    '@\sub\..\own.log\.' '-p month' 0 ''                                                           own.mo
    '\\?\@\jobs.wk '   '-p week'  0 ''                                                              jobs.wk
)
for ((i = 0; i < ${#period_names[@]}; i += 5)); do
    case_name="KESTO_LOG='${period_names[i]}' ${period_names[i + 1]}"
    own_log_call "${period_names[@]:i:5}"
    [[ -z ${period_names[i + 4]} ]] || rm -f "$home/${period_names[i + 4]}"
done
files=$(ls -A "$home" | tr '\n' ' ')
[[ $files == "Mixed Case err out trace " ]] || fail "the case's directory holds $files"

# A KESTO_LOG that names a directory holds no period's log: each period's
# call is refused as the daily call is, and nothing is made.
begin "a KESTO_LOG that names a directory"
mkdir "$home/jobs"
: >"$home/own.log"
traced one
for named in '@\jobs' '@\jobs\' '@/jobs/.' '@\jobs\..' '@\own.log\'; do
    own_log=${named//@/"$(winpath "$home")"}
    case_name="a KESTO_LOG that names a directory: $own_log"
    KESTO_LOG=$own_log run -q "${words[@]}"
    expect_status 2
    daily_err=$(<"$err")$'\n'  # a line that ends in CR LF
    [[ $daily_err == "KESTO: cannot open run log $own_log: "* ]] || fail "the daily call says: $daily_err"
    for period in week month; do
        case_name="a KESTO_LOG that names a directory: $own_log -p $period"
        KESTO_LOG=$own_log run -q -p $period "${words[@]}"
        expect_status 2
        expect_bytes "$err" "$daily_err"
    done
done
expect_starts one 0
files=$(ls -A "$home" | tr '\n' ' ')
[[ $files == "Mixed Case err jobs out own.log " && -z $(ls -A "$home/jobs") ]] ||
    fail "the case's directory holds $files, and jobs holds $(ls -A "$home/jobs")"

# --- The interval: --every DURATION, a log of its own, KESTO.EV. -----------
# Its lines are the moment of a start in UTC, a blank and the key; a call
# starts the command when none of its key lies within the interval before
# now, whatever the local zone. The daily log stays as it was.
# The line of the interval log that says the key $2 started at $1 (seconds
# since 1970).
interval_line() { printf '%s %s\r\n' "$(date -u -d "@$1" +%Y-%m-%dT%H:%M:%SZ)" "$2"; }
begin "--every: a command started once in its interval"
interval_log=$bin/KESTO.EV
traced one
plant_daily "$log"
before=$(date +%s)
run -q -E 12H "${words[@]}"
expect_quiet_success
run -q --every=12h "${words[@]}"
expect_quiet_success
expect_starts one 1
written=$(tr -d '\r' <"$interval_log")
started=$(date -u -d "$(sed -E 's/^([0-9-]+)T([0-9:]+)Z .*/\1 \2/' <<<"$written")" +%s 2>/dev/null)
[[ $written == ????-??-??T??:??:??Z" $(key_of one)" && $started -ge $before && $started -le $(date +%s) ]] ||
    fail "the interval log holds: $written"
expect_daily_untouched "$log"
now=$(date +%s)
interval_line $((now - 13 * 3600)) "$(key_of one)" >"$interval_log"
run -q -e 12h "${words[@]}"
expect_quiet_success
expect_starts one 2
case_name="--every: -s"
run -s -e 12h "${words[@]}"
expect_status 0
expand_keys "started in the last 12h: @bare$CR_LF"
expect_bytes "$out" "$expanded"
traced other
run --status --every 30M "${words[@]}"
expect_status 3
expand_keys "not started in the last 30m: @typed_other$CR_LF"
expect_bytes "$out" "$expanded"
case_name="--every: -l, newest first in local time"
{
    interval_line $((now - 86400)) "$(key_of other)"
    printf 'not a line\r\n'
    interval_line $((now - 60)) "$(key_of one)"
} >"$interval_log"
run -l -e 1m
expect_quiet_success
listed_one=$(key_of one) listed_other=$(key_of other)
expect_bytes "$out" "$(date -d "@$((now - 60))" '+%F %H:%M')  ${listed_one% }$CR_LF$(date -d "@$((now - 86400))" '+%F %H:%M')  ${listed_other% }$CR_LF"
case_name="--every: refused with a period"
run -e 12h -p week "${words[@]}"
expect_status 1
expect_bytes "$err" "KESTO: --every counts time since the last start; it takes no period and no day start$CR_LF"
expect_daily_untouched "$log"

# --- The day start: a day begins at HH:MM, and a moment belongs to the date
# of its local date and time less HH:MM. -----------------------------------
# Each row: how it is given (KESTO_DAY_START, --day-start and its value, or
# --day-start=VALUE), the day start, the period's options ("" for a day),
# the log's date, and whether the call starts the command. With the day
# start an hour after now, now belongs to yesterday's date: so does a log of
# yesterday after the day start, and one of today after it is of the day
# after. With the day start an hour before now, now belongs to today's: a
# log of today before the day start is yesterday's, one after it today's.
# Either is left out where it, or the minutes beside it, would not lie
# within today.
hh_mm() { printf '%02d:%02d' $(($1 / 60)) $(($1 % 60)); }
h_mm() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }
# Now's date and minute read at once, since the run may have passed midnight.
read -r now_date now_hour now_min <<<"$(date '+%F %H %M')"
now_minute=$((10#$now_hour * 60 + 10#$now_min))
yesterday=$(day_after "$now_date" -1)
day_starts=()
if ((now_minute + 61 < 24 * 60)); then
    late=$((now_minute + 60))
    day_starts+=(
        KESTO_DAY_START "$(hh_mm $late)" "" "$yesterday $(hh_mm $((late + 1)))" no
        --day-start=    "$(h_mm $late)"  "" "$yesterday $(hh_mm $((late - 1)))" yes
        --day-start     "$(hh_mm $late)" "" "$now_date $(hh_mm $((late + 1)))"  yes
    )
else
    echo "SKIP the day start an hour after now: now, $(hh_mm $now_minute) in $TZ, is within an hour of midnight"
fi
if ((now_minute >= 61)); then
    early=$((now_minute - 60))
    day_starts+=(
        --day-start=    "$(hh_mm $early)" "" "$now_date $(hh_mm $((early - 1)))" yes
        KESTO_DAY_START "$(h_mm $early)"  "" "$now_date $(hh_mm $((early + 1)))" no
    )
else
    echo "SKIP the day start an hour before now: now, $(hh_mm $now_minute) in $TZ, is within an hour of midnight"
fi
# A day start of 0:01 makes a log of the period's first day 00:00 the last
# period's, once now is past 0:01.
if ((now_minute >= 2)); then
    day_starts+=(
        --day-start     0:01  "-p week"        "$(monday_of "$now_date") 00:00" yes
        KESTO_DAY_START 00:01 "--period=month" "${now_date%-*}-01 00:00"     yes
        --day-start=    0:01  "-p week"        "$(monday_of "$now_date") 00:01" no
    )
else
    echo "SKIP the day start 0:01: now, $(hh_mm $now_minute) in $TZ, is before it"
fi
for ((i = 0; i < ${#day_starts[@]}; i += 5)); do
    how=${day_starts[i]} start=${day_starts[i + 1]} given=() variable=""
    case $how in
    KESTO_DAY_START) variable=$start ;;
    --day-start) given=(--day-start "$start") ;;
    --day-start=) given=("--day-start=$start") ;;
    esac
    read -ra period_options <<<"${day_starts[i + 2]}"
    period_log=""
    [[ ${day_starts[i + 2]} != *week* ]] || period_log=KESTO.WK
    [[ ${day_starts[i + 2]} != *month* ]] || period_log=KESTO.MO
    if [[ ${day_starts[i + 4]} == yes ]]; then after="@one$CR_LF" starts=1; else after="@other$CR_LF@one$CR_LF" starts=0; fi
    KESTO_DAY_START=$variable log_file=$period_log log_date=${day_starts[i + 3]} \
        option_case "day start $start by $how${day_starts[i + 2]:+, ${day_starts[i + 2]}}: now $(hh_mm $now_minute), log of ${day_starts[i + 3]}" \
        0 "$banner" "" "@other$CR_LF@one$CR_LF" "$after" $starts "${period_options[@]}" "${given[@]}" @one
done
# The night summer time ends in Berlin, 02:00-03:00 twice: a day start of
# 02:30 begins the day in the first pass, and neither the second pass nor
# what follows begins it again. The clock is moved by an offset, which
# does not depend on the zone that would read a time of day.
begin "a day start in the hour that repeats in autumn"
traced one
for utc in "2027-10-30 23:50" "2027-10-31 00:40" "2027-10-31 01:10" "2027-10-31 01:35" "2027-10-31 02:10"; do
    shift_by=$(($(date -ud "$utc" +%s) - $(date +%s)))
    (cd "$home" && TZ=Europe/Berlin NO_FAKE_STAT=1 faketime -f "+${shift_by}s" wine "$prog" -q --day-start 02:30 \
        "${words[@]}" >"$home/out" 2>"$home/err")
    status=$? err=$home/err
    expect_quiet_success
done
expect_starts one 2

not_time=" is not a time of day as H:MM or HH:MM (hours 0-23, minutes 00-59)$CR_LF"
option_case "--day-start 24:00" 1 "" "KESTO: --day-start 24:00$not_time" none none 0 --day-start 24:00 @one
option_case "--day-start=9:60" 1 "" "KESTO: --day-start 9:60$not_time" none none 0 --day-start=9:60 @one
option_case "-V --day-start 9:60" 1 "" "KESTO: --day-start 9:60$not_time" none none 0 -V --day-start 9:60
option_case "two day starts" 1 "" "KESTO: --day-start=5:00: one day start a call (04:00 was given)$CR_LF" none none 0 \
    --day-start 04:00 --day-start=5:00 @one
KESTO_DAY_START=24:00 option_case "KESTO_DAY_START=24:00" 2 "$banner" "KESTO: KESTO_DAY_START=24:00$not_time" \
    none none 0 @one
KESTO_DAY_START=24:00 option_case "--day-start before KESTO_DAY_START" 0 "" "" none "@one$CR_LF" 1 \
    -q --day-start 0:00 @one

# The command's own call of KESTO records a line behind this one's, so the
# failed line is not the last: its first byte becomes a zero byte, which no
# key holds, and the list leaves it out.
begin "-r: a failed line with a line behind it"
traced one
inner="\\\"$(winpath "$prog")\\\" -q echo two"
run_line "k -r ${words[*]} & $inner & exit 3"
expect_status 3
failed_key="${words[*]} & \"$(winpath "$prog")\" -q echo two & exit 3 "
tr '\0' '~' <"$log" >"$home/log-shown"  # the zero byte shown as ~
expect_bytes "$home/log-shown" "~${failed_key:1}${CR_LF}echo two $CR_LF"
run -l
expect_quiet_success
expect_bytes "$out" "echo two$CR_LF"

# --- KESTO_LOG: the log of one's own. -------------------------------------
# Each line gives KESTO_LOG, the status and message of a call, and the file
# that then holds the call's line, as own_log_call takes them; the log
# beside the program is made only where it is that file.
begin "KESTO_LOG"
far_path="Z:\\$(printf 'Ω%.0s' $(seq 20000))"  # 40,002 bytes of UTF-8
lines=(
    '@\own.log'                0 ''                                                       own.log
    '@\Käse Ω.log'             0 ''                                                       'Käse Ω.log'
    '\\?\@\long.log'           0 ''                                                       long.log
    ''                         0 ''                                                       'Mixed Case/KESTO.LOG'
    'own.log'                  2 'cannot use KESTO_LOG=own.log: not an absolute path'     ''
    '\own.log'                 2 'cannot use KESTO_LOG=\own.log: not an absolute path'    ''
    'C:own.log'                2 'cannot use KESTO_LOG=C:own.log: not an absolute path'   ''
    '@\none\own.log'           2 'cannot open run log @\none\own.log: Path not found'     ''
    '\\.\NUL'                  2 'cannot open run log \\.\NUL: not a regular file'        ''
    "$far_path"                2 'cannot use KESTO_LOG: longer than 32767 characters'     ''
)
for ((i = 0; i < ${#lines[@]}; i += 4)); do
    case_name="KESTO_LOG=${lines[i]:0:60}"
    rm -f "$log"
    own_log_call "${lines[i]}" "" "${lines[@]:i+1:3}"
    if [[ -z ${lines[i + 3]} ]]; then
        expect_no_log
    elif [[ ${lines[i + 3]} != */KESTO.LOG ]]; then
        [[ ! -e $log ]] || fail "a log beside the program too"
    fi
done
case_name="KESTO_LOG: -l with its directory missing"
KESTO_LOG=$(winpath "$home")\\none\\own.log run -l
expect_quiet_success
expect_bytes "$out" ""

# --- Built with KESTO_USER_LOG: each user's log in LOCALAPPDATA. ------------
# wine sets LOCALAPPDATA to the profile's own: a case that sets another
# does so in the cmd.exe that starts the program.
begin "the user's own log in LOCALAPPDATA"
cp "$user_log_exe" "$prog"
profile_log=$(echo "$WINEPREFIX"/drive_c/users/*/AppData/Local)/kesto/KESTO.LOG
traced one
run -q "${words[@]}"
run -q "${words[@]}"
expect_quiet_success
expect_starts one 1
expand_keys "@one$CR_LF"
expect_bytes "$profile_log" "$expanded"
expect_no_log
run -l
listed=$(key_of one)
expect_bytes "$out" "${listed% }$CR_LF"

# Runs the program with LOCALAPPDATA set to $1 (@ for the case's
# directory), and then the words. A redirection for the command is quoted,
# so that this cmd.exe leaves it to kesto's.
with_local_app_data() {
    local setting=${1//@/"$(winpath "$home")"}
    shift
    out=$home/out err=$home/err
    (cd "$home" && wine cmd /c set "LOCALAPPDATA=$setting" "&&" "$(winpath "$prog")" "$@" >"$out" 2>"$err")
    status=$?
}
case_name="LOCALAPPDATA whose directories are missing: -l makes none"
with_local_app_data '@\Local Ω\deeper' -l
expect_quiet_success
[[ ! -e "$home/Local Ω" ]] || fail "-l made a directory"
case_name="LOCALAPPDATA whose directories are missing: a record makes them"
traced two
with_local_app_data '@\Local Ω\deeper' -q "${words[*]}"
expect_quiet_success
expect_starts two 1
expect_bytes "$home/Local Ω/deeper/kesto/KESTO.LOG" "$(key_of two)$CR_LF"
case_name="LOCALAPPDATA that is not an absolute path"
with_local_app_data 'Local' -q "${words[@]}"
expect_status 2
expect_bytes "$err" "KESTO: cannot place the run log: LOCALAPPDATA is not an absolute path (set KESTO_LOG to a file of your own)$CR_LF"
case_name="KESTO_LOG before LOCALAPPDATA"
KESTO_LOG=$(winpath "$home")\\own.log run -q "${words[@]}"
expect_quiet_success
expect_bytes "$home/own.log" "$(key_of two)$CR_LF"

# --- Output that cannot be written. ----------------------------------------
# -l, -s, --help, -V and /? fail with a word when their output cannot be
# written, to a full standard output or to none (wine gives the program no
# handle for a closed descriptor); a call with nothing to write keeps its
# status, and a run's banner never stops the command.
begin "output that cannot be written"
# unwritable_output full|closed WORD...
unwritable_output() {
    local how=$1
    shift
    err=$home/err
    if [[ $how == full ]]; then
        (cd "$home" && wine "$prog" "$@" >/dev/full 2>"$err")
    else
        (cd "$home" && wine "$prog" "$@" >&- 2>"$err")
    fi
    status=$?
}
traced one
printf '%s\r\n' "$(key_of one)" >"$log"
for how in full closed; do
    reason=$([[ $how == full ]] && echo "Disk full" || echo "Invalid handle")
    for option in -l -s --help -V '/?'; do
        case_name="output that cannot be written ($how): $option"
        if [[ $option == -s ]]; then
            unwritable_output $how -s "${words[@]}"
        else
            unwritable_output $how "$option"
        fi
        expect_status 2
        expect_bytes "$err" "KESTO: cannot write standard output: $reason$CR_LF"
    done
    case_name="nothing to write ($how): -q -s"
    unwritable_output $how -q -s "${words[@]}"
    expect_status 0
    expect_bytes "$err" ""
    case_name="no command ($how)"
    unwritable_output $how
    expect_status 1
    case_name="output that cannot be written ($how): a run"
    traced $how
    unwritable_output $how "${words[@]}"
    expect_status 0
    expect_starts $how 1
    traced one
done

# --- Simultaneous first calls start the command once. ---------------------
# A long log of today keeps each call at its search for a while, so that
# calls without a lock would meet there.
begin "16 simultaneous first calls"
seq -f "rem filler %.0f "$'\r' 4000000 >"$log"
traced one
for i in $(seq 16); do
    (cd "$home" && wine "$prog" "${words[@]}" >/dev/null 2>>"$home/err"; echo $? >>"$home/statuses") &
done
wait
# A call that waits its turn for long says so, each notice a line of its own.
notice="KESTO: waiting for the run log $(winpath "$log" | tr a-z A-Z), held by another call"
[[ $(sort -u "$home/statuses") == 0 && -z $(tr -d '\r' <"$home/err" | grep -vxF "$notice") ]] ||
    fail "exit statuses $(sort -u "$home/statuses" | tr '\n' ' '); stderr: $(cat "$home/err")"
expect_starts one 1
expand_keys "@one$CR_LF"
cmp -s <(tail -c ${#expanded} "$log") <(printf '%s' "$expanded") && [[ $(wc -l <"$log") == 4000001 ]] ||
    fail "the key was not added once"

# With --every: a log that many lines fill keeps each call replacing it for
# a while; the others, which find the file they locked replaced, or its
# replacement on the way, decide again, and none starts the command twice.
begin "16 simultaneous calls with --every"
interval_log=$bin/KESTO.EV
seq -f "2027-01-01T00:00:00Z rem filler %.0f "$'\r' 100000 >"$interval_log"
traced one
for i in $(seq 16); do
    (cd "$home" && wine "$prog" -e 12h "${words[@]}" >/dev/null 2>>"$home/err"; echo $? >>"$home/statuses") &
done
wait
notice="KESTO: waiting for the run log $(winpath "$interval_log" | tr a-z A-Z), held by another call"
[[ $(sort -u "$home/statuses") == 0 && -z $(tr -d '\r' <"$home/err" | grep -vxF "$notice") ]] ||
    fail "exit statuses $(sort -u "$home/statuses" | tr '\n' ' '); stderr: $(cat "$home/err")"
expect_starts one 1
[[ $(wc -l <"$interval_log") == 100001 && $(tail -n 1 "$interval_log") == *"Z $(key_of one)"$'\r' &&
    ! -e $interval_log~ ]] || fail "the interval log does not end with the one start: $(tail -n 2 "$interval_log")"

echo "$case_number cases, $failures failed"
[[ $failures == 0 ]]
