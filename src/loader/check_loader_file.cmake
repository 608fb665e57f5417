# cmake -DOBJDUMP=<objdump> -DFILE=<loader dll> -DMARKER=<marker text> -P check_loader_file.cmake
# A loader build as shipped: a PE32 i386 DLL that imports kernel32 alone (no C runtime, no
# user32: no window), carries the marker text the install checker looks for, and has no TLS
# callbacks or other code that would run before its own entry point.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/PeDllDump.cmake)
file(READ ${FILE} bytes HEX)
string(REGEX MATCHALL "DLL Name: [^\n]+" names "${dump}")
if(NOT names MATCHES "^DLL Name: KERNEL32\\.dll$")
  string(APPEND failures "imports other than kernel32 alone: ${names}\n")
endif()
if(dump MATCHES "Entry 9 0*[1-9a-f][0-9a-f]* ")
  string(APPEND failures "has a TLS directory\n")
endif()
string(HEX "${MARKER}" marker)
string(FIND "${bytes}" "${marker}00" at)
if(at EQUAL -1)
  string(APPEND failures "lacks the marker text \"${MARKER}\"\n")
endif()
# FileDescription in the version resource, UTF-16LE: each ASCII byte followed by a zero byte.
string(REGEX REPLACE "(..)" "\\100" description "${marker}")
string(FIND "${bytes}" "${description}" at)
if(at EQUAL -1)
  string(APPEND failures "version resource lacks the description \"${MARKER}\"\n")
endif()
if(failures)
  message(FATAL_ERROR "${FILE}:\n${failures}")
endif()
message(STATUS "${FILE}: PE32 i386 DLL, imports ${names}, marker and description present")
