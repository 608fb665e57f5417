# How the plug-in's code is optimised: for size, apart from the pattern scan.
#
# The pattern scan's loop, and the frozen copy that the benchmark holds it against: fully
# optimised (-Os makes the scan about four times slower), and at a fixed code alignment, since
# its speed moves by several percent with where the loop lands. Set on the scan's source file.
set(ANYASPECT_SCAN_OPTIONS -O3 -falign-functions=64 -falign-loops=32)

# Code that throws nothing and through which nothing unwinds: no unwind tables, which the
# plug-in's size ceiling has no room for. Set on such source files.
set(ANYASPECT_NO_UNWIND_OPTIONS -fno-exceptions -fno-unwind-tables -fno-asynchronous-unwind-tables)

# anyaspect_optimise_for_size(<target>): the target and every library of the project that it
# links, directly or through others, built with -Os (nearly all of the plug-in runs once per
# process). The libraries' tests then test the code as it ships. Source files that set their
# own optimisation (ANYASPECT_SCAN_OPTIONS) keep it, since their options come last.
function(anyaspect_optimise_for_size target)
  get_property(done GLOBAL PROPERTY ANYASPECT_SIZE_OPTIMISED)
  if(target IN_LIST done)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY ANYASPECT_SIZE_OPTIMISED ${target})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    return()
  endif()
  target_compile_options(${target} PRIVATE -Os)
  get_target_property(libraries ${target} LINK_LIBRARIES)
  foreach(library IN LISTS libraries)
    if(TARGET ${library})
      get_target_property(imported ${library} IMPORTED)
      if(NOT imported)
        anyaspect_optimise_for_size(${library})
      endif()
    endif()
  endforeach()
endfunction()
