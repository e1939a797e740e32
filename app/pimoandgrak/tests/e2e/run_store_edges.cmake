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

# Stops the case, reported as skipped, where strace cannot run its program.
macro(require_strace)
  find_program(STRACE strace)
  if(NOT STRACE)
    message("strace cannot trace here: it is not installed")
    return()
  endif()
  execute_process(COMMAND ${STRACE} -f -o /dev/null -e inject=getppid:error=EINTR true
    RESULT_VARIABLE traced OUTPUT_VARIABLE why ERROR_VARIABLE why)
  if(NOT traced EQUAL 0)
    message("strace cannot trace here (status ${traced}; is ptrace allowed?): ${why}")
    return()
  endif()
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
else()
  message(FATAL_ERROR "MODE is mkdir_eintr_local, mkdir_eintr_cloud, deep_data_990, deep_data_1100, \
term_while_slow_write_local, term_while_slow_write_cloud, garbage_local, killed_at_rename_local or \
killed_at_rename_cloud, not '${MODE}'")
endif()
