# level_steps(LEVEL OUT [TAB] [DETOUR step...]): the script steps that play
# the level of index LEVEL from its start through the winning steps in the
# generator's SOLUTIONS, up to its last tap. A step starts once the one
# before has come to rest: "select pimo" and "select grak" tap the character
# (with TAB: Tab pressed when the other one is selected), "tap tile" and
# "talk tile" tap the tile. DETOUR's steps come before each winning step,
# once the gameplay buttons have slid in (a detour may take the undo button).
# The last step ends on the red button, so only LevelFinished follows it.
# LEVEL_WORLD is set to the level's world.
function(level_steps level out)
  cmake_parse_arguments(ARG "TAB" "" "DETOUR" ${ARGN})
  file(READ ${SOLUTIONS} json)
  string(JSON world GET "${json}" levels ${level} world)
  string(JSON count LENGTH "${json}" levels ${level} steps)
  set(steps "wait flow Game" "wait state 1")
  if(ARG_DETOUR)
    list(APPEND steps "wait log \"Slid gameplay buttons in\"")
  endif()
  set(selected pimo)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON step GET "${json}" levels ${level} steps ${i})
    list(APPEND steps ${ARG_DETOUR})
    if(step MATCHES "^select (pimo|grak)$")
      if(NOT ARG_TAB)
        string(REPLACE "pimo" "Pimo" name "${CMAKE_MATCH_1}")
        string(REPLACE "grak" "Grak" name "${name}")
        list(APPEND steps "tap entity ${name}")
      elseif(NOT CMAKE_MATCH_1 STREQUAL selected)
        list(APPEND steps "key 9")
      endif()
      set(selected ${CMAKE_MATCH_1})
    elseif(step MATCHES "^(tap|talk) tile (-?[0-9]+) (-?[0-9]+)$")
      list(APPEND steps "tap tile ${CMAKE_MATCH_2} ${CMAKE_MATCH_3}")
      if(NOT i EQUAL last)
        list(APPEND steps "wait rest")
      endif()
    else()
      message(FATAL_ERROR "level ${level}: unknown step '${step}'")
    endif()
  endforeach()
  set(${out} "${steps}" PARENT_SCOPE)
  set(LEVEL_WORLD ${world} PARENT_SCOPE)
endfunction()
