# Three frames, headless or in a window of SDL's offscreen video driver: init
# once, three frames, clean-up once, status 0. Arguments: PROGRAM, HEADLESS (0 or 1).
set(command ${PROGRAM} --frames=3)
if(HEADLESS)
  list(APPEND command --headless)
else()
  set(command ${CMAKE_COMMAND} -E env SDL_VIDEODRIVER=offscreen ${command})
endif()
execute_process(COMMAND ${command} OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE result)
string(REGEX MATCHALL "init: framebuffer" inits "${output}")
string(REGEX MATCHALL "clean-up after [0-9]+ frames" cleanups "${output}")
list(LENGTH inits initCount)
list(LENGTH cleanups cleanupCount)
if(NOT result EQUAL 0 OR NOT initCount EQUAL 1 OR NOT cleanupCount EQUAL 1
   OR NOT output MATCHES "clean-up after 3 frames" OR NOT output MATCHES "graphics present")
  message(FATAL_ERROR "the run ended with ${result}:\n${output}\n${errors}")
endif()
