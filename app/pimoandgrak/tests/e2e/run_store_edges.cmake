# Saves at the edges of the system, each case in runs of its own (MODE):
# - mkdir_eintr_local, mkdir_eintr_cloud: the first mkdir of the store's
#   folder, not there yet, interrupted (EINTR); level 1 won from an empty
#   working folder: the win is stored in the data folder, and the working
#   folder stays empty;
# - deep_data_990, deep_data_1100 (local store): a data folder 990 and 1,100
#   characters deep; level 5 won there, then level 1: the highest stays 5;
# - term_while_<held>_<back end>: a call of a win's write held (until the
#   run has ended all but it), and SIGTERM once the held call has begun
#   (term_twice_...: and again once the end waits for the store; hup_...:
#   SIGHUP, as a closed terminal sends, instead; term_then_hup_...: SIGTERM,
#   then SIGHUP once the end waits):
#   the run ends by itself, without waiting for the held call, with the
#   driver's status for a script it could not play to its end (1), and its
#   last line says what became of the win: with the temporary file's fsync
#   held (slow_write), that the store did not answer within 1500 ms
#   (asked again: that the run was asked again to end), the
#   store keeping what it held before, whole for the next run; with the
#   folder's flush held after the rename (flush_held), that the win is
#   stored but its flush had not ended; with the cloud store's lock let go
#   after the flush (unlock_held), that it is saved; the next run finds it;
# - failed_step_while_slow_write_<back end>: level 1 won, its temporary
#   file's fsync held 8 s, and a step of the script fails meanwhile: the run
#   ends without waiting for the store, with status 1 and the failed step;
# - garbage_local: a savegame of 20 bytes of garbage: the next run is told
#   once that it was damaged, naming the file, keeps it aside as .corrupt,
#   wins level 1, and the win is stored;
# - killed_at_rename_local, killed_at_rename_cloud: a run killed (SIGKILL) at
#   the store's rename after a win; the next run wins: no temporary file is
#   left in the store's folder, and the win is stored.
# - pid_namespace_local: a run's win held in the fsync of its temporary file,
#   and meanwhile a second run started in a pid namespace of its own (which
#   cannot see the first): the second leaves the first one's temporary file,
#   and a player's notes.2023-12.tmp; let go, the first run's win is stored;
# - leftover_folder_cloud: a folder named cloudkv.store.tmp (the fixed name
#   earlier builds wrote through) and a player's notes.2023-12.tmp in the
#   cloud store's folder: level 1 is won and stored, both stay;
# - big_value_cloud: the savegame a value of 600,000 bytes (more than half the
#   store's quota, so no copy of it fits): told as damaged, level 1 won and
#   stored over it;
# - sparse_savegame_local: a sparse savegame of 2 GiB: told as damaged, kept
#   aside by a rename, level 2 won and stored; the run's peak memory (from
#   outside, /usr/bin/time) stays within 256 MiB of a run over a sound one;
# - fsync_eintr_local: every fsync interrupted (EINTR) in a run that wins
#   level 1: at most 200 fsync calls in the run, status 0, and the end's line
#   says the progress could not be saved, and why;
# - lock_removed_while_held_local, lock_removed_while_held_cloud: game A
#   wins level 4, its write held in the fsync of its temporary file while it
#   holds the store's lock; the lock file is removed (a clean-up), and game
#   B, started before A and waiting since its look-up, wins level 6 and saves
#   under a lock file of its own; let go, A finds its lock's file gone, takes
#   the lock again and merges again: the store holds B's highest (6) and A's
#   level to continue (5), and no save failed on the way;
# - deep_data_4045 as deep_data_990, where the savegame's path (4,090
#   characters) fits the system's limit but the names made beside it, joined
#   to the folder, do not.
# strace makes the faults; where it is missing or may not trace, those cases
# say "strace cannot trace here" and stop. The stores' temporary files are
# named after the run's process, so the first call of its kind in a thread
# is taken, and the trace must show that it was on the store's files.
#   PROGRAM the driver, ARGS its options for every run, DATA the case's
#   folder (emptied first), SOLUTIONS the generator's solutions.json
include(${CMAKE_CURRENT_LIST_DIR}/store_edge_runs.cmake)

if(MODE MATCHES "^mkdir_eintr_(local|cloud)$")
  set(backend ${CMAKE_MATCH_1})
  require_strace()
  store_of(${backend})
  set(WORK ${DATA}/work)
  file(MAKE_DIRECTORY ${WORK})
  set(WRAP ${STRACE} -f -o ${DATA}/trace.log -e inject=mkdir,mkdirat:error=EINTR:when=1 -P ${FOLDER})
  win(0 "1 2 1" steps)
  play(won "${steps}")
  file(STRINGS ${DATA}/trace.log injected REGEX "mkdir.*\"${FOLDER}\".*EINTR.*INJECTED")
  if(NOT injected)
    file(READ ${DATA}/trace.log trace)
    message(FATAL_ERROR "no mkdir of ${FOLDER} was interrupted: the case shows nothing\n${trace}")
  endif()
  file(GLOB left LIST_DIRECTORIES true ${WORK}/*)
  if(left)
    message(FATAL_ERROR "the run wrote in its working folder ${WORK}: ${left}\n${OUTPUT}")
  endif()
  if(NOT EXISTS ${STORE})
    message(FATAL_ERROR "the win is not stored at ${STORE}\n${OUTPUT}")
  endif()
  expect_status(won 0)
elseif(MODE MATCHES "^deep_data_([0-9]+)$")
  set(total ${CMAKE_MATCH_1})
  # Folders of 200 characters (a name takes 255 bytes at most) made one in
  # the other, a folder at a time, the last one cut to fit.
  string(REPEAT "deep-0123-" 20 name_200)
  set(XDG ${DATA}/deep)
  file(MAKE_DIRECTORY ${XDG})
  string(LENGTH "${XDG}" length)
  while(length LESS total)
    math(EXPR room "${total} - ${length} - 1")
    if(room GREATER 200)
      set(room 200)
      # No name of one character is left for the last folder alone.
      math(EXPR rest "${total} - ${length} - 202")
      if(rest EQUAL 1)
        set(room 199)
      endif()
    endif()
    string(SUBSTRING "${name_200}" 0 ${room} folder)
    string(APPEND XDG /${folder})
    file(MAKE_DIRECTORY ${XDG})
    string(LENGTH "${XDG}" length)
  endwhile()
  if(NOT length EQUAL total)
    message(FATAL_ERROR "the data folder is ${length} characters long, not ${total}: ${DATA} is too long for the case")
  endif()
  store_of(local)
  win(4 "1 6 5" steps)
  play(level5 "${steps}")
  expect_status(level5 0)
  if(NOT EXISTS ${STORE})
    message(FATAL_ERROR "level 5's win is not stored at ${STORE}\n${OUTPUT}")
  endif()
  win(0 "1 2 5" steps)
  play(level1 "${steps}")
  expect_status(level1 0)
elseif(MODE MATCHES "^(term|term_twice|hup|term_then_hup)_while_(slow_write|flush_held|unlock_held)_(local|cloud)$")
  set(ending ${CMAKE_MATCH_1})
  set(held_call ${CMAKE_MATCH_2})
  set(backend ${CMAKE_MATCH_3})
  require_strace()
  store_of(${backend})
  win(0 "1 2 1" steps)
  play(stored "${steps}")
  expect_status(stored 0)
  file(READ ${STORE} before HEX)

  # Level 2 won; once its write has begun the game runs on (a script's end
  # would end the run) until SIGTERM. The shell's own watchdog is given more
  # than the end needs, so that only the end's own wait is measured. The held
  # call (as the trace starts its line before the delay) and the end's line:
  # - slow_write: the temporary file's fsync: nothing of the win is stored;
  # - flush_held: the folder's fsync after the rename: the win is stored, its
  #   flush not ended;
  # - unlock_held: the cloud store's lock let go after the folder's flush:
  #   the win is saved.
  set(next_saved "1 3 2")
  set(begun_times 1)
  if(held_call STREQUAL "slow_write")
    only_temporary(fsync only)
    set(held ${only} -e inject=fsync:delay_enter=${HELD_MICROS}:when=1)
    set(begun "fsync([0-9]*<${STORE}[^>]*\\.tmp>")
    set(line "Your progress could not be saved (the store did not answer within 1500 ms).")
    set(next_saved "1 2 1")
  elseif(held_call STREQUAL "flush_held")
    set(held -y -e trace=fsync -P ${FOLDER} -e inject=fsync:delay_enter=${HELD_MICROS}:when=1)
    set(begun "fsync([0-9]*<${FOLDER}>")
    set(line "Your progress is stored, but the flush of its folder had not ended when the run stopped waiting \
(the store did not answer within 1500 ms): a crash of the system may still lose it.")
  elseif(backend STREQUAL "cloud")
    # Each synchronize takes the lock and lets it go: the look-up's, then the win's.
    set(held -y -e trace=flock -P ${STORE}.lock -e inject=flock:delay_enter=${HELD_MICROS}:when=4)
    set(begun "flock([0-9]*<${STORE}\\.lock>, LOCK_UN")
    set(begun_times 2)
    set(line "Your progress is saved; the store's request had not ended when the run stopped waiting \
(the store did not answer within 1500 ms).")
  else()
    message(FATAL_ERROR "a held unlock is the cloud store's case alone, not ${MODE}")
  endif()
  # A closed terminal's SIGHUP ends the run as SIGTERM does.
  set(first TERM)
  if(ending STREQUAL "hup")
    set(first HUP)
  endif()
  if(ending MATCHES "^term_(twice|then_hup)$")
    # SIGTERM (or SIGHUP) again once the end waits: the wait ends at once, with its line.
    set(second "The run's end waits for the store")
    string(REGEX REPLACE "\\(the store did not answer within 1500 ms\\)"
      "(the run was asked again to end before the store answered)" line "${line}")
  else()
    set(second "")
  endif()
  set(again TERM)
  if(ending STREQUAL "term_then_hup")
    set(again HUP)
  endif()
  level_steps(1 steps)
  set(level2 ${LEVEL_WORLD})
  list(PREPEND steps "wait log \"Event: SavegameLoaded\"")
  list(APPEND steps "wait log \"Event: LevelFinished\"" "wait log \"Savegame state changed from Loaded to Saving\""
    "wait frames 9223372036854775807")
  set(START --startLevel=${level2})
  signalled_run(termed "${steps}" ${DATA}/trace.log "${begun}" ${begun_times} ${first} ${again} "${second}"
    ${STRACE} -I1 -f -o ${DATA}/trace.log ${held})
  set(all "${OUTPUT}")
  set(status ${STATUS})
  # Ended by itself, with the driver's own status for a script it could not
  # play to its end.
  expect_in_order("${all}" "Savegame state changed from Loaded to Saving;${line};e2e: the game ended at script line")
  if(NOT status EQUAL 1)
    message(FATAL_ERROR "the run ended with status ${status}, not the driver's 1\n${all}")
  endif()
  expect_last_line(termed "Your progress ")
  if(held_call STREQUAL "slow_write")
    file(READ ${STORE} after HEX)
    if(NOT after STREQUAL before)
      message(FATAL_ERROR "the store changed though its write was not finished\n${all}")
    endif()
  endif()

  set(WRAP)
  set(START)
  play(next "wait log \"Event: SavegameLoaded\";expect saved ${next_saved};quit")
  expect_status(next 0)
  if(OUTPUT MATCHES "damaged|could not be read")
    message(FATAL_ERROR "the store left by the held write is not whole\n${OUTPUT}")
  endif()
elseif(MODE MATCHES "^failed_step_while_slow_write_(local|cloud)$")
  # Level 1 won, its write's fsync held, and a step of the script fails
  # while it is: the run ends without waiting for the store, with the
  # driver's status for a failed step. The held call is let go once the run
  # has ended all but it.
  set(backend ${CMAKE_MATCH_1})
  require_strace()
  store_of(${backend})
  only_temporary(fsync only)
  level_steps(0 steps)
  set(START --startLevel=${LEVEL_WORLD})
  list(PREPEND steps "wait log \"Event: SavegameLoaded\"")
  list(APPEND steps "wait log \"Event: LevelFinished\"" "wait log \"Savegame state changed from Loaded to Saving\""
    "expect log \"a line the game never logs\"")
  signalled_run(failed "${steps}" ${DATA}/trace.log "fsync([0-9]*<${STORE}[^>]*\\.tmp>" 1 "" "" ""
    ${STRACE} -I1 -f -o ${DATA}/trace.log ${only} -e inject=fsync:delay_enter=${HELD_MICROS}:when=1)
  expect_in_order("${OUTPUT}" "e2e: script line;: no log line \"a line the game never logs\" left to match;\
Your progress could not be saved (the store did not answer within 1500 ms).")
  expect_status(failed 1)
  file(READ ${DATA}/trace.log trace)
  if(NOT trace MATCHES "fsync\\([0-9]+<${STORE}[^>]*\\.tmp>")
    message(FATAL_ERROR "the held fsync was not the store's write: the case shows nothing\n${trace}")
  endif()
elseif(MODE STREQUAL "garbage_local")
  set(XDG ${DATA})
  store_of(local)
  file(MAKE_DIRECTORY ${FOLDER})
  # 20 bytes, a record's size, whose version word is no version.
  set(garbage "#garbage#garbage#ga#")
  file(WRITE ${STORE} "${garbage}")
  win(0 "1 2 1" steps)
  play(won "${steps}")
  expect_status(won 0)
  expect_in_order("${OUTPUT}" "Your saved progress was damaged (;\
): ${STORE} is kept as ${STORE}.corrupt. Your next save replaces ${local_file}, not the kept copy.;\
Event: LevelFinished;\
Savegame state changed from Saving to Saved")
  file(STRINGS ${DATA}/won.log told REGEX "Your (saved )?progress ")
  list(LENGTH told times)
  # The end's last line says the win is saved: no news told.
  list(FIND told "Your progress is saved." saved)
  if(saved GREATER_EQUAL 0)
    math(EXPR times "${times} - 1")
  endif()
  if(NOT times EQUAL 1)
    message(FATAL_ERROR "the player was told ${times} times, not once\n${OUTPUT}")
  endif()
  if(NOT EXISTS ${STORE}.corrupt)
    message(FATAL_ERROR "the damaged savegame was not kept aside as ${STORE}.corrupt")
  endif()
  file(READ ${STORE}.corrupt kept)
  if(NOT kept STREQUAL garbage)
    message(FATAL_ERROR "${STORE}.corrupt holds '${kept}', not the damaged savegame '${garbage}'")
  endif()
elseif(MODE MATCHES "^killed_at_rename_(local|cloud)$")
  set(backend ${CMAKE_MATCH_1})
  require_strace()
  store_of(${backend})
  win(0 "1 2 1" steps)
  only_temporary("rename,renameat,renameat2" only)
  set(WRAP ${STRACE} -f -o ${DATA}/trace.log ${only} -e inject=rename,renameat,renameat2:signal=KILL:when=1)
  play(killed "${steps}")
  file(READ ${DATA}/trace.log trace)
  # renameat(<folder's descriptor>, "<file>.<process>-<n>.tmp", <the same>, "<file>")
  set(renamed "rename[^\n]*<${FOLDER}>, \"${FILE_NAME}\\.[0-9]+-[0-9]+\\.tmp\", [^\n]*<${FOLDER}>, \"${FILE_NAME}\"")
  if(STATUS EQUAL 0 OR NOT trace MATCHES "${renamed}.*killed by SIGKILL")
    message(FATAL_ERROR "the run was not killed at the store's rename (status ${STATUS})\n${trace}\n${OUTPUT}")
  endif()
  temporaries(${FOLDER} left)
  if(NOT left)
    message(FATAL_ERROR "the killed run left no temporary file in ${FOLDER}: the case shows nothing")
  endif()

  set(WRAP)
  play(won "${steps}")
  expect_status(won 0)
  temporaries(${FOLDER} left)
  if(left)
    message(FATAL_ERROR "temporary files left in the store's folder after a run that saved: ${left}\n${OUTPUT}")
  endif()
elseif(MODE MATCHES "^two_games_(local|cloud)$")
  store_of(${CMAKE_MATCH_1})
  # Game A reads the store (nothing there), then waits while game B wins
  # level 3 and saves it; then A wins level 2. A's save meets B's record:
  # the highest stays B's 3, the level to continue is A's 3.
  win(2 "1 4 3" b_steps)
  set(b_start ${START})
  win(1 "1 3 3" a_steps)
  set(a_start ${START})
  list(INSERT a_steps 1 "wait file \"${DATA}/b-saved\"")
  foreach(game a b)
    string(REPLACE ";" "\n" text "${${game}_steps}")
    file(WRITE ${DATA}/${game}.txt "${text}\n")
  endforeach()
  # A starts, and once it has read the store B plays its whole run; the file
  # B's end makes lets A go on. A that never reads the store ends the case;
  # A waits for the file at most 240 s, then fails.
  set(two [=[
program=$1 data=$2 a_start=$3 b_start=$4; shift 4
"$program" --script "$data/a.txt" "$@" "$a_start" >"$data/a.log" 2>&1 &
a=$!
until grep -q "Event: SavegameLoaded" "$data/a.log"; do
  if ! kill -0 $a 2>/dev/null; then
    wait $a
    echo "two-games: game A ended (status $?) before it read the store"
    exit 90
  fi
  sleep 0.05
done
"$program" --script "$data/b.txt" "$@" "$b_start" >"$data/b.log" 2>&1
b=$?
: >"$data/b-saved"
wait $a
a=$?
echo "two-games: game A ended with status $a, game B with status $b"
[ $a -eq 0 ] && [ $b -eq 0 ]
]=])
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env ALSOFT_DRIVERS=null XDG_DATA_HOME=${XDG} HOME=${XDG}
            sh -c "${two}" sh ${PROGRAM} ${DATA} ${a_start} ${b_start} ${GAME_ARGS} ${RUN_ARGS}
    WORKING_DIRECTORY ${WORK}
    OUTPUT_VARIABLE said ERROR_VARIABLE said RESULT_VARIABLE status)
  file(READ ${DATA}/a.log a_log)
  file(READ ${DATA}/b.log b_log)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${said}\ngame A:\n${a_log}\ngame B:\n${b_log}")
  endif()
  expect_in_order("${b_log}" "Savegame state changed from Saving to Saved")
  expect_in_order("${a_log}" "Event: SavegameLoaded;Event: LevelFinished;Savegame state changed from Saving to Saved")
elseif(MODE STREQUAL "newer_local")
  # A savegame of version 2, which a newer game wrote: told once as such, never
  # as damaged; a win leaves it byte for byte, and nothing is kept aside.
  set(XDG ${DATA})
  store_of(local)
  file(MAKE_DIRECTORY ${FOLDER})
  # Version 2, its time, level 9, highest 8: little-endian words.
  execute_process(COMMAND sh -c [=[printf '\002\0\0\0\001\002\003\004\0\0\0\0\011\0\0\0\010\0\0\0' >"$0"]=] ${STORE})
  file(READ ${STORE} before HEX)
  if(NOT before STREQUAL "0200000001020304000000000900000008000000")
    message(FATAL_ERROR "the newer savegame was not written as meant: ${before}")
  endif()
  level_steps(0 steps)
  list(PREPEND steps "wait log \"Event: SavegameLoaded\"")
  list(APPEND steps "wait log \"Event: LevelFinished\"" quit)
  set(START --startLevel=${LEVEL_WORLD})
  play(won "${steps}")
  expect_status(won 0)
  expect_in_order("${OUTPUT}" "Your saved progress is from a newer version of the game (${local_file} holds version 2, \
newer than this game's 1);it is left as it is, and this game saves nothing over it.;Event: LevelFinished;\
Your progress could not be saved (;the stored progress is from a newer version, and nothing is written over it.")
  if(OUTPUT MATCHES "damaged|Savegame state changed from Loaded to Saving")
    message(FATAL_ERROR "the newer savegame was told as damaged or written over\n${OUTPUT}")
  endif()
  file(STRINGS ${DATA}/won.log told REGEX "from a newer version of the game")
  list(LENGTH told times)
  if(NOT times EQUAL 1)
    message(FATAL_ERROR "the player was told ${times} times, not once\n${OUTPUT}")
  endif()
  file(READ ${STORE} after HEX)
  if(NOT after STREQUAL before OR EXISTS ${STORE}.corrupt)
    message(FATAL_ERROR "the newer savegame was changed or kept aside (now ${after})\n${OUTPUT}")
  endif()
elseif(MODE STREQUAL "pid_namespace_local")
  require_strace()
  require_unshare()
  store_of(local)
  file(MAKE_DIRECTORY ${FOLDER})
  file(WRITE ${FOLDER}/notes.2023-12.tmp "the player's notes")
  # The saving run: level 1 won, its write held in the fsync of its temporary
  # file until strace is told to let go (-I1: strace lets the held call go on
  # when it ends).
  win(0 "1 2 1" steps)
  # The second run: its look-up, then the end.
  file(WRITE ${DATA}/second.txt "wait log \"Event: SavegameLoaded\"\nquit\n")
  string(REPLACE ";" " " second_args "${GAME_ARGS};${RUN_ARGS}")
  file(WRITE ${DATA}/second.sh
    "exec ${UNSHARE} --pid --fork --mount-proc ${PROGRAM} --script ${DATA}/second.txt ${second_args}\n")
  # The store's folder listed before the second run and after it.
  held_write_run(saving "${steps}" "" "" "" "ls ${FOLDER} > ${XDG}/held.before" ${DATA}/second.sh
    "ls ${FOLDER} > ${XDG}/held.after")
  set(all "${OUTPUT}")
  set(saving "${HELD}")
  if(NOT STATUS EQUAL 0 OR NOT all MATCHES "the second run ended with status 0")
    message(FATAL_ERROR "the runs did not end as they should (status ${STATUS})\n${all}")
  endif()
  file(STRINGS ${XDG}/held.before before REGEX "\\.tmp$")
  file(STRINGS ${XDG}/held.after after REGEX "\\.tmp$")
  list(FILTER before INCLUDE REGEX "^${local_file}\\.")
  list(LENGTH before held)
  if(NOT held EQUAL 1)
    message(FATAL_ERROR "not one temporary file of the held write in ${FOLDER} but '${before}': the case shows nothing\n${all}")
  endif()
  list(FIND after "${before}" kept)
  list(FIND after notes.2023-12.tmp notes)
  if(kept LESS 0 OR notes LESS 0)
    message(FATAL_ERROR "the second run removed files that are not its store's leftovers: before it "
      "'${before}' and notes.2023-12.tmp, after it '${after}'\n${all}")
  endif()
  if(NOT saving MATCHES "Savegame state changed from Saving to Saved" OR saving MATCHES "e2e: script line")
    message(FATAL_ERROR "the saving run's win was not stored\n${all}")
  endif()
  set(WRAP)
  set(START)
  play(next "wait log \"Event: SavegameLoaded\";expect saved 1 2 1;quit")
  expect_status(next 0)
  if(NOT EXISTS ${FOLDER}/notes.2023-12.tmp)
    message(FATAL_ERROR "the player's notes.2023-12.tmp was removed\n${OUTPUT}")
  endif()
elseif(MODE MATCHES "^lock_removed_while_held_(local|cloud)$")
  require_strace()
  store_of(${CMAKE_MATCH_1})
  # Game B reads the store first (nothing there), then waits until game A's
  # write is held and its lock file removed; then B wins level 6.
  win(5 "1 7 6" b_steps)
  list(INSERT b_steps 1 "wait file \"${DATA}/a-held\"")
  string(REPLACE ";" "\n" text "${b_steps}")
  file(WRITE ${DATA}/b.txt "${text}\n")
  string(REPLACE ";" " " b_args "${GAME_ARGS};${RUN_ARGS};${START}")
  file(WRITE ${DATA}/b.sh "exec ${PROGRAM} --script ${DATA}/b.txt ${b_args} >${DATA}/b.log 2>&1\n")
  # Game A wins level 4, its write held; let go once B has saved, it finds
  # B's record, whose highest stays, and its own level to continue.
  win(3 "1 5 6" a_steps)
  held_write_run(a "${a_steps}" ${DATA}/b.sh ${DATA}/b.log "Event: SavegameLoaded"
    "rm ${STORE}.lock && : >${DATA}/a-held" "" "")
  file(READ ${DATA}/b.log b_log)
  set(all "${OUTPUT}\n--- game B:\n${b_log}")
  if(NOT STATUS EQUAL 0 OR NOT all MATCHES "the second run ended with status 0")
    message(FATAL_ERROR "the games did not end as they should (status ${STATUS})\n${all}")
  endif()
  # A's own look at what is stored (expect saved 1 5 6) fails its script.
  if(NOT HELD MATCHES "Savegame state changed from Saving to Saved" OR HELD MATCHES "e2e: script line")
    message(FATAL_ERROR "game A's win was not merged with B's\n${all}")
  endif()
  if(all MATCHES "could not be saved")
    message(FATAL_ERROR "a save failed on the way\n${all}")
  endif()
  set(START)
  play(next "wait log \"Event: SavegameLoaded\";expect saved 1 5 6;quit")
  expect_status(next 0)
elseif(MODE STREQUAL "leftover_folder_cloud")
  store_of(cloud)
  file(MAKE_DIRECTORY ${FOLDER}/cloudkv.store.tmp)
  file(WRITE ${FOLDER}/notes.2023-12.tmp "the player's notes")
  win(0 "1 2 1" steps)
  play(won "${steps}")
  expect_status(won 0)
  if(NOT IS_DIRECTORY ${FOLDER}/cloudkv.store.tmp OR NOT EXISTS ${FOLDER}/notes.2023-12.tmp)
    message(FATAL_ERROR "what was in the store's folder is gone\n${OUTPUT}")
  endif()
elseif(MODE STREQUAL "big_value_cloud")
  store_of(cloud)
  find_program(PYTHON python3)
  if(NOT PYTHON)
    message(FATAL_ERROR "python3 is missing: the case cannot write its store's file")
  endif()
  file(MAKE_DIRECTORY ${FOLDER})
  # The store's file (as platform/cloudkv/yl_cloudkv_format.cpp writes it)
  # holding the savegame's key with 600,000 bytes.
  execute_process(COMMAND ${PYTHON} -c [=[
import struct, sys, zlib
key, value = sys.argv[2].encode(), b"\xa5" * 600000
payload = struct.pack("<I", len(key)) + key + struct.pack("<BI", 1, len(value)) + value
head = b"YLKV" + struct.pack("<IIQ", 1, 1, len(payload))
with open(sys.argv[1], "wb") as f:
    f.write(head + payload + struct.pack("<I", zlib.crc32(head + payload)))
]=] ${STORE} ${local_file} RESULT_VARIABLE written)
  if(NOT written EQUAL 0)
    message(FATAL_ERROR "the store's file could not be written")
  endif()
  win(0 "1 2 1" steps)
  play(won "${steps}")
  expect_status(won 0)
  expect_in_order("${OUTPUT}" "Your saved progress was damaged (600000 bytes;\
${local_file} in ${STORE} could not be kept whole (;exceeds the store's quota). Your next save replaces ${local_file}.;\
Savegame state changed from Saving to Saved")
elseif(MODE STREQUAL "sparse_savegame_local")
  find_program(TIME NAMES time PATHS /usr/bin NO_DEFAULT_PATH)
  if(NOT TIME)
    message(FATAL_ERROR "/usr/bin/time is missing: the case cannot measure the runs' memory")
  endif()
  store_of(local)
  # A run's peak memory in KiB, as /usr/bin/time gives it, in PEAK.
  macro(measured run steps)
    set(WRAP ${TIME} -f "peak %M KiB" -o ${DATA}/${run}.peak)
    play(${run} "${steps}")
    file(READ ${DATA}/${run}.peak peak)
    if(NOT peak MATCHES "peak ([0-9]+) KiB")
      message(FATAL_ERROR "${run} run: no peak memory measured ('${peak}')\n${OUTPUT}")
    endif()
    set(PEAK ${CMAKE_MATCH_1})
    set(WRAP)
  endmacro()
  win(0 "1 2 1" steps)
  play(stored "${steps}")
  expect_status(stored 0)
  win(1 "1 3 2" steps)
  measured(sound "${steps}")
  expect_status(sound 0)
  set(sound ${PEAK})

  file(REMOVE ${STORE})
  file(WRITE ${STORE} "")
  execute_process(COMMAND truncate -s 2G ${STORE} RESULT_VARIABLE made)
  if(NOT made EQUAL 0)
    message(FATAL_ERROR "the sparse savegame could not be made")
  endif()
  win(1 "1 3 2" steps)
  measured(sparse "${steps}")
  expect_status(sparse 0)
  expect_in_order("${OUTPUT}" "Your saved progress was damaged (;\
${STORE} is 2147483648 bytes long, more than the;): ${STORE} is kept as ${STORE}.corrupt. Your next save replaces ${local_file}, not the kept copy.;\
Savegame state changed from Saving to Saved")
  file(SIZE ${STORE}.corrupt kept)
  if(NOT kept EQUAL 2147483648)
    message(FATAL_ERROR "${STORE}.corrupt holds ${kept} bytes, not the damaged savegame's 2147483648")
  endif()
  math(EXPR more "${PEAK} - ${sound}")
  message(STATUS "${MODE}: peak memory ${sound} KiB over a sound savegame, ${PEAK} KiB over the sparse one")
  if(more GREATER 262144)
    message(FATAL_ERROR "the run over the sparse savegame took ${more} KiB more at its peak than one over a sound "
      "savegame (${PEAK} KiB, ${sound} KiB): past 256 MiB")
  endif()
elseif(MODE STREQUAL "fsync_eintr_local")
  require_strace()
  store_of(local)
  win(0 "1 2 1" steps)
  # The win's write fails and is told; then the run ends, trying it once more.
  list(REMOVE_ITEM steps "wait log \"Savegame state changed from Saving to Saved\"" "expect saved 1 2 1")
  list(INSERT steps -1 "wait log \"Savegame write failed\"")
  set(WRAP ${STRACE} -f -o ${DATA}/trace.log -e trace=fsync -e inject=fsync:error=EINTR)
  play(interrupted "${steps}")
  expect_status(interrupted 0)
  file(STRINGS ${DATA}/trace.log calls REGEX "fsync\\(")
  list(LENGTH calls count)
  message(STATUS "${MODE}: ${count} fsync calls in the run")
  if(count EQUAL 0 OR count GREATER 200)
    message(FATAL_ERROR "${count} fsync calls in the run, not 1 to 200\n${OUTPUT}")
  endif()
  # The end's line, the save machine's (the player's box said it too, before).
  if(NOT OUTPUT MATCHES "cloud_save\\.cpp\\([0-9]+\\): Your progress could not be saved \\(Write error: \
Couldn't write [^\n]*: Interrupted system call\\)\\.")
    message(FATAL_ERROR "the end's line does not say the progress could not be saved for the interrupted call\n${OUTPUT}")
  endif()
else()
  message(FATAL_ERROR "MODE is mkdir_eintr_<back end>, deep_data_<length>, \
<term|hup>_while_<slow_write|flush_held>_<back end>, term_while_unlock_held_cloud, \
<term_twice|term_then_hup>_while_<held>_<back end>, \
failed_step_while_slow_write_<back end>, garbage_local, killed_at_rename_<back end>, two_games_<back end>, \
lock_removed_while_held_<back end> (local or cloud), newer_local, pid_namespace_local, leftover_folder_cloud, big_value_cloud, \
sparse_savegame_local or fsync_eintr_local, not '${MODE}'")
endif()
