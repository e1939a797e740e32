# Plays one level from its start through the winning steps the content
# generator wrote beside the depot, and checks it ends in LevelFinished:
#   SOLUTIONS  the generator's solutions.json; LEVEL the level's index
#   PROGRAM, ARGS, DATA as for run_e2e.cmake (the script goes into DATA)
# A step starts once the one before has come to rest: "select pimo" and
# "select grak" tap the character, "tap tile" and "talk tile" tap the tile.
# The last step ends on the red button, so only LevelFinished follows it.
file(READ ${SOLUTIONS} json)
string(JSON world GET "${json}" levels ${LEVEL} world)
string(JSON count LENGTH "${json}" levels ${LEVEL} steps)
set(STEPS "wait flow Game" "wait state 1")
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON step GET "${json}" levels ${LEVEL} steps ${i})
  if(step STREQUAL "select pimo")
    list(APPEND STEPS "tap entity Pimo")
  elseif(step STREQUAL "select grak")
    list(APPEND STEPS "tap entity Grak")
  elseif(step MATCHES "^(tap|talk) tile (-?[0-9]+) (-?[0-9]+)$")
    list(APPEND STEPS "tap tile ${CMAKE_MATCH_2} ${CMAKE_MATCH_3}")
    if(NOT i EQUAL last)
      list(APPEND STEPS "wait rest")
    endif()
  else()
    message(FATAL_ERROR "level ${LEVEL}: unknown step '${step}'")
  endif()
endforeach()
list(APPEND STEPS "wait log \"Event: LevelFinished\"" "quit")
set(SCRIPT ${DATA}/script.txt)
list(APPEND ARGS --startLevel=${world})
set(EXPECT "App flow: Loading -> Game;Event: LevelFinished")
include(${CMAKE_CURRENT_LIST_DIR}/run_e2e.cmake)
