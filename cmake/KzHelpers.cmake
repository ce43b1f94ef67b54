# One library target per folder, named after its path (engine/render -> engine_render).
function(kz_target_name out dir)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${dir})
  string(REPLACE "/" "_" name "${rel}")
  string(REPLACE "-" "_" name "${name}")
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# Batched files include each other's anonymous types, which GCC would flag as
# if they came from a header.
set(KZ_WARNINGS -Wall -Wextra -Wshadow -Wno-unused-parameter -Wno-subobject-linkage)

# Folders (path prefixes) whose libraries a test build compiles unoptimised:
# bus, service and page code waits on sockets, processes and the disk rather
# than the CPU, and optimising it is most of its compile time.
set(KZ_UNOPTIMISED_FOLDERS "" CACHE STRING "Path prefixes of libraries built with -O0")

# Files per unity batch of libraries and of test programs. Sixteen rather than
# eight: half the batches read the same headers and emit the same inline code,
# which cut a library's or test program's compile time by a third to a half.
set(KZ_UNITY_BATCH 16 CACHE STRING "Sources per unity batch of a library")
set(KZ_TEST_UNITY_BATCH 16 CACHE STRING "Sources per unity batch of a test program")

function(kz_unoptimised_folder out dir)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${dir})
  set(hit OFF)
  foreach(prefix ${KZ_UNOPTIMISED_FOLDERS})
    string(FIND "${rel}" "${prefix}" at)
    if(at EQUAL 0)
      set(hit ON)
    endif()
  endforeach()
  set(${out} ${hit} PARENT_SCOPE)
endfunction()

# kz_add_library([NAME n] [SHARED] [PUBLIC deps...] [PRIVATE deps...])
# Builds <folder>/src/*.cpp (and *.c) into one library; public headers live in
# <folder>/include/<folder>/ and are included as "<folder>/header.h".
function(kz_add_library)
  cmake_parse_arguments(A "SHARED;MODULE" "NAME" "PUBLIC;PRIVATE" ${ARGN})
  if(A_NAME)
    set(name ${A_NAME})
  else()
    kz_target_name(name ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/*.c)
  # Headers are listed too, so that moc sees a new Q_OBJECT header at once.
  file(GLOB_RECURSE hdrs CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/include/*.h ${CMAKE_CURRENT_SOURCE_DIR}/src/*.h)
  if(srcs)
    list(APPEND srcs ${hdrs})
  endif()
  if(A_SHARED)
    add_library(${name} SHARED ${srcs})
  elseif(A_MODULE)
    add_library(${name} MODULE ${srcs})
  elseif(srcs)
    add_library(${name} STATIC ${srcs})
  else()
    add_library(${name} INTERFACE)
  endif()
  get_target_property(type ${name} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${name} INTERFACE ${A_PUBLIC})
  else()
    target_include_directories(${name}
      PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
      PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_compile_options(${name} PRIVATE ${KZ_WARNINGS})
    kz_unoptimised_folder(unoptimised ${CMAKE_CURRENT_SOURCE_DIR})
    if(unoptimised)
      target_compile_options(${name} PRIVATE -O0)
    endif()
    target_link_libraries(${name} PUBLIC ${A_PUBLIC} PRIVATE ${A_PRIVATE})
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KZ_UNITY_BATCH})
  endif()
  kz_layered_target(${name})
  set(KZ_LAST_TARGET ${name} PARENT_SCOPE)
endfunction()

# Libraries and programs whose links the layer test checks, with their folders.
function(kz_layered_target name)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set_property(GLOBAL APPEND PROPERTY KZ_LAYERED_TARGETS "${name}=${rel}")
endfunction()

# Writes <build>/library_links.txt: one line per library or program, its folder
# and every target it links (as the build has them, after every folder is read).
function(kz_write_library_links)
  get_property(targets GLOBAL PROPERTY KZ_LAYERED_TARGETS)
  set(out "")
  foreach(entry ${targets})
    string(REPLACE "=" ";" pair "${entry}")
    list(GET pair 0 name)
    list(GET pair 1 folder)
    get_target_property(type ${name} TYPE)
    set(links "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${name} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(iface ${name} INTERFACE_LINK_LIBRARIES)
    if(iface)
      list(APPEND links ${iface})
    endif()
    # A static library's private links show as $<LINK_ONLY:x>; they count too.
    list(TRANSFORM links REPLACE "^\\$<LINK_ONLY:([^>]+)>$" "\\1")
    list(REMOVE_DUPLICATES links)
    list(JOIN links " " joined)
    string(APPEND out "${name}\t${folder}\t${joined}\n")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/library_links.txt "${out}")
endfunction()

# What the run command builds (target kz_run): the programs, plug-ins and data
# folders of the installed system, not the tests, fuzzers or benchmarks, so that
# neither waits for them nor stops at one of them.
function(kz_run_needs)
  set_property(GLOBAL APPEND PROPERTY KZ_RUN_TARGETS ${ARGN})
endfunction()

# kz_add_program(NAME exe SOURCES files... [LINK deps...] [TEST_ONLY])
# TEST_ONLY: a program only tests start, left out of the run.
function(kz_add_program)
  cmake_parse_arguments(A "TEST_ONLY" "NAME" "SOURCES;LINK" ${ARGN})
  add_executable(${A_NAME} ${A_SOURCES})
  if(NOT A_TEST_ONLY)
    kz_run_needs(${A_NAME})
  endif()
  target_compile_options(${A_NAME} PRIVATE ${KZ_WARNINGS})
  kz_unoptimised_folder(unoptimised ${CMAKE_CURRENT_SOURCE_DIR})
  if(unoptimised)
    target_compile_options(${A_NAME} PRIVATE -O0)
  endif()
  target_link_libraries(${A_NAME} PRIVATE ${A_LINK})
  kz_layered_target(${A_NAME})
endfunction()

# kz_add_tests([NAME n] [LINK deps...] [LABELS labels...] [TIMEOUT s] [PER_CASE])
# Builds the folder's tests/*.cpp into one executable and registers each suite
# with CTest (each case with PER_CASE, for programs whose cases are long). Labels name the outside programs the tests need (broker, ffmpeg,
# xvfb, gl, network) so that subsets can run.
function(kz_add_tests)
  if(NOT KZ_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "PER_CASE" "NAME;TIMEOUT" "LINK;LABELS" ${ARGN})
  if(A_NAME)
    set(name ${A_NAME})
  else()
    kz_target_name(base ${CMAKE_CURRENT_SOURCE_DIR})
    set(name ${base}_tests)
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT srcs)
    return()
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  add_executable(${name} ${srcs})
  # Test code needs no optimisation, and its files share most of their headers:
  # compiled unoptimised in batches, a cold build spends a third of the time here.
  target_compile_options(${name} PRIVATE ${KZ_WARNINGS} -O0 -fPIC)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/testsupport/include)
  target_link_libraries(${name} PRIVATE ${A_LINK} kz_testsupport GTest::gtest GTest::gmock kz_test_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KZ_TEST_UNITY_BATCH})
  target_precompile_headers(${name} REUSE_FROM kz_test_pch)
  if(A_LABELS)
    set(labels ${A_LABELS})
  else()
    set(labels unit)
  endif()
  # A list cannot pass through gtest_discover_tests' PROPERTIES (its ';' splits
  # the list), so labels go on the folder, where ctest gives them to every test.
  set_property(DIRECTORY APPEND PROPERTY LABELS ${labels})
  # Mesa's llvmpipe leaks and races on its own: sanitizer builds suppress its reports.
  set(sanitizer_env)
  if(KZ_SANITIZE MATCHES "thread")
    # GLib's slice allocator hands memory between threads out of TSan's sight:
    # plain malloc keeps its reuse from reading as a race.
    set(sanitizer_env ENVIRONMENT_MODIFICATION
      "TSAN_OPTIONS=string_append::suppressions=${CMAKE_SOURCE_DIR}/cmake/sanitizers/tsan.supp"
      "G_SLICE=set:always-malloc")
  else()
    # Also in plain builds: the fuzz programs some tests start check leaks.
    set(sanitizer_env ENVIRONMENT_MODIFICATION
      "LSAN_OPTIONS=string_append::suppressions=${CMAKE_SOURCE_DIR}/cmake/sanitizers/lsan.supp")
  endif()
  if(A_PER_CASE)
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT ${A_TIMEOUT}
        ENVIRONMENT "KZ_BUILD_DIR=${CMAKE_BINARY_DIR};KZ_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
        ${sanitizer_env})
  else()
    kz_discover_test_batches(${name} TIMEOUT ${A_TIMEOUT}
      ENVIRONMENT "KZ_BUILD_DIR=${CMAKE_BINARY_DIR}" "KZ_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
      ${sanitizer_env})
  endif()
endfunction()

# Compile flags of every fuzz target and instrumented object. -O0 by default: the
# tests fuzz for a bounded time, and the instrumented copies are a fifth of a cold
# build at -O1 (a build for long fuzzing runs sets KZ_FUZZ_OPT=-O1).
set(KZ_FUZZ_OPT "-O0" CACHE STRING "Optimisation of the fuzz targets")
set(KZ_FUZZ_FLAGS -std=c++17 ${KZ_FUZZ_OPT} -gline-tables-only -fno-sanitize-recover=undefined)

# Where the fuzz targets' instrumented object of a library source lies: one per
# source under <build>/fuzz-objects, named <library folder>_<source name>.o, so
# fuzz targets of other folders can link the objects a library's folder makes.
function(kz_fuzz_object source out)
  get_filename_component(_n ${source} NAME_WE)
  get_filename_component(_parent ${source} DIRECTORY)
  get_filename_component(_parent ${_parent} DIRECTORY)
  get_filename_component(_parent ${_parent} NAME)
  set(${out} ${CMAKE_BINARY_DIR}/fuzz-objects/${_parent}_${_n}.o PARENT_SCOPE)
endfunction()

# Finds clang (KZ_CLANGXX) and checks once whether it can build libFuzzer
# targets (KZ_CLANG_HAS_FUZZER): the runtime is a separate part of some installs.
function(kz_probe_fuzzer)
  find_program(KZ_CLANGXX NAMES clang++ clang++-14)
  if(KZ_CLANGXX AND KZ_BUILD_TESTS AND NOT DEFINED KZ_CLANG_HAS_FUZZER)
    file(WRITE ${CMAKE_BINARY_DIR}/kz_fuzz_probe.cpp
      "extern \"C\" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n")
    execute_process(COMMAND ${KZ_CLANGXX} -fsanitize=fuzzer,address,undefined ${CMAKE_BINARY_DIR}/kz_fuzz_probe.cpp
                            -o ${CMAKE_BINARY_DIR}/kz_fuzz_probe
                    RESULT_VARIABLE _probe OUTPUT_QUIET ERROR_QUIET)
    if(_probe EQUAL 0)
      set(KZ_CLANG_HAS_FUZZER ON CACHE INTERNAL "clang can build libFuzzer targets")
    else()
      set(KZ_CLANG_HAS_FUZZER OFF CACHE INTERNAL "clang can build libFuzzer targets")
    endif()
  endif()
endfunction()

# kz_add_fuzz_target(NAME n SOURCES files... [INCLUDES dirs...] [LIBS flags...]
#                    [DEPENDS files...] TESTS target DEFINE macro SEEDS folder)
# A libFuzzer program <build>/tests/n built with clang under ASan/UBSan from
# the sources; the test executable depends on it and gets its path as macro.
# Nothing when clang cannot build fuzz targets.
function(kz_add_fuzz_target)
  cmake_parse_arguments(A "" "NAME;TESTS;DEFINE;SEEDS" "SOURCES;INCLUDES;LIBS;DEPENDS" ${ARGN})
  kz_probe_fuzzer()
  if(NOT (KZ_CLANGXX AND KZ_BUILD_TESTS AND KZ_CLANG_HAS_FUZZER))
    return()
  endif()
  set(_out ${CMAKE_BINARY_DIR}/tests/${A_NAME})
  kz_fuzz_seeds(NAME ${A_NAME} DIR ${A_SEEDS})
  set(_incs)
  foreach(_i ${A_INCLUDES})
    list(APPEND _incs -I${_i})
  endforeach()
  add_custom_command(OUTPUT ${_out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/tests
    COMMAND ${KZ_CLANGXX} ${KZ_FUZZ_FLAGS} -fsanitize=fuzzer,address,undefined ${_incs} ${A_SOURCES} ${A_LIBS} -o ${_out}
    DEPENDS ${A_SOURCES} ${A_DEPENDS}
    COMMENT "Building fuzz target ${A_NAME}"
    VERBATIM)
  add_custom_target(${A_NAME}_build ALL DEPENDS ${_out})
  if(TARGET ${A_TESTS})
    add_dependencies(${A_TESTS} ${A_NAME}_build)
    target_compile_definitions(${A_TESTS} PRIVATE ${A_DEFINE}="${_out}")
  endif()
endfunction()

# kz_add_fuzz_program(NAME n FUZZER file SOURCES files... [INCLUDES dirs...]
#                     [FLAGS flags...] [LINK targets...] SEEDS folder
#                     [TESTS target DEFINE macro | SECONDS s [OPTIONS options...]])
# (the include folders of the first LINK target, its dependencies' with them,
# come after INCLUDES)
# A libFuzzer program <build>/tests/n for parsers inside larger libraries: the
# harness FUZZER and the SOURCES are instrumented (clang, ASan/UBSan), one
# object each (parallel, cached, header dependencies tracked), and linked with
# clang against the LINK libraries as they are built. The instrumented objects
# come first and take the place of the same functions inside those libraries
# (cmake/fuzz_pthread_create.cpp that of the crash handler's pthread_create).
# The test executable gets the program's path as macro, or (SECONDS) the suite
# runs it that long over its seeds (see kz_fuzz_seeds). Nothing without
# clang's fuzzer runtime, or in sanitizer builds (whose libraries carry the
# other compiler's runtime).
function(kz_add_fuzz_program)
  cmake_parse_arguments(A "" "NAME;TESTS;DEFINE;FUZZER;SEEDS;SECONDS" "SOURCES;INCLUDES;LINK;FLAGS;OPTIONS" ${ARGN})
  kz_probe_fuzzer()
  if(NOT (KZ_CLANGXX AND KZ_BUILD_TESTS AND KZ_CLANG_HAS_FUZZER) OR KZ_SANITIZE)
    return()
  endif()
  kz_fuzz_seeds(NAME ${A_NAME} DIR ${A_SEEDS} PROGRAM $<TARGET_FILE:${A_NAME}> SECONDS ${A_SECONDS}
                OPTIONS ${A_OPTIONS})
  # testsupport/include for the header-only helpers of fuzz targets (testsupport/fuzz_scratch.h).
  set(_flags ${KZ_FUZZ_FLAGS} -fsanitize=fuzzer-no-link,address,undefined ${A_FLAGS})
  foreach(_i ${A_INCLUDES} ${CMAKE_SOURCE_DIR}/testsupport/include)
    list(APPEND _flags -I${_i})
  endforeach()
  set(_linked_includes)
  if(A_LINK)
    list(GET A_LINK 0 _first)
    set(_linked_includes "-I$<JOIN:$<TARGET_PROPERTY:${_first},INCLUDE_DIRECTORIES>,;-I>")
  endif()
  set(_objs)
  foreach(_s ${CMAKE_SOURCE_DIR}/cmake/fuzz_pthread_create.cpp ${A_FUZZER} ${A_SOURCES})
    file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR} ${_s})
    string(REPLACE "/" "_" _rel ${_rel})
    set(_o ${CMAKE_BINARY_DIR}/fuzz-objects/${A_NAME}/${_rel}.o)
    add_custom_command(OUTPUT ${_o}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/fuzz-objects/${A_NAME}
      COMMAND ${CCACHE_PROGRAM} ${KZ_CLANGXX} ${_flags} "${_linked_includes}" -MD -MF ${_o}.d -c ${_s} -o ${_o}
      DEPENDS ${_s}
      DEPFILE ${_o}.d
      COMMENT "Instrumenting ${_rel} for ${A_NAME}"
      COMMAND_EXPAND_LISTS
      VERBATIM)
    list(APPEND _objs ${_o})
  endforeach()
  set_source_files_properties(${_objs} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
  add_executable(${A_NAME} ${_objs})
  set_target_properties(${A_NAME} PROPERTIES LINKER_LANGUAGE CXX
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    RULE_LAUNCH_LINK "${CMAKE_SOURCE_DIR}/cmake/fuzz_link_with_clang.sh ${KZ_CLANGXX}")
  if(A_LINK)
    target_link_libraries(${A_NAME} PRIVATE ${A_LINK})
  endif()
  target_link_options(${A_NAME} PRIVATE -Wl,--allow-multiple-definition)
  if(A_TESTS AND TARGET ${A_TESTS})
    add_dependencies(${A_TESTS} ${A_NAME})
    target_compile_definitions(${A_TESTS} PRIVATE ${A_DEFINE}="$<TARGET_FILE:${A_NAME}>")
  endif()
endfunction()

# kz_fuzz_seeds(NAME n DIR folder [PROGRAM path SECONDS s [OPTIONS options...]])
# The fuzz target's own seed folder (beside its harness, in the fuzz folder),
# linked as <build>/fuzz-seeds/n: scripts/fuzz-long.sh starts each target from
# there and refuses a target without one. With SECONDS the suite runs the
# program (default <build>/tests/n) that long over the seeds
# (cmake/fuzz_briefly.sh), as test FuzzSeeds.n.
function(kz_fuzz_seeds)
  cmake_parse_arguments(A "" "NAME;DIR;PROGRAM;SECONDS" "OPTIONS" ${ARGN})
  if(NOT A_DIR OR NOT IS_DIRECTORY ${A_DIR})
    message(FATAL_ERROR "fuzz target ${A_NAME} names no seed folder (SEEDS ${A_DIR})")
  endif()
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-seeds)
  file(CREATE_LINK ${A_DIR} ${CMAKE_BINARY_DIR}/fuzz-seeds/${A_NAME} SYMBOLIC)
  if(A_SECONDS)
    if(NOT A_PROGRAM)
      set(A_PROGRAM ${CMAKE_BINARY_DIR}/tests/${A_NAME})
    endif()
    add_test(NAME FuzzSeeds.${A_NAME}
      COMMAND ${CMAKE_SOURCE_DIR}/cmake/fuzz_briefly.sh ${A_PROGRAM} ${A_DIR} ${A_SECONDS} ${A_OPTIONS})
    set_tests_properties(FuzzSeeds.${A_NAME} PROPERTIES LABELS unit TIMEOUT 120)
  endif()
endfunction()
