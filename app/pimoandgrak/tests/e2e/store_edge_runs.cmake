# What the runs of the store's edges share (run_store_edges.cmake, and the
# runs of a run's end, run_end_signals.cmake): the level steps, the case's
# folder emptied, the tools they need, and runs of the driver, plain or
# signalled from outside.
#   PROGRAM the driver, ARGS its options for every run, DATA the case's
#   folder (emptied here), SOLUTIONS the generator's solutions.json
include(${CMAKE_CURRENT_LIST_DIR}/level_steps.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../../program/tests/expect_in_order.cmake)
get_filename_component(name ${PROGRAM} NAME)
file(REMOVE_RECURSE ${DATA})
file(MAKE_DIRECTORY ${DATA})
set(GAME_ARGS ${ARGS})
set(local_file org.tumbleroot.game.levelprogress)
# The runs' data folder (XDG_DATA_HOME and HOME), working folder and wrapper,
# unless a case sets its own.
set(XDG ${DATA}/data)
set(WORK ${DATA})
set(WRAP)
file(MAKE_DIRECTORY ${XDG})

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

# A held call that the watcher lets go (signalled_run): longer than any run.
set(HELD_MICROS 300000000)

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

# said_by(RUN), in the function of a run: stops the case at a sanitizer's or
# leak report in its output (`all`); else OUTPUT and STATUS (`status`) for
# the function's caller.
macro(said_by run)
  if(all MATCHES "LeakSanitizer|leaked|AddressSanitizer|runtime error:")
    message(FATAL_ERROR "${run} run: sanitizer or leak report\n${all}")
  endif()
  set(OUTPUT "${all}" PARENT_SCOPE)
  set(STATUS "${status}" PARENT_SCOPE)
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
  said_by(${run})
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

# signalled_run(RUN STEPS WATCHED BEGUN TIMES FIRST SECOND SECOND_AT [WRAP...]):
# one run of the driver as play() makes it (its command behind WRAP, e.g.
# strace), its script STEPS, its output in DATA/RUN.log, that a watcher
# signals: SIGFIRST (TERM, HUP; none where FIRST is empty) once the file
# WATCHED (a trace, or the output itself) holds TIMES lines matching BEGUN,
# and SIGSECOND once the output shows SECOND_AT (none where it is empty);
# then it waits for the run's end, at most 60 s (then the run is killed and
# the case fails). The
# shell's own watchdog is given more than the end needs, so that only the
# end's own wait is measured. Under WRAP (strace, its call held for
# HELD_MICROS) the held call is let go only once the run has ended all but
# that call (its main thread gone), the tracer stopped: strace keeps a thread
# it holds in a call, and with it the process, until then; the run's status
# is then its launcher's file, waited for 60 s at most (then the watcher says
# so, status 93). It tells how long the run took to log its last line on the
# progress, and to be gone. OUTPUT gets the output and the watcher's lines,
# STATUS the run's status. WATCHDOG, where set, is the watchdog's time
# instead.
function(signalled_run run steps watched begun times first second second_at)
  string(REPLACE ";" "\n" text "${steps}")
  file(WRITE ${DATA}/${run}.txt "${text}\n")
  set(watch [=[
watched=$1 begun=$2 times=$3 first=$4 second=$5 second_at=$6 pidfile=$7 out=$8 held=$9; shift 9
"$@" >"$out" 2>&1 &
runner=$!
traced=$held
# grep -c says nothing where the file is not there yet.
begun_lines() { n=$(grep -c -- "$begun" "$watched" 2>/dev/null); echo "${n:-0}"; }
since=$(date +%s)
until [ "$(begun_lines)" -ge "$times" ]; do
  if [ -s "$pidfile" ] && ! kill -0 "$(cat "$pidfile")" 2>/dev/null; then
    wait $runner
    echo "store-edges: the run ended (status $?) before '$begun' came"
    exit 90
  fi
  if [ $(($(date +%s) - since)) -ge 120 ]; then
    kill -KILL "$(cat "$pidfile")" 2>/dev/null
    wait $runner
    echo "store-edges: '$begun' had not come after 120 s; the run was killed"
    exit 90
  fi
  sleep 0.1
done
pid=$(cat "$pidfile")
start=$(date +%s.%N)
cause="'$begun'"
if [ -n "$first" ]; then
  kill -"$first" "$pid"
  cause=SIG$first
fi
logged=
while kill -0 "$pid" 2>/dev/null; do
  if [ -n "$second_at" ] && grep -q -- "$second_at" "$out"; then
    kill -"$second" "$pid"
    second_at=
  fi
  if [ -z "$logged" ] && grep -q "Your progress " "$out"; then
    logged=$(date +%s.%N)
  fi
  if [ -n "$held" ] && [ "$(awk '{ print $3 }' /proc/$pid/stat 2>/dev/null)" = Z ]; then
    # Only the held call is left of the run: let it go (the tracer detaches).
    kill -TERM $runner
    held=
  fi
  if [ $(($(date +%s) - ${start%.*})) -ge 60 ]; then
    kill -KILL "$pid"
    wait $runner
    echo "store-edges: the run had not ended 60 s after $cause; it was killed"
    exit 91
  fi
  sleep 0.05
done
wait $runner
status=$?
if [ -n "$traced" ]; then
  # The tracer's status is not the run's: the launcher writes the run's once
  # it has reaped it, which may be after the run is gone.
  since=$(date +%s)
  until [ -e "$pidfile.status" ]; do
    if [ $(($(date +%s) - since)) -ge 60 ]; then
      echo "store-edges: the run's own status was not written 60 s after its end (the tracer's: $status)"
      exit 93
    fi
    sleep 0.05
  done
  status=$(cat "$pidfile.status")
fi
gone=$(date +%s.%N)
if [ -n "$second_at" ]; then
  echo "store-edges: the run ended before '$second_at' was logged; no SIG$second was sent"
fi
echo "store-edges: after $cause, $(echo "$start ${logged:-0} $gone" |
  awk '{ if ($2 > 0) printf "%.2f s to the last line, ", $2 - $1; else printf "no line on the progress, ";
         printf "%.2f s to its end", $3 - $1 }')"
exit $status
]=])
  if(NOT DEFINED WATCHDOG)
    set(WATCHDOG 30)
  endif()
  set(env ALSOFT_DRIVERS=null XDG_DATA_HOME=${XDG} HOME=${XDG} YL_SHELL_WATCHDOG_SECONDS=${WATCHDOG})
  # Run traced, the program's status is kept beside its pid file (written
  # whole, through a temporary): the tracer stopped to let the held call go
  # no longer tells it.
  set(held "")
  set(launch "echo $$ > \"$0\"; exec \"$@\"")
  if(ARGN)
    list(APPEND env ${TRACED_ASAN})
    set(held 1)
    set(launch "\"$@\" & echo $! > \"$0\"; wait $!; s=$?; echo $s > \"$0.status.tmp\" && mv \"$0.status.tmp\" \"$0.status\"; exit $s")
  endif()
  file(REMOVE ${DATA}/${run}.pid.status)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env ${env}
            sh -c "${watch}" sh ${watched} "${begun}" ${times} "${first}" "${second}" "${second_at}" ${DATA}/${run}.pid
            ${DATA}/${run}.log "${held}" ${ARGN}
            sh -c "${launch}" ${DATA}/${run}.pid
            ${PROGRAM} --script ${DATA}/${run}.txt ${GAME_ARGS} ${RUN_ARGS} ${START}
    WORKING_DIRECTORY ${WORK}
    OUTPUT_VARIABLE said ERROR_VARIABLE said RESULT_VARIABLE status)
  file(READ ${DATA}/${run}.log all)
  string(APPEND all "${said}")
  if(said MATCHES "after (SIG[A-Z]+), ([^\n]*)")
    message(STATUS "${MODE}: after ${CMAKE_MATCH_1}, ${CMAKE_MATCH_2}")
  endif()
  said_by(${run})
endfunction()

# held_write_run(RUN STEPS FIRST FIRST_LOG READY BEFORE SECOND AFTER): a run
# of the driver as play() makes it (its script STEPS in DATA/RUN.txt, its
# output in DATA/RUN.log), its write held by strace in the fsync of the
# store's (STORE's) temporary file. Where FIRST is given, that script (sh)
# starts first, in the background, and the run only once FIRST_LOG shows
# READY. Once the run's call is held, the watcher runs the shell commands
# BEFORE, the second run to its end (the script SECOND, run by sh, or the
# first script where SECOND is empty) and the shell commands AFTER, then lets
# the held call go (-I1: strace lets it go on when it ends) and waits for the
# run's end. Each wait is 120 s at most, and BEFORE must succeed: else the
# watcher kills the runs and the tracer and says why (status 90). STATUS is
# the watcher's, OUTPUT its lines ("the second run ended with status N") and
# the run's output after them; HELD the run's output alone.
function(held_write_run run steps first first_log ready before second after)
  string(REPLACE ";" "\n" text "${steps}")
  file(WRITE ${DATA}/${run}.txt "${text}\n")
  set(watch [=[
trace=$1 begun=$2 pidfile=$3 out=$4 first=$5 first_log=$6 ready=$7 before=$8 second=$9 after=${10}; shift 10
first_run= second_group= tracer=
# give_up WHAT: ends the held run, the first run, the second run's group and
# the tracer, and says why.
give_up() {
  kill -s KILL $(cat "$pidfile" 2>/dev/null) $first_run $second_group $tracer 2>/dev/null
  echo "store-edges: $1; the runs were killed"
  exit 90
}
# waited TEXT SINCE: gives up where TEXT has waited 120 s since SINCE.
waited() {
  [ $(($(date +%s) - $2)) -lt 120 ] || give_up "$1 after 120 s"
  sleep 0.05
}
# running PID: the process is there and not a zombie.
running() { [ -e /proc/$1 ] && [ "$(awk '{ print $3 }' /proc/$1/stat 2>/dev/null)" != Z ]; }
since=$(date +%s)
if [ -n "$first" ]; then
  sh "$first" &
  first_run=$!
  until grep -q -- "$ready" "$first_log" 2>/dev/null; do
    kill -0 $first_run 2>/dev/null || give_up "the first run ended before '$ready'"
    waited "the first run had not logged '$ready'" $since
  done
fi
"$@" >"$out" 2>&1 &
tracer=$!
since=$(date +%s)
until grep -q -- "$begun" "$trace" 2>/dev/null; do
  waited "the held run's call had not begun" $since
done
eval "$before" || give_up "'$before' failed (status $?)"
if [ -n "$second" ]; then
  # In a group of its own, that give_up ends with what it started.
  setsid sh "$second" &
  second_run=$!
  second_group=-$second_run
else
  second_run=$first_run
fi
since=$(date +%s)
while running $second_run; do
  waited "the second run had not ended" $since
done
wait $second_run
echo "store-edges: the second run ended with status $?"
eval "$after"
kill -TERM $tracer
wait $tracer
tracer=
pid=$(cat "$pidfile")
since=$(date +%s)
# Once its tracer is gone the held run is no child of this shell: its end
# is its process gone, or a zombie.
while running $pid; do
  waited "the held run had not ended once its call was let go" $since
done
]=])
  set(begun "fsync([0-9]*<${STORE}\\.[0-9]*-[0-9]*\\.tmp>")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env ALSOFT_DRIVERS=null XDG_DATA_HOME=${XDG} HOME=${XDG} ${TRACED_ASAN}
            sh -c "${watch}" sh ${DATA}/trace.log "${begun}" ${DATA}/${run}.pid ${DATA}/${run}.log
            "${first}" "${first_log}" "${ready}" "${before}" "${second}" "${after}"
            ${STRACE} -I1 -f -y -o ${DATA}/trace.log -e trace=fsync -e inject=fsync:delay_enter=300000000:when=1
            sh -c "echo $$ > \"$0\"; exec \"$@\"" ${DATA}/${run}.pid
            ${PROGRAM} --script ${DATA}/${run}.txt ${GAME_ARGS} ${RUN_ARGS} ${START}
    WORKING_DIRECTORY ${WORK}
    OUTPUT_VARIABLE watched ERROR_VARIABLE watched RESULT_VARIABLE status)
  file(READ ${DATA}/${run}.log held)
  set(all "${watched}\n--- the held run:\n${held}")
  if(all MATCHES "LeakSanitizer|leaked|AddressSanitizer|runtime error:")
    message(FATAL_ERROR "sanitizer or leak report\n${all}")
  endif()
  set(OUTPUT "${all}" PARENT_SCOPE)
  set(STATUS "${status}" PARENT_SCOPE)
  set(HELD "${held}" PARENT_SCOPE)
endfunction()

# expect_last_line(RUN PATTERN): the game's last line in DATA/RUN.log (the
# driver's and strace's own left out) matches PATTERN.
function(expect_last_line run pattern)
  file(STRINGS ${DATA}/${run}.log lines)
  set(last "")
  foreach(entry IN LISTS lines)
    if(NOT entry MATCHES "^(e2e|[^ ]*strace): ")
      set(last "${entry}")
    endif()
  endforeach()
  if(NOT last MATCHES "${pattern}")
    file(READ ${DATA}/${run}.log all)
    message(FATAL_ERROR "${run} run: the game's last line is not the one on the progress, but: ${last}\n${all}")
  endif()
endfunction()
