# Level 2 won in a run of its own; then runs that start while another process
# holds the store's lock, so that the first look-up of the progress fails and
# one tried again reads it once the lock is let go:
# - level 1 won before the read: the merge keeps the level after this win to
#   continue and the highest won before (2).
#   PROGRAM, ARGS, DATA as for run_e2e.cmake; SOLUTIONS the generator's
#   solutions.json
include(${CMAKE_CURRENT_LIST_DIR}/store_runs.cmake)
get_filename_component(name ${PROGRAM} NAME)
set(HOLD --hold-lock=${DATA}/${name}/cloudkv.store.lock)
set(FAILED "wait log \"Savegame look-up failed\"" "wait log \"Event: SavegameLoaded\"")

level_steps(1 STEPS)
list(PREPEND STEPS "wait log \"Event: SavegameLoaded\"")
list(APPEND STEPS "wait log \"Event: LevelFinished\"" "wait log \"Savegame state changed from Saving to Saved\""
  "expect saved 1 3 2" quit)
set(ARGS ${GAME_ARGS} --graphics-backEnd=null --startLevel=${LEVEL_WORLD})
set(EXPECT "Event: LevelFinished")
include(${CMAKE_CURRENT_LIST_DIR}/run_e2e.cmake)
file(RENAME ${DATA}/output.log ${DATA}/stored.log)

level_steps(0 STEPS)
list(PREPEND STEPS ${FAILED})
list(APPEND STEPS "wait log \"Event: LevelFinished\"" "release lock" "wait log \"Savegame read after\""
  "wait log \"Savegame state changed from Saving to Saved\"" "expect saved 1 2 2" quit)
set(ARGS ${GAME_ARGS} ${HOLD} --graphics-backEnd=null --startLevel=${LEVEL_WORLD})
set(EXPECT "Savegame look-up failed (iCloud sync error: Couldn't lock" "Event: LevelFinished" "Savegame read after"
  "Savegame state changed from Saving to Saved")
include(${CMAKE_CURRENT_LIST_DIR}/run_e2e.cmake)
file(RENAME ${DATA}/output.log ${DATA}/won.log)
