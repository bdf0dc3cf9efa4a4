#!/usr/bin/env bash
# scripts/install-deps on a machine where two of its packages are missing, with stand-ins for
# dpkg-query, apt-get and sudo on a PATH that has nothing else: as root it installs them without
# sudo, as a user with sudo through sudo, and as a user without sudo it names them and fails.
# The user cases run as "nobody" when the test runs as root. Exit code 77: a case was skipped.
# Usage: install_deps_test.sh path/to/install-deps
set -euo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
failures=0
skipped=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

cp "$script" "$work/install-deps"
chmod 755 "$work/install-deps"
missing="dpkg-dev bash-completion"
# A machine's tools: the real ones the script needs, fakes for the package tools.
make_bin() {
  local bin=$1 with_sudo=$2 t
  mkdir -p "$bin"
  for t in grep id env; do ln -s "$(command -v "$t")" "$bin/$t"; done
  cat >"$bin/dpkg-query" <<EOF
#!/bin/bash
for p in $missing; do [ "\${!#}" = "\$p" ] && exit 1; done
printf 'install ok installed'
EOF
  cat >"$bin/apt-get" <<EOF
#!/bin/bash
echo "uid=\$(id -u) apt-get \$*" >>"$work/log"
EOF
  if [ "$with_sudo" = yes ]; then
    cat >"$bin/sudo" <<EOF
#!/bin/bash
echo "sudo \$*" >>"$work/log"
exec "\$@"
EOF
  fi
  chmod 755 "$bin"/*
}
make_bin "$work/bin-plain" no
make_bin "$work/bin-sudo" yes
touch "$work/log" && chmod 666 "$work/log"

# run AS PATH: exit code in $rc, stderr in $err, the stand-ins' log in $log.
run() {
  local as=$1 bin=$2
  : >"$work/log"
  local cmd=(/bin/bash "$work/install-deps")
  if [ "$as" = user ] && [ "$(id -u)" -eq 0 ]; then
    cmd=("$(command -v setpriv)" --reuid=65534 --regid=65534 --clear-groups -- "${cmd[@]}")
  fi
  rc=0
  (cd "$work" && env -i PATH="$bin" HOME="$work" "${cmd[@]}") >"$work/out" 2>"$work/err" || rc=$?
  err=$(cat "$work/err")
  log=$(cat "$work/log")
}

user_uid=$(id -u)
[ "$user_uid" -eq 0 ] && user_uid=65534
install_line="apt-get install -y --no-install-recommends $missing"

run user "$work/bin-plain"
[ "$rc" -ne 0 ] || fail "a user without sudo: install-deps ended with 0"
[[ $err == *"$missing"* ]] || fail "a user without sudo is not told the missing packages: $err"
[ -z "$log" ] || fail "a user without sudo: install-deps ran $log"

run user "$work/bin-sudo"
[ "$rc" -eq 0 ] || fail "a user with sudo: install-deps ended with $rc: $err"
[[ $log == *"sudo env DEBIAN_FRONTEND=noninteractive $install_line"* ]] ||
  fail "a user with sudo: not installed through sudo: $log"
[[ $log == *"uid=$user_uid apt-get update"* ]] || fail "a user with sudo: no apt-get update: $log"

if [ "$(id -u)" -eq 0 ]; then
  run root "$work/bin-sudo"
  [ "$rc" -eq 0 ] || fail "root: install-deps ended with $rc: $err"
  [[ $log == *"uid=0 $install_line"* ]] || fail "root: the packages are not installed: $log"
  [[ $log != *sudo* ]] || fail "root: install-deps used sudo: $log"
else
  echo "skipped the root case: the test does not run as root"
  skipped=1
fi

# Nothing missing: nothing to do, even without sudo.
missing="" make_bin "$work/bin-complete" no
run user "$work/bin-complete"
[ "$rc" -eq 0 ] && [ -z "$log" ] || fail "with every package present: ended with $rc and ran '$log'"

[ "$failures" -eq 0 ] || exit 1
[ "$skipped" -eq 0 ] || exit 77
echo "install-deps: root, a user with sudo and a user without sudo behave"
