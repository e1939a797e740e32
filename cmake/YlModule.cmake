# Helpers that declare a module (one static library) and its tests.
#
#   yl_module(yl_runtime SOURCES a.cpp b.cpp DEPS Threads::Threads)
#   yl_module_tests(yl_runtime SOURCES tests/a_test.cpp [TARGET exe] [DEPS ...] [LABELS threads] [NO_MAIN]
#                   [ENVIRONMENT VAR=value ...] [SEPARATE name=filter ...])
#
# NO_MAIN: the sources bring their own main() instead of gtest_main.
# ENVIRONMENT: variables the tests run with.
# SEPARATE: the tests a GoogleTest filter picks run as a CTest test of their
# own, <exe>_<name>, and the program's test leaves them out: a test whose time
# is most of its program's keeps a time limit of its own.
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

# Under a sanitizer or in a release build, test code itself compiles
# unoptimised: the optimiser spends most of a test file's compile time on the
# expanded checks of GoogleTest (the instrumented one the more), and the code
# under test keeps the build's optimisation.
function(yl_test_code_options target)
  if(YL_SAN_FLAGS OR CMAKE_BUILD_TYPE STREQUAL "Release")
    target_compile_options(${target} PRIVATE -O0)
  endif()
endfunction()

# A precompiled header of the given headers, built with the modules' flags, for
# targets to take with REUSE_FROM. Clang would record each header's time in it,
# which the compile cache cannot match.
function(yl_add_pch name)
  set(_source ${CMAKE_BINARY_DIR}/${name}.cpp)
  if(NOT EXISTS ${_source})
    file(WRITE ${_source} "// The precompiled header's own translation unit.\n")
  endif()
  add_library(${name} OBJECT ${_source})
  yl_apply_common(${name})
  target_precompile_headers(${name} PRIVATE ${ARGN})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${name} PRIVATE -Xclang -fno-pch-timestamp)
  endif()
endfunction()

# The standard headers are most of the lines a module file makes the compiler
# read: they are read once for all the modules and benchmarks of a build, from
# one precompiled header (about a third off their compile from nothing, with
# clang and with gcc alike). The fuzzed modules' coverage flags differ from the
# header's: they go without. gcc 12 loses the system-header status of library
# code that comes from a precompiled header, and may then warn about inlined
# standard code where it keeps quiet without one (-Warray-bounds on a
# std::string sum of two literals' texts): append to the string instead.
option(YL_MODULE_PCH "Precompile the standard headers the modules share" ON)

function(yl_use_module_pch target)
  if(NOT YL_MODULE_PCH OR (YL_FUZZ AND YL_FUZZ_COVERAGE))
    return()
  endif()
  if(NOT TARGET yl_module_pch)
    yl_add_pch(yl_module_pch
      <cstring> <cstdint> <cstddef> <cstdio> <cstdlib> <cmath> <new> <utility>
      <vector> <string> <algorithm> <atomic> <thread> <mutex> <functional> <memory> <chrono> <map>)
  endif()
  target_precompile_headers(${target} REUSE_FROM yl_module_pch)
endfunction()

# A module's files are compiled in a few translation units (a unity build):
# each file alone spends most of its time reading the same headers and
# compiling the same inline functions and templates again (yl_graphics with gcc
# -O2: 59 files in 38 CPU s, one unit in 6). Files go into the module's main
# unit unless yl_module_units puts them in another: one whose names at file
# scope meet another file's (the same constant, a helper of the same name), or
# apart, compiled alone: one that defines a macro before its headers (a
# library's implementation switched on, a feature macro). CMake leaves out the
# files with options of their own (-ffp-contract=off) by itself.
option(YL_MODULE_UNITY "Compile each module's files in a few units" ON)

#   yl_module_units(GROUP name FILES a.cpp b.cpp)   a unit of their own
#   yl_module_units(APART FILES c.cpp)              each file alone
function(yl_module_units)
  cmake_parse_arguments(ARG "APART" "GROUP" "FILES" ${ARGN})
  if(ARG_APART)
    set_source_files_properties(${ARG_FILES} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  else()
    set_source_files_properties(${ARG_FILES} PROPERTIES UNITY_GROUP ${ARG_GROUP})
  endif()
endfunction()

# Files of a module or test program without a unit of their own go into its
# main unit.
function(yl_main_unit target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  get_target_property(_sources ${target} SOURCES)
  foreach(_source IN LISTS _sources)
    get_source_file_property(_group ${_source} UNITY_GROUP)
    if(NOT _group)
      set_source_files_properties(${_source} PROPERTIES UNITY_GROUP main)
    endif()
  endforeach()
endfunction()

function(yl_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS;INCLUDES" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  if(YL_MODULE_UNITY)
    yl_main_unit(${name})
  endif()
  get_filename_component(_parent ${CMAKE_CURRENT_SOURCE_DIR} DIRECTORY)
  target_include_directories(${name} PUBLIC ${_parent} ${ARG_INCLUDES})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  yl_apply_common(${name})
  yl_use_module_pch(${name})
  if(YL_SAN_FLAGS)
    target_link_options(${name} INTERFACE ${YL_SAN_FLAGS})
  endif()
endfunction()

# GoogleTest's header is a large part of a test file's compile time: it is
# parsed once for every test program of the build (one precompiled header that
# all of them use). Clang's precompiled headers record the build directory, so
# the compile cache serves a file using one only in the checkout that filled
# it; a build from nothing is about a third faster with it.
# gcc 12 loses the system-header status of library code that comes from a
# precompiled header, and then warns about std::string's inlined copies
# (-Warray-bounds and -Wstringop-overflow false positives it keeps quiet about
# without one).
function(yl_use_test_pch target)
  if(NOT TARGET yl_test_pch)
    yl_add_pch(yl_test_pch <gtest/gtest.h>)
    target_link_libraries(yl_test_pch PRIVATE GTest::gtest)
    yl_test_code_options(yl_test_pch)
  endif()
  target_precompile_headers(${target} REUSE_FROM yl_test_pch)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow)
  endif()
endfunction()

# A test program's files are compiled in a few translation units (a unity
# build), as a module's are: most of a test file's compile time goes to
# GoogleTest and the engine headers and to the templates both instantiate,
# which a unit parses and instantiates once (yl_runtime_tests with gcc: 86 CPU s
# in batches of eight files, 46 in one unit). Files go into the program's main
# unit unless yl_module_units puts them in another (names at file scope like
# another file's) or apart (SKIP_UNITY_BUILD_INCLUSION).
option(YL_TEST_BATCHES "Compile the test files of each test program in a few units" ON)
set(YL_TEST_BATCH_SIZE 0 CACHE STRING "Test files per unit in order (0: the program's main unit and its groups)")

function(yl_test_batches target)
  if(NOT YL_TEST_BATCHES)
    return()
  endif()
  if(YL_TEST_BATCH_SIZE)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${YL_TEST_BATCH_SIZE})
  else()
    yl_main_unit(${target})
  endif()
  # gcc takes a test file included into a unit for a header, and warns that
  # each test deriving from a fixture of the file's own anonymous namespace
  # could differ between units; a unit is one, so it cannot.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# A test program is one CTest test: a process per GoogleTest test costs more
# than most tests do (start-up and, in the sanitizer build, the leak check at
# exit). YL_TEST_EACH registers every test on its own instead; a single test
# also runs with the program's --gtest_filter.
option(YL_TEST_EACH "Register every GoogleTest test with CTest on its own" OFF)

# One test executable per module (or per call).
function(yl_module_tests name)
  if(NOT YL_BUILD_TESTS OR NOT YL_UNIT_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "NO_MAIN" "TARGET" "SOURCES;DEPS;LABELS;ENVIRONMENT;SEPARATE" ${ARGN})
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
  yl_test_code_options(${_exe})
  yl_use_test_pch(${_exe})
  yl_test_batches(${_exe})
  if("threads" IN_LIST ARG_LABELS)
    set_property(GLOBAL APPEND PROPERTY YL_THREAD_TEST_TARGETS ${_exe})
  endif()
  if(YL_TEST_EACH)
    # A test alone has the whole program's limit: the save sweep alone takes
    # most of its program's time.
    set(_props TIMEOUT 1800)
    if(ARG_LABELS)
      list(APPEND _props LABELS "${ARG_LABELS}")
    endif()
    if(ARG_ENVIRONMENT)
      list(APPEND _props ENVIRONMENT "${ARG_ENVIRONMENT}")
    endif()
    gtest_discover_tests(${_exe} DISCOVERY_TIMEOUT 60 PROPERTIES ${_props})
  else()
    set(_tests "")
    set(_apart "")
    foreach(_separate IN LISTS ARG_SEPARATE)
      if(NOT _separate MATCHES "^([A-Za-z0-9_]+)=(.+)$")
        message(FATAL_ERROR "yl_module_tests: SEPARATE takes name=filter, not ${_separate}")
      endif()
      add_test(NAME ${_exe}_${CMAKE_MATCH_1} COMMAND ${_exe} --gtest_filter=${CMAKE_MATCH_2})
      list(APPEND _tests ${_exe}_${CMAKE_MATCH_1})
      string(APPEND _apart ":${CMAKE_MATCH_2}")
    endforeach()
    if(_apart)
      string(SUBSTRING "${_apart}" 1 -1 _apart)
      add_test(NAME ${_exe} COMMAND ${_exe} --gtest_filter=-${_apart})
    else()
      add_test(NAME ${_exe} COMMAND ${_exe})
    endif()
    list(APPEND _tests ${_exe})
    set_tests_properties(${_tests} PROPERTIES TIMEOUT 1800)
    if(ARG_LABELS)
      set_tests_properties(${_tests} PROPERTIES LABELS "${ARG_LABELS}")
    endif()
    if(ARG_ENVIRONMENT)
      set_tests_properties(${_tests} PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
    endif()
  endif()
endfunction()

# A shared library of the given file name (e.g. libSDL2-2.0.so.0) in a folder
# of its own, which is returned in <target>_DIR: a stand-in that a test finds
# before the system's library through LD_LIBRARY_PATH.
function(yl_stand_in_library target file)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  if(NOT file MATCHES "^lib(.+)(\\.so.*)$")
    message(FATAL_ERROR "yl_stand_in_library: ${file} is not a shared library's file name")
  endif()
  set(_dir ${CMAKE_CURRENT_BINARY_DIR}/${target})
  add_library(${target} SHARED ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${CMAKE_MATCH_1} SUFFIX ${CMAKE_MATCH_2}
    LIBRARY_OUTPUT_DIRECTORY ${_dir})
  set(${target}_DIR ${_dir} PARENT_SCOPE)
endfunction()

# A Google Benchmark executable under bench/ (release build only). With the
# tests, it is also a test labelled "bench": every case once, one iteration,
# so that a program that no longer starts, or a case that stops with an
# error, fails where nobody would read its figures.
function(yl_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  target_compile_options(${name} PRIVATE ${YL_WARNINGS})
  yl_use_module_pch(${name})
  if(YL_BUILD_TESTS)
    add_test(NAME ${name}_runs COMMAND ${name} --benchmark_min_time=0.000001)
    set_tests_properties(${name}_runs PROPERTIES LABELS bench FAIL_REGULAR_EXPRESSION "ERROR OCCURRED")
  endif()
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
  cmake_parse_arguments(ARG "" "" "DEPS;SEPARATE" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  file(GLOB _thread_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/threads/*.cpp)
  if(_tests)
    yl_module_tests(${name} SOURCES ${_tests} DEPS yl_test_support ${ARG_DEPS} SEPARATE ${ARG_SEPARATE} NO_MAIN)
  endif()
  if(_thread_tests)
    yl_module_tests(${name} TARGET ${name}_thread_tests SOURCES ${_thread_tests}
      DEPS yl_test_support ${ARG_DEPS} LABELS threads NO_MAIN)
  endif()
endfunction()
