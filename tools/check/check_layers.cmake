# cmake -DROOT=<tools/check> -P check_layers.cmake
# The checker's folders are layers whose includes point one way, as their libraries link: each
# folder's sources include only the checker's folders below it, and the text home, the model
# and the printers include no system header of the .h kind (<windows.h>, <psapi.h>, ...): they
# build natively. In the platform layer the install's driver and the interface of its
# operations are held to that too: one source for both builds.
# A test or fuzzer sits beside the concept it tests and may link what lies above it; only the
# product sources are held to the rule. Fails with each include that breaks it.
cmake_minimum_required(VERSION 3.25)

# <folder> -> the checker's folders it may include.
set(allowed_text text)
set(allowed_model text model)
set(allowed_steam text model steam)
set(allowed_printers text model steam printers)
set(allowed_platform text model steam platform)
set(no_system_headers text model steam printers)
set(neutral_platform_files platform/install_actions.cpp platform/install_actions.h
  platform/install_system.h)

set(failures "")
foreach(layer text model steam printers platform)
  file(GLOB sources RELATIVE ${ROOT} ${ROOT}/${layer}/*.h ${ROOT}/${layer}/*.cpp)
  foreach(source IN LISTS sources)
    if(source MATCHES "_test\\.cpp$" OR source MATCHES "_fuzz\\.cpp$")
      continue()
    endif()
    file(STRINGS ${ROOT}/${source} includes REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS includes)
      if(line MATCHES "\"tools/check/([a-z_]+)/")
        set(target ${CMAKE_MATCH_1})
        if(NOT target IN_LIST allowed_${layer})
          list(JOIN allowed_${layer} ", " allowed)
          string(APPEND failures "  ${source}: ${line} (the ${layer} layer may include only: ${allowed})\n")
        endif()
      elseif(line MATCHES "\"tools/check/[^/\"]+\"")
        string(APPEND failures "  ${source}: ${line} (a file on top of the layers)\n")
      elseif(line MATCHES "<[^>]+\\.h>" AND source IN_LIST neutral_platform_files)
        string(APPEND failures "  ${source}: ${line} (the install's driver is platform-neutral)\n")
      elseif(line MATCHES "<[^>]+\\.h>" AND layer IN_LIST no_system_headers)
        string(APPEND failures "  ${source}: ${line} (the ${layer} layer is platform-neutral)\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "includes against the checker's layers:\n${failures}")
endif()
message(STATUS "the checker's includes point one way")
