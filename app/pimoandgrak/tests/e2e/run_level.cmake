# Plays one level from its start through the winning steps the content
# generator wrote beside the depot, and checks it ends in LevelFinished:
#   SOLUTIONS  the generator's solutions.json; LEVEL the level's index
#   PROGRAM, ARGS, DATA as for run_e2e.cmake (the script goes into DATA)
include(${CMAKE_CURRENT_LIST_DIR}/level_steps.cmake)
level_steps(${LEVEL} STEPS)
list(APPEND STEPS "wait log \"Event: LevelFinished\"" "quit")
set(SCRIPT ${DATA}/script.txt)
list(APPEND ARGS --startLevel=${LEVEL_WORLD})
set(EXPECT "App flow: Loading -> Game;Event: LevelFinished")
include(${CMAKE_CURRENT_LIST_DIR}/run_e2e.cmake)
