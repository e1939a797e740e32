# Saves over what this game did not write, each case in runs of its own over
# one storage (MODE):
# - newer_24_local, newer_24_cloud: the savegame a record of version 2 and 24
#   bytes, as a newer version with a field more writes it; level 1 won: the
#   record is left byte for byte, the player told once that it is a newer
#   version's, never that it is damaged, and nothing is kept aside;
# - text_cloud: a text under the progress key of the cloud store, a NUL
#   inside it: told as damaged progress, kept whole under the key
#   "<key>.corrupt", replaced by the win of level 1;
# - garbage_between_local, garbage_between_cloud: level 1 won and stored; the
#   next run reads it, then 20 bytes no version wrote are put as the savegame
#   (as the cloud value) before it wins level 2: kept aside byte for byte,
#   told once, and the win stored;
# - keep_aside_held_local: game A finds the savegame damaged, and its
#   keep-aside is held (strace delays its lock) while game B, which finds it
#   too, wins level 3 and saves; let go, A leaves B's save as it is, reads it,
#   tells its player of no damage, and wins level 2: the highest stays 3;
# - sound_in_place_held_local: as keep_aside_held_local, but while A's
#   keep-aside is held another program (cp -p) writes a sound record of the
#   savegame's size (highest 6) over it in place, the savegame's own time
#   put back: A leaves it, reads it, tells of no damage, and wins level 2:
#   the highest stays 6, nothing kept aside.
#   The held cases are skipped where strace cannot trace ("strace cannot
#   trace here").
#   PROGRAM, ARGS, DATA as for run_e2e.cmake; SOLUTIONS the generator's solutions.json
include(${CMAKE_CURRENT_LIST_DIR}/store_edge_runs.cmake)
set(key ${local_file})
set(garbage "#garbage#garbage#ga#")
string(HEX "${garbage}" garbage_hex)

# What the store holds, as another program reads and writes it (python3):
#   stored(<name> OUT): "<type> <hex>" ("none" where nothing is), the local
#   file <name> beside the savegame (type 1), or the cloud store's value of
#   the key <name> (1 data, 2 number, 3 text);
#   ${put_command} <name> <type> <hex>: the savegame's bytes (the local file
#   replaced by a rename), or the cloud store's value of the key.
find_program(PYTHON python3)
if(NOT PYTHON)
  message(FATAL_ERROR "python3 is missing: the cases cannot read and write the store as another program")
endif()
# The cloud store's file as platform/cloudkv/yl_cloudkv_format.cpp writes it.
file(WRITE ${DATA}/store.py [=[
import os, struct, sys, zlib
def decode(data):
    count, size = struct.unpack_from("<IQ", data, 8)
    at, values = 20, {}
    for _ in range(count):
        (n,) = struct.unpack_from("<I", data, at); k = data[at + 4:at + 4 + n].decode(); at += 4 + n
        t, m = struct.unpack_from("<BI", data, at); values[k] = (t, data[at + 5:at + 5 + m]); at += 5 + m
    return values
def encode(values):
    payload = b"".join(struct.pack("<I", len(k.encode())) + k.encode() + struct.pack("<BI", t, len(v)) + v
                       for k, (t, v) in sorted(values.items()))
    head = b"YLKV" + struct.pack("<IIQ", 1, len(values), len(payload))
    return head + payload + struct.pack("<I", zlib.crc32(head + payload))
def replace(path, data):
    with open(path + ".put", "wb") as f:
        f.write(data)
    os.rename(path + ".put", path)
what, path, name = sys.argv[1:4]
cloud = path.endswith("cloudkv.store")
values = decode(open(path, "rb").read()) if cloud and os.path.exists(path) else {}
if what == "get":
    file = os.path.join(os.path.dirname(path), name)
    found = values.get(name) if cloud else (1, open(file, "rb").read()) if os.path.exists(file) else None
    print("none" if found is None else "%d %s" % (found[0], found[1].hex()), end="")
elif cloud:
    values[name] = (int(sys.argv[4]), bytes.fromhex(sys.argv[5]))
    replace(path, encode(values))
else:
    replace(path, bytes.fromhex(sys.argv[5]))
]=])

# The back end's store (store_of) with its folder made, and put_command.
macro(backend_of backend)
  store_of(${backend})
  file(MAKE_DIRECTORY ${FOLDER})
  set(put_command ${PYTHON} ${DATA}/store.py put ${STORE})
endmacro()

function(expect_stored what expected)
  execute_process(COMMAND ${PYTHON} ${DATA}/store.py get ${STORE} ${what} OUTPUT_VARIABLE found RESULT_VARIABLE read)
  if(NOT read EQUAL 0 OR NOT found STREQUAL expected)
    message(FATAL_ERROR "the store holds '${found}' as ${what}, not '${expected}' (status ${read})")
  endif()
endfunction()

# told_once(RUN PATTERN): the run tells the player of the saved progress
# once, in a line matching PATTERN.
function(told_once run pattern)
  file(STRINGS ${DATA}/${run}.log told REGEX "Your saved progress ")
  list(LENGTH told times)
  if(NOT times EQUAL 1 OR NOT told MATCHES "${pattern}")
    file(READ ${DATA}/${run}.log all)
    message(FATAL_ERROR "the player was told ${times} times, not once as '${pattern}': ${told}\n${all}")
  endif()
endfunction()

# watched(RUN WATCH ARGS...): the shell script WATCH (arguments ARGS, no ';'
# in them, then the game's command line for DATA/RUN.txt) runs the game with
# others beside it; it ends with status 0 where all went as it should. OUTPUT gets what the
# script said and the game's output (DATA/RUN.log), STATUS its status.
function(watched run watch)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env ALSOFT_DRIVERS=null XDG_DATA_HOME=${XDG} HOME=${XDG} "PROGRAM=${PROGRAM}"
            "GAME_ARGS=${game_args}" ${WATCH_ENV}
            sh -c "${watch}" sh ${ARGN} ${PROGRAM} --script ${DATA}/${run}.txt ${GAME_ARGS} ${RUN_ARGS} ${START}
    WORKING_DIRECTORY ${WORK}
    OUTPUT_VARIABLE said ERROR_VARIABLE said RESULT_VARIABLE status)
  file(READ ${DATA}/${run}.log all)
  set(all "${said}\n--- ${run}:\n${all}")
  said_by(${run})
endfunction()

function(script run steps)
  string(REPLACE ";" "\n" text "${steps}")
  file(WRITE ${DATA}/${run}.txt "${text}\n")
endfunction()

if(MODE MATCHES "^newer_24_(local|cloud)$")
  backend_of(${CMAKE_MATCH_1})
  # Version 2, its time, level 9, highest 8, and a field more.
  set(record 0200000001020304000000000900000008000000aabbccdd)
  execute_process(COMMAND ${put_command} ${key} 1 ${record})
  level_steps(0 steps)
  set(START --startLevel=${LEVEL_WORLD})
  play(won "wait log \"Event: SavegameLoaded\";${steps};wait log \"Event: LevelFinished\";quit")
  expect_status(won 0)
  expect_in_order("${OUTPUT}" "Your saved progress is from a newer version of the game (${key} holds version 2, \
newer than this game's 1)\; it is left as it is, and this game saves nothing over it.;Event: LevelFinished;\
the stored progress is from a newer version, and nothing is written over it.")
  if(OUTPUT MATCHES "damaged|Savegame state changed from Loaded to Saving")
    message(FATAL_ERROR "the newer savegame was told as damaged or written over\n${OUTPUT}")
  endif()
  told_once(won "from a newer version of the game")
  expect_stored(${key} "1 ${record}")
  expect_stored(${key}.corrupt none)
elseif(MODE STREQUAL "text_cloud")
  backend_of(cloud)
  string(HEX "level 9" text_hex)
  string(APPEND text_hex 0021)
  execute_process(COMMAND ${put_command} ${key} 3 ${text_hex})
  win(0 "1 2 1" steps)
  play(won "${steps}")
  expect_status(won 0)
  set(where "${key} in ${STORE}")
  expect_in_order("${OUTPUT}" "Your saved progress was damaged (${where} holds a text, not data): ${where} is kept \
as ${key}.corrupt. Your next save replaces ${key}, not the kept copy.;Savegame state changed from Saving to Saved")
  told_once(won "holds a text, not data")
  expect_stored(${key}.corrupt "3 ${text_hex}")
elseif(MODE MATCHES "^garbage_between_(local|cloud)$")
  backend_of(${CMAKE_MATCH_1})
  win(0 "1 2 1" steps)
  play(first "${steps}")
  expect_status(first 0)
  # The next run reads what the first stored, then waits for the file the
  # watcher makes once it has put the garbage (the watcher waits 120 s at
  # most for the read, then kills the run and fails).
  win(1 "1 3 2" steps)
  list(INSERT steps 1 "wait file \"${DATA}/garbage-put\"")
  script(between "${steps}")
  string(REPLACE ";" " " put "${put_command};${key};1;${garbage_hex}")
  set(WATCH_ENV "PUT=${put}")
  watched(between [=[
log=$1 flag=$2; shift 2
"$@" >"$log" 2>&1 &
game=$!
since=$(date +%s)
until grep -q "Event: SavegameLoaded" "$log"; do
  if ! kill -0 $game 2>/dev/null || [ $(($(date +%s) - since)) -ge 120 ]; then
    kill -KILL $game 2>/dev/null
    echo "garbage-between: the game did not read the store within 120 s"
    exit 90
  fi
  sleep 0.05
done
$PUT && : >"$flag"
wait $game
]=] ${DATA}/between.log ${DATA}/garbage-put)
  expect_status(between 0)
  # Told as the win's save ends: the level's end may be logged before or after.
  expect_in_order("${OUTPUT}" "Event: SavegameLoaded;Savegame state changed from Loaded to Saving;\
Savegame state changed from Saving to Saved;Your saved progress was damaged (;is kept as ;). This save replaced it.")
  told_once(between "was damaged")
  expect_stored(${key}.corrupt "1 ${garbage_hex}")
elseif(MODE MATCHES "^(keep_aside|sound_in_place)_held_local$")
  set(meantime ${CMAKE_MATCH_1})
  require_strace()
  backend_of(local)
  execute_process(COMMAND ${put_command} ${key} 1 ${garbage_hex})
  if(meantime STREQUAL "keep_aside")
    win(2 "1 4 3" steps)
    script(b "${steps}")
    set(b_start ${START})
    set(meanwhile [=["$PROGRAM" --script "$b_script" $GAME_ARGS "$b_start" >"$b_log" 2>&1
echo "held: game B ended with status $?"]=])
    set(done "game B ended with status 0")
    set(a_saved "1 3 3")
  else()
    # Version 1, its time, level 7, highest 6: as long as the garbage, and
    # of its time, which cp -p puts on the savegame as it writes it in place
    # (one small program: A's script waits a minute for its look-up).
    execute_process(COMMAND ${PYTHON} ${DATA}/store.py put ${DATA}/sound.bin - 1
      0100000001020304000000000700000006000000)
    execute_process(COMMAND touch -r ${STORE} ${DATA}/sound.bin)
    set(meanwhile "cp -p ${DATA}/sound.bin ${STORE}
echo \"held: the sound record written in place with status $?\"")
    set(done "the sound record written in place with status 0")
    set(a_saved "1 3 6")
    set(b_start none)
  endif()
  win(1 "${a_saved}" steps)
  list(INSERT steps 1 "expect log \"The stored savegame was not kept aside (\"")
  script(a "${steps}")
  # The local store's lock (its lock file's flock) is called three times in
  # game A by then: its look-up's try for leftovers, that try let go, its
  # keep-aside. The third is held until strace lets go of A, once what is
  # done meanwhile (MEANWHILE) has ended (120 s at most for A's keep-aside to
  # be held, then A is killed and the case fails); then A goes on, and is
  # waited for (120 s at most, then it is killed).
  string(REPLACE ";" " " game_args "${GAME_ARGS};${RUN_ARGS}")
  set(WATCH_ENV ${TRACED_ASAN} "MEANWHILE=${meanwhile}")
  watched(a [=[
trace=$1 pidfile=$2 a_log=$3 b_script=$4 b_start=$5 b_log=$6; shift 6
"$@" >"$a_log" 2>&1 &
tracer=$!
locks() { n=$(grep -c 'flock(' "$trace" 2>/dev/null); echo "${n:-0}"; }
since=$(date +%s)
until [ "$(locks)" -ge 3 ] && grep -q "The stored savegame is damaged" "$a_log"; do
  if ! kill -0 $tracer 2>/dev/null || [ $(($(date +%s) - since)) -ge 120 ]; then
    kill -KILL "$(cat "$pidfile")" 2>/dev/null
    kill $tracer 2>/dev/null; wait $tracer
    echo "held: game A's keep-aside was not held within 120 s"
    exit 90
  fi
  sleep 0.05
done
eval "$MEANWHILE"
kill -TERM $tracer
wait $tracer
# A is no child of this shell once its tracer is gone: it has ended when its
# process is gone, or a zombie nobody reaps.
pid=$(cat "$pidfile") since=$(date +%s)
until [ ! -e /proc/$pid ] || grep -q '^State:[[:space:]]*Z' /proc/$pid/status 2>/dev/null; do
  [ $(($(date +%s) - since)) -lt 120 ] ||
    { kill -KILL $pid; echo "held: game A had not ended 120 s after its keep-aside was let go; it was killed"; exit 91; }
  sleep 0.1
done
]=] ${DATA}/trace.log ${DATA}/a.pid ${DATA}/a.log ${DATA}/b.txt ${b_start} ${DATA}/b.log
    ${STRACE} -I1 -f -y -o ${DATA}/trace.log -e trace=flock -e inject=flock:delay_enter=300000000:when=3
    sh -c "echo $$ > \"$0\"\nexec \"$@\"" ${DATA}/a.pid)
  set(b_log "")
  if(EXISTS ${DATA}/b.log)
    file(READ ${DATA}/b.log b_log)
  endif()
  set(all "${OUTPUT}\n--- game B:\n${b_log}")
  if(NOT STATUS EQUAL 0 OR NOT OUTPUT MATCHES "held: ${done}" OR
     b_log MATCHES "LeakSanitizer|leaked|AddressSanitizer|runtime error:")
    message(FATAL_ERROR "the games did not end as they should (status ${STATUS})\n${all}")
  endif()
  # The held lock was A's keep-aside's, after its look-up found the damage.
  file(STRINGS ${DATA}/trace.log locks REGEX "flock\\(")
  list(GET locks 2 held)
  if(NOT held MATCHES "<${STORE}\\.lock>, LOCK_EX")
    message(FATAL_ERROR "the held call was not the lock of the store's file: ${held}\n${all}")
  endif()
  file(READ ${DATA}/a.log a_log)
  expect_in_order("${a_log}" "The stored savegame is damaged (;The stored savegame was not kept aside (;\
changed since it was read;Event: SavegameLoaded;Event: LevelFinished;Savegame state changed from Saving to Saved")
  if(a_log MATCHES "e2e: script line|Your saved progress was damaged")
    message(FATAL_ERROR "game A failed a step, or told its player of damage that was not there\n${all}")
  endif()
  if(meantime STREQUAL "keep_aside")
    told_once(b "was damaged")
    expect_stored(${key}.corrupt "1 ${garbage_hex}")
    expect_stored(${key}.corrupt.2 none)
  else()
    expect_stored(${key}.corrupt none)
  endif()
else()
  message(FATAL_ERROR "MODE is newer_24_<back end>, text_cloud, garbage_between_<back end> (local or cloud), \
keep_aside_held_local or sound_in_place_held_local, not '${MODE}'")
endif()
