#!/bin/sh
# bench/run.sh [FOLDER] [TOOL] [--runs N] [--peer-runs N] [--no-peer]
# Times note-gleaner-cli against openpyxl; see run.py.
exec /usr/bin/python3 "$(dirname "$0")/run.py" "$@"
