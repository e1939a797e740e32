# Runs the end-to-end driver once and checks its run:
#   PROGRAM  the driver; ARGS a ;-list of its and the game's options
#   SCRIPT   the script file (written from STEPS, a ;-list of lines, when given;
#            with SOLUTIONS, level 1's tap filled in as level1_tap.cmake does)
#   DATA     the run's storage directory (XDG_DATA_HOME and HOME), emptied
#            first unless KEEP_DATA is set
#   EXIT     the exit status expected (0 unless told)
#   EXPECT   a ;-list of texts the output must hold in this order
#   ONCE     a ;-list of lines the output must hold exactly once
# Every run must be free of leak and sanitizer reports. The output is kept in
# DATA/output.log.
if(NOT KEEP_DATA)
  file(REMOVE_RECURSE ${DATA})
endif()
file(MAKE_DIRECTORY ${DATA})
if(DEFINED SOLUTIONS AND NOT DEFINED STEPS)
  include(${CMAKE_CURRENT_LIST_DIR}/level1_tap.cmake)
  configure_script(${SCRIPT} ${DATA}/script.txt)
  set(SCRIPT ${DATA}/script.txt)
endif()
if(DEFINED STEPS)
  string(REPLACE ";" "\n" text "${STEPS}")
  file(WRITE ${SCRIPT} "${text}\n")
endif()
if(NOT DEFINED EXIT)
  set(EXIT 0)
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env ALSOFT_DRIVERS=null XDG_DATA_HOME=${DATA} HOME=${DATA}
          ${PROGRAM} --script ${SCRIPT} ${ARGS}
  WORKING_DIRECTORY ${DATA}
  OUTPUT_VARIABLE all ERROR_VARIABLE all RESULT_VARIABLE status)
file(WRITE ${DATA}/output.log "${all}")
if(NOT status EQUAL EXIT)
  message(FATAL_ERROR "exit status ${status}, not ${EXIT}\n${all}")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/../../program/tests/expect_in_order.cmake)
expect_in_order("${all}" "${EXPECT}")
file(STRINGS ${DATA}/output.log lines)
foreach(text IN LISTS ONCE)
  set(times 0)
  foreach(line IN LISTS lines)
    if(line STREQUAL text)
      math(EXPR times "${times} + 1")
    endif()
  endforeach()
  if(NOT times EQUAL 1)
    message(FATAL_ERROR "'${text}' logged ${times} times, not once\n${all}")
  endif()
endforeach()
if(all MATCHES "LeakSanitizer|leaked|AddressSanitizer|runtime error:")
  message(FATAL_ERROR "sanitizer or leak report\n${all}")
endif()
