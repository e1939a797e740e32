# level_steps(LEVEL OUT): the script steps that play the level of index LEVEL
# from its start through the winning steps in the generator's SOLUTIONS,
# up to its last tap. A step starts once the one before has come to rest:
# "select pimo" and "select grak" tap the character, "tap tile" and "talk
# tile" tap the tile. The last step ends on the red button, so only
# LevelFinished follows it. LEVEL_WORLD is set to the level's world.
function(level_steps level out)
  file(READ ${SOLUTIONS} json)
  string(JSON world GET "${json}" levels ${level} world)
  string(JSON count LENGTH "${json}" levels ${level} steps)
  set(steps "wait flow Game" "wait state 1")
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON step GET "${json}" levels ${level} steps ${i})
    if(step STREQUAL "select pimo")
      list(APPEND steps "tap entity Pimo")
    elseif(step STREQUAL "select grak")
      list(APPEND steps "tap entity Grak")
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
