# Saves at the edges of the system, each case in runs of its own (MODE):
# - mkdir_eintr_local, mkdir_eintr_cloud: the first mkdir of the store's
#   folder, not there yet, interrupted (EINTR); level 1 won from an empty
#   working folder: the win is stored in the data folder, and the working
#   folder stays empty;
# - deep_data_990, deep_data_1100 (local store): a data folder 990 and 1,100
#   characters deep; level 5 won there, then level 1: the highest stays 5;
# - term_while_slow_write_local, term_while_slow_write_cloud: the fsync of a
#   win's temporary file held 6 s, and SIGTERM once the held call has begun:
#   the run ends by itself with status 0, says the store did not answer
#   within 1500 ms, and the store keeps what it held before, whole for the
#   next run;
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
# - deep_data_4045 as deep_data_990, where the savegame's path (4,090
#   characters) fits the system's limit but the names made beside it, joined
#   to the folder, do not.
# strace makes the faults; where it is missing or may not trace, those cases
# say "strace cannot trace here" and stop. The stores' temporary files are
# named after the run's process, so the first call of its kind in a thread
# is taken, and the trace must show that it was on the store's files.
#   PROGRAM the driver, ARGS its options for every run, DATA the case's
#   folder (emptied first), SOLUTIONS the generator's solutions.json
include(${CMAKE_CURRENT_LIST_DIR}/level_steps.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../../program/tests/expect_in_order.cmake)
get_filename_component(name ${PROGRAM} NAME)
file(REMOVE_RECURSE ${DATA})
file(MAKE_DIRECTORY ${DATA})
set(GAME_ARGS ${ARGS})
set(local_file org.tumbleroot.game.levelprogress)

# require(VAR TOOL DOING HINT PROBE...): VAR the program TOOL, or the case
# stops, reported as skipped ("<TOOL> cannot <DOING> here"), where it is not
# installed or the PROBE (its arguments) fails; HINT says what may stop it.
macro(require var tool doing hint)
  find_program(${var} ${tool})
  if(NOT ${var})
    message("${tool} cannot ${doing} here: it is not installed")
    return()
  endif()
  execute_process(COMMAND ${${var}} ${ARGN} RESULT_VARIABLE probed OUTPUT_VARIABLE why ERROR_VARIABLE why)
  if(NOT probed EQUAL 0)
    message("${tool} cannot ${doing} here (status ${probed}; ${hint}): ${why}")
    return()
  endif()
endmacro()

# STRACE, where strace can run its program; UNSHARE, where a pid namespace
# can be made.
macro(require_strace)
  require(STRACE strace trace "is ptrace allowed?" -f -o /dev/null -e inject=getppid:error=EINTR true)
endmacro()
macro(require_unshare)
  require(UNSHARE unshare run "may this user make namespaces?" --pid --fork --mount-proc true)
endmacro()

# LeakSanitizer cannot work under ptrace: a traced run leaves leaks to the
# driver's own count.
if(DEFINED ENV{ASAN_OPTIONS})
  set(TRACED_ASAN "ASAN_OPTIONS=$ENV{ASAN_OPTIONS}:detect_leaks=0")
else()
  set(TRACED_ASAN ASAN_OPTIONS=detect_leaks=0)
endif()

# win(INDEX SAVED OUT): the steps that win the level of that index from its
# start, wait until the win is stored, expect the record SAVED ("version
# level highest") and quit; START the option that starts the run there.
macro(win index saved out)
  level_steps(${index} ${out})
  set(START --startLevel=${LEVEL_WORLD})
  list(PREPEND ${out} "wait log \"Event: SavegameLoaded\"")
  list(APPEND ${out} "wait log \"Event: LevelFinished\"" "wait log \"Savegame state changed from Saving to Saved\""
    "expect saved ${saved}" quit)
endmacro()

# play(RUN STEPS): one run of the driver over the data folder XDG (HOME too)
# from the working folder WORK, its command behind WRAP when set, with ARGS,
# RUN_ARGS and START. Its script is DATA/RUN.txt, its output DATA/RUN.log and
# OUTPUT, its exit status STATUS.
function(play run steps)
  string(REPLACE ";" "\n" text "${steps}")
  file(WRITE ${DATA}/${run}.txt "${text}\n")
  set(env ALSOFT_DRIVERS=null XDG_DATA_HOME=${XDG} HOME=${XDG})
  if(WRAP)
    list(APPEND env ${TRACED_ASAN})
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env ${env} ${WRAP}
            ${PROGRAM} --script ${DATA}/${run}.txt ${GAME_ARGS} ${RUN_ARGS} ${START}
    WORKING_DIRECTORY ${WORK}
    OUTPUT_VARIABLE all ERROR_VARIABLE all RESULT_VARIABLE status)
  file(WRITE ${DATA}/${run}.log "${all}")
  if(all MATCHES "LeakSanitizer|leaked|AddressSanitizer|runtime error:")
    message(FATAL_ERROR "${run} run: sanitizer or leak report\n${all}")
  endif()
  set(OUTPUT "${all}" PARENT_SCOPE)
  set(STATUS "${status}" PARENT_SCOPE)
endfunction()

function(expect_status run status)
  if(NOT STATUS STREQUAL status)
    message(FATAL_ERROR "${run} run: exit status ${STATUS}, not ${status}\n${OUTPUT}")
  endif()
endfunction()

# The store's folder FOLDER, file STORE and the file's name FILE_NAME of the
# back end (local or cloud) under XDG; RUN_ARGS picks it.
macro(store_of backend)
  if("${backend}" STREQUAL "local")
    set(FOLDER ${XDG}/Tumbleroot)
    set(FILE_NAME ${local_file})
    set(RUN_ARGS --steam-enabled=0)
  else()
    set(FOLDER ${XDG}/${name})
    set(FILE_NAME cloudkv.store)
    set(RUN_ARGS)
  endif()
  set(STORE ${FOLDER}/${FILE_NAME})
endmacro()

# only_temporary(CALLS OUT): strace's options that trace the CALLS (a
# comma-separated set) on the store's temporary file, named after the run's
# process: every such call, with the paths of descriptors (-y).
function(only_temporary calls out)
  set(${out} -y -e trace=${calls} PARENT_SCOPE)
endfunction()

# The temporary files in FOLDER: <file>.<process>-<n>.tmp.
function(temporaries folder out)
  file(GLOB found ${folder}/*.tmp)
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

set(XDG ${DATA}/data)
set(WORK ${DATA})
set(WRAP)
file(MAKE_DIRECTORY ${XDG})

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
elseif(MODE MATCHES "^term_while_slow_write_(local|cloud)$")
  set(backend ${CMAKE_MATCH_1})
  require_strace()
  store_of(${backend})
  win(0 "1 2 1" steps)
  play(stored "${steps}")
  expect_status(stored 0)
  file(READ ${STORE} before HEX)

  # Level 2 won; once its write has begun the game runs on (a script's end
  # would end the run) until SIGTERM. The shell's own watchdog is given more
  # than the end needs, so that only the end's own wait is measured.
  only_temporary(fsync only)
  set(held ${only} -e inject=fsync:delay_enter=6000000:when=1)
  # The held call, as the trace starts its line before the delay.
  set(begun "fsync([0-9]*<${STORE}[^>]*\\.tmp>")
  level_steps(1 steps)
  set(level2 ${LEVEL_WORLD})
  list(PREPEND steps "wait log \"Event: SavegameLoaded\"")
  list(APPEND steps "wait log \"Event: LevelFinished\"" "wait log \"Savegame state changed from Loaded to Saving\""
    "wait frames 9223372036854775807")
  string(REPLACE ";" "\n" text "${steps}")
  file(WRITE ${DATA}/termed.txt "${text}\n")
  # The watcher: starts the run under strace, its output in a file, sends
  # SIGTERM once the trace shows the held call, and waits for the run's end,
  # at most 60 s (then the run is killed and the case fails; the store is
  # looked at all the same). It tells how long the run took to log its last
  # line, on the progress not saved, and to be gone: strace keeps a thread it
  # holds in a call, and with it the process, until the delay is over.
  set(watch [=[
trace=$1 begun=$2 pidfile=$3 out=$4; shift 4
"$@" >"$out" 2>&1 &
tracer=$!
since=$(date +%s)
until grep -q -- "$begun" "$trace" 2>/dev/null; do
  if [ -s "$pidfile" ] && ! kill -0 "$(cat "$pidfile")" 2>/dev/null; then
    wait $tracer
    echo "store-edges: the run ended (status $?) before its held call began"
    exit 90
  fi
  if [ $(($(date +%s) - since)) -ge 120 ]; then
    kill -KILL "$(cat "$pidfile")" 2>/dev/null
    wait $tracer
    echo "store-edges: the held call had not begun after 120 s; the run was killed"
    exit 90
  fi
  sleep 0.1
done
pid=$(cat "$pidfile")
start=$(date +%s.%N)
kill -TERM "$pid"
logged=
while kill -0 "$pid" 2>/dev/null; do
  if [ -z "$logged" ] && grep -q "Your progress could not be saved" "$out"; then
    logged=$(date +%s.%N)
  fi
  if [ $(($(date +%s) - ${start%.*})) -ge 60 ]; then
    kill -KILL "$pid"
    wait $tracer
    echo "store-edges: the run had not ended 60 s after SIGTERM; it was killed"
    exit 91
  fi
  sleep 0.05
done
wait $tracer
status=$?
gone=$(date +%s.%N)
echo "store-edges: after SIGTERM, $(echo "$start ${logged:-0} $gone" |
  awk '{ if ($2 > 0) printf "%.2f s to the last line, ", $2 - $1; else printf "no line on the progress not saved, ";
         printf "%.2f s to its end", $3 - $1 }')"
exit $status
]=])
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env ALSOFT_DRIVERS=null XDG_DATA_HOME=${XDG} HOME=${XDG} YL_SHELL_WATCHDOG_SECONDS=30
            ${TRACED_ASAN} sh -c "${watch}" sh ${DATA}/trace.log "${begun}" ${DATA}/termed.pid ${DATA}/termed.log
            ${STRACE} -f -o ${DATA}/trace.log ${held}
            sh -c "echo $$ > \"$0\"; exec \"$@\"" ${DATA}/termed.pid
            ${PROGRAM} --script ${DATA}/termed.txt ${GAME_ARGS} ${RUN_ARGS} --startLevel=${level2}
    WORKING_DIRECTORY ${WORK}
    OUTPUT_VARIABLE watched ERROR_VARIABLE watched RESULT_VARIABLE status)
  file(READ ${DATA}/termed.log all)
  string(APPEND all "${watched}")
  if(watched MATCHES "after SIGTERM, ([^\n]*)")
    message(STATUS "${MODE}: after SIGTERM, ${CMAKE_MATCH_1}")
  endif()
  expect_in_order("${all}" "Savegame state changed from Loaded to Saving;\
Your progress could not be saved (the store did not answer within 1500 ms).")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the run ended with status ${status}, not 0\n${all}")
  endif()
  file(READ ${STORE} after HEX)
  if(NOT after STREQUAL before)
    message(FATAL_ERROR "the store changed though its write was not finished\n${all}")
  endif()

  set(WRAP)
  set(START)
  play(next "wait log \"Event: SavegameLoaded\";expect saved 1 2 1;quit")
  expect_status(next 0)
  if(OUTPUT MATCHES "damaged|could not be read")
    message(FATAL_ERROR "the store left by the held write is not whole\n${OUTPUT}")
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
): ${STORE} is kept as ${STORE}.corrupt; your next save replaces it.;Event: LevelFinished;\
Savegame state changed from Saving to Saved")
  file(STRINGS ${DATA}/won.log told REGEX "Your (saved )?progress ")
  list(LENGTH told times)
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
  string(REPLACE ";" "\n" text "${steps}")
  file(WRITE ${DATA}/saving.txt "${text}\n")
  # The second run: its look-up, then the end.
  file(WRITE ${DATA}/second.txt "wait log \"Event: SavegameLoaded\"\nquit\n")
  string(REPLACE ";" " " second_args "${GAME_ARGS};${RUN_ARGS}")
  file(WRITE ${DATA}/second.sh
    "exec ${UNSHARE} --pid --fork --mount-proc ${PROGRAM} --script ${DATA}/second.txt ${second_args}\n")
  # The watcher: starts the saving run, waits until its fsync is held (120 s
  # at most: then the run is killed and the case fails, the store looked at
  # all the same), lists the store's folder, plays the second run to its end,
  # lists the folder again, lets the held call go and waits for the saving
  # run's end (120 s at most, then it is killed).
  set(watch [=[
trace=$1 begun=$2 pidfile=$3 out=$4 second=$5 folder=$6; shift 6
"$@" >"$out" 2>&1 &
tracer=$!
since=$(date +%s)
until grep -q -- "$begun" "$trace" 2>/dev/null; do
  if [ $(($(date +%s) - since)) -ge 120 ]; then
    kill -KILL "$(cat "$pidfile")" 2>/dev/null
    kill $tracer; wait $tracer
    echo "store-edges: the saving run's held call had not begun after 120 s; the run was killed"
    exit 90
  fi
  sleep 0.1
done
ls "$folder" > "$folder/../held.before"
sh "$second"
echo "store-edges: the second run ended with status $?"
ls "$folder" > "$folder/../held.after"
kill -TERM $tracer
wait $tracer
pid=$(cat "$pidfile")
since=$(date +%s)
# Once its tracer is gone the saving run is no child of this shell: its end
# is its process gone, or a zombie.
while [ -e /proc/$pid ] && [ "$(awk '{ print $3 }' /proc/$pid/stat 2>/dev/null)" != Z ]; do
  if [ $(($(date +%s) - since)) -ge 120 ]; then
    kill -KILL "$pid"
    echo "store-edges: the saving run had not ended 120 s after its call was let go; it was killed"
    exit 91
  fi
  sleep 0.1
done
]=])
  set(begun "fsync([0-9]*<${STORE}\\.[0-9]*-[0-9]*\\.tmp>")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env ALSOFT_DRIVERS=null XDG_DATA_HOME=${XDG} HOME=${XDG} ${TRACED_ASAN}
            sh -c "${watch}" sh ${DATA}/trace.log "${begun}" ${DATA}/saving.pid ${DATA}/saving.log
            ${DATA}/second.sh ${FOLDER}
            ${STRACE} -I1 -f -y -o ${DATA}/trace.log -e trace=fsync -e inject=fsync:delay_enter=300000000:when=1
            sh -c "echo $$ > \"$0\"; exec \"$@\"" ${DATA}/saving.pid
            ${PROGRAM} --script ${DATA}/saving.txt ${GAME_ARGS} ${RUN_ARGS} ${START}
    WORKING_DIRECTORY ${WORK}
    OUTPUT_VARIABLE watched ERROR_VARIABLE watched RESULT_VARIABLE status)
  file(READ ${DATA}/saving.log saving)
  set(all "${watched}\n--- the saving run:\n${saving}")
  if(NOT status EQUAL 0 OR NOT watched MATCHES "the second run ended with status 0")
    message(FATAL_ERROR "the runs did not end as they should (status ${status})\n${all}")
  endif()
  if(all MATCHES "LeakSanitizer|leaked|AddressSanitizer|runtime error:")
    message(FATAL_ERROR "sanitizer or leak report\n${all}")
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
${local_file} in ${STORE} could not be kept whole (;exceeds the store's quota); your next save replaces it.;\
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
${STORE} is 2147483648 bytes long, more than the;): ${STORE} is kept as ${STORE}.corrupt; your next save replaces it.;\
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
  message(FATAL_ERROR "MODE is mkdir_eintr_local, mkdir_eintr_cloud, deep_data_<length>, \
term_while_slow_write_local, term_while_slow_write_cloud, garbage_local, killed_at_rename_local, \
killed_at_rename_cloud, pid_namespace_local, leftover_folder_cloud, big_value_cloud, sparse_savegame_local or \
fsync_eintr_local, not '${MODE}'")
endif()
