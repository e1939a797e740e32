# Runs the end-to-end driver (as run_e2e.cmake: PROGRAM, ARGS, DATA) to the menu
# with its store's folder one it cannot write, and checks that the player is
# told once: one line in the log, naming the file that refused. Root, whom
# file modes do not stop, runs the driver without the capabilities that
# override them.
file(REMOVE_RECURSE ${DATA})
get_filename_component(name ${PROGRAM} NAME)
set(store ${DATA}/${name})
file(MAKE_DIRECTORY ${store})
file(CHMOD ${store} PERMISSIONS OWNER_READ OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(SCRIPT ${DATA}/script.txt)
file(WRITE ${SCRIPT} "wait flow MainMenu\nquit\n")
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
set(without)
if(uid STREQUAL "0")
  set(without setpriv --bounding-set=-dac_override,-dac_read_search --)
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env ALSOFT_DRIVERS=null XDG_DATA_HOME=${DATA} HOME=${DATA}
          ${without} ${PROGRAM} --script ${SCRIPT} ${ARGS}
  WORKING_DIRECTORY ${DATA}
  OUTPUT_VARIABLE all ERROR_VARIABLE all RESULT_VARIABLE status)
file(WRITE ${DATA}/output.log "${all}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "exit status ${status}\n${all}")
endif()
file(STRINGS ${DATA}/output.log lines)
set(told 0)
set(mentions 0)
foreach(line IN LISTS lines)
  if(line MATCHES "Your progress will not be saved \\(Couldn't open .*/${name}/cloudkv\\.store\\.lock: Permission denied\\)\\.")
    math(EXPR told "${told} + 1")
  endif()
  if(line MATCHES "cloudkv\\.store|will not be saved")
    math(EXPR mentions "${mentions} + 1")
  endif()
endforeach()
if(NOT told EQUAL 1 OR NOT mentions EQUAL 1)
  message(FATAL_ERROR "told ${told} times in ${mentions} lines, not once in one line\n${all}")
endif()
file(CHMOD ${store} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
if(all MATCHES "LeakSanitizer|leaked|AddressSanitizer|runtime error:")
  message(FATAL_ERROR "sanitizer or leak report\n${all}")
endif()
