# The CMake arguments of the test build, shared by scripts/test.sh and
# scripts/bench-cold-build.sh (sourced, not run).
# Tests need line numbers in backtraces, not full optimisation or full debug
# info: -O1 -g1 cuts the build's compile time by about a third on a small CI
# machine. Bus, service and page libraries wait on sockets and processes rather
# than the CPU: they are compiled unoptimised. Benchmarks are compiled here too,
# so that a change that breaks one fails the suite; they are measured from an
# optimised build of their own (scripts/bench.sh).
KZ_TEST_CMAKE_ARGS=(
  -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
  -DKZ_BUILD_BENCH=ON
  -DKZ_UNOPTIMISED_FOLDERS="app-desktop;plugin;lib-desktop;cloudsdk;sdk-core/messages;sdk-core/msgbus;sdk-core/service"
)
