# One helper registers every test. In the windows build CTest runs the executable through
# CMAKE_CROSSCOMPILING_EMULATOR (cmake/wine-run.sh), that is in a real Windows process under
# the project's Wine prefix; in the native build it runs directly.
#
# anyaspect_add_test(<name>
#     SOURCES <files...>          test sources (a GoogleTest main is linked unless NO_GTEST)
#     [LIBS <targets...>]         libraries to link
#     [ARGS <args...>]            command-line arguments
#     [WINDOWS_ONLY | NATIVE_ONLY]
#     [NO_GTEST]
#     [LABELS <labels...>]
#     [TIMEOUT <seconds>])
function(anyaspect_add_test name)
  cmake_parse_arguments(T "WINDOWS_ONLY;NATIVE_ONLY;NO_GTEST" "TIMEOUT" "SOURCES;LIBS;ARGS;LABELS" ${ARGN})
  if(T_WINDOWS_ONLY AND NOT ANYASPECT_WINDOWS)
    return()
  endif()
  if(T_NATIVE_ONLY AND ANYASPECT_WINDOWS)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS})
  if(NOT T_NO_GTEST)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  anyaspect_warnings(${name})
  add_test(NAME ${name} COMMAND ${name} ${T_ARGS})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
endfunction()

# A test that runs a command on the build machine itself (a CMake script, a native tool),
# never through Wine.
function(anyaspect_add_host_test name)
  add_test(NAME ${name} COMMAND ${ARGN})
  set_tests_properties(${name} PROPERTIES TIMEOUT 120)
endfunction()
