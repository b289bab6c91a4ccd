#!/bin/bash
# KESTO.EXE as a DOS user runs it, under DOSBox. One DOSBox launch runs one
# batch file holding every case; each case leaves its standard output, its
# standard error and its exit status in files of the mounted drive C:, which
# the checks below read. The helpers, built with KESTO.EXE: ERRTO.EXE runs a
# program with standard error in a file, which DOSBox's own shell cannot do;
# SHOWTAIL.EXE stands in for COMMAND.COM, prints the tail it was given and
# overwrites the memory KESTO gave back; STAYRES.EXE stands in for it too
# and stays resident; FREEMEM.EXE prints how much memory is free;
# OLDCPU.EXE is KESTO.EXE as an 8086 or a 286 runs it.
#
# Usage: e2e.sh KESTO.EXE HELPER_DIRECTORY
set -u
source "${BASH_SOURCE%/*}/dosbox.sh"

skip() {
    echo "SKIP: $*"
    exit 77
}

kesto_exe=${1:?usage: e2e.sh KESTO.EXE HELPER_DIRECTORY}
helpers=${2:?usage: e2e.sh KESTO.EXE HELPER_DIRECTORY}
[[ -f $kesto_exe && -f $helpers/ERRTO.EXE ]] ||
    skip "$kesto_exe not built: g++ cannot compile real-mode code here (needs g++ with -m16 and binutils for i386)"
command -v dosbox >/dev/null || skip "dosbox is missing (Debian package dosbox)"

work=$(mktemp -d "${TMPDIR:-/tmp}/kesto-dos-XXXXXX")
trap 'rm -rf "$work"' EXIT
c=$work/c
mkdir -p "$c"

failures=0
fail() {
    echo "FAIL $*"
    failures=$((failures + 1))
}

# --- The batch file -------------------------------------------------------

batch=()
declare -A case_ids=()
add() { batch+=("$@"); }

# Lines that keep the exit status of the line before in C:\R$1.TXT: 0 to
# 3, 4 or more, or 255 (SHOWTAIL's trap).
keep_status() {
    local id=$1 level
    # A case's labels are its own: with a name given twice, a GOTO would
    # jump back to the first case's label, and DOSBox go round forever.
    if [[ -n ${case_ids[$id]:-} ]]; then
        echo "FAIL: case $id written twice"
        exit 1
    fi
    case_ids[$id]=1
    add "IF ERRORLEVEL 255 GOTO ${id}255" "IF ERRORLEVEL 4 GOTO ${id}X"
    for level in 3 2 1; do
        add "IF ERRORLEVEL $level GOTO ${id}$level"
    done
    add "ECHO 0>C:\\R$id.TXT" "GOTO ${id}E"
    add ":${id}255" "ECHO 255: KESTO ran code it had given back>C:\\R$id.TXT" "GOTO ${id}E"
    add ":${id}X" "ECHO 4 or more>C:\\R$id.TXT" "GOTO ${id}E"
    for level in 3 2 1; do
        add ":${id}$level" "ECHO $level>C:\\R$id.TXT" "GOTO ${id}E"
    done
    add ":${id}E"
}

# Case $1 runs the program file $2 with the words that follow, standard
# output in C:\O$1.TXT, standard error in C:\E$1.TXT.
run() {
    local id=$1 program=$2
    shift 2
    add "C:\\ERRTO.EXE C:\\E$id.TXT $program $* >C:\\O$id.TXT"
    keep_status "$id"
}

# Case $1 runs the command line $2 as typed, standard output in C:\O$1.TXT,
# standard error in C:\E$1.TXT; DOS finds the program. The line goes in a
# batch file of its own, run by a COMMAND.COM whose standard error ERRTO
# has sent to the file, so that the line is not cut to fit ERRTO's tail.
run_typed() {
    local id=$1 outer=("${batch[@]}")
    batch=("@ECHO OFF" "$2 >C:\\O$id.TXT")
    keep_status "$id"
    printf '%s\r\n' "${batch[@]}" >"$c/B$id.BAT"
    batch=("${outer[@]}")
    add "C:\\ERRTO.EXE C:\\E$id.TXT Z:\\COMMAND.COM /C C:\\B$id.BAT"
}

# Copies the run log $2 as it is now to L$1.TXT.
snapshot() { add "COPY $2 C:\\L$1.TXT >NUL"; }

# Installs KESTO.EXE as C:\$1\$2 (default KESTO.EXE).
install() {
    mkdir -p "$c/$1"
    cp "$kesto_exe" "$c/$1/${2:-KESTO.EXE}"
}

# --- The checks -----------------------------------------------------------

# Each argument as a line of the log: the text, CR, LF.
lines() {
    local line
    for line in "$@"; do
        printf '%s\r\n' "$line"
    done
}

# The file $2 holds exactly what printf prints of the arguments after it
# (a format can give a zero byte, which no shell string holds); $1 names
# the case.
expect_printed() {
    local id=$1 file=$2
    shift 2
    if [[ ! -f $file ]]; then
        fail "$id: $(basename "$file") is missing"
    elif ! cmp -s "$file" <(printf -- "$@"); then
        fail "$id: $(basename "$file") holds:"
        od -c "$file" | sed 's/^/    /'
        echo "  expected:"
        printf -- "$@" | od -c | sed 's/^/    /'
    fi
}

# The file $2 holds exactly the bytes $3; $1 names the case.
expect_bytes() { expect_printed "$1" "$2" '%s' "$3"; }

expect_status() { expect_bytes "$1" "$c/R$1.TXT" "$2"$'\r\n'; }
expect_out() { expect_bytes "$1" "$c/O$1.TXT" "$2"; }
expect_err() { expect_bytes "$1" "$c/E$1.TXT" "$2"; }
# The log copied in case $1 holds the lines that follow, if any.
expect_log() {
    local id=$1 bytes=
    shift
    (($# == 0)) || printf -v bytes '%s\r\n' "$@"
    expect_bytes "$id" "$c/L$id.TXT" "$bytes"
}

# Case $1 ended with status 0, printed the banner and then $2, and printed
# nothing on standard error.
expect_quiet() {
    expect_status "$1" 0
    expect_out "$1" "$banner$2"
    expect_err "$1" ""
}

banner=$'KESTO 1.0 - starts a command line at most once a day\r\n\r\n'
usage=$(sed 's/$/\r/' "${BASH_SOURCE%/*}/../expected/usage.txt")$'\n'

# --- The cases --------------------------------------------------------------

cp "$helpers/ERRTO.EXE" "$helpers/FREEMEM.EXE" "$c/"
add "@ECHO OFF"

# The usage screen, byte for byte; none of these touches the log.
install USE
run U1 'C:\USE\KESTO.EXE'
run U2 'C:\USE\KESTO.EXE' '/?'
run U3 'C:\USE\KESTO.EXE' '/? chkdsk /f'
check_usage() {
    expect_status U1 1
    expect_out U1 "${banner}No Arguments Specified!"$'\r\n\r\n'"$usage"
    expect_err U1 ""
    expect_quiet U2 "$usage"
    expect_quiet U3 "$usage"
    [[ ! -e $c/USE/KESTO.LOG ]] || fail "usage: the run log was made"
}

# On a CPU older than the 80386 KESTO says so and ends, touching nothing:
# OLDCPU.EXE is KESTO.EXE with its CPU check forced to find one.
mkdir -p "$c/OLD"
cp "$helpers/OLDCPU.EXE" "$c/OLD/KESTO.EXE"
run C1 'C:\OLD\KESTO.EXE' 'ECHO RAN'
check_old_cpu() {
    expect_status C1 2
    expect_out C1 ""
    expect_err C1 $'KESTO: needs an 80386 or later\r\n'
    [[ ! -e $c/OLD/KESTO.LOG ]] || fail "old CPU: the run log was made"
}

# The rows of the run decision's table, which the POSIX and Windows tests
# read too, each in a directory of its own: the call is ECHO RAN, whose key
# is the table's key; its other line is ECHO OTHER's. A log of another day
# is dated yesterday, 23:59.
source "${BASH_SOURCE%/*}/../run_decision.sh"
decision_ids=() decision_outs=() decision_logs=()
decide() {
    local state=$1 key=$2 id=D$((${#decision_ids[@]} + 1)) before=('ECHO OTHER ') after=() line log
    [[ $3 == no ]] && decision_outs+=("") || decision_outs+=($'RAN\r\n')
    shift 3
    install "DAY/$id"
    if [[ $state != missing ]]; then
        [[ $key == no ]] || before+=('ECHO RAN ')
        lines "${before[@]}" >"$c/DAY/$id/KESTO.LOG"
        [[ $state != another-day ]] || touch -d 'yesterday 23:59' "$c/DAY/$id/KESTO.LOG"
    fi
    run "$id" "C:\\DAY\\$id\\KESTO.EXE" 'ECHO RAN'
    snapshot "$id" "C:\\DAY\\$id\\KESTO.LOG"
    for line; do
        if [[ $line == key ]]; then after+=('ECHO RAN '); else after+=('ECHO OTHER '); fi
    done
    printf -v log '%s\r\n' "${after[@]}"
    decision_ids+=("$id") decision_logs+=("$log")
}
each_run_decision decide || failures=$((failures + 1))
# One day's calls on a log of KESTO's own making: a command line is found
# whatever the case of its letters, and other parameters make another.
install DAY/N
run N1 'C:\DAY\N\KESTO.EXE' 'ECHO RAN'
run N2 'C:\DAY\N\KESTO.EXE' 'echo ran'
snapshot N2 'C:\DAY\N\KESTO.LOG'
run N3 'C:\DAY\N\KESTO.EXE' 'ECHO RAN /V'
snapshot N3 'C:\DAY\N\KESTO.LOG'
check_days() {
    local i
    for i in "${!decision_ids[@]}"; do
        expect_quiet "${decision_ids[i]}" "${decision_outs[i]}"
        expect_bytes "${decision_ids[i]}" "$c/L${decision_ids[i]}.TXT" "${decision_logs[i]}"
    done
    expect_quiet N1 $'RAN\r\n'
    expect_quiet N2 ""
    expect_log N2 'ECHO RAN '
    expect_quiet N3 $'RAN /V\r\n'
    expect_log N3 'ECHO RAN ' 'ECHO RAN /V '
}

# Words: runs of blanks do not reach the key, quoted stretches keep theirs,
# \" is a quote.
install WORDS
run W1 'C:\WORDS\KESTO.EXE' 'ECHO   "a  b"    c \"q\"'
snapshot W1 'C:\WORDS\KESTO.LOG'
check_words() {
    expect_status W1 0
    expect_log W1 'ECHO a  b c "q" '
}

# After a Ctrl-Z nothing is read; a key goes in its place, and is found
# again on the next call.
install CTLZ
printf 'ECHO A \r\n\032ECHO HIDDEN \r\n' >"$c/CTLZ/KESTO.LOG"
run Z1 'C:\CTLZ\KESTO.EXE' 'ECHO HIDDEN'
snapshot Z1 'C:\CTLZ\KESTO.LOG'
run Z2 'C:\CTLZ\KESTO.EXE' 'ECHO HIDDEN'
check_ctrl_z() {
    expect_quiet Z1 $'HIDDEN\r\n'
    expect_log Z1 'ECHO A ' 'ECHO HIDDEN '
    expect_quiet Z2 ""
}

# A line is compared whole: the key at the end of a long line is not the
# key's line.
install LONG
long=$(printf 'X%.0s' {1..254})
lines "${long}ECHO LONG " >"$c/LONG/KESTO.LOG"
run G1 'C:\LONG\KESTO.EXE' 'ECHO LONG'
check_long_line() {
    expect_quiet G1 $'LONG\r\n'
}

# A batch file, and a program found along PATH (MEM, on Z:).
install KINDS
mkdir -p "$c/WORK"
printf '@ECHO OFF\r\nECHO batch %%1\r\n' >"$c/WORK/JOB.BAT"
add 'CD \WORK'
run K1 'C:\KINDS\KESTO.EXE' 'JOB one'
run K2 'C:\KINDS\KESTO.EXE' 'MEM'
add 'CD \'
check_kinds() {
    expect_quiet K1 $'batch one\r\n'
    grep -q 'free conventional memory' "$c/OK2.TXT" || fail "K2: MEM did not run"
}

# KESTO itself found along PATH, from another directory: its log is beside
# it. Renamed, it still keeps KESTO.LOG.
install PATHED
install REN DAILY.EXE
add 'SET PATH=Z:\;C:\PATHED;C:\REN' 'CD \WORK'
run_typed P1 'KESTO ECHO PATHED'
run_typed P2 'DAILY ECHO RENAMED'
add 'CD \' 'SET PATH=Z:\'
snapshot P1 'C:\PATHED\KESTO.LOG'
snapshot P2 'C:\REN\KESTO.LOG'
check_found_along_path() {
    expect_status P1 0
    expect_out P1 "$banner"$'PATHED\r\n'
    expect_log P1 'ECHO PATHED '
    expect_status P2 0
    expect_out P2 "$banner"$'RENAMED\r\n'
    expect_log P2 'ECHO RENAMED '
    [[ ! -e $c/WORK/KESTO.LOG ]] || fail "found along PATH: a run log was made in the current directory"
}

# The interpreter: looked for in the current directory first, then along
# PATH, where "Z:" alone is that drive's root, then at COMSPEC. Each
# SET COMSPEC is undone right after its call, as on FreeDOS, whose shell
# reads its messages from that file.
install SHELL
mkdir -p "$c/FAKE" "$c/SHELLS"
# An MZ header that asks for more memory than there is: DOS refuses to load
# it, after KESTO has given its memory back.
printf 'MZ\042\000\001\000\000\000\002\000\377\377\377\377\000\000\000\000\000\000\000\000\000\000\034\000\000\000\000\000\000\000\315\040' \
    >"$c/FAKE/COMMAND.COM"
cp "$helpers/SHOWTAIL.EXE" "$c/SHELLS/MYSHELL.COM"
add 'CD \FAKE'
run S1 'C:\SHELL\KESTO.EXE' 'ECHO FAKE'
add 'CD \WORK' 'SET PATH=C:\NONE' # COMSPEC names Z:\COMMAND.COM
run S2 'C:\SHELL\KESTO.EXE' 'ECHO AT COMSPEC'
add 'SET COMSPEC=C:\SHELLS\MYSHELL.COM'
run S3 'C:\SHELL\KESTO.EXE' 'ECHO OWN SHELL'
add 'SET COMSPEC=Z:\COMMAND.COM'
add 'SET PATH=C:\NONE;;Y:\;Z:' 'SET COMSPEC=C:\SHELLS\MYSHELL.COM'
run S4 'C:\SHELL\KESTO.EXE' 'ECHO DRIVE ROOT'
add 'SET COMSPEC=Z:\COMMAND.COM'
add 'SET PATH=C:\NONE' 'SET COMSPEC=C:\NONE\COMMAND.COM'
run S5 'C:\SHELL\KESTO.EXE' 'ECHO NOSHELL'
add 'SET COMSPEC=Z:\COMMAND.COM'
add 'CD \' 'SET PATH=Z:\'
snapshot S5 'C:\SHELL\KESTO.LOG'
run S6 'C:\SHELL\KESTO.EXE' 'ECHO FAKE'
check_interpreter() {
    expect_status S1 2
    expect_out S1 "$banner"
    expect_err S1 $'KESTO: cannot start COMMAND.COM: Insufficient memory\r\n'
    expect_quiet S2 $'AT COMSPEC\r\n'
    expect_quiet S3 $'[ /C ECHO OWN SHELL ]\r\n'
    expect_quiet S4 $'DRIVE ROOT\r\n' # found along PATH before COMSPEC
    expect_status S5 2
    expect_out S5 "$banner"
    expect_err S5 $'KESTO: cannot start COMMAND.COM: File not found\r\n'
    expect_log S5 'ECHO FAKE ' 'ECHO AT COMSPEC ' 'ECHO OWN SHELL ' 'ECHO DRIVE ROOT ' 'ECHO NOSHELL '
    expect_quiet S6 "" # recorded when it failed: not tried again that day
}

# The command tail carries " /C " and a key of at most 122 characters (the
# words and a blank after each). A longer key is refused, on every call, and
# never recorded.
install TOOLONG
y116=$(printf 'y%.0s' {1..116})
run_typed T1 "C:\\TOOLONG\\KESTO ECHO $y116"
run_typed T2 "C:\\TOOLONG\\KESTO ECHO ${y116}z"
run_typed T3 "C:\\TOOLONG\\KESTO ECHO ${y116}z"
snapshot T3 'C:\TOOLONG\KESTO.LOG'
check_too_long() {
    expect_quiet T1 "$y116"$'\r\n'
    local id
    for id in T2 T3; do
        expect_status $id 2
        expect_out $id "$banner"
        expect_err $id $'KESTO: cannot record a command line of 123 characters: the limit is 122\r\n'
    done
    expect_log T3 "ECHO $y116 "
}

# Under -r a failed command's line is taken out of the log after the
# command has overwritten all the memory KESTO gave back (SHOWTAIL, found
# through COMSPEC, ends with the status its last word names): what the
# take-out runs stays in memory.
install RETRY
add 'SET PATH=C:\NONE' 'SET COMSPEC=C:\SHELLS\MYSHELL.COM'
run R1 'C:\RETRY\KESTO.EXE' '-R FAIL 3'
snapshot R1 'C:\RETRY\KESTO.LOG'
run R2 'C:\RETRY\KESTO.EXE' '-R FAIL 3'
run R3 'C:\RETRY\KESTO.EXE' '-R WORKS'
snapshot R3 'C:\RETRY\KESTO.LOG'
# A take-out that fails says why, whole, though the command has overwritten
# all the memory KESTO gave back: SHOWTAIL renames the log's directory away
# before it fails, so that the log can no longer be opened; the line stays.
mkdir -p "$c/GOES/AWAY"
add 'SET KESTO_LOG=C:\GOES\AWAY\KESTO.LOG'
run R4 'C:\RETRY\KESTO.EXE' '-R REN C:\GOES\AWAY C:\GOES\GONE 3'
add 'SET KESTO_LOG=' 'SET COMSPEC=Z:\COMMAND.COM' 'SET PATH=Z:\'
check_retry() {
    local id
    for id in R1 R2; do
        expect_status $id 3
        expect_out $id "$banner"$'[ /C FAIL 3 ]\r\n'
        expect_err $id ""
    done
    expect_log R1
    expect_quiet R3 $'[ /C WORKS ]\r\n'
    expect_log R3 'WORKS '
    expect_status R4 2
    expect_out R4 "$banner"'[ /C REN C:\GOES\AWAY C:\GOES\GONE 3 ]'$'\r\n'
    expect_err R4 'KESTO: cannot open run log C:\GOES\AWAY\KESTO.LOG: Path not found'$'\r\n'
    expect_bytes R4 "$c/GOES/GONE/KESTO.LOG" 'REN C:\GOES\AWAY C:\GOES\GONE 3 '$'\r\n'
}

# The uses of quotes that README.DOC shows, typed as it shows them, KESTO
# found along PATH. In C:\QSHOW SHOWTAIL is COMMAND.COM and shows the tail
# KESTO passed on; in C:\QREAL the real COMMAND.COM runs it, and another
# KESTO with a log of its own.
install QK
install QK2
mkdir -p "$c/QSHOW" "$c/QREAL"
cp "$helpers/SHOWTAIL.EXE" "$c/QSHOW/COMMAND.COM"
printf 'data\r\n' >"$c/QREAL/DATA.TXT"
add 'SET PATH=Z:\;C:\QK' 'CD \QSHOW'
run_typed Q1 'KESTO "DIR >> LIST.TXT"'
run_typed Q2 'KESTO FIND \"text\" FILE.TXT'
run_typed Q3 'KESTO DIR ">" LIST.TXT'
add 'CD \QREAL' 'SET PATH=Z:\;C:\QK2'
run_typed Q4 'KESTO "DIR >> LIST.TXT"'
add 'KESTO DIR > BOTH.TXT' 'COPY BOTH.TXT BOTH1.TXT >NUL' 'KESTO DIR > BOTH.TXT'
run_typed Q5 'KESTO DIR ">" ALONE.TXT'
add 'KESTO ECHO x > F1.TXT'
run_typed Q6 'KESTO ECHO x ">" F2.TXT'
add 'CD \' 'SET PATH=Z:\'
# The file $2 of C:\QREAL holds DIR's listing of C:\QREAL, and the banner
# too when $3 is "banner".
expect_listing() {
    local file=$c/QREAL/$2
    grep -q 'DATA' "$file" 2>/dev/null || fail "$1: no listing of the directory in $2"
    if [[ $3 == banner ]]; then
        cmp -s <(head -c ${#banner} "$file") <(printf '%s' "$banner") || fail "$1: no banner before the listing in $2"
    elif grep -q 'KESTO' "$file"; then
        fail "$1: the banner went into $2"
    fi
}
check_quotes() {
    expect_quiet Q1 $'[ /C DIR >> LIST.TXT ]\r\n'
    expect_quiet Q2 $'[ /C FIND "text" FILE.TXT ]\r\n'
    expect_quiet Q3 $'[ /C DIR > LIST.TXT ]\r\n'
    expect_quiet Q4 ""
    expect_listing Q4 LIST.TXT alone
    expect_listing 'KESTO DIR > BOTH.TXT' BOTH1.TXT banner
    expect_bytes 'KESTO DIR > BOTH.TXT, skipped' "$c/QREAL/BOTH.TXT" "$banner"
    expect_quiet Q5 ""
    expect_listing Q5 ALONE.TXT alone
    expect_bytes 'KESTO ECHO x > F1.TXT' "$c/QREAL/F1.TXT" "$banner"$'x\r\n'
    expect_quiet Q6 ""
    expect_bytes Q6 "$c/QREAL/F2.TXT" $'x\r\n'
}

# --- Options and KESTO_LOG ---------------------------------------------------
# SHOWTAIL, found through COMSPEC, is the interpreter of these cases: each
# command prints "[ /C WORDS ]" and ends with the status its last word names.
option_defaults=('SET PATH=C:\NONE' 'SET COMSPEC=C:\SHELLS\MYSHELL.COM' 'SET KESTO_LOG=')
add 'CD \WORK' "${option_defaults[@]}"

# option_case ID STATUS STDOUT STDERR LOG_BEFORE LOG_AFTER WORD...: KESTO in
# C:\OPT\ID run with the words, its log written before the launch as the
# printf format LOG_BEFORE ("none": no log), dated $log_date when that is
# set, and holding the bytes of the format LOG_AFTER afterwards ("none": no
# log). $setting, when set, is the value of a SET for this call alone.
# $log_file, when set, names that log instead of KESTO.LOG (a period's), and
# the daily log beside it is then one of today's that must stay untouched.
option_checks=()
option_case() {
    local id=$1 log=$c/OPT/$1/${log_file:-KESTO.LOG}
    install "OPT/$id"
    [[ -z ${log_file:-} ]] || plant_daily "OPT/$id"
    if [[ $5 != none ]]; then
        # shellcheck disable=SC2059 # the log is given as a format
        printf "$5" >"$log"
        [[ -z ${log_date:-} ]] || touch -d "$log_date" "$log"
    fi
    [[ -z ${setting:-} ]] || add "SET $setting"
    run "$id" "C:\\OPT\\$id\\KESTO.EXE" "${@:7}"
    add "${option_defaults[@]}"
    option_checks+=("$id" "$2" "$3" "$4" "$6" "${log_file:-KESTO.LOG}")
}
check_options() {
    local i id log
    for ((i = 0; i < ${#option_checks[@]}; i += 6)); do
        id=${option_checks[i]} log=$c/OPT/${option_checks[i]}/${option_checks[i + 5]}
        expect_status "$id" "${option_checks[i + 1]}"
        expect_out "$id" "${option_checks[i + 2]}"
        expect_err "$id" "${option_checks[i + 3]}"
        if [[ ${option_checks[i + 4]} == none ]]; then
            [[ ! -e $log ]] || fail "$id: a run log was made"
        else
            expect_printed "$id" "$log" "${option_checks[i + 4]}"
        fi
        [[ ${option_checks[i + 5]} == KESTO.LOG ]] || expect_daily_untouched "$id" "OPT/$id"
    done
}

# A daily log of today in C:\$1 that holds ONE, dated today 00:00, so that
# a write of it would show in its date as well as in its bytes.
today=$(date +%F)
plant_daily() {
    lines 'ONE ' >"$c/$1/KESTO.LOG"
    touch -d "$today 00:00" "$c/$1/KESTO.LOG"
}
expect_daily_untouched() {
    expect_bytes "$1: the daily log" "$c/$2/KESTO.LOG" $'ONE \r\n'
    [[ $(stat -c %Y "$c/$2/KESTO.LOG") == $(date -d "$today 00:00" +%s) ]] ||
        fail "$1: the daily log was written: dated $(stat -c %y "$c/$2/KESTO.LOG")"
}
# The date $2 days after the date $1 (before it when negative), counted from
# noon so that a change of the clocks cannot move it to another date.
day_after() { date -d "@$(($(date -d "$1 12:00" +%s) + $2 * 86400))" +%F; }
monday=$(day_after "$today" $((1 - $(date -d "$today 12:00" +%u))))  # this ISO week's first day
month_first=${today%-*}-01
version=$'KESTO 1.0 - starts a command line at most once a day\r\n'
hint_options=$' (kesto --help lists the options)\r\n'
no_command=$'No Arguments Specified!\r\n\r\n'"$usage"
one=$'[ /C ONE ]\r\n'
option_case O1 0 "$one" "" none 'ONE \r\n' -q ONE
option_case O2 0 "" "" 'ONE \r\n' 'ONE \r\n' -Q --QUIET ONE
option_case O3 0 $'TWO\r\nTHREE\r\n' "" 'TWO \r\n\0NE \r\nTHREE ' 'TWO \r\n\0NE \r\nTHREE ' -l
option_case O4 0 "" "" none none -l
log_date='2 days ago' option_case O5 0 "" "" 'ONE \r\n' 'ONE \r\n' --LIST
option_case O6 0 "$banner$one" "" 'ONE \r\n' 'ONE \r\n' -f ONE
option_case O7 0 "$one" "" 'TWO \r\n' 'TWO \r\nONE \r\n' -q --force ONE
option_case O8 3 "$banner"$'[ /C ONE 3 ]\r\n' "" 'TWO \r\n' 'TWO \r\n' -r ONE 3
option_case O9 0 "$one" "" 'TWO \r\n' 'TWO \r\nONE \r\n' -q --retry ONE
option_case O10 0 "" "" 'ONE 3 \r\n' 'ONE 3 \r\n' -q -R ONE 3
setting='COMSPEC=C:\NONE\COMMAND.COM' option_case O11 2 "" \
    $'KESTO: cannot start COMMAND.COM: File not found\r\n' 'TWO \r\n' 'TWO \r\n' -q -r ONE
option_case O12 0 "$version" "" none none -V
option_case O13 0 "$version" "" none none --version
option_case O14 0 $'[ /C -X ]\r\n' "" none '-X \r\n' -q -- -X
option_case O15 1 "" "KESTO: unknown option -x$hint_options" none none -x ONE
option_case O16 1 "" "KESTO: -L takes no command$hint_options" none none -L ONE
option_case O17 1 "" "KESTO: -V takes no command$hint_options" none none -q -V ONE
option_case O18 1 "$no_command" "" none none -q
option_case O19 1 "$banner$no_command" "" none none -f
# -s, -m and --forget: the answers about the log, without the banner.
option_case O20 0 $'started today: ONE\r\n' "" 'TWO \r\none \r\n' 'TWO \r\none \r\n' -s ONE
option_case O21 3 $'not started today: ONE\r\n' "" 'TWO \r\n' 'TWO \r\n' --STATUS ONE
log_date='2 days ago' option_case O22 3 "" "" 'ONE \r\n' 'ONE \r\n' -q -s ONE
option_case O23 0 "" "" 'TWO \r\n' 'TWO \r\nONE \r\n' -M ONE
option_case O24 0 "" "" 'TWO \r\nONE \r\n' 'TWO \r\n' --forget ONE
option_case O25 0 "" "" 'ONE \r\nTWO \r\n' '\0NE \r\nTWO \r\n' --forget ONE
option_case O26 3 "" "" 'TWO \r\n' 'TWO \r\n' --forget ONE
option_case O27 1 "" "KESTO: -F cannot go with the options before it$hint_options" none none -S -F ONE
option_case O28 1 "$banner$no_command" "" none none --forget
# Periods: a week from Monday to Sunday and a calendar month, each with a
# log of its own, KESTO.WK or KESTO.MO; a log of the period before is
# emptied. DOS has no day start: --day-start is no option, and
# KESTO_DAY_START is not read (a day start of 0:01 would make the log of
# today 00:00 yesterday's).
bad_period=': the period is day, week or month, one a call'$'\r\n'
log_file=KESTO.WK log_date="$(day_after "$monday" -1) 23:59" option_case PD1 0 "$banner$one" "" \
    'TWO \r\nONE \r\n' 'ONE \r\n' -P WEEK ONE
log_file=KESTO.WK log_date="$monday 00:00" option_case PD2 0 "$banner" "" 'TWO \r\nONE \r\n' 'TWO \r\nONE \r\n' \
    --PERIOD=week ONE
log_file=KESTO.MO log_date="$(day_after "$month_first" -1) 23:59" option_case PD3 0 "$banner$one" "" \
    'TWO \r\nONE \r\n' 'ONE \r\n' --period Month ONE
log_file=KESTO.MO log_date="$month_first 00:00" option_case PD4 0 "$banner" "" 'ONE \r\n' 'ONE \r\n' -p month ONE
log_file=KESTO.WK log_date="$(day_after "$monday" -1) 23:59" option_case PD5 3 $'not started this week: ONE\r\n' "" \
    'ONE \r\n' 'ONE \r\n' -S -P WEEK ONE
log_file=KESTO.MO option_case PD6 0 $'started this month: ONE\r\n' "" 'ONE \r\n' 'ONE \r\n' -s -p MONTH ONE
option_case PD7 1 "" "KESTO: -P YEAR$bad_period" none none -P YEAR ONE
option_case PD8 1 "" "KESTO: -P MONTH$bad_period" none none -P WEEK -P MONTH ONE
option_case PD9 1 "" "KESTO: unknown option --DAY-START$hint_options" none none --DAY-START 1:00 ONE
option_case PD10 1 "" "KESTO: unknown option --day-start=1:00$hint_options" none none --day-start=1:00 ONE
# Nor an interval: --every is no option either.
option_case PD13 1 "" "KESTO: unknown option -E$hint_options" none none -E 12H ONE
option_case PD14 1 "" "KESTO: unknown option --every=12h$hint_options" none none --every=12h ONE
log_date="$today 00:00" setting='KESTO_DAY_START=0:01' option_case PD11 0 "$banner" "" 'ONE \r\n' 'ONE \r\n' ONE
setting='KESTO_DAY_START=24:00' option_case PD12 0 "$one" "" none 'ONE \r\n' -q ONE
add 'SET KESTO_DAY_START='

# One week's and one month's calls in one directory whose daily log holds
# ONE of today: each starts once in its period, and -s answers of its own.
install PER
plant_daily PER
period_calls=(
    WK1 0 "$banner$one"                      '-P WEEK ONE'
    WK2 0 "$banner"                          '--PERIOD WEEK ONE'
    WK3 0 "$banner$one"                      '-P MONTH ONE'
    WK4 0 "$banner"                          '--period=month ONE'
    WK5 0 $'started this week: ONE\r\n'      '-S -P WEEK ONE'
    WK6 3 $'not started this week: TWO\r\n'  '-s --period=Week TWO'
    WK7 0 $'started this month: ONE\r\n'     '-S -P MONTH ONE'
)
for ((i = 0; i < ${#period_calls[@]}; i += 4)); do
    run "${period_calls[i]}" 'C:\PER\KESTO.EXE' "${period_calls[i + 3]}"
done
check_periods() {
    local i
    for ((i = 0; i < ${#period_calls[@]}; i += 4)); do
        expect_status "${period_calls[i]}" "${period_calls[i + 1]}"
        expect_out "${period_calls[i]}" "${period_calls[i + 2]}"
        expect_err "${period_calls[i]}" ""
    done
    local files
    files=$(cd "$c/PER" && echo *)
    [[ $files == 'KESTO.EXE KESTO.LOG KESTO.MO KESTO.WK' ]] || fail "periods: the program's directory holds $files"
    expect_bytes 'periods: the week' "$c/PER/KESTO.WK" $'ONE \r\n'
    expect_bytes 'periods: the month' "$c/PER/KESTO.MO" $'ONE \r\n'
    expect_daily_untouched periods PER
}

# The help: the usage screen, then the options, KESTO_LOG and the run log.
install HELP
help_options=(-h '-?' --help -H)
for i in "${!help_options[@]}"; do
    run "H$i" 'C:\HELP\KESTO.EXE' "${help_options[i]}"
done
check_help() {
    local i listed
    for i in "${!help_options[@]}"; do
        expect_status "H$i" 0
        expect_err "H$i" ""
        cmp -s <(head -c $((${#banner} + ${#usage})) "$c/OH$i.TXT") <(printf '%s' "$banner$usage") ||
            fail "H$i: ${help_options[i]} shows no usage screen"
        for listed in -q --quiet -l --list -f --force -r --retry -s --status -m --mark --forget --help -V -p --period \
            --version KESTO_LOG 'Run log: C:\HELP\KESTO.LOG'; do
            grep -qF -- "$listed" "$c/OH$i.TXT" || fail "H$i: ${help_options[i]} does not list $listed"
        done
        ! grep -qi 'day.start' "$c/OH$i.TXT" || fail "H$i: ${help_options[i]} names a day start, which DOS has not"
    done
    [[ ! -e $c/HELP/KESTO.LOG ]] || fail "help: a run log was made"
}

# KESTO_LOG: each line gives its value, the status and message of a call,
# and the file that then holds the call's line ("" for none). Nothing is
# ever made beside the program.
install OWN
mkdir -p "$c/LOGS"
own_long='C:\LOGS\'$(printf 'D%.0s' {1..72})
own_logs=(
    'C:\LOGS\MY.LOG'      0 ''                                                        LOGS/MY.LOG
    'c:/logs/low.log'     0 ''                                                        LOGS/LOW.LOG
    'MY.LOG'              2 'cannot use KESTO_LOG=MY.LOG: not an absolute path'       ''
    'C:MY.LOG'            2 'cannot use KESTO_LOG=C:MY.LOG: not an absolute path'     ''
    '\MY.LOG'             2 'cannot use KESTO_LOG=\MY.LOG: not an absolute path'      ''
    '1:\MY.LOG'           2 'cannot use KESTO_LOG=1:\MY.LOG: not an absolute path'    ''
    'C:\NONE\MY.LOG'      2 'cannot open run log C:\NONE\MY.LOG: Path not found'      ''
    'C:\NUL'              2 'cannot open run log C:\NUL: not a regular file'          ''
    "$own_long"           2 'cannot use KESTO_LOG: longer than 79 characters'         ''
)
for ((i = 0; i < ${#own_logs[@]}; i += 4)); do
    add "SET KESTO_LOG=${own_logs[i]}"
    run "K$i" 'C:\OWN\KESTO.EXE' -q ONE
    add "${option_defaults[@]}"
done
check_own_logs() {
    local i message
    for ((i = 0; i < ${#own_logs[@]}; i += 4)); do
        expect_status "K$i" "${own_logs[i + 1]}"
        message=${own_logs[i + 2]:+KESTO: ${own_logs[i + 2]}$'\r\n'}
        expect_err "K$i" "$message"
        if [[ -n ${own_logs[i + 3]} ]]; then
            expect_out "K$i" "$one"
            expect_bytes "K$i" "$c/${own_logs[i + 3]}" $'ONE \r\n'
        else
            expect_out "K$i" ""
        fi
    done
    [[ ! -e $c/OWN/KESTO.LOG ]] || fail "KESTO_LOG: a run log was made beside the program"
}
add 'SET PATH=Z:\' 'SET COMSPEC=Z:\COMMAND.COM' 'CD \'

# A run log that cannot be used: nothing is started. A directory holds no
# period's log either: those calls are refused as the daily one is, and
# nothing is made.
install DIRLOG
mkdir "$c/DIRLOG/KESTO.LOG"
run X1 'C:\DIRLOG\KESTO.EXE' 'ECHO X'
run X2 'C:\DIRLOG\KESTO.EXE' -P WEEK 'ECHO X'
run X3 'C:\DIRLOG\KESTO.EXE' -p month -s 'ECHO X'
check_unusable_log() {
    local id
    for id in X1 X2 X3; do
        expect_status $id 2
        expect_err $id 'KESTO: cannot open run log C:\DIRLOG\KESTO.LOG: Access denied (set KESTO_LOG to a file of your own, or install KESTO in a directory of your own)'$'\r\n'
    done
    expect_out X1 "$banner"
    expect_out X2 "$banner"
    expect_out X3 ""
    local files
    files=$(cd "$c/DIRLOG" && echo *)
    [[ $files == 'KESTO.EXE KESTO.LOG' ]] || fail "a directory as the log: the program's directory holds $files"
}

# The memory KESTO holds while the command runs, in bytes: what FREEMEM
# finds free when COMMAND.COM runs it, less what it finds when KESTO has
# COMMAND.COM run it. Under -r the take-out of a failed command's line
# stays in memory too.
install MEM
add 'COMMAND /C C:\FREEMEM.EXE >C:\OM1.TXT'
add 'C:\MEM\KESTO C:\FREEMEM.EXE >C:\OM2.TXT'
add 'C:\MEM\KESTO -R C:\FREEMEM.EXE R >C:\OM3.TXT'
free_bytes() { awk '/bytes free/ { print $1; exit }' "$c/O$1.TXT"; }
check_memory() {
    local alone held held_retry
    alone=$(free_bytes M1)
    if [[ -z $alone || -z $(free_bytes M2) || -z $(free_bytes M3) ]]; then
        fail "memory: FREEMEM's report is missing"
        return
    fi
    held=$((alone - $(free_bytes M2))) held_retry=$((alone - $(free_bytes M3)))
    echo "memory: KESTO holds $held bytes while the command runs, $held_retry under -r"
    # 3,280 bytes once; a few hundred more are room to grow, not an accident.
    ((held <= 3584)) || fail "memory: KESTO holds $held bytes while the command runs, more than 3,584"
    ((held_retry <= 8192)) || fail "memory: KESTO holds $held_retry bytes under -r, more than 8 KB"
}

# A command that stays resident ends by itself: KESTO takes the status it
# stayed resident with as any other (STAYRES, found through COMSPEC, ends
# with int 21h 31h and the status its last word names). Under -R a 0 keeps
# the line, another status is passed on and takes the line out. These run
# last: what stays resident holds its memory until DOSBox ends.
install TSR
cp "$helpers/STAYRES.EXE" "$c/SHELLS/STAYRES.COM"
add 'SET PATH=C:\NONE' 'SET COMSPEC=C:\SHELLS\STAYRES.COM'
run Y1 'C:\TSR\KESTO.EXE' '-R RESIDENT 0'
snapshot Y1 'C:\TSR\KESTO.LOG'
run Y2 'C:\TSR\KESTO.EXE' '-R RESIDENT 3'
snapshot Y2 'C:\TSR\KESTO.LOG'
add 'SET COMSPEC=Z:\COMMAND.COM' 'SET PATH=Z:\'
check_resident() {
    local stays=$'STAYRES: staying resident\r\n'
    expect_quiet Y1 "$stays"
    expect_log Y1 'RESIDENT 0 '
    expect_status Y2 3
    expect_out Y2 "$banner$stays"
    expect_err Y2 ""
    expect_log Y2 'RESIDENT 0 '
}

add "EXIT"

# --- Run them ---------------------------------------------------------------

printf '%s\r\n' "${batch[@]}" >"$c/RUN.BAT"
run_dosbox "$work" "$c" || exit 1

check_usage
check_old_cpu
check_days
check_words
check_ctrl_z
check_long_line
check_kinds
check_found_along_path
check_interpreter
check_too_long
check_retry
check_quotes
check_options
check_periods
check_help
check_own_logs
check_unusable_log
check_memory
check_resident

if ((failures > 0)); then
    echo "$failures checks failed"
    exit 1
fi
echo "all DOS cases passed"
