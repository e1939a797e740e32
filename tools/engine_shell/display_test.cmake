# Eight headless frames through the engine's display. Over the GPU back end the
# centre pixel of the last drawable must be the last clear colour; over the
# null back end the device reports type 0. Arguments: PROGRAM, BACKEND.
execute_process(COMMAND ${PROGRAM} --headless --frames=8 --backend=${BACKEND}
  OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT output MATCHES "clean-up after 8 frames")
  message(FATAL_ERROR "the run ended with ${result}:\n${output}\n${errors}")
endif()
if(BACKEND STREQUAL "null")
  if(NOT output MATCHES "display NullDisplay [0-9]+x[0-9]+, graphics type 0")
    message(FATAL_ERROR "not on the null display:\n${output}\n${errors}")
  endif()
else()
  if(NOT output MATCHES "display SokolDisplay [0-9]+x[0-9]+, graphics type 9, formats 6/12"
     OR NOT output MATCHES "clear colour ([0-9]+ [0-9]+ [0-9]+ [0-9]+)\n")
    message(FATAL_ERROR "no clear colour:\n${output}\n${errors}")
  endif()
  set(colour "${CMAKE_MATCH_1}")
  if(NOT output MATCHES "centre pixel ${colour}\n")
    message(FATAL_ERROR "the centre pixel is not the clear colour ${colour}:\n${output}\n${errors}")
  endif()
endif()
