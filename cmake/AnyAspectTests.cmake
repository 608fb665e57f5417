# One helper registers every test. In the windows build CTest runs the executable through
# cmake/wine-test.sh, that is in a real Windows process under the project's Wine prefix, and
# passes it only when the process proves that it ran to its end (tests/support/run_to_end.cpp,
# linked into every Windows test); in the native build it runs directly.
#
# anyaspect_add_test(<name>
#     SOURCES <files...>          test sources (a GoogleTest main is linked unless NO_GTEST)
#     [LIBS <targets...>]         libraries to link
#     [ARGS <args...>]            command-line arguments
#     [NO_GTEST]
#     [TIMEOUT <seconds>]
#     [SHARDS <n>])               register n tests <name>_<i>, each given "<i> <n>" after ARGS
function(anyaspect_add_test name)
  cmake_parse_arguments(T "NO_GTEST" "TIMEOUT;SHARDS" "SOURCES;LIBS;ARGS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} aa_test_support)
  if(NOT T_NO_GTEST)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  if(ANYASPECT_WINDOWS)
    target_link_libraries(${name} PRIVATE aa_test_run_to_end)
  endif()
  anyaspect_warnings(${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  if(T_SHARDS)
    math(EXPR last "${T_SHARDS} - 1")
    foreach(i RANGE ${last})
      anyaspect_add_test_run(${name}_${i} ${name} ${T_ARGS} ${i} ${T_SHARDS})
      set_tests_properties(${name}_${i} PROPERTIES TIMEOUT ${T_TIMEOUT})
    endforeach()
  else()
    anyaspect_add_test_run(${name} ${name} ${T_ARGS})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
  endif()
endfunction()

# anyaspect_add_test_run(<test name> <executable target> <args...>): one more run of a test
# executable that anyaspect_add_test built (other arguments, other environment).
function(anyaspect_add_test_run test target)
  if(ANYASPECT_WINDOWS)
    add_test(NAME ${test} COMMAND ${PROJECT_SOURCE_DIR}/cmake/wine-test.sh
      $<TARGET_FILE:${target}> ${ARGN})
  else()
    add_test(NAME ${test} COMMAND ${target} ${ARGN})
  endif()
endfunction()

# A test that runs a command on the build machine itself (a CMake script, a native tool),
# never through Wine.
function(anyaspect_add_host_test name)
  add_test(NAME ${name} COMMAND ${ARGN})
  set_tests_properties(${name} PROPERTIES TIMEOUT 120)
endfunction()

# anyaspect_add_fuzzer(<name> SOURCES <files...> [LIBS <targets...>] SECONDS <n> [MAX_LEN <bytes>]
#                      [SEEDS <files or folders...>])
# Native fuzz builds only: a libFuzzer target, run by CTest for a bounded time; a crash, a leak
# or a sanitizer report fails the test. New inputs go to a corpus folder in the build tree,
# never into the seeds in the source tree.
function(anyaspect_add_fuzzer name)
  cmake_parse_arguments(F "" "SECONDS;MAX_LEN" "SOURCES;LIBS;SEEDS" ${ARGN})
  if(NOT ANYASPECT_FUZZ OR ANYASPECT_WINDOWS)
    return()
  endif()
  if(NOT F_MAX_LEN)
    set(F_MAX_LEN 4096)
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS} aa_test_support)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  anyaspect_warnings(${name})
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
  file(MAKE_DIRECTORY ${corpus})
  foreach(seed IN LISTS F_SEEDS)
    if(IS_DIRECTORY ${seed})
      file(GLOB seed_files ${seed}/*)
      file(COPY ${seed_files} DESTINATION ${corpus})
    elseif(EXISTS ${seed})
      file(COPY ${seed} DESTINATION ${corpus})
    endif()
  endforeach()
  add_test(NAME ${name} COMMAND ${name} -max_total_time=${F_SECONDS} -max_len=${F_MAX_LEN}
    -print_final_stats=1 -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/ ${corpus})
  math(EXPR timeout "${F_SECONDS} * 4 + 60")
  set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout} LABELS fuzz)
endfunction()
