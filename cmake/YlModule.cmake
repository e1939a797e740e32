# Helpers that declare a module (one static library) and its tests.
#
#   yl_module(yl_runtime SOURCES a.cpp b.cpp DEPS Threads::Threads)
#   yl_module_tests(yl_runtime SOURCES tests/a_test.cpp [TARGET exe] [DEPS ...] [LABELS threads] [NO_MAIN])
#
# NO_MAIN: the sources bring their own main() instead of gtest_main.
#
# A module's public include root is its parent directory, so headers are
# included as "yl_runtime/yl_str.h".

set(YL_WARNINGS -Wall -Wextra -Wno-unused-parameter)

set(YL_SAN_FLAGS "")
if(YL_SANITIZE)
  set(YL_SAN_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
elseif(YL_TSAN)
  set(YL_SAN_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
endif()

function(yl_apply_common target)
  target_compile_options(${target} PRIVATE ${YL_WARNINGS})
  if(YL_SAN_FLAGS)
    target_compile_options(${target} PRIVATE ${YL_SAN_FLAGS})
    target_link_options(${target} PRIVATE ${YL_SAN_FLAGS})
  endif()
endfunction()

function(yl_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS;INCLUDES" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  get_filename_component(_parent ${CMAKE_CURRENT_SOURCE_DIR} DIRECTORY)
  target_include_directories(${name} PUBLIC ${_parent} ${ARG_INCLUDES})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  yl_apply_common(${name})
  if(YL_SAN_FLAGS)
    target_link_options(${name} INTERFACE ${YL_SAN_FLAGS})
  endif()
endfunction()

# One test executable per module (or per call); tests are discovered by CTest.
function(yl_module_tests name)
  if(NOT YL_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "NO_MAIN" "TARGET" "SOURCES;DEPS;LABELS" ${ARGN})
  if(ARG_TARGET)
    set(_exe ${ARG_TARGET})
  else()
    set(_exe ${name}_tests)
  endif()
  add_executable(${_exe} ${ARG_SOURCES})
  target_link_libraries(${_exe} PRIVATE ${name} ${ARG_DEPS} GTest::gtest GTest::gmock)
  if(NOT ARG_NO_MAIN)
    target_link_libraries(${_exe} PRIVATE GTest::gtest_main)
  endif()
  yl_apply_common(${_exe})
  if("threads" IN_LIST ARG_LABELS)
    set_property(GLOBAL APPEND PROPERTY YL_THREAD_TEST_TARGETS ${_exe})
  endif()
  set(_props "")
  if(ARG_LABELS)
    set(_props PROPERTIES LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${_exe} DISCOVERY_TIMEOUT 60 ${_props})
endfunction()

# A Google Benchmark executable under bench/ (release build only).
function(yl_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  target_compile_options(${name} PRIVATE ${YL_WARNINGS})
endfunction()

# Adds every subdirectory of the current source directory that has its own
# CMakeLists.txt, in name order.
function(yl_add_subdirectories)
  file(GLOB _subdirs LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _subdirs)
  foreach(_d ${_subdirs})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_d} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_d}/CMakeLists.txt)
      add_subdirectory(${_d})
    endif()
  endforeach()
endfunction()

# The usual test layout of a module: tests/*.cpp form <module>_tests,
# tests/threads/*.cpp form <module>_thread_tests labelled "threads" (also run
# under ThreadSanitizer); both start the runtime in the shared test main.
function(yl_module_test_dirs name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  file(GLOB _thread_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/threads/*.cpp)
  if(_tests)
    yl_module_tests(${name} SOURCES ${_tests} DEPS yl_test_support ${ARG_DEPS} NO_MAIN)
  endif()
  if(_thread_tests)
    yl_module_tests(${name} TARGET ${name}_thread_tests SOURCES ${_thread_tests}
      DEPS yl_test_support ${ARG_DEPS} LABELS threads NO_MAIN)
  endif()
endfunction()
