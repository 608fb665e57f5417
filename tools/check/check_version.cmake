# cmake -DCHECKER=<anyaspect-check> -DFILE=<pe file> -DSOURCE=<source dir> -DVERSION=<x.y.z>
#       -P check_version.cmake
# The version the checker prints (--version, the JSON's "version") names the commit the tree
# was built from: git's HEAD in a checkout, else the commit in the source archive's
# SOURCE-VERSION file. Then the rule itself, on folders made here.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/AnyAspectVersion.cmake)

execute_process(COMMAND git -C ${SOURCE} rev-parse --show-toplevel OUTPUT_VARIABLE top
  RESULT_VARIABLE no_git ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT no_git)
  file(REAL_PATH "${top}" top)
  file(REAL_PATH "${SOURCE}" source)
endif()
if(NOT no_git AND top STREQUAL source)
  execute_process(COMMAND git -C ${SOURCE} rev-parse --short=12 HEAD OUTPUT_VARIABLE commit
    OUTPUT_STRIP_TRAILING_WHITESPACE)
else()
  file(STRINGS ${SOURCE}/SOURCE-VERSION commit REGEX "^commit=")
  string(REGEX REPLACE "^commit=(............).*" "\\1" commit "${commit}")
endif()
set(expected "${VERSION}+${commit}")

execute_process(COMMAND ${CHECKER} --version OUTPUT_VARIABLE printed RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT printed STREQUAL "anyaspect-check ${expected}\n")
  message(FATAL_ERROR "--version: exit ${status}, printed '${printed}', expected "
    "'anyaspect-check ${expected}' (a commit made since the last configure: configure again)")
endif()
execute_process(COMMAND ${CHECKER} --json ${FILE} OUTPUT_VARIABLE json)
string(JSON reported GET "${json}" version)
if(NOT reported STREQUAL expected)
  message(FATAL_ERROR "--json \"version\": '${reported}', expected '${expected}'")
endif()

# The rule on folders made here: the archive's file, none, and a folder inside a checkout that
# is not its top (an archive unpacked inside another repository takes nothing from it).
set(work ${CMAKE_CURRENT_BINARY_DIR}/check_version_work)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work}/archive ${work}/bare)
file(WRITE ${work}/archive/SOURCE-VERSION
  "commit=0123456789abcdef0123456789abcdef01234567\ndate=1700000000\n")
set(cases
  "archive|${work}/archive|0123456789abcdef0123456789abcdef01234567|1.1.0+0123456789ab"
  "no history, no file|${work}/bare||1.1.0+unknown")
if(NOT no_git)
  list(APPEND cases "a folder inside a checkout|${SOURCE}/cmake||1.1.0+unknown")
endif()
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 folder)
  list(GET fields 2 want_commit)
  list(GET fields 3 want_text)
  anyaspect_source_commit(${folder} got)
  anyaspect_version_text(1.1.0 "${got}" text)
  if(NOT got STREQUAL want_commit OR NOT text STREQUAL want_text)
    message(FATAL_ERROR "${name}: commit '${got}' (expected '${want_commit}'), "
      "text '${text}' (expected '${want_text}')")
  endif()
endforeach()
file(REMOVE_RECURSE ${work})
message(STATUS "version ${expected}")
