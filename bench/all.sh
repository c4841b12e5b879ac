#!/usr/bin/env bash
# Every benchmark of the core and the application in one sitting, printed as one markdown
# table: each figure beside its reference measured in the same run. Builds what it needs
# in the release tree (build/bench) first. Needs root: each benchmark runs in a network
# namespace of its own.
#
#   sudo bench/all.sh                 full sizes, several runs (tens of minutes)
#   sudo bench/all.sh --quick         smaller sizes, one run each: a check
#   sudo bench/all.sh --only files,input
#   bench/all.sh --list               the benchmarks by name
#   sudo bench/all.sh --write docs/performance.md   also puts the table into that file,
#                                     between its marker lines
#
# Options: --build DIR, --cpus LIST (taskset, default 4-7; '' for none), --jobs N,
# --no-build. The table goes to standard output, progress to standard error;
# each benchmark's whole output is kept in DIR/bench-all-logs/DATE-TIME/NAME.log.
set -euo pipefail
exec python3 "$(dirname "${BASH_SOURCE[0]}")/all.py" "$@"
