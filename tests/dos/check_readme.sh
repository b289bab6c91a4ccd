#!/bin/bash
# README.DOC, and the other text of the FreeDOS package, must read well on
# DOS: plain ASCII, CR LF line ends, at most 78 columns.
file=${1:?usage: check_readme.sh README.DOC}
LC_ALL=C awk '
    !/\r$/ { print FILENAME ":" NR ": no CR LF line end"; bad = 1 }
    { sub(/\r$/, "") }
    /[^ -~]/ { print FILENAME ":" NR ": not plain ASCII"; bad = 1 }
    length($0) > 78 { print FILENAME ":" NR ": " length($0) " columns"; bad = 1 }
    END { exit bad }
' "$file"
