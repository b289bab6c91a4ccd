# shellcheck shell=bash
# The client machines of the rigs that share one run log over a network file
# system (tests/nfs, tests/smb), sourced by their run scripts after
# kernel.sh: three machines in qemu on a bridge of a network namespace of
# the rig's own, with the file server on the bridge's address; the rig's
# shell talks to each machine's shell through its second serial line. The
# rig sets RIG (its name in messages), SERVER_KIND (NFS, SMB), SERVER (the
# server's address), MACHINES and ADDRESS (the machines' names and
# addresses), BOOT_OPTIONS (more words of the kernel command line), and
# defines check_tools, build_initramfs, inside, server_alive and
# start_server_again. The machines' own part is tests/qemu/guest_init, with
# the rig's guest_start.

say() { echo "$RIG: $*"; }
skip() {
    say "skipped: $*"
    exit 77
}
die() {
    say "$*" >&2
    exit 2
}

USER_ID=1000  # the user of the calls, on the machines and on the server
CASE=setup  # the case under way, named when the server dies

# ---- outside the namespaces: what is needed, the initramfs ----

# check_machine_tools TOOL:PACKAGE...: what every rig of machines needs,
# and the rig's own tools, each with the Debian package that has it.
check_machine_tools() {
    [[ $(id -u) == 0 ]] || skip "needs root (namespaces, a bridge and tap devices)"
    local tool
    for tool in qemu-system-x86_64:qemu-system-x86 busybox:busybox-static unshare:util-linux ip:iproute2 \
        setpriv:util-linux dpkg-deb:dpkg cc:gcc "$@"; do
        command -v "${tool%%:*}" >/dev/null || skip "${tool%%:*} not found (Debian package ${tool#*:})"
    done
    [[ $'\n'$(busybox --list)$'\n' == *$'\n'depmod$'\n'* ]] || skip "busybox has no depmod: install busybox-static"
    ldd "$(command -v busybox)" >/dev/null 2>&1 && skip "busybox is not static: install busybox-static"
    [[ -c /dev/net/tun ]] || skip "/dev/net/tun is missing"
    unshare --net --mount --pid --fork true 2>/dev/null || skip "network, mount and pid namespaces are not available"
    [[ -x $program ]] || die "$program not found: build it first"
    ldd "$program" >/dev/null 2>&1 && die "$program is not static"
    return 0
}

# initramfs_machine TREE MODULE...: the part of a machine's initramfs that
# every rig has: busybox, the init and the rig's guest_start, the program,
# the calls' helpers, the users root and USER_ID, the network card's modules
# and the rig's.
initramfs_machine() {
    local tree=$1 qemu=$root/tests/qemu
    shift
    mkdir -p "$tree"/{bin,sbin,etc,proc,sys,dev,run,tmp,usr/bin,usr/sbin}
    cp "$(command -v busybox)" "$tree/bin/busybox"
    cp "$qemu/guest_init" "$tree/init"
    cp "$here/guest_start" "$tree/etc/guest_start"
    cp "$qemu/guest_calls" "$tree/bin/guest_calls"
    cp "$program" "$tree/bin/kesto"
    cc -static -O2 -o "$tree/bin/hold_lock" "$qemu/hold_lock.c"
    copy_with_libraries "$tree" /usr/bin/setpriv  # busybox's cannot change the user
    copy_with_libraries "$tree" /usr/lib/x86_64-linux-gnu/libnss_files.so.2
    printf 'root:x:0:0::/:/bin/sh\nuser:x:%s:%s::/tmp:/bin/sh\n' "$USER_ID" "$USER_ID" >"$tree/etc/passwd"
    printf 'root:x:0:\nnogroup:x:65534:\nuser:x:%s:\n' "$USER_ID" >"$tree/etc/group"
    printf 'passwd: files\ngroup: files\nhosts: files\n' >"$tree/etc/nsswitch.conf"
    printf '127.0.0.1 localhost\n' >"$tree/etc/hosts"
    ln -s /proc/mounts "$tree/etc/mtab"
    initramfs_modules "$work/kernel" "$tree" virtio_net virtio_pci "$@"
}

# The rig: what it needs checked, the kernel fetched into cache, the
# initramfs built in a work directory (kept when keep is set), and the
# script run again in network, mount and pid namespaces of its own, where
# it calls inside, for up to give_up seconds. Exits with its status.
run_rig() {
    local cache=$1 keep=$2 give_up=$3
    if [[ ${KESTO_RIG_INSIDE:-} == 1 ]]; then
        work=$KESTO_RIG_WORK
        KERNEL_VERSION=$(ls "$work/kernel/lib/modules")
        inside
        exit
    fi
    check_tools
    work=$(mktemp -d "/tmp/kesto-${SERVER_KIND,,}.XXXXXX")
    if [[ -n $keep ]]; then
        say "work directory: $work"
    else
        trap 'rm -rf "$work"' EXIT
    fi
    local began status
    began=$(date +%s)
    kernel_fetch "$cache" "$work/kernel"
    build_initramfs
    set +e
    KESTO_RIG_INSIDE=1 KESTO_RIG_WORK=$work timeout "$give_up" \
        unshare --net --mount --pid --fork --mount-proc "$0" "$program"
    status=$?
    set -e
    say "took $(($(date +%s) - began))s"
    exit $status
}

# ---- inside the namespaces: the network, the machines ----

start_network() {
    ip link set lo up
    ip link add kbr0 type bridge
    ip addr add "$SERVER/24" dev kbr0
    ip link set kbr0 up
    local machine
    for machine in "${MACHINES[@]}"; do
        ip tuntap add dev "t$machine" mode tap
        ip link set "t$machine" master kbr0
        ip link set "t$machine" up
    done
}

# Waits up to seconds for the command to succeed, trying 5 times a second.
wait_until() {
    local seconds=$1 what=$2 tries
    shift 2
    for ((tries = seconds * 5; tries > 0; tries--)); do
        "$@" && return 0
        sleep 0.2
    done
    say "gave up after ${seconds}s waiting for $what"
    return 1
}

declare -A PID FD SENT OFFSET
SEQUENCE=0

boot() {
    local machine=$1 accel=$2
    rm -f "$work/$machine".{in,out,log,console}
    mkfifo "$work/$machine.in" "$work/$machine.out"
    qemu-system-x86_64 -machine "q35,accel=$accel" -m 384 -smp 1 -display none -monitor none -no-reboot \
        -kernel "$work/kernel/boot/vmlinuz-$KERNEL_VERSION" -initrd "$work/initramfs.gz" \
        -append "console=ttyS0 panic=-1 quiet $BOOT_OPTIONS kesto.ip=${ADDRESS[$machine]} kesto.name=$machine" \
        -serial "file:$work/$machine.console" -serial "pipe:$work/$machine" \
        -netdev "tap,id=net0,ifname=t$machine,script=no,downscript=no" \
        -device "virtio-net-pci,netdev=net0,mac=52:54:00:77:00:${ADDRESS[$machine]##*.}" \
        </dev/null >"$work/$machine.qemu" 2>&1 &
    PID[$machine]=$!
    exec {fd}>"$work/$machine.in"
    FD[$machine]=$fd
    cat "$work/$machine.out" >"$work/$machine.log" &
}

booted() {
    grep -q "KESTO-GUEST-READY $1" "$work/$1.log" 2>/dev/null
}

kill_machine() {
    local machine=$1
    local fd=${FD[$machine]}
    kill -9 "${PID[$machine]}" 2>/dev/null || true
    { wait "${PID[$machine]}"; } 2>/dev/null || true
    exec {fd}>&-
}

# Boots every machine, with KVM when it boots one within 15 seconds, else
# with qemu's own emulation.
boot_all() {
    local accel=kvm machine
    if [[ -w /dev/kvm ]]; then
        boot vm1 kvm
        if ! wait_until 15 "vm1 to boot under KVM" booted vm1; then
            kill_machine vm1
            accel=tcg
        fi
    else
        accel=tcg
    fi
    [[ $accel == kvm ]] || boot vm1 tcg
    boot vm2 "$accel"
    boot vm3 "$accel"
    for machine in "${MACHINES[@]}"; do
        wait_until 120 "$machine to boot" booted "$machine" || die "$machine did not boot: $(tail -5 "$work/$machine.console")"
    done
    say "machines booted under $accel"
}

# The machines' processes, ended on the way out.
stop_machines() {
    local machine
    for machine in "${MACHINES[@]}"; do
        [[ -n ${PID[$machine]:-} ]] && kill -9 "${PID[$machine]}" 2>/dev/null
    done
    { wait; } 2>/dev/null
    return 0
}

# Sends a command line to the machine's shell; collect with receive. The
# end marker's number is worked out by the shell, so that the line itself,
# should it ever be echoed, does not pass for the end of its answer.
send() {
    local machine=$1
    shift
    SEQUENCE=$((SEQUENCE + 1))
    SENT[$machine]=$SEQUENCE
    OFFSET[$machine]=$(stat -c %s "$work/$machine.log")
    printf '%s\n' "{ $*; } 2>&1; echo \"@@END \$((${SEQUENCE} + 0)) \$?\"" >&"${FD[$machine]}"
}

# True once the machine has given the answer marked so. A server that has
# died meanwhile is said and started again, so that calls that wait for it
# can end.
answered() {
    grep -q "^$2" "$work/$1.log" && return 0
    server_check
    return 1
}

# Waits up to seconds for the answer to the machine's last command: OUTPUT
# its output, STATUS its exit status.
receive() {
    local machine=$1 seconds=$2 marker="@@END ${SENT[$1]} "
    wait_until "$seconds" "$machine to answer" answered "$machine" "$marker" ||
        die "$machine did not answer; its console ends: $(tail -5 "$work/$machine.console")"
    local answer
    answer=$(tail -c +$((${OFFSET[$machine]} + 1)) "$work/$machine.log" | tr -d '\r')
    OUTPUT=$(sed "/^$marker/,\$d" <<<"$answer")
    STATUS=$(grep "^$marker" <<<"$answer" | awk '{ print $3 }')
}

# Runs a command line on the machine and waits up to seconds for it.
on() {
    local machine=$1 seconds=$2
    shift 2
    send "$machine" "$@"
    receive "$machine" "$seconds"
}

# ---- cases and checks ----

FAILURES=0
check() {
    local what=$1
    shift
    if "$@"; then
        say "ok: $what"
    else
        say "FAILED: $what"
        FAILURES=$((FAILURES + 1))
    fi
}

# run_case NAME FUNCTION WORD...: one case of the rig. A server found dead
# during it or at its end is said once, in one line, and started again for
# the next case.
run_case() {
    CASE=$1 DEATH_SAID=
    shift
    "$@"
    server_check
}

server_check() {
    server_alive && return 0
    if [[ -z $DEATH_SAID ]]; then
        say "the $SERVER_KIND server died during case $CASE"
        DEATH_SAID=yes
    fi
    start_server_again
}

# mount_everywhere OPTIONS: the rig's mount_on on every machine.
mount_everywhere() {
    local machine
    for machine in "${MACHINES[@]}"; do
        mount_on "$machine" "$1"
    done
}

# A directory of the scenario's own for its log and for the marks its
# command leaves, made on the server (under EXPORT, which the clients mount
# at /mnt/rw) and owned by the calls' user there: a name the clients have
# never looked up, so that no cache of theirs stands in for it. LOG is the
# log's path on the clients, CALL the words of a call, whose command leaves
# one mark each time it starts.
fresh_log() {
    local scenario=$1
    mkdir -p "$EXPORT/home/$scenario/ran"
    chown -R "$USER_ID:$USER_ID" "$EXPORT/home/$scenario"
    SCENARIO=$EXPORT/home/$scenario
    LOG=/mnt/rw/home/$scenario/KESTO.LOG
    CALL="$LOG touch '/mnt/rw/home/$scenario/ran/\$(hostname).\$\$'"
}

starts() {
    find "$SCENARIO/ran" -type f | wc -l
}

# 3 x 10 calls at once on the mount each machine has, as the user CALLER
# (USER_ID when unset); CALLS their lines.
simultaneous_calls() {
    local start machine
    start=$(($(date +%s) + 3))
    for machine in "${MACHINES[@]}"; do
        send "$machine" CALLER="${CALLER:-$USER_ID}" guest_calls 10 "$start" "$CALL"
    done
    CALLS=
    for machine in "${MACHINES[@]}"; do
        receive "$machine" 180
        CALLS+=$OUTPUT$'\n'
    done
}

all_ended_well() {
    [[ $(grep -c '^CALL [0-9]* 0 ' <<<"$CALLS") == 30 ]]
}

all_one_call() {
    grep -q "^CALL 0 $1 " <<<"$CALLS"
}

slowest_call() {
    awk '/^CALL/ { if ($4 > most) most = $4 } END { printf "%.2f", most / 100 }' <<<"$CALLS"
}
