# One CTest test per GoogleTest suite of a test program ("Suite.*"), found when
# ctest starts (as gtest_discover_tests' PRE_TEST mode does). A test program
# loads some 150 shared libraries before its first test, and many suites make
# their clips once in their set-up: with one process per case, that start and
# set-up cost more than most cases themselves on a small CI machine.
#
# kz_discover_test_batches(target TIMEOUT seconds-per-case
#                          [ENVIRONMENT var=value...] [ENVIRONMENT_MODIFICATION op...])
# A batch's timeout is the per-case one times its cases, at most 900 s (at
# least the per-case one). A batch whose every case skipped is reported as
# skipped; a batch with some cases passed and some skipped passes.

set(KZ_TEST_BATCHES_SCRIPT ${CMAKE_CURRENT_LIST_FILE})
# Exit status of a test program whose every case skipped (see test_main.cpp).
set(KZ_TEST_ALL_SKIPPED_CODE 77)

function(kz_discover_test_batches target)
  cmake_parse_arguments(A "" "TIMEOUT" "ENVIRONMENT;ENVIRONMENT_MODIFICATION" ${ARGN})
  set(env "KZ_TEST_ALL_SKIPPED_CODE=${KZ_TEST_ALL_SKIPPED_CODE}" ${A_ENVIRONMENT})
  set(tests_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_batches.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_batches_include.cmake)
  string(CONCAT content
    "if(EXISTS [==[$<TARGET_FILE:${target}>]==])\n"
    "  if(NOT EXISTS [==[${tests_file}]==] OR\n"
    "     NOT [==[${tests_file}]==] IS_NEWER_THAN [==[$<TARGET_FILE:${target}>]==] OR\n"
    "     NOT [==[${tests_file}]==] IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")\n"
    "    include([==[${KZ_TEST_BATCHES_SCRIPT}]==])\n"
    "    kz_write_test_batches(\n"
    "      EXECUTABLE [==[$<TARGET_FILE:${target}>]==]\n"
    "      WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==]\n"
    "      OUTPUT [==[${tests_file}]==]\n"
    "      TIMEOUT ${A_TIMEOUT}\n"
    "      SKIP_CODE ${KZ_TEST_ALL_SKIPPED_CODE}\n"
    "      ENVIRONMENT [==[${env}]==]\n"
    "      ENVIRONMENT_MODIFICATION [==[${A_ENVIRONMENT_MODIFICATION}]==])\n"
    "  endif()\n"
    "  include([==[${tests_file}]==])\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  file(GENERATE OUTPUT ${include_file} CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# Quotes a value for a generated CMake file.
function(_kz_bracket out value)
  set(eq "=")
  while(value MATCHES "]${eq}]")
    string(APPEND eq "=")
  endwhile()
  set(${out} "[${eq}[${value}]${eq}]" PARENT_SCOPE)
endfunction()

# Runs at ctest time: lists the program's tests and writes one add_test per suite.
function(kz_write_test_batches)
  cmake_parse_arguments(A "" "EXECUTABLE;WORKING_DIRECTORY;OUTPUT;TIMEOUT;SKIP_CODE"
                        "ENVIRONMENT;ENVIRONMENT_MODIFICATION" ${ARGN})
  execute_process(COMMAND ${A_EXECUTABLE} --gtest_list_tests
    WORKING_DIRECTORY ${A_WORKING_DIRECTORY}
    TIMEOUT 60
    OUTPUT_VARIABLE listing
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${A_EXECUTABLE} failed (${result}):\n${listing}")
  endif()
  # Suite lines start in column 0 and end in '.' (typed suites add "  # TypeParam = ...");
  # case lines are indented. Disabled cases are not run, as in a whole-program run.
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites)
  set(suite "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      set(suite "${CMAKE_MATCH_1}")
      list(APPEND suites "${suite}")
      set(count_${suite} 0)
    elseif(line MATCHES "^  ([^ ]+)" AND NOT suite STREQUAL "")
      if(NOT CMAKE_MATCH_1 MATCHES "^DISABLED_" AND NOT suite MATCHES "(^|/)DISABLED_")
        math(EXPR count_${suite} "${count_${suite}} + 1")
      endif()
    endif()
  endforeach()
  _kz_bracket(env "${A_ENVIRONMENT}")
  _kz_bracket(mods "${A_ENVIRONMENT_MODIFICATION}")
  set(script "")
  foreach(suite IN LISTS suites)
    if(count_${suite} EQUAL 0)
      continue()
    endif()
    math(EXPR timeout "${A_TIMEOUT} * ${count_${suite}}")
    if(timeout GREATER 900)
      set(timeout 900)
    endif()
    if(timeout LESS A_TIMEOUT)
      set(timeout ${A_TIMEOUT})
    endif()
    _kz_bracket(name "${suite}.*")
    _kz_bracket(filter "--gtest_filter=${suite}.*")
    _kz_bracket(exe "${A_EXECUTABLE}")
    _kz_bracket(dir "${A_WORKING_DIRECTORY}")
    string(APPEND script "add_test(${name} ${exe} ${filter})\n"
      "set_tests_properties(${name} PROPERTIES WORKING_DIRECTORY ${dir} TIMEOUT ${timeout}"
      " SKIP_RETURN_CODE ${A_SKIP_CODE} ENVIRONMENT ${env}")
    if(A_ENVIRONMENT_MODIFICATION)
      string(APPEND script " ENVIRONMENT_MODIFICATION ${mods}")
    endif()
    string(APPEND script ")\n")
  endforeach()
  file(WRITE ${A_OUTPUT} "${script}")
endfunction()

# A fresh build folder takes its test costs from the checked-in table, so that
# ctest -j starts the longest tests first rather than ending on one of them
# (ctest keeps the file up to date from then on).
function(kz_seed_test_costs)
  set(table ${CMAKE_SOURCE_DIR}/cmake/test-costs.txt)
  set(data ${CMAKE_BINARY_DIR}/Testing/Temporary/CTestCostData.txt)
  if(KZ_BUILD_TESTS AND EXISTS ${table} AND NOT EXISTS ${data})
    file(STRINGS ${table} rows REGEX "^[^#]")
    list(JOIN rows "\n" text)
    file(WRITE ${data} "${text}\n---\n")
  endif()
endfunction()
kz_seed_test_costs()
