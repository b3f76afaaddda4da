#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs the libFuzzer target for a bounded time, seeded with the committed
# fixtures and the regression inputs; fails on any finding, which it keeps
# in BUILD_DIR/artifacts/.
#   tests/fuzz/run_fuzzer.sh FUZZER SECONDS BUILD_DIR
set -eu
here=$(cd "$(dirname "$0")" && pwd)
fuzzer=$1
seconds=$2
build=$3
rm -rf "$build/seeds"
"$here/make_seeds.sh" "$build/seeds"
mkdir -p "$build/corpus" "$build/artifacts"
exec "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$build/artifacts/" "$build/corpus" "$build/seeds" "$here/regressions"
