# A headless run of three frames: init once, three frames, clean-up once, status 0.
# Argument: PROGRAM.
execute_process(
  COMMAND ${PROGRAM} --headless --frames=3
  OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE result)
string(REGEX MATCHALL "init: framebuffer" inits "${output}")
string(REGEX MATCHALL "clean-up after [0-9]+ frames" cleanups "${output}")
list(LENGTH inits initCount)
list(LENGTH cleanups cleanupCount)
if(NOT result EQUAL 0 OR NOT initCount EQUAL 1 OR NOT cleanupCount EQUAL 1
   OR NOT output MATCHES "clean-up after 3 frames" OR NOT output MATCHES "graphics present")
  message(FATAL_ERROR "the headless run ended with ${result}:\n${output}\n${errors}")
endif()
