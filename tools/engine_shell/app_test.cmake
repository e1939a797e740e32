# Headless frames with the ticks on the game thread or between frames: the
# frames are drawn, the online service's authentication is printed once, and
# the run ends cleanly. Arguments: PROGRAM, THREADED (0 or 1).
execute_process(COMMAND ${PROGRAM} --headless --frames=5 --threaded=${THREADED}
  OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE result)
string(REGEX MATCHALL "auth: user 0, state 0" auths "${output}")
list(LENGTH auths authCount)
if(NOT result EQUAL 0 OR NOT authCount EQUAL 1 OR NOT output MATCHES "clean-up after 5 frames")
  message(FATAL_ERROR "the run ended with ${result}:\n${output}\n${errors}")
endif()
