# The build's version text: the project() version and the commit it was built from,
# "1.1.0+0123456789ab" (twelve hex digits of the commit). The commit comes from git when the
# source folder is the top of a git checkout, else from the SOURCE-VERSION file that the source
# archive carries (scripts/source-archive.sh writes it), so a build from either gives the same
# bytes. Outside both: "1.1.0+unknown".
#
# anyaspect_source_commit(<source dir> <out var>): the full commit, or "" when there is none.
# Also usable in script mode (cmake -P).
function(anyaspect_source_commit source out)
  set(commit "")
  find_program(ANYASPECT_GIT git)
  if(ANYASPECT_GIT)
    execute_process(COMMAND ${ANYASPECT_GIT} -C ${source} rev-parse --show-toplevel HEAD
      OUTPUT_VARIABLE lines RESULT_VARIABLE failed ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT failed)
      string(REPLACE "\n" ";" lines "${lines}")
      list(GET lines 0 top)
      list(GET lines 1 head)
      file(REAL_PATH "${source}" real_source)
      file(REAL_PATH "${top}" real_top)
      if(real_source STREQUAL real_top)
        set(commit "${head}")
        # A new commit configures again, so that the version names it.
        execute_process(COMMAND ${ANYASPECT_GIT} -C ${source} rev-parse --symbolic-full-name HEAD
          OUTPUT_VARIABLE ref ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
        foreach(name HEAD ${ref})
          execute_process(COMMAND ${ANYASPECT_GIT} -C ${source} rev-parse --path-format=absolute
            --git-path ${name} OUTPUT_VARIABLE watched ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
          if(NOT CMAKE_SCRIPT_MODE_FILE AND EXISTS "${watched}")
            set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
              "${watched}")
          endif()
        endforeach()
      endif()
    endif()
  endif()
  if(commit STREQUAL "" AND EXISTS ${source}/SOURCE-VERSION)
    file(STRINGS ${source}/SOURCE-VERSION found REGEX "^commit=[0-9a-f]+$")
    if(found)
      string(REGEX REPLACE "^commit=" "" commit "${found}")
    endif()
  endif()
  set(${out} "${commit}" PARENT_SCOPE)
endfunction()

# anyaspect_version_text(<version> <commit> <out var>)
function(anyaspect_version_text version commit out)
  if(commit MATCHES "^[0-9a-f]+$")
    string(SUBSTRING "${commit}" 0 12 short)
    set(${out} "${version}+${short}" PARENT_SCOPE)
  else()
    set(${out} "${version}+unknown" PARENT_SCOPE)
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  return()
endif()

anyaspect_source_commit(${PROJECT_SOURCE_DIR} ANYASPECT_COMMIT)
anyaspect_version_text(${PROJECT_VERSION} "${ANYASPECT_COMMIT}" ANYASPECT_VERSION_TEXT)
message(STATUS "AnyAspect ${ANYASPECT_VERSION_TEXT}")

# anyaspect_version_resource(<target> DESCRIPTION <text> FILENAME <file name> [DLL])
# Windows build: gives the target a version resource (product name, version, description).
function(anyaspect_version_resource target)
  cmake_parse_arguments(V "DLL" "DESCRIPTION;FILENAME" "" ${ARGN})
  if(NOT ANYASPECT_WINDOWS)
    return()
  endif()
  set(RC_DESCRIPTION "${V_DESCRIPTION}")
  set(RC_FILENAME "${V_FILENAME}")
  get_filename_component(RC_INTERNAL_NAME "${V_FILENAME}" NAME_WE)
  if(V_DLL)
    set(RC_FILETYPE VFT_DLL)
  else()
    set(RC_FILETYPE VFT_APP)
  endif()
  set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
