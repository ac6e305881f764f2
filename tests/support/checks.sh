# Counting checks for the shell tests: `check WHAT COMMAND...` runs COMMAND and
# counts it passed or failed; `finish` prints the counts and ends the script,
# failing when any check failed.
passed=0
failed=0
check() {
    local what=$1
    shift
    if "$@"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAILED: $what" >&2
    fi
}
finish() {
    echo "$passed passed, $failed failed"
    ((failed == 0))
    exit
}
