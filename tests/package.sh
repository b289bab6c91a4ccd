#!/usr/bin/env bash
# The Debian package, as the README makes it: package.sh SOURCE_DIR. Builds
# it from the package preset in a directory of its own, checks its files,
# its manual page, description and README, its Depends and lintian's
# verdict; where it may (root, kesto not installed already), installs it,
# runs a command as two normal users, each with a log of their own under
# their home, and removes it again. Skipped (status 77) without the tools.
set -euo pipefail
source_dir=$(realpath "${1:?usage: package.sh SOURCE_DIR}")

skip() {
    echo "skipped: $*"
    exit 77
}
fail() {
    echo "FAIL: $*"
    exit 1
}

# Runs dpkg with the arguments, waiting while another dpkg or apt holds its
# lock, for at most 5 minutes.
dpkg_waiting() {
    local waited=0 said
    until said=$(dpkg "$@" 2>&1 >/dev/null); do
        [[ $said == *lock* ]] || fail "dpkg $*: $said"
        ((waited < 300)) || fail "gave up waiting for the dpkg lock after $waited s: $said"
        ((waited > 0)) || echo "waiting for the dpkg lock, held by another dpkg or apt"
        sleep 2
        waited=$((waited + 2))
    done
}

for tool in cpack dpkg-deb lintian; do
    command -v $tool >/dev/null || skip "$tool is missing (Debian packages cmake, dpkg, lintian)"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kesto-package-XXXXXX")
installed=
cleanup() {
    [[ -z $installed ]] || dpkg_waiting --purge kesto
    rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"  # the users below must reach their homes

cmake -S "$source_dir" --preset package -B "$work/build" >"$work/configure.log"
cmake --build "$work/build" --target kesto kesto_package_files >"$work/build.log"
(cd "$work/build" && cpack -G DEB >"$work/cpack.log")
deb=$work/build/kesto_$(dpkg-deb -f "$work/build"/kesto_*.deb Version)_$(dpkg --print-architecture).deb
[[ -f $deb ]] || fail "no $deb: $(ls "$work/build")"

# Its files, directories aside.
expected='./usr/bin/kesto
./usr/share/bash-completion/completions/kesto
./usr/share/doc/kesto/README.md.gz
./usr/share/doc/kesto/changelog.gz
./usr/share/doc/kesto/copyright
./usr/share/fish/vendor_completions.d/kesto.fish
./usr/share/lintian/overrides/kesto
./usr/share/man/man1/kesto.1.gz
./usr/share/zsh/vendor-completions/_kesto'
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort)
[[ $files == "$expected" ]] || fail "the package holds
$files
instead of
$expected"
echo "checked: its files"

[[ -z $(dpkg-deb -f "$deb" Depends) ]] || fail "Depends: $(dpkg-deb -f "$deb" Depends) for a static program"
dpkg-deb -x "$deb" "$work/root"
program=$work/root/usr/bin/kesto
readelf -l "$program" | grep -q INTERP && fail "usr/bin/kesto is linked dynamically"
readelf -S "$program" | grep -qE '\.symtab|\.comment' && fail "usr/bin/kesto is not stripped"
doc=$work/root/usr/share/doc/kesto
gzip -t "$work/root/usr/share/man/man1/kesto.1.gz" "$doc/changelog.gz" "$doc/README.md.gz"
# The README that the manual page points to, compressed as Debian does:
# gzip -9n, its header (bytes 3 to 8) without a name or a time stamp and
# marked as packed the tightest.
gzip -dc "$doc/README.md.gz" | cmp -s - "$source_dir/README.md" || fail "README.md.gz is not the README"
[[ $(od -An -tx1 -j3 -N6 "$doc/README.md.gz" | tr -d ' ') == 000000000002 ]] ||
    fail "README.md.gz is not packed by gzip -9n: its header is $(od -An -tx1 -N10 "$doc/README.md.gz")"
head -1 "$doc/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "the copyright file is not in the machine-readable format"
# The licence is LICENSE's: its text in a paragraph of its own, as Debian
# writes one (each line indented by a blank, an empty one as a dot).
license=$(awk '/^License: MIT$/ { text = ""; inside = 1; next }
    inside && sub(/^ /, "") { text = text ($0 == "." ? "" : $0) "\n"; next } { inside = 0 }
    END { printf "%s", text }' "$doc/copyright")
[[ $license == "$(tail -n +5 "$source_dir/LICENSE")" ]] || fail "the copyright file has not the MIT licence of LICENSE"
echo "checked: no Depends, a static stripped program, compressed pages and README, machine-readable copyright, MIT licence"

# The package's texts tell of its own run log: the manual page of a build
# with KESTO_USER_LOG, pointing to the README, and the description.
bash "$source_dir/tests/manual_page.sh" "$work/root/usr/share/man/man1/kesto.1.gz" state package
description=$(dpkg-deb -f "$deb" Description)
# shellcheck disable=SC2088 # the path as the description writes it
grep -qF '~/.local/state/kesto/KESTO.LOG' <<<"$description" || fail "the description does not name the log's place: $description"
! grep -qiE 'beside|program file' <<<"$description" || fail "the description tells of a log beside the program: $description"
echo "checked: the description names each user's own log"

# No error and no warning; the one override is the static program's.
# lintian leaves files of its own in TMPDIR: it gets one that goes with the
# rest.
mkdir "$work/tmp"
verdict=$(TMPDIR=$work/tmp lintian --fail-on error,warning "$deb" 2>&1) || fail "lintian: $verdict"
grep -E '^[EW]:' <<<"$verdict" && fail "lintian: $verdict"
echo "checked: lintian finds no error or warning"

if [[ $(id -u) != 0 ]] || ! command -v setpriv >/dev/null; then
    skip "the package was not installed: that needs root and setpriv"
fi
if dpkg-query -W -f '${Status}' kesto 2>/dev/null | grep -q installed; then
    skip "the package was not installed: kesto is installed on this machine already"
fi
dpkg_waiting -i "$deb"
installed=yes

# Two users without names, each in a home of their own: each starts the
# command once, and keeps the log in their own state directory.
for uid in 64990 64991; do
    home=$work/home-$uid
    mkdir "$home"
    chown $uid:$uid "$home"
    for call in 1 2; do
        env -i HOME="$home" PATH=/usr/bin:/bin setpriv --reuid=$uid --regid=$uid --clear-groups \
            kesto -q 'echo started >> "$HOME/trace"'
    done
    [[ $(cat "$home/trace") == started ]] || fail "user $uid: started $(wc -l <"$home/trace") times"
    log=$home/.local/state/kesto/KESTO.LOG
    [[ $(stat -c '%u %a' "$log") == "$uid 600" ]] || fail "user $uid: log $(stat -c '%u %a' "$log")"
    [[ $(stat -c '%u %a' "$home/.local/state/kesto") == "$uid 700" ]] || fail "user $uid: its directory"
    [[ $(cat "$log") == $'echo started >> "$HOME/trace" \r' ]] || fail "user $uid: log holds $(cat -A "$log")"
done
echo "checked: two users, each with a log of their own"

dpkg_waiting --purge kesto
installed=
while read -r path; do
    [[ ! -e /${path#./} ]] || fail "/${path#./} is left after the package's removal"
done <<<"$expected"
dpkg-query -W kesto >/dev/null 2>&1 && fail "dpkg still knows kesto"
echo "checked: installed, used and removed, nothing left"
