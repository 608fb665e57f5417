# cmake -DFILE=<JSON file> -DPATHS=<path;path;...> -P json_values.cmake
# For the shell tests: prints, one line each, the value at each path of the JSON document (a
# path is its keys and array indices joined by '.', "answer.settings.SkipIntro", "games.0.appid";
# "games.#" is the length of the array "games"). A string or number prints as it is, null as
# "null", an object or array as its JSON text; a path that is not there prints "<absent>", and
# a document that is not JSON "<not JSON: the reason>".
file(READ "${FILE}" text)
string(JSON ignored ERROR_VARIABLE not_json TYPE "${text}")
foreach(path IN LISTS PATHS)
  string(REPLACE "." ";" keys "${path}")
  list(GET keys -1 last)
  if(not_json)
    set(value "<not JSON: ${not_json}>")
  elseif(last STREQUAL "#")
    list(POP_BACK keys)
    string(JSON value ERROR_VARIABLE error LENGTH "${text}" ${keys})
  else()
    string(JSON type ERROR_VARIABLE error TYPE "${text}" ${keys})
    if(NOT error AND type STREQUAL "NULL")
      set(value null)
    elseif(NOT error)
      string(JSON value ERROR_VARIABLE error GET "${text}" ${keys})
    endif()
  endif()
  if(error)
    set(value "<absent>")
  endif()
  string(REPLACE "\n" " " value "${value}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${value}")
endforeach()
