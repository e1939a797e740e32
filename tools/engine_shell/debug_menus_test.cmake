# Thirty headless frames with the debug UI's menu bar, info overlay and
# window: the run ends well and ImGui reports no error. Arguments: PROGRAM.
execute_process(COMMAND ${PROGRAM} --headless --frames=30
  OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT output MATCHES "clean-up after 30 frames")
  message(FATAL_ERROR "the run ended with ${result}:\n${output}\n${errors}")
endif()
if("${output}${errors}" MATCHES "ImGui error")
  message(FATAL_ERROR "ImGui reported errors:\n${output}\n${errors}")
endif()
