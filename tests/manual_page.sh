#!/usr/bin/env bash
# The manual page as a build makes it: manual_page.sh PAGE RULE [package].
# RULE is where that build's run log lies, "beside" the program or among
# each user's "state" files; "package" for the Debian package's page (PAGE
# may be gzipped). Checks that the page formats without a warning, keeps no
# marker of doc/kesto.1's parts, tells of its own rule and of no other, and
# points to the README installed with the package where it is the
# package's, and nowhere else; that its usage lines name every option and
# FILES the logs of the periods. Skipped (status 77) without groff.
set -euo pipefail
page=${1:?usage: manual_page.sh PAGE beside|state [package]}
rule=${2:?usage: manual_page.sh PAGE beside|state [package]}
package=${3:-}

fail() {
    echo "FAIL: $page: $*"
    exit 1
}
command -v groff >/dev/null || { echo "skipped: groff is not installed"; exit 77; }

if [[ $page == *.gz ]]; then
    text=$(gzip -dc "$page")
else
    text=$(<"$page")
fi
said=$(groff -man -ww -z <<<"$text" 2>&1) || fail "groff failed: $said"
[[ -z $said ]] || fail "groff warns: $said"
markers=$(grep -n -e '^\.\\" .* {$' -e '^\.\\" }$' <<<"$text") && fail "part markers left: $markers"

# What a reader sees: the page without its comments. Each rule's words, and
# the words of the other rule, which its page must not hold.
shown=$(grep -v '^\.\\"' <<<"$text")
beside=("directory of the program file" "beside the program file" "program file's own place")
state=("XDG_STATE_HOME" "state files" "kesto/KESTO.LOG" "KESTO_USER_LOG" "LOCALAPPDATA")
case $rule in
beside) own=("${beside[@]}") other=("${state[@]}") where="beside the program" ;;
state) own=("${state[@]}") other=("${beside[@]}") where="among the state files" ;;
*) fail "no rule named $rule" ;;
esac
for words in "${own[@]}"; do
    grep -qF -- "$words" <<<"$shown" || fail "does not say \"$words\", of the run log $where"
done
for words in "${other[@]}"; do
    ! grep -nF -- "$words" <<<"$shown" || fail "says \"$words\", of another build's log"
done

# Every option that OPTIONS tells of, by the first name of its heading, is
# named by a usage line of SYNOPSIS, as a word of its own (-f is no part of
# --forget); and FILES lists the logs of the periods, whatever the build.
section() { sed -n "/^\.SH $1\$/,/^\.SH /p" <<<"$shown"; }
synopsis=$(section SYNOPSIS)
headings=$(section OPTIONS | awk 'previous == ".TP" { print } { previous = $0 }')
options=$(grep -oE -- '^\.BR? \\-(\\-)?[a-zA-Z?](\\-|[a-zA-Z])*' <<<"$headings" | sed 's/^\.BR* //')
[[ $(wc -l <<<"$options") -ge 10 ]] || fail "found the headings of only these options in OPTIONS: $options"
while read -r option; do
    pattern=$(sed 's/[][\\.?*]/\\&/g' <<<"$option")
    grep -qE -- "(^|[^-])$pattern([^a-zA-Z-]|\$)" <<<"$synopsis" || fail "no usage line in SYNOPSIS names ${option//\\/}"
done <<<"$options"
for log in KESTO.WK KESTO.MO; do
    section FILES | grep -qF -- "$log" || fail "FILES does not list $log, the log of a period"
done

readme=/usr/share/doc/kesto/README.md.gz
if [[ $package == package ]]; then
    [[ $(grep -cF -- "$readme" <<<"$shown") -ge 2 ]] || fail "does not point to $readme in the NFS section and SEE ALSO"
else
    ! grep -nF -- "$readme" <<<"$shown" || fail "points to $readme, which only the package installs"
fi
echo "checked: $page formats cleanly and tells of the run log $where alone${package:+, pointing to $readme}"
