# Saves through a fault of the store, each case in runs of its own over one
# storage (MODE):
# - emptied_local, emptied_cloud: level 1 won, the savegame (the local file,
#   or the cloud store's file) then emptied as a full disk or a crash leaves
#   it; the next run is told once that it was damaged, naming the file, keeps
#   it aside, wins level 2, and the win is stored;
# - lock_across_win: another process takes the store's lock after the
#   progress was read and holds it across a win, so that its write fails;
#   it lets go, the run ends on the next level's title card, and the win is
#   on the store, where the failed write was dropped.
#   PROGRAM, ARGS, DATA as for run_e2e.cmake; SOLUTIONS the generator's solutions.json
include(${CMAKE_CURRENT_LIST_DIR}/store_runs.cmake)
get_filename_component(name ${PROGRAM} NAME)

if(MODE STREQUAL "emptied_local" OR MODE STREQUAL "emptied_cloud")
  if(MODE STREQUAL "emptied_local")
    set(RUN_ARGS --steam-enabled=0)
    set(store ${DATA}/Tumbleroot/org.tumbleroot.game.levelprogress)
    set(damaged "Your saved progress was damaged (it is empty): ${store} is kept as ${store}.corrupt. Your next save replaces org.tumbleroot.game.levelprogress, not the kept copy.")
  else()
    set(RUN_ARGS)
    set(store ${DATA}/${name}/cloudkv.store)
    set(damaged "Your saved progress was damaged (corrupt store file ${store}: ")
  endif()
  level_steps(0 STEPS)
  list(PREPEND STEPS "wait log \"Event: SavegameLoaded\"")
  list(APPEND STEPS "wait log \"Event: LevelFinished\"" "wait log \"Savegame state changed from Saving to Saved\""
    "expect saved 1 2 1" quit)
  set(ARGS ${GAME_ARGS} ${RUN_ARGS} --startLevel=${LEVEL_WORLD})
  set(EXPECT "Event: LevelFinished")
  include(${CMAKE_CURRENT_LIST_DIR}/run_e2e.cmake)
  file(RENAME ${DATA}/output.log ${DATA}/first.log)
  if(NOT EXISTS ${store})
    message(FATAL_ERROR "the first run stored nothing at ${store}")
  endif()
  file(WRITE ${store} "")

  level_steps(1 STEPS)
  list(PREPEND STEPS "wait log \"Event: SavegameLoaded\"")
  list(APPEND STEPS "wait log \"Event: LevelFinished\"" "wait log \"Savegame state changed from Saving to Saved\""
    "expect saved 1 3 2" quit)
  set(ARGS ${GAME_ARGS} ${RUN_ARGS} --startLevel=${LEVEL_WORLD})
  set(EXPECT "${damaged}" "Event: LevelFinished" "Savegame state changed from Saving to Saved")
  include(${CMAKE_CURRENT_LIST_DIR}/run_e2e.cmake)
  file(RENAME ${DATA}/output.log ${DATA}/emptied.log)
  if(NOT EXISTS ${store}.corrupt)
    message(FATAL_ERROR "the emptied savegame was not kept aside as ${store}.corrupt")
  endif()
  file(STRINGS ${DATA}/emptied.log told REGEX "Your (saved )?progress ")
  list(LENGTH told times)
  # The end's last line says the win is saved: no news told.
  list(FIND told "Your progress is saved." saved)
  if(saved GREATER_EQUAL 0)
    math(EXPR times "${times} - 1")
  endif()
  if(NOT times EQUAL 1)
    file(READ ${DATA}/emptied.log log)
    message(FATAL_ERROR "the player was told ${times} times, not once\n${log}")
  endif()
elseif(MODE STREQUAL "lock_across_win")
  set(lock ${DATA}/${name}/cloudkv.store.lock)
  level_steps(0 STEPS)
  list(PREPEND STEPS "wait log \"Event: SavegameLoaded\"" "hold lock")
  list(APPEND STEPS "wait log \"Event: LevelFinished\"" "wait log \"Savegame write failed\"" "release lock"
    "wait log \"App flow: Loading -> LoadingScreen\"" quit)
  set(ARGS ${GAME_ARGS} --lock-file=${lock} --startLevel=${LEVEL_WORLD})
  set(EXPECT "Event: LevelFinished" "Savegame write failed: iCloud sync error: Couldn't lock ${lock}: another process holds it\; waited 2000 ms"
    "Your progress could not be saved (iCloud sync error: Couldn't lock" "App flow: Loading -> LoadingScreen")
  include(${CMAKE_CURRENT_LIST_DIR}/run_e2e.cmake)
  file(RENAME ${DATA}/output.log ${DATA}/won.log)

  set(STEPS "wait log \"Event: SavegameLoaded\"" "expect saved 1 2 1" quit)
  set(ARGS ${GAME_ARGS})
  set(EXPECT "Event: SavegameLoaded")
  include(${CMAKE_CURRENT_LIST_DIR}/run_e2e.cmake)
  file(RENAME ${DATA}/output.log ${DATA}/kept.log)
else()
  message(FATAL_ERROR "MODE is emptied_local, emptied_cloud or lock_across_win, not '${MODE}'")
endif()
