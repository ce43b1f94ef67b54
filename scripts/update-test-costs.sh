#!/usr/bin/env bash
# Refreshes the checked-in test cost table (cmake/test-costs.txt) from the
# durations a build's last ctest runs measured (Testing/Temporary/CTestCostData.txt).
# Measure on a two-core machine as CI has, e.g.
#   cd build && taskset -c 0,1 ctest -j2 && cd .. && bash scripts/update-test-costs.sh build
# A fresh build folder starts from the table, so that ctest -j starts the longest
# tests first instead of ending on them.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
data="$build/Testing/Temporary/CTestCostData.txt"
[ -f "$data" ] || { echo "no $data: run ctest in $build first" >&2; exit 1; }
{
  echo "# Seconds each test took on two cores (name, runs, seconds), longest first;"
  echo "# written by scripts/update-test-costs.sh. Tests not listed count as 0."
  awk '$0 == "---" { exit } NF == 3 && $3 >= 0.5 { printf "%s 1 %.1f\n", $1, $3 }' "$data" | sort -k3,3 -rn
} > cmake/test-costs.txt
echo "cmake/test-costs.txt: $(grep -vc '^#' cmake/test-costs.txt) tests"
