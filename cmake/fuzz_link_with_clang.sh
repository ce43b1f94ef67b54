#!/bin/sh
# Link launcher of the fuzz target: runs the link line CMake wrote for the
# system compiler with clang and libFuzzer instead, so the instrumented
# parser objects link against the libraries as they are built.
clang="$1"
shift
shift  # the system compiler
exec "$clang" -fsanitize=fuzzer,address,undefined "$@"
