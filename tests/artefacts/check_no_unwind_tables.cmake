# cmake -DOBJDUMP=<objdump> -DFILES=<file,file,...> -P check_no_unwind_tables.cmake
# Builds that link no C++ runtime (the loaders) carry no unwind tables: nothing in them would
# ever read a .eh_frame section, which only adds to the file.
set(failures "")
string(REPLACE "," ";" FILES "${FILES}")
foreach(file IN LISTS FILES)
  execute_process(COMMAND ${OBJDUMP} -h ${file} OUTPUT_VARIABLE sections RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    string(APPEND failures "${file}: objdump failed\n")
  elseif(sections MATCHES "\n +[0-9]+ +(\\.eh_fram[e]?) +([0-9a-f]+)")
    string(APPEND failures "${file}: a ${CMAKE_MATCH_1} section of 0x${CMAKE_MATCH_2} bytes\n")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "unwind tables in a build without a C++ runtime:\n${failures}")
endif()
list(LENGTH FILES count)
message(STATUS "${count} files, none with unwind tables")
