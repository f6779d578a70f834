#!/usr/bin/env bash
# Builds the Debian package npsuite (Release, no tests, the programs in /usr/lib/npsuite) and
# prints the path of the .deb. The build tree is DIR/tree and its output DIR/build.log.
#   scripts/package.sh [DIR]        (DIR: build/package; NPSUITE_JOBS=N for N build jobs)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --package
dir=$(realpath -m "${1:-build/package}")
mkdir -p "$dir"
log=$dir/build.log
rm -f "$dir"/npsuite_*.deb
# Debian's build flags, with every hardening feature (bindnow as well).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
# The package preset (Release, no tests, the programs in /usr/lib/npsuite) in DIR/tree, with
# Ninja where it is installed; a tree configured earlier with the other one is configured anew.
generator=Ninja
command -v ninja >/dev/null || generator="Unix Makefiles"
if [ -f "$dir/tree/CMakeCache.txt" ] &&
   ! grep -qx "CMAKE_GENERATOR:INTERNAL=$generator" "$dir/tree/CMakeCache.txt"; then
  rm -rf "$dir/tree/CMakeCache.txt" "$dir/tree/CMakeFiles"
fi
if ! { cmake --preset package -B "$dir/tree" -G "$generator" \
         -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" &&
       cmake --build "$dir/tree" -j"${NPSUITE_JOBS:-$(nproc)}" &&
       (cd "$dir/tree" && cpack -B "$dir"); } >"$log" 2>&1; then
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
