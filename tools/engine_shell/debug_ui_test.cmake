# Eight headless frames with the debug UI's window. Its background colour
# reaches the drawable converted from sRGB to linear by the debug UI's shader
# (the back buffer is linear): 128, 64, 200 read 55, 13, 147, within 2.
# Arguments: PROGRAM.
execute_process(COMMAND ${PROGRAM} --headless --frames=8
  OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT output MATCHES "clean-up after 8 frames")
  message(FATAL_ERROR "the run ended with ${result}:\n${output}\n${errors}")
endif()
if(NOT output MATCHES "window colour 128 64 200 255\nwindow pixel ([0-9]+) ([0-9]+) ([0-9]+) ([0-9]+)\n")
  message(FATAL_ERROR "no pixel of the window:\n${output}\n${errors}")
endif()
set(got ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4})
set(expected 55 13 147 255)
foreach(i RANGE 3)
  list(GET got ${i} g)
  list(GET expected ${i} e)
  math(EXPR difference "${g} - ${e}")
  if(difference GREATER 2 OR difference LESS -2)
    message(FATAL_ERROR "the window pixel is ${got}, not ${expected}:\n${output}\n${errors}")
  endif()
endforeach()
