# Plays one level from its start through the winning steps the content
# generator wrote beside the depot, and checks it ends in LevelFinished:
#   SOLUTIONS  the generator's solutions.json; LEVEL the level's index
#   TAB        the characters switched with Tab
#   DETOUR     script steps, parted by |, played before each winning step
#   PROGRAM, ARGS, DATA as for run_e2e.cmake (the script goes into DATA)
include(${CMAKE_CURRENT_LIST_DIR}/level_steps.cmake)
set(options)
if(TAB)
  list(APPEND options TAB)
endif()
if(DEFINED DETOUR)
  string(REPLACE "|" ";" detour "${DETOUR}")
  list(APPEND options DETOUR ${detour})
endif()
level_steps(${LEVEL} STEPS ${options})
list(APPEND STEPS "wait log \"Event: LevelFinished\"" "quit")
set(SCRIPT ${DATA}/script.txt)
list(APPEND ARGS --startLevel=${LEVEL_WORLD})
set(EXPECT "App flow: Loading -> Game;Event: LevelFinished")
include(${CMAKE_CURRENT_LIST_DIR}/run_e2e.cmake)
