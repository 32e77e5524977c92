#!/usr/bin/env bash
# Builds the Debian package twice from the same commit, each time in a fresh folder of its own
# (different paths, a few seconds apart, another umask, time zone and locale), with the compilers
# of the given build tree, and checks the two packages are byte-identical. On a difference it
# says which archive members and which packaged files differ.
set -euo pipefail
source_dir=$(cd "$1" && pwd)
build_dir=$2
jobs=${STRAVINE_PACKAGE_JOBS:-2}

command -v git >/dev/null && git -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1 || {
  echo "SKIP: $source_dir is not a git checkout, so there is no commit to build from"; exit 77; }

cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build_dir/CMakeCache.txt"; }
generator=$(cache_value CMAKE_GENERATOR)
c_compiler=$(cache_value CMAKE_C_COMPILER)
cxx_compiler=$(cache_value CMAKE_CXX_COMPILER)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
commit=$(git -C "$source_dir" rev-parse HEAD)

# A clone of the commit (for its time) holding the working tree's files; both copies are taken
# before building, so edits made meanwhile do not reach only one of them.
copy_sources() {
  local dir=$1
  git clone -q --shared --no-checkout "$source_dir" "$dir/src"
  git -C "$dir/src" checkout -q --detach "$commit"
  git -C "$source_dir" ls-files -z --cached --others --exclude-standard |
    tar -C "$source_dir" --null --no-recursion --ignore-failed-read -T - -cf - 2>/dev/null | tar -C "$dir/src" -xf -
  if [ -e "$source_dir/node_modules" ]; then ln -s "$source_dir/node_modules" "$dir/src/node_modules"; fi
}

# Configures and builds the programs in the copy's own build tree, then the package; prints
# the package's path.
build_package() {
  local dir=$1 log=$1.log
  {
    cmake -S "$dir/src" -B "$dir/src/build" -G "$generator" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_C_COMPILER="$c_compiler" -DCMAKE_CXX_COMPILER="$cxx_compiler" -DSTRAVINE_BROWSER_TESTS=OFF &&
      cmake --build "$dir/src/build" -j "$jobs" --target stravine-wallet stravine-engine stravine-devnet &&
      (cd "$dir/src/build" && cpack -B "$dir/out")
  } >"$log" 2>&1 || { cat "$log" >&2; echo "FAIL: building the package in $dir" >&2; return 1; }
  ls "$dir"/out/*.deb
}

first_dir=$work/first
second_dir=$work/second-build-elsewhere
mkdir -p "$first_dir" "$second_dir"
copy_sources "$first_dir"
(umask 0077; copy_sources "$second_dir")

start=$SECONDS
first=$(build_package "$first_dir")
sleep 3
second=$(umask 0077; TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 build_package "$second_dir")
echo "two builds in $((SECONDS - start)) s: $(basename "$first")"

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
