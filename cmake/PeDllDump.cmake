# Included by the artefact checks (cmake -P scripts given -DOBJDUMP and -DFILE): reads the
# objdump view of FILE into `dump` (-p) and `head` (-f), and starts `failures` with what every
# shipped DLL must be: a PE32 i386 image flagged as a DLL.
execute_process(COMMAND ${OBJDUMP} -p ${FILE} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${FILE}")
endif()
execute_process(COMMAND ${OBJDUMP} -f ${FILE} OUTPUT_VARIABLE head)

set(failures "")
if(NOT head MATCHES "file format pei-i386")
  string(APPEND failures "not a PE32 i386 image\n")
endif()
if(NOT dump MATCHES "\n\tDLL\n")
  string(APPEND failures "not flagged as a DLL\n")
endif()
