#!/bin/sh
# The example alert rules under "promtool test rules" (tests/alerts_test.yml);
# skipped where promtool, of Debian's prometheus package, is not installed.
if ! command -v promtool >/dev/null 2>&1; then
    echo "promtool is not installed (Debian package prometheus): the alert rules go untested"
    exit 77
fi
exec promtool test rules "$1"
