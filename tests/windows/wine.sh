# What the tests under wine share, sourced by each: a directory of the
# test's own holding the programs it runs, a throwaway wine prefix and one
# wine server for the whole run, all gone when the test ends.

# wine maps memory of its own at fixed addresses, which the kernel's address
# space randomization now and then has given away already: the program
# then never starts ("failed to map the shared user data", status 1), nor
# does one it starts (error 1359), failing a case for nothing. The test, and
# so wine and all it starts, runs without that randomization where the
# system allows it.
if [[ -z ${KESTO_WINE_FIXED_LAYOUT:-} ]] && setarch -R true 2>/dev/null; then
    export KESTO_WINE_FIXED_LAYOUT=1
    exec setarch -R bash "$0" "$@"
fi

skip() {
    echo "SKIP: $*"
    exit 77
}

# wine_start DIR PROGRAM...: skips the test unless DIR holds every PROGRAM
# and wine is installed. Else sets $work to a directory of the test's own,
# puts a copy of each PROGRAM there (a build running meanwhile may rewrite
# them), and makes a wine prefix in it whose server runs until the test
# ends.
wine_start() {
    local built=$1 program tool
    shift
    for program; do
        [[ -f $built/$program ]] || skip "$built/$program not built: the cross compiler x86_64-w64-mingw32-g++" \
            "is missing (Debian package g++-mingw-w64-x86-64)"
    done
    for tool in wine wineboot wineserver; do
        command -v $tool >/dev/null || skip "$tool is missing (Debian packages wine, wine64)"
    done
    export WINEDEBUG=-all LC_ALL=C.UTF-8
    work=$(mktemp -d "${TMPDIR:-/tmp}/kesto-win-XXXXXX")
    # wine keeps its server's socket under TMPDIR: one of the test's own goes
    # with the rest.
    mkdir "$work/tmp"
    export WINEPREFIX=$work/prefix TMPDIR=$work/tmp
    trap 'wineserver -k 2>/dev/null; forget_faked_clocks; rm -rf "$work"' EXIT
    for program; do
        cp "$built/$program" "$work/"
    done
    echo "making a wine prefix in $WINEPREFIX"
    wineboot --init >/dev/null 2>&1 || { echo "wineboot --init failed"; exit 1; }
    wineserver -p  # one server for the whole run, ended by the trap: one that
                   # ends on its own between two calls may drop the next
}

# libfaketime leaves /dev/shm/faketime_shm_PID and sem.faketime_sem_PID
# behind when a faked process execs or is killed, and a later process whose
# pid matches one of them fails: those of processes that are gone go.
forget_faked_clocks() {
    local left
    for left in /dev/shm/faketime_shm_* /dev/shm/sem.faketime_sem_*; do
        [[ -e $left ]] && ! kill -0 "${left##*_}" 2>/dev/null && rm -f "$left"
    done
    return 0
}

# The Windows name of a host path.
winpath() {
    local path=${1//\//\\}
    printf 'Z:%s' "$path"
}

# wait_past_midnight SECONDS: a test whose calls must all fall on one local
# day (a second call of the day would find the log emptied by the new day
# between them) and that would begin within SECONDS of midnight waits until
# it has passed (at most as long).
wait_past_midnight() {
    local seconds_of_day=$((10#$(date +%H) * 3600 + 10#$(date +%M) * 60 + 10#$(date +%S)))
    if ((86400 - seconds_of_day < $1)); then
        echo "waiting $((86400 - seconds_of_day + 5)) s for midnight in ${TZ:-the local zone} to pass"
        sleep $((86400 - seconds_of_day + 5))
    fi
}
