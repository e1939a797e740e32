# Saves where the store is no file, or takes no lock, each case in runs of
# its own (MODE):
# - fifo_local, fifo_cloud: a FIFO where the savegame (the local file, or the
#   cloud store's file) lies, as a hung mount may leave, with nobody writing
#   to it; level 1 won: the player is told that it was damaged, with what it
#   is, the FIFO is kept aside as <file>.corrupt, the win is stored in a
#   regular file, and the next run finds it;
# - no_lock_local, no_lock_cloud: every lock of the store (the local one, or
#   the cloud store's) answered ENOLCK (a file system mounted without locks,
#   made by strace); level 1 won: the win is stored all the same, the log says
#   why once, and the player is told once what it risks.
# Where strace is missing or may not trace, the case says "strace cannot
# trace here" and stops.
#   PROGRAM, ARGS, DATA as for run_e2e.cmake; SOLUTIONS the generator's solutions.json
include(${CMAKE_CURRENT_LIST_DIR}/store_runs.cmake)
get_filename_component(name ${PROGRAM} NAME)
set(DRIVER ${PROGRAM})
set(key org.tumbleroot.game.levelprogress)

# won(RUN_ARGS...): level 1 won from its start, its save waited for; the
# record then holds level 2, highest 1.
macro(won)
  level_steps(0 STEPS)
  list(PREPEND STEPS "wait log \"Event: SavegameLoaded\"")
  list(APPEND STEPS "wait log \"Event: LevelFinished\"" "wait log \"Savegame state changed from Saving to Saved\""
    "expect saved 1 2 1" quit)
  set(ARGS ${GAME_ARGS} ${ARGN} --startLevel=${LEVEL_WORLD})
  include(${CMAKE_CURRENT_LIST_DIR}/run_e2e.cmake)
endmacro()

# The next run finds the win stored.
macro(found)
  set(STEPS "wait log \"Event: SavegameLoaded\"" "expect saved 1 2 1" quit)
  set(ARGS ${GAME_ARGS} ${ARGN})
  set(EXPECT "Event: SavegameLoaded")
  set(PROGRAM ${DRIVER})
  include(${CMAKE_CURRENT_LIST_DIR}/run_e2e.cmake)
endmacro()

# is(TEST PATH): stops the case unless `test TEST PATH` holds (-p a FIFO, -f a regular file).
function(is test path what)
  execute_process(COMMAND test ${test} ${path} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${path} is not ${what}")
  endif()
endfunction()

# The store's file: the cloud store's, unless the case is the local store's.
set(RUN_ARGS)
set(store ${DATA}/${name}/cloudkv.store)
if(MODE MATCHES "_local$")
  set(RUN_ARGS --steam-enabled=0)
  set(store ${DATA}/Tumbleroot/${key})
endif()

if(MODE MATCHES "^fifo_(local|cloud)$")
  set(kept "; kept as ${store}.corrupt). Your next save replaces the damaged store, not the kept copy.")
  if(CMAKE_MATCH_1 STREQUAL "local")
    set(kept "): ${store} is kept as ${store}.corrupt. Your next save replaces ${key}, not the kept copy.")
  endif()
  get_filename_component(folder ${store} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  execute_process(COMMAND mkfifo ${store} RESULT_VARIABLE made)
  if(NOT made EQUAL 0)
    message(FATAL_ERROR "no FIFO could be made at ${store}")
  endif()
  set(EXPECT "Your saved progress was damaged (" "${store} is a FIFO, not a regular file${kept}"
    "Savegame state changed from Saving to Saved")
  won(${RUN_ARGS})
  file(RENAME ${DATA}/output.log ${DATA}/won.log)
  is(-p ${store}.corrupt "the FIFO kept aside")
  is(-f ${store} "a regular file")
  found(${RUN_ARGS})
elseif(MODE MATCHES "^no_lock_(local|cloud)$")
  find_program(STRACE strace)
  if(NOT STRACE)
    message("strace cannot trace here: it is not installed")
    return()
  endif()
  execute_process(COMMAND ${STRACE} -f -o /dev/null -e inject=flock:error=ENOLCK true
    RESULT_VARIABLE probed OUTPUT_VARIABLE why ERROR_VARIABLE why)
  if(NOT probed EQUAL 0)
    message("strace cannot trace here (status ${probed}; is ptrace allowed?): ${why}")
    return()
  endif()
  # LeakSanitizer cannot work under ptrace.
  set(ENV{ASAN_OPTIONS} "$ENV{ASAN_OPTIONS}:detect_leaks=0")
  set(why "Couldn't lock ${store}.lock: No locks available; its file system takes no lock, so the store is changed without one")
  set(told "Your progress is saved, but without the store's lock (${why}): two copies of the game saving there at once can lose progress.")
  set(PROGRAM ${STRACE} -f -o ${DATA}/trace.log -e trace=flock -e inject=flock:error=ENOLCK -- ${DRIVER})
  # Told with the first save's end (the store's own line comes with its
  # write), which may come before the win is logged.
  string(REPLACE ";" "\\;" expect_told "${told}")
  set(EXPECT "Savegame state changed from Saving to Saved" "${expect_told}")
  won(${RUN_ARGS})
  file(STRINGS ${DATA}/trace.log refused REGEX "flock\\(.*ENOLCK.*INJECTED")
  if(NOT refused)
    message(FATAL_ERROR "no lock was refused: the case shows nothing")
  endif()
  # Said once by the store, and once in the player's box.
  file(STRINGS ${DATA}/output.log whys REGEX "its file system takes no lock, so the store is changed without one")
  file(STRINGS ${DATA}/output.log boxes REGEX "Your progress is saved, but without the store's lock")
  list(LENGTH whys whyCount)
  list(LENGTH boxes boxCount)
  if(NOT whyCount EQUAL 2 OR NOT boxCount EQUAL 1)
    file(READ ${DATA}/output.log output)
    message(FATAL_ERROR "the reason in ${whyCount} lines (not 2), the box in ${boxCount} (not 1)\n${output}")
  endif()
  is(-f ${store} "a regular file")
  found(${RUN_ARGS})
else()
  message(FATAL_ERROR "MODE is fifo_local, fifo_cloud, no_lock_local or no_lock_cloud, not '${MODE}'")
endif()
