#!/usr/bin/env bash
# Two builds of one commit give the same package, byte for byte. The first is the release
# tree's own package (cpack of TREE, which the test command compiled from scratch with the
# tests); the second is scripts/package.sh run from a clean copy of the source at another
# path, a build of its own without the tests, at another time. Where TREE is not built with
# Debian's hardening flags, both are scripts/package.sh builds, from two copies.
#   reproducible_test.sh SOURCE WORK TREE
set -uo pipefail
source_dir=$1
work=$2
tree=$3

rm -rf "$work"
mkdir -p "$work"
if ! SOURCE_DATE_EPOCH=$(git -C "$source_dir" log -1 --format=%ct) || [ -z "$SOURCE_DATE_EPOCH" ]; then
  echo "FAIL: no commit in $source_dir to take the package's time from"
  exit 1
fi
export SOURCE_DATE_EPOCH

# A copy of the source as git sees it (tracked files and new ones it does not ignore, as they
# are now), without any build folder.
copy() {
  mkdir -p "$1"
  git -C "$source_dir" ls-files -z --cached --others --exclude-standard |
    (cd "$source_dir" && tar --null --ignore-failed-read -T - -cf -) | tar -x -C "$1"
}

# scripts/package.sh from a fresh copy; prints the .deb.
build_copy() {
  local start=$SECONDS
  copy "$1/source"
  local deb
  if ! deb=$("$1/source/scripts/package.sh" "$1/out" | tail -n 1) || [ ! -f "$deb" ]; then
    echo "FAIL: scripts/package.sh in $1 made no package (log: $1/out/build.log)" >&2
    return 1
  fi
  echo "--- built $deb in $((SECONDS - start)) s" >&2
  echo "$deb"
}

if grep -qx 'NPSUITE_HARDENING:BOOL=ON' "$tree/CMakeCache.txt"; then
  if ! cpack --config "$tree/CPackConfig.cmake" -B "$work/tree-deb" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    echo "FAIL: cpack could not package $tree"
    exit 1
  fi
  first=$(find "$work/tree-deb" -maxdepth 1 -name 'npsuite_*.deb' -print -quit)
  echo "--- the release tree's package: $first"
else
  echo "--- NOTE: $tree is not built with -DNPSUITE_HARDENING=ON: two builds of their own"
  first=$(build_copy "$work/a") || exit 1
fi
# A deeper folder than the first, so that no path of either build can match by chance.
second=$(build_copy "$work/b/one/level/deeper") || exit 1

if cmp -s "$first" "$second"; then
  echo "the two packages are the same: $(sha256sum <"$first" | cut -c1-64)"
  exit 0
fi
echo "FAIL: two builds of one commit made different packages: $first $second"
# Where they differ: the members, the listings, then each file.
a=$work/unpacked/a b=$work/unpacked/b
mkdir -p "$a" "$b"
dpkg-deb -R "$first" "$a"
dpkg-deb -R "$second" "$b"
diff <(dpkg-deb --contents "$first") <(dpkg-deb --contents "$second")
diff -r "$a" "$b" | head -n 40
exit 1
