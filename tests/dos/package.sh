#!/bin/bash
# KESTO.ZIP, the FreeDOS package: it holds APPINFO\KESTO.LSM, BIN\KESTO.EXE
# and DOC\KESTO\README.DOC and nothing else, each name 8.3 and in upper
# case; the description has the fields of FreeDOS's own, between Begin3
# and End, and it and the manual are DOS text; the program is the one
# built. Each entry is one that FreeDOS's FDINST takes: no data
# descriptor, no extra field, the same sizes and CRC in its local header
# as in the central directory. Unpacked as FDINST would, the program runs
# from BIN under DOSBox, keeping its log there, or where KESTO_LOG says.
#
# Usage: package.sh KESTO.ZIP KESTO.EXE README.DOC CHECK_README VERSION
set -u
source "${BASH_SOURCE%/*}/dosbox.sh"
usage="usage: package.sh KESTO.ZIP KESTO.EXE README.DOC CHECK_README VERSION"
zip=${1:?$usage} kesto_exe=${2:?$usage} readme=${3:?$usage} check_text=${4:?$usage} version=${5:?$usage}
[[ -f $kesto_exe ]] || { echo "SKIP: $kesto_exe not built: g++ cannot compile real-mode code here"; exit 77; }
[[ -f $zip ]] || { echo "SKIP: $zip not built: Info-ZIP's zip is missing (Debian package zip)"; exit 77; }
command -v unzip >/dev/null || { echo "SKIP: unzip is missing (Debian package unzip)"; exit 77; }
command -v python3 >/dev/null || { echo "SKIP: python3 is missing (Debian package python3)"; exit 77; }

work=$(mktemp -d /tmp/kesto-package-XXXXXX)
trap 'rm -rf "$work"' EXIT
c=$work/c

failures=0
fail() {
    echo "FAIL $*"
    failures=$((failures + 1))
}

names=$(unzip -Z1 "$zip")
expected=$'APPINFO/KESTO.LSM\nBIN/KESTO.EXE\nDOC/KESTO/README.DOC'
[[ $names == "$expected" ]] || fail "KESTO.ZIP holds:"$'\n'"$names"
while IFS= read -r name; do
    IFS=/ read -ra parts <<<"$name"
    for part in "${parts[@]}"; do
        [[ $part =~ ^[A-Z0-9_]{1,8}(\.[A-Z0-9_]{1,3})?$ ]] || fail "$name: $part is no 8.3 name in upper case"
    done
done <<<"$names"

# Entries as FDINST takes them: the sizes and CRC in the local header, the
# same as in the central directory, not in a data descriptor behind the
# data (general-purpose flag bit 3), and no extra field in either header.
python3 - "$zip" <<'EOF' || fail "KESTO.ZIP has entries that FDINST refuses"
import struct, sys, zipfile
bad = False
with open(sys.argv[1], "rb") as file, zipfile.ZipFile(file) as archive:
    for entry in archive.infolist():
        def wrong(what):
            global bad
            bad = True
            print(f"{entry.filename}: {what}")
        file.seek(entry.header_offset)
        (signature, _, flags, _, _, _, crc, packed, size, name_length,
         extra_length) = struct.unpack("<IHHHHHIIIHH", file.read(30))
        if signature != 0x04034B50:
            wrong("no local header where the central directory says")
            continue
        if file.read(name_length) != entry.orig_filename.encode("cp437"):
            wrong("another name in the local header")
        if entry.flag_bits & 8 or flags & 8:
            wrong("general-purpose flag bit 3: a data descriptor")
        if entry.extra:
            wrong(f"central extra field of {len(entry.extra)} bytes")
        if extra_length:
            wrong(f"local extra field of {extra_length} bytes")
        central = (entry.CRC, entry.compress_size, entry.file_size)
        if (crc, packed, size) != central:
            wrong("local CRC and sizes %08x %d %d, central %08x %d %d" % ((crc, packed, size) + central))
sys.exit(bad)
EOF

mkdir -p "$c"
unzip -q "$zip" -d "$c" || fail "KESTO.ZIP does not unpack"
for text in APPINFO/KESTO.LSM DOC/KESTO/README.DOC; do
    [[ -f $c/$text ]] && { bash "$check_text" "$c/$text" || fail "$text is no DOS text"; }
done
cmp -s "$c/BIN/KESTO.EXE" "$kesto_exe" || fail "BIN/KESTO.EXE is not the program built"
cmp -s "$c/DOC/KESTO/README.DOC" "$readme" || fail "DOC/KESTO/README.DOC is not README.DOC"

# The description: Begin3, the fields in FreeDOS's order, each with a
# value, End.
fields=(Title Version Entered-date Description Keywords Author Maintained-by Platforms Copying-policy)
lsm=$(tr -d '\r' <"$c/APPINFO/KESTO.LSM" 2>/dev/null)
[[ $(head -1 <<<"$lsm") == Begin3 && $(tail -1 <<<"$lsm") == End ]] || fail "KESTO.LSM: not between Begin3 and End"
found=$(sed -n 's/^\([A-Za-z-]*\): *[^ ].*$/\1/p' <<<"$lsm" | paste -sd ' ')
[[ $found == "${fields[*]}" ]] || fail "KESTO.LSM has the fields: $found"
grep -qx "Version: *$version" <<<"$lsm" || fail "KESTO.LSM: not version $version"
grep -qx "Entered-date: *[0-9]\{4\}-[0-9][0-9]-[0-9][0-9]" <<<"$lsm" || fail "KESTO.LSM: no date as YYYY-MM-DD"
grep -qx "Copying-policy: *MIT" <<<"$lsm" || fail "KESTO.LSM: not under the MIT licence"

# The program, from BIN: its log beside it, then where KESTO_LOG says.
banner=$'KESTO 1.0 - starts a command line at most once a day\r\n\r\n'
mkdir -p "$c/LOGS"
printf '%s\r\n' '@ECHO OFF' 'C:\BIN\KESTO ECHO FROM BIN >C:\O1.TXT' \
    'SET KESTO_LOG=C:\LOGS\KESTO.LOG' 'C:\BIN\KESTO ECHO OWN LOG >C:\O2.TXT' 'SET KESTO_LOG=' EXIT >"$c/RUN.BAT"
if run_dosbox "$work" "$c"; then
    cmp -s "$c/O1.TXT" <(printf '%sFROM BIN\r\n' "$banner") || fail "from BIN: KESTO did not run ECHO"
    cmp -s "$c/BIN/KESTO.LOG" <(printf 'ECHO FROM BIN \r\n') || fail "from BIN: no log in BIN"
    cmp -s "$c/O2.TXT" <(printf '%sOWN LOG\r\n' "$banner") || fail "KESTO_LOG: KESTO did not run ECHO"
    cmp -s "$c/LOGS/KESTO.LOG" <(printf 'ECHO OWN LOG \r\n') || fail "KESTO_LOG: no log where it says"
else
    fail "DOSBox did not run the package's program"
fi

if ((failures > 0)); then
    echo "$failures checks failed"
    exit 1
fi
echo "KESTO.ZIP is a FreeDOS package of the program built"
