# For a runner that plays several runs of run_e2e.cmake over one storage:
# the level steps of level_steps.cmake, DATA emptied once here and kept
# between the runs, each run's script written to DATA/script.txt, and
# GAME_ARGS the ARGS the runner was given.
include(${CMAKE_CURRENT_LIST_DIR}/level_steps.cmake)
file(REMOVE_RECURSE ${DATA})
set(KEEP_DATA ON)
set(SCRIPT ${DATA}/script.txt)
set(GAME_ARGS ${ARGS})
