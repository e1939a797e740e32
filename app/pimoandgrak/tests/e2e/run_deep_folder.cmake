# The game installed in deep folders, a copy of it with its depot in each:
# 2,000 characters deep its soak test plays a level; where the program's path
# fits the system's limit (4,095 bytes) but its depot's files pass it, and
# deeper than the system gives the program's path for (the path's length
# told), the run ends with status 1 and says so, with no talk of damaged data.
#   GAME the game, BIN the build's bin folder (its depot), ARGS the game's
#   options, DATA the run's folder (XDG_DATA_HOME and HOME), emptied first
include(${CMAKE_CURRENT_LIST_DIR}/../../program/tests/expect_in_order.cmake)
# A tree past the system's path length cannot be removed by its whole path.
execute_process(COMMAND rm -rf ${DATA})
file(MAKE_DIRECTORY ${DATA})

# run(BASE NAMES OUTPUT STATUS): the game copied into the folders NAMES (a
# list with blanks between) made one in the other in BASE, and run there with
# ARGS. A folder at a time (cd -P: by its name, not the whole path), as a path
# past the system's length could not be made whole.
set(name_200 "")
foreach(i RANGE 1 20)
  string(APPEND name_200 "deep-0123-")
endforeach()
function(run base names output status)
  file(MAKE_DIRECTORY ${base})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env ALSOFT_DRIVERS=null XDG_DATA_HOME=${DATA} HOME=${DATA}
            sh -c "set -e; cd \"$1\"; shift; for name in $1; do mkdir \"$name\"; cd -P \"$name\"; done; shift
                   cp \"$1\" .; cp -r \"$2\" .; shift 2; exec ./tumbleroot \"$@\""
            sh ${base} "${names}" ${GAME} ${BIN}/binapplea9 ${ARGS}
    OUTPUT_VARIABLE all ERROR_VARIABLE all RESULT_VARIABLE got)
  set(${output} "${all}" PARENT_SCOPE)
  set(${status} ${got} PARENT_SCOPE)
endfunction()

# deep_names(BASE LENGTH OUTPUT): the names (blanks between) of folders one in
# the other in BASE that make a folder of LENGTH characters: names of 200 up
# to it, and the last one cut to fit.
function(deep_names base total output)
  string(LENGTH "${base}/" length)
  set(names "")
  while(length LESS total)
    math(EXPR room "${total} - ${length}")
    if(room GREATER 200)
      set(room 200)
    endif()
    string(SUBSTRING "${name_200}" 0 ${room} name)
    list(APPEND names ${name})
    math(EXPR length "${length} + ${room} + 1")
  endwhile()
  string(REPLACE ";" " " names "${names}")
  set(${output} "${names}" PARENT_SCOPE)
endfunction()

# 2,000 characters.
set(base ${DATA}/fits)
deep_names(${base} 2000 folders)
string(REPLACE " " "/" deep "${folders}")
run(${base} "${folders}" all status)
file(WRITE ${DATA}/output.log "${all}")
set(both "${all}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "2,000 characters deep: exit status ${status}, not 0\n${all}")
endif()
expect_in_order("${all}"
  "Opening blob depot at ${base}/${deep}/binapplea9;Level 0 out of 80 (0 remaining);Soak test complete;Event: Quit")

# The program's path 4,085 characters long: the system gives it, but the
# depot's index beside it passes the limit by 3, and the system refuses it.
set(base ${DATA}/index_over)
deep_names(${base} 4074 folders)
string(REPLACE " " "/" deep "${folders}")
run(${base} "${folders}" all status)
file(WRITE ${DATA}/index_over.log "${all}")
string(APPEND both "${all}")
if(NOT status EQUAL 1)
  message(FATAL_ERROR "4,085 characters: exit status ${status}, not 1\n${all}")
endif()
expect_in_order("${all}" "Opening blob depot at ${base}/${deep}/binapplea9;Couldn't read ${base}/${deep}/binapplea9/\
assets.index: its path is 4098 bytes long, past the system's limit of 4095 (File name too long)")
if(all MATCHES "Damaged game data")
  message(FATAL_ERROR "4,085 characters: told as damaged data\n${all}")
endif()

# Past the path the system gives, from the folder of 4,085 characters (the
# program's path one byte past the limit) and of 4,400: the run ends with
# status 1, telling the program's path's length, found from its folder as
# "./tumbleroot" names it, with the limit.
string(REPEAT "${name_200} " 22 folders)
set(past_cases "4085;${DATA}/limit_and_one" "4400;${DATA}/over")
foreach(i 0 2)
  list(GET past_cases ${i} total)
  math(EXPR at "${i} + 1")
  list(GET past_cases ${at} base)
  if(total EQUAL 4400)
    set(names "${folders}")
    string(LENGTH "${base}" length)
    math(EXPR length "${length} + 22 * 201")
  else()
    deep_names(${base} ${total} names)
    set(length ${total})
  endif()
  math(EXPR program_length "${length} + 11") # "/tumbleroot"
  run(${base} "${names}" all status)
  file(WRITE ${DATA}/past_${total}.log "${all}")
  string(APPEND both "${all}")
  if(NOT status EQUAL 1)
    message(FATAL_ERROR "${total} characters deep: exit status ${status}, not 1\n${all}")
  endif()
  expect_in_order("${all}" "Assets not found (applea9): the program's path is ${program_length} bytes long, past \
the system's limit of 4095 (File name too long)")
  if(all MATCHES "Damaged game data")
    message(FATAL_ERROR "${total} characters deep: told as damaged data\n${all}")
  endif()
endforeach()
if(both MATCHES "LeakSanitizer|leaked|AddressSanitizer|runtime error:")
  message(FATAL_ERROR "sanitizer or leak report\n${both}")
endif()
execute_process(COMMAND rm -rf ${DATA}/fits ${DATA}/index_over ${DATA}/limit_and_one ${DATA}/over)
