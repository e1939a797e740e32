# Two runs over a fresh data directory must count their launches 1, then 2.
# Arguments: PROGRAM, DATA (the XDG data directory), CLOUD (0 or 1).
file(REMOVE_RECURSE ${DATA})
foreach(expected 1 2)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env XDG_DATA_HOME=${DATA} ${PROGRAM} --headless --cloud=${CLOUD}
    OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR NOT output MATCHES "launch ${expected}\n")
    message(FATAL_ERROR "run ${expected} (cloud ${CLOUD}) ended with ${result}:\n${output}\n${errors}")
  endif()
endforeach()
