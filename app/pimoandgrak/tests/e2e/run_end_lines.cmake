# A run's end as the log tells it, each case in runs of its own (MODE):
# - file_size_limit_local, file_size_limit_cloud: level 1 won and stored,
#   then a run under a file-size limit of 10 bytes (smaller than any store)
#   wins level 2: its write fails with EFBIG (no signal ends the run), the
#   player is told, and the run ends with status 0, its last line saying the
#   progress could not be saved and why; the store keeps level 1's win, and
#   no temporary file is left;
# - lock_held_at_the_end_cloud: another process holds the cloud store's lock
#   from before the start, level 1 is won, and SIGTERM comes: the end's line
#   (the progress could not be saved, the lock held elsewhere, how long the
#   end waited for it) is the game's last, after the lines of the rest of
#   the end (the worlds stopped, the resources unloaded, the window closed).
# prlimit sets the limit; where it is missing or may not, the case says
# "prlimit cannot limit here" and stops.
#   PROGRAM the driver, ARGS its options for every run, DATA the case's
#   folder (emptied first), SOLUTIONS the generator's solutions.json
include(${CMAKE_CURRENT_LIST_DIR}/store_edge_runs.cmake)

if(MODE MATCHES "^file_size_limit_(local|cloud)$")
  set(backend ${CMAKE_MATCH_1})
  require(PRLIMIT prlimit limit "may this user lower its limits?" --fsize=10 true)
  store_of(${backend})
  win(0 "1 2 1" steps)
  play(stored "${steps}")
  expect_status(stored 0)
  file(READ ${STORE} before HEX)

  set(WRAP ${PRLIMIT} --fsize=10 --)
  level_steps(1 steps)
  set(START --startLevel=${LEVEL_WORLD})
  list(PREPEND steps "wait log \"Event: SavegameLoaded\"")
  list(APPEND steps "wait log \"Event: LevelFinished\"" "wait log \"Savegame write failed: \"" quit)
  play(limited "${steps}")
  expect_status(limited 0)
  string(REGEX MATCH "Your progress could not be saved \\([^\n]*File too large\\); it is tried again\\." told
    "${OUTPUT}")
  if(NOT told)
    message(FATAL_ERROR "the player was not told the write was refused for its size\n${OUTPUT}")
  endif()
  expect_last_line(limited "Your progress could not be saved \\(.*File too large\\)\\.$")
  file(READ ${STORE} after HEX)
  if(NOT after STREQUAL before)
    message(FATAL_ERROR "the store changed though no write of it could end\n${OUTPUT}")
  endif()
  temporaries(${FOLDER} left)
  if(left)
    message(FATAL_ERROR "the refused write left its temporary file: ${left}\n${OUTPUT}")
  endif()
elseif(MODE STREQUAL "lock_held_at_the_end_cloud")
  store_of(cloud)
  set(RUN_ARGS --hold-lock=${STORE}.lock)
  level_steps(0 steps)
  set(START --startLevel=${LEVEL_WORLD})
  list(PREPEND steps "wait log \"Event: SavegameLoaded\"")
  list(APPEND steps "wait log \"Event: LevelFinished\"" "wait frames 9223372036854775807")
  signalled_run(ended "${steps}" ${DATA}/ended.log "e2e: \"Event: LevelFinished\" seen" 1 TERM TERM "")
  if(NOT STATUS EQUAL 1)
    message(FATAL_ERROR "the run ended with status ${STATUS}, not the driver's 1\n${OUTPUT}")
  endif()
  expect_in_order("${OUTPUT}" "Event: LevelFinished;Unloading;Closing window;\
Your progress could not be saved (iCloud sync error: Couldn't lock ${STORE}.lock: another process holds it; waited ")
  expect_last_line(ended "Your progress could not be saved \\(.*; waited [0-9]+ ms\\): the stored progress could \
not be read, and nothing is written over it\\.$")
else()
  message(FATAL_ERROR "MODE is file_size_limit_<local|cloud> or lock_held_at_the_end_cloud, not '${MODE}'")
endif()
