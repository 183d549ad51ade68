#!/usr/bin/env bash
# Every script answers --help with its description on standard output and
# status 0, at once, without building, installing or starting anything.
#
#   tests/scripts_help_test.sh
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0
for script in demo long-run plot compare test release; do
    # A build folder of its own: a script that began to build would fill it.
    BUILD_DIR="$work/build" timeout 10 "$root/scripts/$script" --help >"$work/out" 2>"$work/err"
    status=$?
    if [ "$status" -ne 0 ] || [ ! -s "$work/out" ] || [ -s "$work/err" ] || [ -e "$work/build" ]; then
        echo "FAILED: scripts/$script --help: status $status, $(head -c 300 "$work/err")" >&2
        failed=1
    fi
    grep -q "scripts/$script" "$work/out" || { echo "FAILED: scripts/$script --help names no usage" >&2; failed=1; }
done
[ "$failed" -eq 0 ] && echo "scripts_help_test: passed"
exit "$failed"
