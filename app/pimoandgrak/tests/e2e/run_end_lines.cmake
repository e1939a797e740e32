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
# - late_end_cloud: level 1 won (the debug key N) while the lock is held
#   elsewhere, its write failed and the lock let go, and SIGTERM while the
#   frame that saw the failure is held 2 s more (a loaded machine), the
#   win's try again not yet begun: the end begins 2 s after the signal,
#   past its 1.5 s, and still makes its one try of the win's write: stored,
#   the last line says so, status 0;
# - second_signal_before_the_end_cloud: as late_end, with a second SIGTERM
#   while the frame is held: the end still makes its try, not waiting for
#   it, its line is the game's last, and the run ends with its own status
#   (never killed by the signal);
# - long_frame_cloud: as late_end, the frame held 8 s, past the 4 s the
#   watchdog gives the end after each of its steps: a frame in flight has
#   20 s from the signal, the end begins and stores the win, status 0;
# - watchdog_with_a_win_waiting_cloud: as late_end, the frame held past
#   those 20 s: the watchdog ends the run with status 1, its last line
#   saying the win could not be saved, and why.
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
elseif(MODE MATCHES "^(late_end|long_frame|second_signal_before_the_end|watchdog_with_a_win_waiting)_cloud$")
  set(ending ${CMAKE_MATCH_1})
  store_of(cloud)
  set(hold 2000)
  set(second "")
  set(second_at "")
  if(ending STREQUAL "second_signal_before_the_end")
    set(hold 3000)
    set(second TERM)
    set(second_at "e2e: signalled")
  elseif(ending STREQUAL "long_frame")
    set(hold 8000)
    set(WATCHDOG 4)
  elseif(ending STREQUAL "watchdog_with_a_win_waiting")
    set(hold 22000)
    set(WATCHDOG 4)
  endif()
  # The win's write fails on the lock held elsewhere, which is let go; held
  # in the frame that saw the failure, the win waits for its try again.
  set(START --startLevel=levels/level01.xml --development-enabled)
  set(RUN_ARGS --lock-file=${STORE}.lock)
  set(steps "wait log \"Event: SavegameLoaded\"" "wait log \"Slid gameplay buttons in\"" "hold lock" "key 110"
    "wait log \"Savegame write failed: \"" "release lock" "hold signalled ${hold}")
  signalled_run(ended "${steps}" ${DATA}/ended.log "e2e: \"Savegame write failed: \" seen" 1 TERM "${second}"
    "${second_at}")
  if(ending STREQUAL "watchdog_with_a_win_waiting")
    if(NOT STATUS EQUAL 1)
      message(FATAL_ERROR "the run ended with status ${STATUS}, not the watchdog's 1\n${OUTPUT}")
    endif()
    expect_in_order("${OUTPUT}" "e2e: signalled;the run did not end within 20 s of being asked to")
    expect_last_line(ended "Your progress could not be saved \\(iCloud sync error: Couldn't lock .*: another \
process holds it; waited [0-9]+ ms\\)\\.$")
    return()
  endif()
  if(NOT STATUS EQUAL 0)
    message(FATAL_ERROR "the run ended with status ${STATUS}, not its own 0\n${OUTPUT}")
  endif()
  if(OUTPUT MATCHES "the run did not end within")
    message(FATAL_ERROR "the watchdog ended the run\n${OUTPUT}")
  endif()
  if(ending STREQUAL "second_signal_before_the_end")
    expect_in_order("${OUTPUT}" "e2e: signalled;Savegame state changed from Loaded to Saving")
    expect_last_line(ended "Your progress (could not be saved \\(the run was asked again to end before the store \
answered\\)|is saved)\\.$")
    return()
  endif()
  # Begun 2 s after the signal, past the 1500 ms: its one try has a third of them.
  expect_in_order("${OUTPUT}" "e2e: signalled;The run's end waits for the store, 500 ms at most, the run asked \
to end ;Savegame state changed from Loaded to Saving;Savegame state changed from Saving to Saved")
  expect_last_line(ended "Your progress is saved\\.$")
  set(RUN_ARGS)
  play(check "wait log \"Event: SavegameLoaded\";expect saved 1 2 1;quit")
  expect_status(check 0)
else()
  message(FATAL_ERROR "MODE is file_size_limit_<local|cloud>, lock_held_at_the_end_cloud, \
late_end_cloud, long_frame_cloud, second_signal_before_the_end_cloud or watchdog_with_a_win_waiting_cloud, not \
'${MODE}'")
endif()
