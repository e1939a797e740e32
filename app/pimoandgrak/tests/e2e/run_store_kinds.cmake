# Saves where the store is no file, or takes no lock, each case in runs of
# its own (MODE):
# - fifo_local, fifo_cloud: a FIFO where the savegame (the local file, or the
#   cloud store's file) lies, as a hung mount may leave, with nobody writing
#   to it; level 1 won: the player is told that it was damaged, with what it
#   is, the FIFO is kept aside as <file>.corrupt, the win is stored in a
#   regular file, and the next run finds it; folder_<back end>,
#   self_link_<back end>: the same with a folder, or a link to itself;
# - lock_<kind>_<back end>: at the lock file's name a folder, a link to
#   itself (self_link), a link to a file not there (dangling_link) or into a
#   folder not there (into_missing_folder); level 1 won: the win is stored,
#   the log says once what lay there and where it is kept, nothing is made
#   outside the store's folder, and the player is told nothing;
# - no_lock_local, no_lock_cloud: every lock of the store (the local one, or
#   the cloud store's) answered ENOLCK (a file system mounted without locks,
#   made by strace); level 1 won: the win is stored all the same, the log says
#   why once, and the player is told once what it risks;
# - another_users_lock_local, another_users_lock_cloud: the game run as
#   nobody, the data folder nobody's, the lock file root's that nobody may
#   write or read (as a run of the game as root may leave it); level
#   1 won: the win is stored without the lock, the log says why once, the
#   player is told once what it risks, and the lock file is left as it was.
# Where strace is missing or may not trace, the case says "strace cannot
# trace here" and stops; where the game cannot be run as another user (the
# test is not root, setpriv is missing), "setpriv cannot run here".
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

# made(KIND PATH): a KIND (fifo, folder, self_link, dangling_link,
# into_missing_folder) made at PATH; WHAT says what it is, as the store tells
# it, TEST the `test` option that knows it. The links lead into DATA/outside,
# made empty.
function(made kind path)
  set(outside ${DATA}/outside)
  file(MAKE_DIRECTORY ${outside})
  if(kind STREQUAL "fifo")
    execute_process(COMMAND mkfifo ${path} RESULT_VARIABLE result)
    set(what "a FIFO")
    set(test -p)
  elseif(kind STREQUAL "folder")
    file(MAKE_DIRECTORY ${path}/in)
    set(result 0)
    set(what "a folder")
    set(test -d)
  else()
    set(target ${path})
    if(kind STREQUAL "dangling_link")
      set(target ${outside}/made)
    elseif(kind STREQUAL "into_missing_folder")
      set(target ${outside}/none/made)
    endif()
    execute_process(COMMAND ln -s ${target} ${path} RESULT_VARIABLE result)
    set(what "a symbolic link")
    set(test -L)
  endif()
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "no ${kind} could be made at ${path}")
  endif()
  set(WHAT "${what}" PARENT_SCOPE)
  set(TEST ${test} PARENT_SCOPE)
endfunction()

# nothing_outside(): stops the case where anything was made in DATA/outside.
function(nothing_outside)
  file(GLOB_RECURSE outside LIST_DIRECTORIES true ${DATA}/outside/*)
  if(outside)
    message(FATAL_ERROR "made outside the store's folder, where a link leads: ${outside}")
  endif()
endfunction()

# lines(PATTERN OUT): how many lines of DATA/output.log match PATTERN.
function(lines pattern out)
  file(STRINGS ${DATA}/output.log found REGEX "${pattern}")
  list(LENGTH found count)
  set(${out} ${count} PARENT_SCOPE)
endfunction()

if(MODE MATCHES "^(fifo|folder|self_link)_(local|cloud)$")
  set(kept "; kept as ${store}.corrupt). Your next save replaces the damaged store, not the kept copy.")
  if(CMAKE_MATCH_2 STREQUAL "local")
    set(kept "): ${store} is kept as ${store}.corrupt. Your next save replaces ${key}, not the kept copy.")
  endif()
  get_filename_component(folder ${store} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  made(${CMAKE_MATCH_1} ${store})
  set(EXPECT "Your saved progress was damaged (" "${store} is ${WHAT}, not a regular file${kept}"
    "Savegame state changed from Saving to Saved")
  won(${RUN_ARGS})
  file(RENAME ${DATA}/output.log ${DATA}/won.log)
  is(${TEST} ${store}.corrupt "${WHAT} kept aside")
  is(-f ${store} "a regular file")
  found(${RUN_ARGS})
elseif(MODE MATCHES "^lock_(folder|self_link|dangling_link|into_missing_folder)_(local|cloud)$")
  get_filename_component(folder ${store} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  made(${CMAKE_MATCH_1} ${store}.lock)
  set(told "${store}.lock is ${WHAT}, not a regular file: kept as ${store}.lock.corrupt")
  set(EXPECT "${told}" "Savegame state changed from Saving to Saved")
  won(${RUN_ARGS})
  lines("is ${WHAT}, not a regular file" times)
  lines("could not be (saved|read)" unsaved)
  if(NOT times EQUAL 1 OR NOT unsaved EQUAL 0)
    file(READ ${DATA}/output.log output)
    message(FATAL_ERROR "what lay at the lock's name told ${times} times (not once), "
      "a failure ${unsaved} times (not at all)\n${output}")
  endif()
  is(${TEST} ${store}.lock.corrupt "${WHAT} kept aside")
  is(-f ${store}.lock "a regular file")
  nothing_outside()
elseif(MODE MATCHES "^another_users_lock_(local|cloud)$")
  find_program(SETPRIV setpriv)
  execute_process(COMMAND id -u OUTPUT_VARIABLE user OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT SETPRIV OR NOT user STREQUAL "0")
    message("setpriv cannot run here: it is not installed, or the test is not root (user ${user})")
    return()
  endif()
  # The data folder nobody's, the lock file in it root's, mode 0600.
  get_filename_component(folder ${store} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  file(WRITE ${store}.lock "")
  file(CHMOD ${store}.lock PERMISSIONS OWNER_READ OWNER_WRITE)
  execute_process(COMMAND chown -R 65534:65534 ${DATA} RESULT_VARIABLE owned)
  execute_process(COMMAND chown 0:0 ${store}.lock RESULT_VARIABLE owned_lock)
  if(NOT owned EQUAL 0 OR NOT owned_lock EQUAL 0)
    message(FATAL_ERROR "the data folder could not be given to nobody")
  endif()
  set(PROGRAM ${SETPRIV} --reuid=65534 --regid=65534 --clear-groups -- ${DRIVER})
  set(why "Couldn't open ${store}.lock: Permission denied; the store is changed without its lock")
  set(told "Your progress is saved, but without the store's lock (${why}): two copies of the game saving there at once can lose progress.")
  string(REPLACE ";" "\\;" expect_told "${told}")
  set(EXPECT "Savegame state changed from Saving to Saved" "${expect_told}")
  won(${RUN_ARGS})
  # Said once by the store, and once in the player's box.
  lines("Permission denied; the store is changed without its lock" whys)
  lines("Your progress is saved, but without the store's lock" boxes)
  lines("could not be (saved|read)" unsaved)
  if(NOT whys EQUAL 2 OR NOT boxes EQUAL 1 OR NOT unsaved EQUAL 0)
    file(READ ${DATA}/output.log output)
    message(FATAL_ERROR "the reason in ${whys} lines (not 2), the box in ${boxes} (not 1), "
      "a failure in ${unsaved} (not none)\n${output}")
  endif()
  file(READ ${store}.lock left)
  execute_process(COMMAND stat -c %u:%a ${store}.lock OUTPUT_VARIABLE owner OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT owner STREQUAL "0:600" OR NOT left STREQUAL "")
    message(FATAL_ERROR "the other user's lock file was changed (now ${owner})")
  endif()
  is(-f ${store} "a regular file")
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
  message(FATAL_ERROR "MODE is <kind>_<back end>, lock_<kind>_<back end>, no_lock_<back end> or "
    "another_users_lock_<back end>, not '${MODE}'")
endif()
