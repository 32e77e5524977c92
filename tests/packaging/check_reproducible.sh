#!/usr/bin/env bash
# Checks that the Debian package is reproducible: the package of the given build tree against
# one built from the same commit in a fresh folder elsewhere (a different path, later, another
# umask, time zone and locale) with the same compilers and build type, which must be
# byte-identical. The fresh build makes only what the package holds. On a difference it says
# which archive members and which packaged files differ.
set -euo pipefail
source_dir=$(cd "$1" && pwd)
build_dir=$(cd "$2" && pwd)
jobs=${STRAVINE_PACKAGE_JOBS:-2}

command -v git >/dev/null && git -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1 || {
  echo "SKIP: $source_dir is not a git checkout, so there is no commit to build from"; exit 77; }

cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build_dir/CMakeCache.txt"; }
generator=$(cache_value CMAKE_GENERATOR)
build_type=$(cache_value CMAKE_BUILD_TYPE)
c_compiler=$(cache_value CMAKE_C_COMPILER)
cxx_compiler=$(cache_value CMAKE_CXX_COMPILER)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
commit=$(git -C "$source_dir" rev-parse HEAD)

# A clone of the commit (for its time) holding the working tree's files.
copy_sources() {
  local dir=$1
  git clone -q --shared --no-checkout "$source_dir" "$dir/src"
  git -C "$dir/src" checkout -q --detach "$commit"
  git -C "$source_dir" ls-files -z --cached --others --exclude-standard |
    tar -C "$source_dir" --null --no-recursion --ignore-failed-read -T - -cf - 2>/dev/null | tar -C "$dir/src" -xf -
  if [ -e "$source_dir/node_modules" ]; then ln -s "$source_dir/node_modules" "$dir/src/node_modules"; fi
}

# The package of a build tree (cpack first builds whatever the tree's default target still
# lacks); prints its path.
package() {
  local tree=$1 out=$2
  (cd "$tree" && cpack -B "$out") >"$out.log" 2>&1 || { cat "$out.log" >&2; echo "FAIL: packaging $tree" >&2; return 1; }
  ls "$out"/*.deb
}

first_dir=$work/first
second_dir=$work/second-build-elsewhere
mkdir -p "$first_dir" "$second_dir"
(umask 0077; copy_sources "$second_dir")

first=$(package "$build_dir" "$first_dir/out")
start=$SECONDS
second=$(
  umask 0077
  export TZ=Pacific/Kiritimati LC_ALL=C.UTF-8
  tree=$second_dir/src/build
  # The packaged programs only: no suites, benchmarks or test tools.
  { cmake -S "$second_dir/src" -B "$tree" -G "$generator" -DCMAKE_BUILD_TYPE="$build_type" \
      -DCMAKE_C_COMPILER="$c_compiler" -DCMAKE_CXX_COMPILER="$cxx_compiler" -DSTRAVINE_TESTS=OFF &&
      cmake --build "$tree" -j "$jobs"; } >"$second_dir.log" 2>&1 ||
    { cat "$second_dir.log" >&2; echo "FAIL: building the programs in $second_dir" >&2; exit 1; }
  package "$tree" "$second_dir/out"
)
echo "second build in $((SECONDS - start)) s: $(basename "$first")"

# Time stamps are the commit's: the archive members' and the packaged files'.
commit_time=$(TZ=UTC git -C "$source_dir" log -1 --date=format-local:'%Y-%m-%d %H:%M:%S' --format=%cd "$commit")
member_time=$(TZ=UTC LC_ALL=C date -d "$commit_time" '+%b %e %H:%M %Y')
other=$(TZ=UTC LC_ALL=C ar tv "$first" | grep -v " $member_time " || true)
[ -z "$other" ] || { echo "FAIL: archive members not stamped with the commit time ($commit_time UTC):" >&2; echo "$other" >&2; exit 1; }
other=$(dpkg-deb --fsys-tarfile "$first" | TZ=UTC tar -tv --full-time | grep -v " $commit_time " || true)
[ -z "$other" ] || { echo "FAIL: packaged files not stamped with the commit time ($commit_time UTC):" >&2; echo "$other" >&2; exit 1; }

if cmp -s "$first" "$second"; then
  echo "packages identical ($(stat -c %s "$first") bytes, sha256 $(sha256sum <"$first" | cut -c1-16))"
  exit 0
fi

echo "FAIL: the two packages differ" >&2
for n in first second; do
  deb=${!n}; mkdir -p "$work/x-$n/ar" "$work/x-$n/data" "$work/x-$n/control"
  (cd "$work/x-$n/ar" && ar x "$deb")
  dpkg-deb -x "$deb" "$work/x-$n/data"
  dpkg-deb -e "$deb" "$work/x-$n/control"
  dpkg-deb -c "$deb" >"$work/x-$n/listing"
done
echo "archive headers:"; diff <(ar tv "$first") <(ar tv "$second") || true
echo "archive members:"
for m in $(ls "$work/x-first/ar"); do
  cmp -s "$work/x-first/ar/$m" "$work/x-second/ar/$m" && echo "  same    $m" || echo "  differ  $m"
done
echo "listings:"; diff "$work/x-first/listing" "$work/x-second/listing" || true
echo "files:"
(cd "$work/x-first" && find data control -type f | sort) | while read -r f; do
  cmp -s "$work/x-first/$f" "$work/x-second/$f" || echo "  differ  $f: $(cmp "$work/x-first/$f" "$work/x-second/$f" 2>&1 | head -1)"
done
exit 1
