# Level 1's winning tap from the generator's SOLUTIONS, for scripts that play
# it: LEVEL1_TAP is its tile ("x y") and LEVEL1_TAP_MOVED the tile to its
# right. configure_script(IN OUT) writes the script IN with them filled in.
file(READ ${SOLUTIONS} json)
string(JSON tap GET "${json}" levels 0 steps 0)
if(NOT tap MATCHES "^tap tile ([0-9]+) ([0-9]+)$")
  message(FATAL_ERROR "level 1 is not won by one tap: '${tap}'")
endif()
set(LEVEL1_TAP "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
math(EXPR right "${CMAKE_MATCH_1} + 1")
set(LEVEL1_TAP_MOVED "${right} ${CMAKE_MATCH_2}")

function(configure_script in out)
  configure_file(${in} ${out} @ONLY)
endfunction()
