# Replays: level 1 is won and recorded (events and checksums), then played
# again from the record: the level's checksums and the frame of its
# LevelFinished must be the same. Then a record whose tap lies one tile to
# the right is replayed: its checksums must first differ from the winning
# run's within that tap's frames.
#   PROGRAM, ARGS, DATA as for run_e2e.cmake; SCRIPTS the scripts' directory;
#   SOLUTIONS the generator's solutions.json
file(REMOVE_RECURSE ${DATA})
file(MAKE_DIRECTORY ${DATA})
include(${CMAKE_CURRENT_LIST_DIR}/level1_tap.cmake)
configure_script(${SCRIPTS}/level01.txt ${DATA}/level01.txt)
configure_script(${SCRIPTS}/level01_moved.txt ${DATA}/level01_moved.txt)

# drive(NAME SCRIPT OPTIONS...): one run; its output in DATA/NAME.log and in
# the variable NAME_output.
function(drive name script)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env ALSOFT_DRIVERS=null XDG_DATA_HOME=${DATA}/${name} HOME=${DATA}/${name}
            ${PROGRAM} --script ${script} ${ARGS} ${ARGN}
    WORKING_DIRECTORY ${DATA}
    OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE status)
  file(WRITE ${DATA}/${name}.log "${out}")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${name}: exit status ${status}\n${out}")
  endif()
  if("${out}" MATCHES "LeakSanitizer|leaked|AddressSanitizer|runtime error:")
    message(FATAL_ERROR "${name}: sanitizer or leak report\n${out}")
  endif()
  set(${name}_output "${out}" PARENT_SCOPE)
endfunction()

# The checksum lines of level 1 (script index 0) in the file.
function(level_sums file out)
  file(STRINGS ${file} lines REGEX "^0 ")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

function(finished_at output out)
  if(NOT output MATCHES "e2e: \"Event: LevelFinished\" seen at ([0-9-]+ [0-9]+)")
    message(FATAL_ERROR "no LevelFinished in\n${output}")
  endif()
  set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

drive(record ${DATA}/level01.txt --record ${DATA}/won.events --checksums ${DATA}/won.sums)
drive(replay ${DATA}/level01.txt --replay ${DATA}/won.events --checksums ${DATA}/replayed.sums)
level_sums(${DATA}/won.sums won)
level_sums(${DATA}/replayed.sums replayed)
list(LENGTH won frames)
if(frames LESS 60)
  message(FATAL_ERROR "only ${frames} checksums of level 1 recorded")
endif()
if(NOT won STREQUAL replayed)
  message(FATAL_ERROR "the replay's checksums of level 1 differ from the recorded run's (${DATA})")
endif()
finished_at("${record_output}" won_end)
finished_at("${replay_output}" replayed_end)
if(NOT won_end STREQUAL replayed_end)
  message(FATAL_ERROR "LevelFinished at ${won_end} when recorded, at ${replayed_end} in the replay")
endif()

# The moved tap: recorded by a script that taps the next tile, then replayed.
drive(moved ${DATA}/level01_moved.txt --record ${DATA}/moved.events)
drive(moved_replay ${DATA}/level01_moved.txt --replay ${DATA}/moved.events --checksums ${DATA}/moved.sums)
file(STRINGS ${DATA}/won.events won_events)
file(STRINGS ${DATA}/moved.events moved_events)
list(GET won_events 0 down)
list(GET moved_events 0 moved_down)
list(GET moved_events 1 moved_up)
string(REGEX REPLACE " finger down .*" "" down_key "${down}")
string(REGEX REPLACE " finger down .*" "" moved_down_key "${moved_down}")
if(NOT down_key STREQUAL moved_down_key)
  message(FATAL_ERROR "the moved tap is keyed ${moved_down_key}, the winning one ${down_key}")
endif()
string(REGEX MATCH "^0 ([0-9]+) finger down" _ "${moved_down}")
set(tap_down ${CMAKE_MATCH_1})
string(REGEX MATCH "^0 ([0-9]+) finger up" _ "${moved_up}")
set(tap_up ${CMAKE_MATCH_1})
level_sums(${DATA}/moved.sums moved)
set(first -1)
set(index 0)
foreach(line IN LISTS moved)
  list(GET won ${index} other)
  if(NOT line STREQUAL other)
    string(REGEX MATCH "^0 ([0-9]+) " _ "${line}")
    set(first ${CMAKE_MATCH_1})
    break()
  endif()
  math(EXPR index "${index} + 1")
endforeach()
# A finger sent after frame n is taken in during frame n + 1.
math(EXPR earliest "${tap_down} + 1")
math(EXPR latest "${tap_up} + 1")
if(first LESS earliest OR first GREATER latest)
  message(FATAL_ERROR "the moved tap (down after frame ${tap_down}, up after ${tap_up}) first changed frame ${first}")
endif()
message(STATUS "level 1: ${frames} frames, LevelFinished at ${won_end}; the moved tap first shows in frame ${first}")
