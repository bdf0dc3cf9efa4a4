#!/usr/bin/env bash
# Builds the .deb as dist/build-deb builds it (Release, Debian's hardening flags, in
# BUILD_DIR/deb-build, whatever BUILD_DIR was configured as), checks its contents, fields, the
# hardening of the programs and lintian's verdict, and where the machine allows it (root, dpkg,
# the package not installed already) installs it, runs kaprog from PATH and removes it again.
# Exit code 77: the installation part was skipped (the reason is printed).
# Usage: package_test.sh BUILD_DIR VERSION PACKAGE
set -euo pipefail
build=$1 version=$2 package=$3
out=$(mktemp -d)
installed=0
cleanup() {
  if [ "$installed" -eq 1 ]; then
    apt-get purge -y -o DPkg::Lock::Timeout=300 "$package" >"$out/purge.log" 2>&1 || cat "$out/purge.log" >&2
  fi
  rm -rf "$out"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

src=$(cd "$(dirname "$0")/.." && pwd)
if ! "$src/dist/build-deb" "$build/deb-build" "$out" >"$out/cpack.log" 2>&1; then
  cat "$out/cpack.log" >&2
  fail "dist/build-deb"
fi
debs=("$out"/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb: ${debs[*]}"
deb=${debs[0]}
echo "package: ${deb##*/}"

contents=$(dpkg-deb -c "$deb" | awk '{ print $NF }')
for f in ./usr/bin/kaprog ./usr/bin/mprog ./usr/bin/kaprog01 \
  ./usr/share/man/man1/kaprog.1.gz ./usr/share/man/man1/mprog.1.gz ./usr/share/man/man1/kaprog01.1.gz \
  ./usr/share/bash-completion/completions/kaprog ./usr/share/bash-completion/completions/mprog \
  ./usr/share/bash-completion/completions/kaprog01 "./usr/share/doc/$package/README.md" \
  "./usr/share/doc/$package/copyright" "./usr/share/doc/$package/changelog.gz" \
  ./usr/lib/udev/rules.d/60-pager-programmers-ft232h.rules; do
  grep -qxF "$f" <<<"$contents" || fail "the package lacks $f; it holds:
$contents"
done
[ "$(dpkg-deb -f "$deb" Package)" = "$package" ] || fail "package name is not $package"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is not $version"
# The dependencies come from dpkg-shlibdeps: the libraries the programs link, with versions.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libc6 libstdc++6 libieee1284-3 libncursesw6 libpq5 libftdi1-2; do
  [[ ", $depends" == *", $lib (>= "* ]] || fail "Depends lacks a versioned $lib: $depends"
done

maintainer=$(dpkg-deb -f "$deb" Maintainer)
[[ $maintainer =~ ^[^@\<]+\ \<[^@\>]+@[^@\>]+\.[a-z]+\>$ && $maintainer != *@localhost* ]] ||
  fail "Maintainer is not a name and a reachable address: $maintainer"

# Each program as Debian's hardening builds it: PIE, full RELRO (relro + bindnow), the stack
# protector and the fortified C-library calls.
unpacked="$out/root"
dpkg-deb -x "$deb" "$unpacked"
for p in kaprog mprog kaprog01; do
  exe="$unpacked/usr/bin/$p"
  readelf -h "$exe" | grep -q 'Type:[[:space:]]*DYN' || fail "$p is not a position-independent executable"
  readelf -lW "$exe" | grep -q GNU_RELRO || fail "$p has no RELRO segment"
  readelf -d "$exe" | grep -qE 'FLAGS.*(BIND_NOW|NOW)' || fail "$p is not linked with -z now"
  symbols=$(nm -D "$exe")
  grep -q __stack_chk_fail <<<"$symbols" || fail "$p is built without the stack protector"
  grep -qE '__[a-z]+_chk@' <<<"$symbols" || fail "$p is built without _FORTIFY_SOURCE"
done
grep -q "^License: GPL-2.0-or-later" "$unpacked/usr/share/doc/$package/copyright" || fail "copyright names no GPL-2.0-or-later"
zcat "$unpacked/usr/share/doc/$package/changelog.gz" | head -n 1 | grep -qF "$package ($version)" ||
  fail "the changelog does not open with $package ($version)"

if command -v lintian >/dev/null; then
  lintian --tag-display-limit 0 "$deb" >"$out/lintian.log" 2>&1 || true
  sed -n 's/^W: /lintian warns: /p' "$out/lintian.log"
  ! grep -q '^E: ' "$out/lintian.log" || fail "lintian finds errors: $(grep '^E: ' "$out/lintian.log")"
else
  echo "lintian is not installed: its check is left out"
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "skipped installing the package: that needs root"
  exit 77
fi
if ! command -v apt-get >/dev/null || ! command -v dpkg >/dev/null; then
  echo "skipped installing the package: no dpkg and apt-get here"
  exit 77
fi
# The PATH of a system without /usr/local, where an earlier cmake --install may have put kaprog.
# Two runs of this test at once would remove the package under each other.
exec 9>"${TMPDIR:-/tmp}/$package-package-test.lock"
flock -w 600 9 || fail "another run of this test holds the lock"
if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
  echo "skipped installing the package: $package is already installed here, and the test leaves it alone"
  exit 77
fi

installed=1
# As a user installs a downloaded .deb: apt-get fetches what it depends on, if anything is missing.
if ! apt-get install -y -o DPkg::Lock::Timeout=300 "$deb" >"$out/install.log" 2>&1; then
  cat "$out/install.log" >&2
  fail "the package does not install"
fi
found=$(PATH=/usr/sbin:/usr/bin:/sbin:/bin command -v kaprog || true)
[ "$found" = /usr/bin/kaprog ] || fail "kaprog is not on PATH after installing (found '$found')"
line=$(PATH=/usr/sbin:/usr/bin:/sbin:/bin kaprog --version)
echo "installed: $line"
[ "$line" = "kaprog $version, TAV21KA programmer V2 (990301)" ] || fail "kaprog --version says '$line'"
for p in mprog kaprog01; do
  [ -x "/usr/bin/$p" ] || fail "$p is not installed"
done

installed=0
if ! apt-get purge -y -o DPkg::Lock::Timeout=300 "$package" >"$out/purge.log" 2>&1; then
  cat "$out/purge.log" >&2
  fail "the package does not remove"
fi
! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || fail "still installed"
[ ! -e /usr/bin/kaprog ] || fail "/usr/bin/kaprog is left after removing the package"
echo "installed, ran and removed $package"
