# The run decision's table, expected/run_decision.table, for the tests run
# under wine and DOSBox: sourced by tests/windows/e2e.sh and
# tests/dos/e2e.sh, which read the table as the POSIX tests do.

# each_run_decision FUNCTION: calls FUNCTION LOG KEY STARTED LINE... for
# each row of the table, with its columns as the table names them: LOG
# missing, another-day or today; KEY yes, no or -; STARTED yes or no; then
# the log's lines afterwards, each key or other. At a row it cannot read,
# or in a table without a row, it says so and returns 1. Its variables are
# named apart from those of the tests, since FUNCTION sees them.
each_run_decision() {
    local table=${BASH_SOURCE[0]%/*}/expected/run_decision.table
    local table_rows=() table_row row_log row_key row_keys row_after row_started row_rest rows_read=0
    mapfile -t table_rows <"$table" || return 1
    for table_row in "${table_rows[@]}"; do
        [[ $table_row =~ ^[[:space:]]*(#|$) ]] && continue
        read -r row_log row_key row_after row_started row_rest <<<"$table_row"
        # A log that is there holds the key or not; a missing one, neither.
        [[ $row_log == missing ]] && row_keys='^-$' || row_keys='^(yes|no)$'
        if [[ ! $row_log =~ ^(missing|another-day|today)$ || ! $row_key =~ $row_keys ||
            ! $row_after =~ ^(key|other)(\+(key|other))*$ || ! $row_started =~ ^(yes|no)$ || -n $row_rest ]]; then
            echo "FAIL $table: a row that cannot be read: $table_row"
            return 1
        fi
        rows_read=$((rows_read + 1))
        "$1" "$row_log" "$row_key" "$row_started" ${row_after//+/ }
    done
    ((rows_read > 0)) || { echo "FAIL $table: no row"; return 1; }
}
