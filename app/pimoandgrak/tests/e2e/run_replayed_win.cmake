# Winning an earlier level again: levels 1, 2 and 3 won, each in a run of its
# own from its start, then level 1 again, all over one storage. Each win is
# stored: the level after it to continue, the highest won kept. The next start
# finds level 4 still open on the map (level 5 locked) and starts it from
# there; CONTINUE goes on from level 2, after the level last played.
#   PROGRAM, ARGS, DATA as for run_e2e.cmake; SOLUTIONS the generator's
#   solutions.json
include(${CMAKE_CURRENT_LIST_DIR}/store_runs.cmake)

# won(INDEX LEVEL HIGHEST): the level of that index won from its start; the
# record then holds LEVEL to continue and HIGHEST.
macro(won index level highest)
  level_steps(${index} STEPS)
  # The stored progress is read before the win, as at a player's start.
  list(PREPEND STEPS "wait log \"Event: SavegameLoaded\"")
  list(APPEND STEPS "wait log \"Event: LevelFinished\"" "wait log \"Savegame state changed from Saving to Saved\""
    "expect saved 1 ${level} ${highest}" quit)
  set(ARGS ${GAME_ARGS} --startLevel=${LEVEL_WORLD})
  set(EXPECT "App flow: Loading -> Game;Event: LevelFinished")
  include(${CMAKE_CURRENT_LIST_DIR}/run_e2e.cmake)
endmacro()

won(0 2 1)
won(1 3 2)
won(2 4 3)
won(0 2 3)

set(ARGS ${GAME_ARGS})
set(STEPS "wait log \"Event: SavegameLoaded\"" "wait log \"Event: VideoFinished\"" "wait flow MainMenu"
  "wait log \"Slid main menu in\"" "expect saved 1 2 3" "tap entity levelSelectButton" "wait log \"Finished loading menus/levelselect.xml\""
  "wait flow MainMenu" "wait log \"Slid main menu in\"" "expect level 2 open" "expect level 3 open"
  "expect level 4 open" "expect level 5 locked" "tap level 4" "wait log \"Loading world levels/level04.xml\"" quit)
set(EXPECT "Finished loading menus/levelselect.xml;Loading world levels/level04.xml")
include(${CMAKE_CURRENT_LIST_DIR}/run_e2e.cmake)

set(STEPS "wait log \"Event: SavegameLoaded\"" "wait log \"Event: VideoFinished\"" "wait flow MainMenu"
  "wait log \"Slid main menu in\"" "expect text startButton \"CONTINUE\"" "tap entity startButton" "wait log \"Loading world levels/\"" quit)
set(EXPECT "App flow: MainMenu -> Loading;Loading world levels/level02.xml")
include(${CMAKE_CURRENT_LIST_DIR}/run_e2e.cmake)
