#!/usr/bin/env bash
# Installs the build into a staging folder (DESTDIR) and checks what a user gets: the three
# programs, a man page for each that renders without warnings and describes every option of the
# program's table and every port form and simulated fault of its tables, the user guide, and bash
# completion that bash-completion finds and that completes the options.
# And the udev rule that gives the plugdev group the FT232H adapters.
# Usage: install_test.sh BUILD_DIR VERSION PACKAGE COMPLETION_DIR UDEV_RULE
set -euo pipefail
build=$1 version=$2 package=$3 completion_dir=$4 udev_rule=$5
programs=(kaprog mprog kaprog01)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

if ! DESTDIR=$stage cmake --install "$build" --prefix /usr >"$stage/install.log" 2>&1; then
  cat "$stage/install.log" >&2
  echo "FAIL: cmake --install" >&2
  exit 1
fi
root=$stage/usr

# The manifest of the staging install: nothing more, nothing less.
expected=()
for p in "${programs[@]}"; do
  expected+=("usr/bin/$p" "usr/share/man/man1/$p.1.gz" "usr/$completion_dir/$p")
done
expected+=("usr/share/doc/$package/README.md" "usr/share/doc/$package/copyright" "usr/share/doc/$package/changelog.gz"
  "usr/$udev_rule")
got=$(cd "$stage" && find usr -type f | sort)
want=$(printf '%s\n' "${expected[@]}" | sort)
[ "$got" = "$want" ] || fail "installed files differ from the expected ones:
$(diff <(echo "$want") <(echo "$got") || true)"

# Sections of a rendered man page, one "== NAME" line before each.
sections() { awk '/^[A-Z][A-Z ]*$/ { print "== " $0; next } { print }'; }
# The body of one section of a rendered page.
section() { awk -v s="$1" '/^[A-Z][A-Z ]*$/ { on = ($0 == s); next } on'; }

for p in "${programs[@]}"; do
  exe=$root/bin/$p
  [ -x "$exe" ] || { fail "$p is not installed as a program"; continue; }
  line=$("$exe" --version)
  [[ $line == "$p $version, "* ]] || fail "$p --version says '$line', not version $version"

  page=$root/share/man/man1/$p.1.gz
  [ -f "$page" ] || { fail "no man page for $p"; continue; }
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null || true)
  [ -z "$warnings" ] || fail "man -l $p.1.gz warns: $warnings"
  text=$(LC_ALL=C MANWIDTH=80 man -l "$page" 2>/dev/null | col -b)
  for s in NAME SYNOPSIS DESCRIPTION KEYS OPTIONS FILES "EXIT STATUS" EXAMPLES; do
    grep -qx "== $s" <<<"$(sections <<<"$text")" || fail "man page of $p has no $s section"
  done
  grep -qE "^$p $version[[:space:]]" <<<"$(tail -n 1 <<<"$text")" || fail "man page of $p does not name version $version"

  # Every option of the program's own table is described under OPTIONS, and every option the
  # section names is one the program has.
  options=$(section OPTIONS <<<"$text")
  table=$("$exe" --list-options | awk '/^-/ { print $1 }')
  [ -n "$table" ] || fail "$p --list-options lists nothing"
  for o in $table; do
    grep -qE -- "(^|[^-[:alnum:]])$o([^-[:alnum:]]|\$)" <<<"$options" ||
      fail "man page of $p: option $o is missing from OPTIONS (describe it in dist/$p.1.in)"
  done
  for o in $(grep -oE -- "--[a-z0-9][-a-z0-9]*" <<<"$options" | sort -u); do
    grep -qx -- "$o" <<<"$table" || fail "man page of $p describes $o, which $p does not have"
  done
  # So is every value the program's port and fault tables give an option (sim:FILE, eeprom-wp).
  values=$("$exe" --list-values)
  [ -n "$values" ] || fail "$p --list-values lists nothing"
  while read -r o v; do
    grep -qP -- "(?<![-\w])\Q$v\E(?![-\w])" <<<"$options" ||
      fail "man page of $p: $o $v is missing from OPTIONS (describe it in dist/$p.1.in)"
  done <<<"$values"
done

[ -s "$root/share/doc/$package/README.md" ] || fail "the user guide is not in share/doc/$package"

# The udev rule matches the FT232H alone and hands it to plugdev.
rule=$(grep -v '^#' "$stage/usr/$udev_rule" 2>/dev/null || true)
for want in 'SUBSYSTEM=="usb"' 'ATTR{idVendor}=="0403"' 'ATTR{idProduct}=="6014"' 'GROUP="plugdev"'; do
  grep -qF -- "$want" <<<"$rule" || fail "the udev rule $udev_rule lacks $want"
done
for p in "${programs[@]}"; do
  LC_ALL=C MANWIDTH=80 man -l "$root/share/man/man1/$p.1.gz" 2>/dev/null | grep -qF "${udev_rule##*/}" ||
    fail "man page of $p does not name the udev rule ${udev_rule##*/}"
done

# Completion, loaded the way bash-completion loads it: by command name from its folder.
if [ ! -f /usr/share/bash-completion/bash_completion ]; then
  fail "bash-completion is not installed (scripts/install-deps installs it)"
elif [[ $completion_dir != */completions ]]; then
  fail "completion folder $completion_dir is not one bash-completion searches"
else
  mkdir -p "$stage/work" && touch "$stage/work/config.cfg" "$stage/work/other.txt"
  for p in "${programs[@]}"; do
    table=$("$root/bin/$p" --list-options | awk '/^--/ { print $1 }' | sort | tr '\n' ' ')
    # Prints the completions of a command line whose last word is being completed.
    out=$(cd "$stage/work" && BASH_COMPLETION_USER_DIR=$root/${completion_dir%/completions} \
      XDG_DATA_DIRS=$root/share bash --norc --noprofile -c '
      source /usr/share/bash-completion/bash_completion
      __load_completion "$1" || { echo "not loaded"; exit 0; }
      complete_line() {
        COMP_LINE=$1 COMP_POINT=${#1}
        read -ra COMP_WORDS <<<"$1"
        [[ $1 == *" " ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        COMPREPLY=()
        local f
        f=$(complete -p "$2" | sed -n "s/.*-F \([^ ]*\) .*/\1/p")
        "$f" "$2" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        ((${#COMPREPLY[@]} == 0)) || printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "
        echo
      }
      complete_line "$1 --wr" "$1"
      complete_line "$1 --" "$1"
      complete_line "$1 --show con" "$1"
      complete_line "$1 --port-test " "$1"
      complete_line "$1 --port si" "$1"
      complete_line "$1 --port sim:con" "$1"
      complete_line "$1 --sim-fault eeprom-" "$1"
      complete_line "$1 --log-export " "$1"
      complete_line "$1 --diff config.cfg oth" "$1"
      complete_line "$1 --import config.cfg " "$1"
      complete_line "$1 --export con" "$1"
    ' _ "$p")
    mapfile -t got <<<"$out"
    [ "${got[0]}" = "--write-file " ] || fail "completion of '$p --wr' gives '${got[0]}', not --write-file"
    [ "${got[1]:-}" = "$table" ] || fail "completion of '$p --' gives '${got[1]:-}', not the long options '$table'"
    [ "${got[2]:-}" = "config.cfg " ] || fail "completion of '$p --show con' gives '${got[2]:-}', not the file"
    words=""
    [ "$p" = kaprog01 ] && words="5001 "
    [ "${got[3]:-}" = "$words" ] || fail "completion of an argument of $p gives '${got[3]:-}', not '$words'"
    # The values come from the program's own tables: the port forms, the fault names, the
    # forms of --log-export; and both files of the options that take two.
    expect_completion() {
      [ "${got[$1]:-}" = "$3" ] || fail "completion of '$p $2' gives '${got[$1]:-}', not '$3'"
    }
    expect_completion 4 "--port si" "$(printf '%s\n' sim sim: sim-bench: | sort | tr '\n' ' ')"
    # bash replaces only what follows the colon (a word break), so the reply leaves "sim:" out.
    expect_completion 5 "--port sim:con" "config.cfg "
    expect_completion 6 "--sim-fault eeprom-" "eeprom-absent eeprom-wp "
    expect_completion 7 "--log-export " "csv json "
    expect_completion 8 "--diff config.cfg oth" "other.txt "
    expect_completion 9 "--import config.cfg " "config.cfg other.txt "
    expect_completion 10 "--export con" "config.cfg "
  done
fi

[ "$failures" -eq 0 ] || exit 1
echo "installed and checked: ${expected[*]}"
