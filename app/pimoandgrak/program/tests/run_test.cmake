# Runs the program with ARGS (a ;-list) and the environment ENV (a ;-list of
# NAME=VALUE, after --unset=NAME for each of UNSET), and checks: exit status
# EXIT (0 unless told), EXPECT (a ;-list) found in this
# order in the output, no leak report, and no progress file written under a
# fresh data directory DATA.
file(REMOVE_RECURSE ${DATA})
file(MAKE_DIRECTORY ${DATA})
set(unsets "")
foreach(name IN LISTS UNSET)
  list(APPEND unsets --unset=${name})
endforeach()
if(NOT DEFINED EXIT)
  set(EXIT 0)
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env ${unsets} ALSOFT_DRIVERS=null XDG_DATA_HOME=${DATA} HOME=${DATA} ${ENV} ${PROGRAM} ${ARGS}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status TIMEOUT 240)
set(all "${out}${err}")
if(NOT status EQUAL EXIT)
  message(FATAL_ERROR "exit status ${status}\n${all}")
endif()
if(DEFINED BYTES)
  string(LENGTH "${out}" length)
  if(NOT length EQUAL BYTES)
    message(FATAL_ERROR "${length} bytes of output, not ${BYTES}")
  endif()
endif()
include(${CMAKE_CURRENT_LIST_DIR}/expect_in_order.cmake)
expect_in_order("${all}" "${EXPECT}")
if(all MATCHES "LeakSanitizer|leaked")
  message(FATAL_ERROR "leak report\n${all}")
endif()
file(GLOB_RECURSE saved ${DATA}/*levelprogress*)
if(saved)
  message(FATAL_ERROR "progress written: ${saved}")
endif()
