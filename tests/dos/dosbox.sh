# shellcheck shell=bash
# Sourced by the DOS tests: runs C:\RUN.BAT under DOSBox, without a window
# or sound.

# Runs RUN.BAT of the directory $2, mounted as C:, under DOSBox; $1 is a
# directory for DOSBox's configuration and output. Fails, saying so and
# showing the end of the output, when DOSBox does not finish the batch file
# (which must end with EXIT) within two minutes.
run_dosbox() {
    local work=$1 c=$2
    cat >"$work/dosbox.conf" <<'CONF'
[sdl]
output=surface
[mixer]
nosound=true
[speaker]
pcspeaker=false
[cpu]
cycles=max
CONF
    if ! SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 120 \
        dosbox -conf "$work/dosbox.conf" -c "mount c $c" -c "c:" -c "RUN.BAT" >"$work/dosbox.out" 2>&1; then
        echo "FAIL: DOSBox did not finish the cases"
        tail -20 "$work/dosbox.out"
        return 1
    fi
}
