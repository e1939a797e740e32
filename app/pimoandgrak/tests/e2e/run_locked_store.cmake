# Levels 1 and 2 won, each in a run of its own; then a run that starts while
# another process holds the store's lock, so that its look-up of the progress
# fails, lets the lock go once the game has gone on without it, and wins
# level 1 again. The store keeps the highest won before (2) and takes the
# level after the win as the one to continue: what could not be read was not
# written over.
#   PROGRAM, ARGS, DATA as for run_e2e.cmake; SOLUTIONS the generator's
#   solutions.json
include(${CMAKE_CURRENT_LIST_DIR}/store_runs.cmake)
get_filename_component(name ${PROGRAM} NAME)

# won(INDEX LEVEL HIGHEST [before...]): the level of that index won from its
# start after the steps given; the record then holds LEVEL and HIGHEST.
macro(won index level highest)
  level_steps(${index} STEPS)
  list(PREPEND STEPS "wait log \"Event: SavegameLoaded\"" ${ARGN})
  list(APPEND STEPS "wait log \"Event: LevelFinished\"" "wait log \"Savegame state changed from Saving to Saved\""
    "expect saved 1 ${level} ${highest}" quit)
  set(ARGS ${GAME_ARGS} --startLevel=${LEVEL_WORLD} ${RUN_ARGS})
  include(${CMAKE_CURRENT_LIST_DIR}/run_e2e.cmake)
endmacro()

set(RUN_ARGS)
set(EXPECT "Event: LevelFinished")
won(0 2 1)
won(1 3 2)

set(RUN_ARGS --hold-lock=${DATA}/${name}/cloudkv.store.lock)
# The level may be won before the look-up tried again reads the store, or after.
set(EXPECT "Savegame look-up failed (iCloud sync error: Couldn't lock ${DATA}/${name}/cloudkv.store.lock: another process holds it\; waited 2000 ms)"
  "Your progress could not be read (iCloud sync error: Couldn't lock" "Event: SavegameLoaded" "Event: LevelFinished"
  "Savegame state changed from Saving to Saved")
set(ONCE "Savegame read after 1 failed look-ups")
won(0 2 2 "release lock")
