# cmake -DSTRIP=<strip> -DOBJDUMP=<objdump> -DFILE=<anyaspect.asi> -DOUT=<copy> -DLIMIT=<bytes>
#       -P check_plugin_build.cmake
# Two marks of how the plug-in is built, which no behaviour shows:
# - as shipped (stripped, as the release packs it) it stays within LIMIT bytes: the C++
#   library's error classes, its string instantiations, the POSIX thread library, the C
#   library's strtod or its formatter pulled back into the link show here first;
# - the scan loop starts on a 64-byte boundary (its unit's fixed code alignment), so that its
#   speed does not move with the code linked in front of it.
set(failures "")
execute_process(COMMAND ${STRIP} -o ${OUT} ${FILE} RESULT_VARIABLE status ERROR_VARIABLE error)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${STRIP} ${FILE}: ${error}")
endif()
file(SIZE ${OUT} size)
if(size GREATER LIMIT)
  string(APPEND failures "${size} bytes stripped, above the ceiling of ${LIMIT} bytes\n")
endif()

# Symbol values of a PE image are offsets into their section, whose start is page-aligned.
execute_process(COMMAND ${OBJDUMP} -t ${FILE} OUTPUT_VARIABLE symbols)
if(symbols MATCHES "[(]sec +[0-9]+[)][^\n]* 0x([0-9a-f]+) __ZN2aa10ScanRegion[^\n]*\n")
  math(EXPR misalignment "0x${CMAKE_MATCH_1} % 64")
  if(NOT misalignment EQUAL 0)
    string(APPEND failures "ScanRegion at section offset 0x${CMAKE_MATCH_1}, ${misalignment} bytes past a 64-byte boundary\n")
  endif()
else()
  string(APPEND failures "no ScanRegion symbol in the unstripped file\n")
endif()

if(failures)
  message(FATAL_ERROR "${FILE}:\n${failures}")
endif()
message(STATUS "${FILE}: ${size} bytes stripped (ceiling ${LIMIT}); ScanRegion 64-byte aligned")
