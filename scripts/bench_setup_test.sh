#!/usr/bin/env bash
# scripts/bench.sh in a tree of stand-ins: on a fresh clone it installs the
# packages and page libraries before its configure step, as run.sh and
# test.sh do; --table-only installs and builds nothing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/scripts" "$work/bin"
cp "$here/bench.sh" "$work/tree/scripts/"
for s in install-deps install-node-deps; do
  printf '#!/bin/sh\necho %s >> "%s/calls"\n' "$s" "$work" > "$work/tree/scripts/$s.sh"
done
echo 'print("table")' > "$work/tree/scripts/bench_table.py"
# cmake notes each call; a configure makes the build folder with the one benchmark.
cat > "$work/bin/cmake" <<STANDIN
#!/bin/sh
echo "cmake \$1" >> "$work/calls"
if [ "\$1" = -S ]; then
  mkdir -p build-release/bench && : > build-release/build.ninja
  printf '#!/bin/sh\nexit 0\n' > build-release/bench/x_bench && chmod +x build-release/bench/x_bench
fi
STANDIN
printf '#!/bin/sh\nshift 2\nexec "$@"\n' > "$work/bin/taskset"
chmod +x "$work/bin/cmake" "$work/bin/taskset"
fail() { echo "FAIL: $*"; exit 1; }

out=$(PATH="$work/bin:$PATH" bash "$work/tree/scripts/bench.sh" -r 1 x_bench 2>&1) || fail "bench.sh failed: $out"
expected=$'install-deps\ninstall-node-deps\ncmake -S\ncmake --build'
[ "$(cat "$work/calls")" = "$expected" ] || fail "calls: $(cat "$work/calls")"
grep -q "^table$" <<<"$out" || fail "no table: $out"

: > "$work/calls"
PATH="$work/bin:$PATH" bash "$work/tree/scripts/bench.sh" --table-only > /dev/null 2>&1 || fail "--table-only failed"
[ ! -s "$work/calls" ] || fail "--table-only ran: $(cat "$work/calls")"
echo "bench: set up as run.sh and test.sh are"
