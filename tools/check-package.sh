#!/usr/bin/env bash
# R's own package check, as an R user or a package repository runs it: builds
# the source tarball with `R CMD build`, then runs `R CMD check --no-manual` on
# it, both in build/. Exits non-zero unless tools/check-status.R accepts the
# check's log. Usage: tools/check-package.sh [parallel jobs]
set -euo pipefail
JOBS="${1:-2}"
cd "$(dirname "$0")/.."
root="$PWD"
bash tools/check-objects.sh
out="$root/build"
rm -rf "$out"
mkdir -p "$out"
cd "$out"
ver=$(sed -n 's/^Version: *//p' "$root/DESCRIPTION")
tarball="kolvantex_${ver}.tar.gz"

R CMD build --no-build-vignettes --no-manual "$root" > build.log 2>&1 \
  || { cat build.log; echo "R CMD build failed"; exit 1; }

# The check installs the tarball with the compiler settings of `make install`
# (tools/Makevars.build), so that ccache hands it the objects of that build.
rc=0
MAKEFLAGS="-j$JOBS" R_MAKEVARS_USER="$root/tools/Makevars.build" \
  _R_CHECK_FORCE_SUGGESTS_=false \
  R CMD check --no-manual --no-build-vignettes "$tarball" > check.log 2>&1 || rc=$?
Rscript --vanilla "$root/tools/check-status.R" kolvantex.Rcheck/00check.log || rc=1
if [ "$rc" -ne 0 ]; then
  tail -n 60 check.log
  for f in kolvantex.Rcheck/00install.out kolvantex.Rcheck/tests/*.Rout.fail; do
    [ -f "$f" ] && { echo "== $f"; tail -n 40 "$f"; }
  done
  echo "R CMD check failed"
  exit 1
fi
echo "R CMD check passed"
