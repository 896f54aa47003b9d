#!/usr/bin/env bash
# Compares the C++ sources under src/ with the objects that src/Makevars lists
# in OBJECTS, and fails, naming the lines to add or remove, when they differ.
set -euo pipefail
cd "$(dirname "$0")/../src"
listed=$(awk '/^OBJECTS *=/ { on = 1 } on { print; if ($0 !~ /\\$/) exit }' Makevars |
         tr -s ' \t\\=' '\n' | grep '\.o$' | sort)
sources=$(find . -name '*.cpp' | sed 's|^\./||; s|\.cpp$|.o|' | sort)
missing=$(comm -23 <(echo "$sources") <(echo "$listed"))
extra=$(comm -13 <(echo "$sources") <(echo "$listed"))
if [ -n "$missing" ] || [ -n "$extra" ]; then
  [ -n "$missing" ] && { echo "src/Makevars: add to OBJECTS:"; echo "$missing" | sed 's/^/  /'; }
  [ -n "$extra" ] && { echo "src/Makevars: no source for, remove from OBJECTS:"; echo "$extra" | sed 's/^/  /'; }
  exit 1
fi
