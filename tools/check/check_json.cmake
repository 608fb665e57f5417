# cmake -DCHECKER=<anyaspect-check> -DFILE=<pe file> -DEXPECTED_STATUS=<n> -P check_json.cmake
# The --json report must be one well-formed JSON document that agrees with the exit status.
execute_process(COMMAND ${CHECKER} --json ${FILE} OUTPUT_VARIABLE json RESULT_VARIABLE status)
if(NOT status EQUAL EXPECTED_STATUS)
  message(FATAL_ERROR "exit status ${status}, expected ${EXPECTED_STATUS}")
endif()
string(JSON reported ERROR_VARIABLE error GET "${json}" verdict exitStatus)
if(error)
  message(FATAL_ERROR "not well-formed JSON (${error}):\n${json}")
endif()
if(NOT reported EQUAL status)
  message(FATAL_ERROR "verdict.exitStatus ${reported} differs from the exit status ${status}")
endif()
string(JSON steps LENGTH "${json}" steps)
string(JSON firstStep GET "${json}" steps 0 step)
string(JSON file GET "${json}" file)
string(JSON form TYPE "${json}" widthHeightForm)
string(JSON factor TYPE "${json}" hostFactorAddress)
if(NOT form STREQUAL "NULL" OR NOT factor STREQUAL "NULL")
  message(FATAL_ERROR "a file without sites reports a form (${form}) or a factor address (${factor})")
endif()
if(NOT steps EQUAL 12 OR NOT firstStep EQUAL 2 OR NOT file STREQUAL FILE)
  message(FATAL_ERROR "steps ${steps} (first ${firstStep}), file '${file}':\n${json}")
endif()
# The installation around the file: Wine's own folder holds DLLs with proxy names, none of
# them the project's loader, and no copy of the plug-in.
string(JSON loaders LENGTH "${json}" installation loaders)
string(JSON copies LENGTH "${json}" installation pluginCopies)
string(JSON loaderName GET "${json}" installation loaderName)
string(JSON firstOwn GET "${json}" installation loaders 0 ownLoader)
string(JSON warnings LENGTH "${json}" installation warnings)
string(JSON settingsState GET "${json}" installation settingsFiles 0 state)
if(loaders LESS 1 OR NOT copies EQUAL 0 OR NOT loaderName STREQUAL "dinput8.dll" OR firstOwn
   OR NOT warnings EQUAL 1 OR NOT settingsState STREQUAL "absent")
  message(FATAL_ERROR "installation: ${loaders} loaders (first own: ${firstOwn}), ${copies} copies, "
    "loader name ${loaderName}, ${warnings} warnings, settings ${settingsState}:\n${json}")
endif()
# The answer comes first and agrees with the exit status; no copy acts, so no settings.
string(JSON answerStatus GET "${json}" answer status)
string(JSON settingsType TYPE "${json}" answer settings)
string(JSON actions TYPE "${json}" answer actions)
string(JSON firstMember MEMBER "${json}" 0)
if(NOT answerStatus STREQUAL "unsupported" OR NOT settingsType STREQUAL "NULL" OR NOT actions STREQUAL "ARRAY"
   OR NOT firstMember STREQUAL "answer")
  message(FATAL_ERROR "answer: status ${answerStatus}, settings ${settingsType}, actions ${actions}, "
    "first member ${firstMember}:\n${json}")
endif()
# A file that is no executable at all: the answer alone, "unreadable", exit status 3.
execute_process(COMMAND ${CHECKER} --json ${CMAKE_CURRENT_LIST_FILE} OUTPUT_VARIABLE unreadableJson
  RESULT_VARIABLE unreadableStatus ERROR_QUIET)
string(JSON unreadableAnswer GET "${unreadableJson}" answer status)
string(JSON unreadableExit GET "${unreadableJson}" verdict exitStatus)
if(NOT unreadableStatus EQUAL 3 OR NOT unreadableExit EQUAL 3
   OR NOT unreadableAnswer STREQUAL "unreadable")
  message(FATAL_ERROR "a file that is no executable: exit ${unreadableStatus} (${unreadableExit}), answer ${unreadableAnswer}:\n${unreadableJson}")
endif()
# --help and -h: usage on standard output, exit 0.
foreach(help --help -h)
  execute_process(COMMAND ${CHECKER} ${help} OUTPUT_VARIABLE usage RESULT_VARIABLE helpStatus)
  if(NOT helpStatus EQUAL 0 OR NOT usage MATCHES "^usage: anyaspect-check")
    message(FATAL_ERROR "${help}: exit ${helpStatus}, output '${usage}'")
  endif()
endforeach()
# Arguments it does not understand: the usage on standard error, an exit status of its own.
# (With no argument the Linux build lists the Steam games: linux_checker_test.)
foreach(arguments "${FILE};${FILE}" "--install;--uninstall;${FILE}" "--json;--install;${FILE}"
        "--running;${FILE};--strict")
  execute_process(COMMAND ${CHECKER} ${arguments} OUTPUT_VARIABLE out ERROR_VARIABLE err
    RESULT_VARIABLE usageStatus)
  if(NOT usageStatus EQUAL 6 OR NOT err MATCHES "^usage: anyaspect-check" OR NOT out STREQUAL "")
    message(FATAL_ERROR "arguments '${arguments}': exit ${usageStatus} (expected 6), "
      "standard output '${out}', standard error '${err}'")
  endif()
endforeach()
message(STATUS "${FILE}: JSON report with ${steps} steps, exit status ${status}")
