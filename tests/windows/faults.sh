#!/bin/bash
# The Windows layer's fault walk under wine: faults.exe runs the program's
# entry with each system call of the record path and the take-out failing
# in turn, and checks what each run leaves.
#
# Usage: faults.sh DIR, where DIR holds faults.exe.
set -u

source "${BASH_SOURCE%/*}/wine.sh"

wine_start "${1:?usage: faults.sh DIR-WITH-FAULTS.EXE}" faults.exe
mkdir "$work/walk"
wine "$work/faults.exe" "$(winpath "$work/walk")"
