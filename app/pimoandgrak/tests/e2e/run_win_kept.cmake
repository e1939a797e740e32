# Level 1 won and the run ended at once by ENDING (the steps after the winning
# tap, "|" between them), then a second run over the first's data: the win is
# kept, CONTINUE offered and the record holding level 2 to continue, level 1
# won. Both runs go through run_e2e.cmake (PROGRAM, ARGS, DATA, SOLUTIONS).
include(${CMAKE_CURRENT_LIST_DIR}/level1_tap.cmake)
string(REPLACE "|" ";" ending "${ENDING}")
set(steps_won "wait flow Game" "wait state 1" "tap tile ${LEVEL1_TAP}" ${ending})
# The second run checks the record once its look-up has read it: on a loaded
# machine the menu can come first.
set(steps_kept "wait log \"Event: SavegameLoaded\"" "wait flow MainMenu" "expect saved 1 2 1" "wait frames 90"
  "expect text startButton \"CONTINUE\"" quit)
foreach(run won kept)
  set(keep FALSE)
  set(args ${ARGS})
  if(run STREQUAL kept)
    set(keep TRUE)
    list(FILTER args EXCLUDE REGEX "^--startLevel=")
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=${PROGRAM} -DSCRIPT=${DATA}/${run}.txt "-DSTEPS=${steps_${run}}" "-DARGS=${args}"
            -DDATA=${DATA} -DKEEP_DATA=${keep} -P ${CMAKE_CURRENT_LIST_DIR}/run_e2e.cmake
    OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the ${run} run failed:\n${out}")
  endif()
  file(RENAME ${DATA}/output.log ${DATA}/${run}.log)
endforeach()
