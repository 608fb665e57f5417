# cmake -DFILE=<exe> -DCOUNT=<n> -P set_directory_count.cmake
# Sets NumberOfRvaAndSizes of a PE32 file to COUNT in place, leaving SizeOfOptionalHeader (and
# so the section table's place) as the linker wrote it. The directories dropped must be empty.
file(READ ${FILE} lfanew OFFSET 60 LIMIT 4 HEX)
string(SUBSTRING ${lfanew} 0 2 b0)
string(SUBSTRING ${lfanew} 2 2 b1)
math(EXPR nt "0x${b1}${b0}")
math(EXPR count_at "${nt} + 0x74")
math(EXPR dropped_at "${nt} + 0x78 + 8 * ${COUNT}")
math(EXPR dropped_length "8 * (16 - ${COUNT})")
file(READ ${FILE} dropped OFFSET ${dropped_at} LIMIT ${dropped_length} HEX)
if(NOT dropped MATCHES "^0*$")
  message(FATAL_ERROR "${FILE}: data directories past ${COUNT} are not empty: ${dropped}")
endif()
string(ASCII ${COUNT} byte)
file(WRITE ${FILE}.count "${byte}")
execute_process(COMMAND dd if=${FILE}.count of=${FILE} bs=1 seek=${count_at} conv=notrunc status=none
  RESULT_VARIABLE status)
file(REMOVE ${FILE}.count)
file(READ ${FILE} written OFFSET ${count_at} LIMIT 4 HEX)
string(HEX "${byte}" expected)
if(NOT status EQUAL 0 OR NOT written STREQUAL "${expected}000000")
  message(FATAL_ERROR "${FILE}: NumberOfRvaAndSizes not set to ${COUNT} (${written})")
endif()
