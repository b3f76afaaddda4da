#!/bin/sh
# SPDX-License-Identifier: MIT
# Every test, from a fresh clone: installs the Debian packages that the build
# and the tests need, then runs the four workflows: the release build with
# every test, the tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer, the fuzzer, and the Windows program, cross-built
# and tested under Wine. Installing needs root; anyone
# else is told which packages are missing. At the end it lists the tests
# that were skipped and why.
#   tests/run_all.sh
set -eu
cd "$(dirname "$0")/.."

# CONTRIBUTING.md gives the same list for installing by hand.
packages="cmake g++ libgtest-dev util-linux file mpg123 madplay ffmpeg mp3info mp3check mp3val id3v2 sox groff-base man-db
  dpkg-dev clang g++-mingw-w64-x86-64-posix wine64 googletest mandoc
  pybind11-dev python3-dev python3-pytest python3-pip python3-venv python3-setuptools python3-wheel pkgconf lintian
  clang-format fuse3 libfuse3-dev"

# Whether clang links a libFuzzer target: its runtime comes in another package.
fuzzer_links() {
  command -v clang++ >/dev/null 2>&1 || return 1
  probe=$(mktemp -d)
  printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' >"$probe/f.cpp"
  clang++ -fsanitize=fuzzer,address,undefined "$probe/f.cpp" -o "$probe/f" >/dev/null 2>&1 && status=0 || status=1
  rm -rf "$probe"
  return $status
}

missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
fuzzer_links || missing="$missing libclang-rt-dev"

if [ -n "$missing" ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing Debian packages:$missing" >&2
    echo "install them as root (apt-get install$missing) and run $0 again" >&2
    exit 1
  fi
  apt-get update -qq
  # Debian 12 before its libclang-rt-dev: the runtime of clang's own version.
  case "$missing " in *" libclang-rt-dev "*)
    if ! apt-cache show libclang-rt-dev >/dev/null 2>&1; then
      version=$(apt-cache depends clang | sed -n 's/^ *Depends: clang-\([0-9][0-9]*\)$/\1/p' | head -n 1)
      missing=$(echo "$missing" | sed "s/libclang-rt-dev/libclang-rt-$version-dev/")
    fi
  esac
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
  fuzzer_links || { echo "clang++ still cannot link a libFuzzer target" >&2; exit 1; }
fi

cmake --workflow --preset all-tests
# The programs linked dynamically (-DTESSIK_STATIC=OFF), as distributions
# may want them, under the same end-to-end tests.
cmake -S . -B build/dynamic -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DTESSIK_STATIC=OFF \
  -DTESSIK_SCAN_PROGRAM=ON >/dev/null
cmake --build build/dynamic --target tessik tessik-scan tessik-mark --parallel 4 >/dev/null
for program in tessik tessik-scan tessik-mark; do
  file -L "build/dynamic/$program" | grep -q "dynamically linked" ||
    { echo "build/dynamic/$program is not linked dynamically" >&2; exit 1; }
done
TESSIK_TEST_PROGRAM="$PWD/build/dynamic/tessik" TESSIK_TEST_SCAN_PROGRAM="$PWD/build/dynamic/tessik-scan" \
  build/test/tests/e2e_tests --gtest_brief=1
TESSIK_TEST_PROGRAM="$PWD/build/dynamic/tessik" TESSIK_TEST_MARK_PROGRAM="$PWD/build/dynamic/tessik-mark" \
  build/test/tests/mark_tests --gtest_brief=1
cmake --workflow --preset sanitize
# The program walks into mapped pages; the library walks by copying. A test
# build of the program that copies too (-DTESSIK_COPYING_WALK=ON), with the
# sanitizers and linked dynamically, so that the cut shim reaches it, runs
# the same end-to-end tests on that walk.
cmake -S . -B build/copying -DCMAKE_BUILD_TYPE=Debug -DTESSIK_SANITIZE=ON -DBUILD_TESTING=OFF -DTESSIK_COPYING_WALK=ON \
  >/dev/null
cmake --build build/copying --target tessik --parallel 4 >/dev/null
TESSIK_TEST_PROGRAM="$PWD/build/copying/tessik" TESSIK_TEST_PROGRAM_WALK=copying build/sanitize/tests/e2e_tests \
  --gtest_brief=1
cmake --workflow --preset fuzz
cmake --workflow --preset windows

# ctest names the skipped tests; why they were skipped is in its log.
for build in build/test build/sanitize build/windows; do
  [ -f "$build/Testing/Temporary/LastTest.log" ] || continue
  awk -v build="$build" '
    /^[0-9]+\/[0-9]+ Test: / { name = $3 }
    reason { print "skipped in " build ": " name ": " $0; reason = 0 }
    /: Skipped$/ { reason = 1 }
    /^Skipped: / { print "skipped in " build ": " name ": " substr($0, 10) }' "$build/Testing/Temporary/LastTest.log"
done
