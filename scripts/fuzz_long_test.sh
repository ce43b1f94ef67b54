#!/usr/bin/env bash
# scripts/fuzz-long.sh over a build folder of stand-in fuzz programs: every
# target gets its own seed folder, and a target without one stops the run
# before anything is fuzzed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/build/tests" "$work/build/fuzz-seeds" "$work/seeds/a" "$work/seeds/b"
for n in a b; do
  # Records the folders it was given and prints what libFuzzer prints at the end.
  cat > "$work/build/tests/${n}_fuzzer" <<STANDIN
#!/bin/sh
for arg in "\$@"; do case "\$arg" in -*) ;; *) echo "\$arg" ;; esac; done > "$work/${n}.args"
echo "\${LSAN_OPTIONS:-}" > "$work/${n}.lsan"
echo "#7	DONE   cov: 12 ft: 34 corp: 2/9b"
echo "stat::number_of_executed_units: 7"
STANDIN
  chmod +x "$work/build/tests/${n}_fuzzer"
done
echo '{"a":1}' > "$work/seeds/a/one.json"
ln -s "$work/seeds/a" "$work/build/fuzz-seeds/a_fuzzer"
fail() { echo "FAIL: $*"; exit 1; }

# b has no seed folder: refused, and a does not run either.
if out=$(bash "$here/fuzz-long.sh" 1 "$work/build" 2>&1); then fail "a target without seeds ran: $out"; fi
grep -q "b_fuzzer has no seed folder" <<<"$out" || fail "no reason given: $out"
[ ! -e "$work/a.args" ] || fail "a ran although b had no seeds"

# An empty folder counts as none.
ln -s "$work/seeds/b" "$work/build/fuzz-seeds/b_fuzzer"
if bash "$here/fuzz-long.sh" 1 "$work/build" > /dev/null 2>&1; then fail "an empty seed folder was accepted"; fi

# With seeds each target runs from its own folder (after its fresh corpus) and reports its figures.
printf '\x01\x02' > "$work/seeds/b/two.bin"
out=$(KZ_FUZZ_NICE=0 bash "$here/fuzz-long.sh" 1 "$work/build" 2>&1) || fail "run failed: $out"
[ "$(sed -n 2p "$work/a.args")" = "$(readlink -f "$work/seeds/a")" ] || fail "a's seeds: $(cat "$work/a.args")"
[ "$(sed -n 2p "$work/b.args")" = "$(readlink -f "$work/seeds/b")" ] || fail "b's seeds: $(cat "$work/b.args")"
grep -q "a_fuzzer runs 7 cov: 12 ft: 34 findings 0" <<<"$out" || fail "no figures: $out"
# The leak check skips what the libraries below keep for the life of the
# process (fontconfig's configuration, Mesa's state), as in the tests.
grep -q "suppressions=$(cd "$here/.." && pwd)/cmake/sanitizers/lsan.supp" "$work/a.lsan" ||
  fail "no leak suppressions: $(cat "$work/a.lsan")"
echo "fuzz-long: seed folders as named"
