#!/usr/bin/env bash
# Builds the Debian package npsuite and prints the path of the .deb: a Release tree of its
# own with Debian's hardening flags and no tests (DIR/tree, its output in DIR/build.log), then
# cpack. The package's file times are those of the last commit (SOURCE_DATE_EPOCH, unless it
# is set already), so two builds of one commit give the same .deb.
#   scripts/package.sh [DIR]        (DIR: build/package; NPSUITE_JOBS=N for N build jobs)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --package
dir=$(realpath -m "${1:-build/package}")
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  if ! SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) || [ -z "$SOURCE_DATE_EPOCH" ]; then
    echo "No commit to take the package's time from: set SOURCE_DATE_EPOCH." >&2
    exit 1
  fi
fi
export SOURCE_DATE_EPOCH
mkdir -p "$dir"
log=$dir/build.log
rm -f "$dir"/npsuite_*.deb
# The package preset (Release, no tests, Debian's hardening flags) in DIR/tree, with Ninja
# where it is installed; a tree configured earlier with the other generator is configured anew.
generator=Ninja
command -v ninja >/dev/null || generator="Unix Makefiles"
if [ -f "$dir/tree/CMakeCache.txt" ] &&
   ! grep -qx "CMAKE_GENERATOR:INTERNAL=$generator" "$dir/tree/CMakeCache.txt"; then
  rm -rf "$dir/tree/CMakeCache.txt" "$dir/tree/CMakeFiles"
fi
if ! { cmake --preset package -B "$dir/tree" -G "$generator" &&
       cmake --build "$dir/tree" -j"${NPSUITE_JOBS:-$(nproc)}" &&
       cpack --config "$dir/tree/CPackConfig.cmake" -B "$dir"; } >"$log" 2>&1; then
  tail -n 40 "$log"
  echo "The package build failed; the whole log is in $log." >&2
  exit 1
fi
deb=$(find "$dir" -maxdepth 1 -name 'npsuite_*.deb' -print -quit)
if [ -z "$deb" ]; then
  echo "cpack made no npsuite_*.deb in $dir (see $log)." >&2
  exit 1
fi
echo "$deb"
