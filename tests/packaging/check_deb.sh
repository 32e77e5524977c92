#!/usr/bin/env bash
# Builds the Debian package from the build tree and checks it without installing anything:
# metadata and dependencies, contents, the extracted desktop entry and programs, and that apt
# would accept it.
set -euo pipefail
build_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack --config "$build_dir/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/out/*.deb)
echo "package: $(basename "$deb")"

fail() { echo "FAIL: $*" >&2; exit 1; }

info=$(dpkg-deb --info "$deb")
depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
for dep in libwebkit2gtk-4.1-0 libgtk-3-0 libssl3 libsqlite3-0 libargon2-1; do
  grep -q "\b$dep\b" <<<"$depends" || fail "Depends lacks $dep"
done
[ "$(dpkg-deb --field "$deb" Package)" = veskar-stravine ] || fail "wrong package name"
grep -q 'Architecture: amd64' <<<"$info" || fail "wrong architecture"

contents=$(dpkg-deb --contents "$deb")
for path in ./usr/bin/stravine-wallet ./usr/bin/stravine-engine ./usr/bin/stravine-devnet \
            ./usr/share/applications/veskar-stravine.desktop \
            ./usr/share/icons/hicolor/scalable/apps/veskar-stravine.svg \
            ./usr/share/doc/veskar-stravine/copyright; do
  grep -q " $path\$" <<<"$contents" || fail "package lacks $path"
done

dpkg -x "$deb" "$work/root"
# Silent validation: hints (such as a missing main category) would file the entry under "Other".
hints=$(desktop-file-validate "$work/root/usr/share/applications/veskar-stravine.desktop" 2>&1) ||
  fail "desktop entry invalid: $hints"
[ -z "$hints" ] || fail "desktop entry hints: $hints"
grep -qx 'Categories=Office;Finance;' "$work/root/usr/share/applications/veskar-stravine.desktop" || fail "desktop entry category"
grep -q '<svg' "$work/root/usr/share/icons/hicolor/scalable/apps/veskar-stravine.svg" || fail "icon is not SVG"
# The fonts the wallet carries are named with their licence.
copyright="$work/root/usr/share/doc/veskar-stravine/copyright"
for text in 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' 'Plus Jakarta Sans' \
            'JetBrains Mono' 'License: OFL-1.1' 'SIL OPEN FONT LICENSE Version 1.1'; do
  grep -qF "$text" "$copyright" || fail "copyright lacks: $text"
done

# The packaged engine front answers a request: the error envelope for an empty /sign body.
reply=$("$work/root/usr/bin/stravine-engine" /sign </dev/null 2>"$work/engine.err")
grep -q '^400' "$work/engine.err" || fail "packaged stravine-engine did not answer 400"
grep -q '"status":"error"' <<<"$reply" || fail "packaged stravine-engine reply: $reply"
"$work/root/usr/bin/stravine-devnet" --help >/dev/null || fail "packaged stravine-devnet --help"

apt-get install --simulate "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get would not install the package"; }
echo "package checks passed"
