#!/usr/bin/env bash
# Runs every GoogleTest executable and the testthat suite; prints each runner's
# summary and, as the last line, the total over both layers.
set -u
RLIB="$1"; CPPBLD="$2"
cd "$(dirname "$0")/.."
passed=0; failed=0
for exe in "$CPPBLD"/kv_*; do
  [ -x "$exe" ] || continue
  name=$(basename "$exe")
  log="$CPPBLD/$name.log"
  "$exe" --gtest_brief=1 > "$log" 2>&1
  rc=$?
  p=$(grep -oE '^\[  PASSED  \] [0-9]+' "$log" | grep -oE '[0-9]+$' || true)
  f=$(grep -oE '^\[  FAILED  \] [0-9]+ tests?, listed below' "$log" | grep -oE '[0-9]+' | head -1 || true)
  p=${p:-0}; f=${f:-0}
  if [ "$rc" -ne 0 ] && [ "$f" -eq 0 ]; then
    f=1   # crashed or failed outside a test
    tail -n 30 "$log"
  fi
  grep -E -A8 'Failure$' "$log" | head -n 60
  grep -E '^\[  FAILED  \]' "$log" | head -n 40
  echo "$name: $p passed, $f failed"
  passed=$((passed + p)); failed=$((failed + f))
done

rlog="$CPPBLD/testthat.log"
Rscript --vanilla tools/testthat-run.R "$RLIB" > "$rlog" 2>&1
rc=$?
cat "$rlog" | tail -n 40
line=$(grep -E '^testthat: [0-9]+ passed, [0-9]+ failed$' "$rlog" | tail -1)
if [ -n "$line" ]; then
  rp=$(echo "$line" | awk '{print $2}'); rf=$(echo "$line" | awk '{print $4}')
else
  rp=0; rf=1
fi
[ "$rc" -ne 0 ] && [ "$rf" -eq 0 ] && rf=1
passed=$((passed + rp)); failed=$((failed + rf))

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
