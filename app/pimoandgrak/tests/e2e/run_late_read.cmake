# Level 2 won in a run of its own; then runs that start while another process
# holds the store's lock, so that the first look-up of the progress fails and
# one tried again reads it once the lock is let go:
# - the main menu offers START over the progress it could not read, CONTINUE
#   as soon as it is read, and CONTINUE goes on to level 3;
# - level 1 won before the read: the merge keeps the level after this win to
#   continue and the highest won before (2).
#   PROGRAM, ARGS, DATA as for run_e2e.cmake (ARGS with a GPU device: the
#   label's glyphs are checked); SOLUTIONS the generator's solutions.json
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

# The label changes after the frame is drawn: its glyphs are looked for in
# the next one. At 1280x720 the narrow I is drawn wide enough to be told.
set(ARGS ${GAME_ARGS} ${HOLD} --size 1280x720 --width=1280 --height=720)
set(STEPS ${FAILED} "wait flow MainMenu" "wait log \"Slid main menu in\"" "expect text startButton \"START\""
  "release lock" "wait log \"Savegame read after\"" "wait log \"Event: SavegameLoaded\""
  "expect text startButton \"CONTINUE\"" "wait frames 1" "expect glyphs startButton" "tap entity startButton"
  "wait log \"Loading world levels/level03.xml\"" quit)
# The menu may come before the look-up fails or after.
set(EXPECT "Savegame look-up failed (iCloud sync error: Couldn't lock" "Savegame read after" "Event: SavegameLoaded"
  "Loading world levels/level03.xml")
include(${CMAKE_CURRENT_LIST_DIR}/run_e2e.cmake)
file(RENAME ${DATA}/output.log ${DATA}/menu.log)

level_steps(0 STEPS)
list(PREPEND STEPS ${FAILED})
list(APPEND STEPS "wait log \"Event: LevelFinished\"" "release lock" "wait log \"Savegame read after\""
  "wait log \"Savegame state changed from Saving to Saved\"" "expect saved 1 2 2" quit)
set(ARGS ${GAME_ARGS} ${HOLD} --graphics-backEnd=null --startLevel=${LEVEL_WORLD})
set(EXPECT "Savegame look-up failed (iCloud sync error: Couldn't lock" "Event: LevelFinished" "Savegame read after"
  "Savegame state changed from Saving to Saved")
include(${CMAKE_CURRENT_LIST_DIR}/run_e2e.cmake)
file(RENAME ${DATA}/output.log ${DATA}/won.log)
