#!/usr/bin/env bash
# The programs alone, as `make install` builds them for a packager: configured without
# the test suite (no test framework looked for), built quietly, installed stripped.
# Usage: programs_alone_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
scratch=$(mktemp -d /tmp/velk-programs-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A make of our own: nothing inherited from a make this test may run under.
if ! env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make --no-print-directory -C "$source_dir" install JOBS=4 \
    PROGRAMS_BUILD="$scratch/build" PREFIX=/opt/velk DESTDIR="$scratch/stage" >"$scratch/make.log" 2>&1; then
  cat "$scratch/make.log"
  echo "FAIL: make install"
  exit 1
fi

cache="$scratch/build/CMakeCache.txt"
grep -qE '^VELK_TESTS:[A-Z]+=OFF$' "$cache" || fail "the build was configured with the tests"
if grep -qiE '^(GTest_DIR|GTEST_[A-Z_]*|PKG_CONFIG_EXECUTABLE|VTERM_[A-Z_]*):' "$cache"; then
  fail "a test dependency was looked for: $(grep -iE '^(GTest_DIR|GTEST_|PKG_CONFIG_EXECUTABLE|VTERM_)' "$cache" | head -3)"
fi
[ -e "$scratch/build/tests" ] && fail "test programs were built"

# Progress, errors and the list of installed files; no configure chatter, no directory lines.
noisy='(Entering|Leaving) directory|^-- (The CXX|Detecting|Configuring|Generating|Build files)'
if grep -qE "$noisy" "$scratch/make.log"; then
  fail "the build was not quiet: $(grep -cE "$noisy" "$scratch/make.log") noisy lines"
fi

for program in velk velk-mono velk-color; do
  installed="$scratch/stage/opt/velk/bin/$program"
  if [ ! -x "$installed" ]; then
    fail "$program was not installed"
    continue
  fi
  sections=$(readelf -S --wide "$installed")
  grep -q '\.symtab\|\.debug_' <<<"$sections" && fail "$program is not stripped"
  version=$("$installed" --version)
  [ "$version" = "$program 3.0" ] || fail "$program --version said: $version"
done

[ -f "$scratch/stage/opt/velk/share/doc/velk/LICENSE" ] || fail "the licence was not installed"

# make uninstall takes away all that make install put in place, and nothing else.
touch "$scratch/stage/opt/velk/bin/not-ours"
if ! env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make --no-print-directory -C "$source_dir" uninstall JOBS=4 \
    PROGRAMS_BUILD="$scratch/build" PREFIX=/opt/velk DESTDIR="$scratch/stage" >"$scratch/uninstall.log" 2>&1; then
  cat "$scratch/uninstall.log"
  fail "make uninstall"
fi
left=$(cd "$scratch/stage" && find . -type f | sort)
[ "$left" = "./opt/velk/bin/not-ours" ] || fail "make uninstall left or took: $left"
[ -e "$scratch/stage/opt/velk/share/doc/velk" ] && fail "make uninstall left share/doc/velk"

# A plain configure without GoogleTest (hidden here) gives the programs alone and says so.
if ! cmake -S "$source_dir" -B "$scratch/plain" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
    >"$scratch/plain.log" 2>&1; then
  cat "$scratch/plain.log"
  fail "cmake -S . -B build without GoogleTest"
fi
grep -q "GoogleTest not found: configuring the programs alone" "$scratch/plain.log" ||
  fail "the configure without GoogleTest did not say it leaves the tests out"
[ -e "$scratch/plain/tests" ] && fail "the test suite was configured without GoogleTest"
grep -q '^velk:' "$scratch/plain/Makefile" || fail "the programs were not configured"

if [ "$failures" -ne 0 ]; then
  echo "--- make output ---"
  cat "$scratch/make.log"
  exit 1
fi
echo "programs built alone and installed stripped"
