# Reads the dumped branch bytes back with the toolchain's disassembler and compares each
# decoded call/jmp target with what the writer meant.
#   cmake -DOBJDUMP=<objdump> -DBIN=<dump.bin> -DEXPECTED=<dump.expected> -P check_branch_dump.cmake
file(STRINGS "${EXPECTED}" lines)
list(POP_FRONT lines vma_line)
string(REGEX REPLACE "^vma " "" vma "${vma_line}")
execute_process(
  COMMAND ${OBJDUMP} -D -b binary -mi386 --adjust-vma=0x${vma} "${BIN}"
  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} failed (${status})")
endif()
list(LENGTH lines count)
if(count EQUAL 0)
  message(FATAL_ERROR "no branches listed in ${EXPECTED}")
endif()
foreach(line IN LISTS lines)
  string(REPLACE " " ";" fields "${line}")
  list(GET fields 0 site)
  list(GET fields 1 mnemonic)
  list(GET fields 2 target)
  # objdump prints addresses without leading zeros.
  string(REGEX REPLACE "^0+([0-9a-f])" "\\1" site "${site}")
  string(REGEX REPLACE "^0+([0-9a-f])" "\\1" target "${target}")
  if(NOT listing MATCHES "\n *${site}:\t[0-9a-f ]+\t${mnemonic} +0x${target}\n")
    message(FATAL_ERROR "expected '${mnemonic} 0x${target}' at ${site}; disassembly:\n${listing}")
  endif()
  message(STATUS "${site}: ${mnemonic} 0x${target}")
endforeach()
