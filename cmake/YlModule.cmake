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

# GoogleTest's header is a large part of a test file's compile time: with gcc
# it is parsed once for every test program of the build (one precompiled header
# that all of them use). Clang's precompiled headers record the build
# directory, so every file using one would miss the compile cache in a checkout
# elsewhere: with clang the header is parsed in each file instead.
# gcc 12 loses the system-header status of library code that comes from a
# precompiled header, and then warns about std::string's inlined copies
# (-Warray-bounds and -Wstringop-overflow false positives it keeps quiet about
# without one).
function(yl_use_test_pch target)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  if(NOT TARGET yl_test_pch)
    set(_source ${CMAKE_BINARY_DIR}/yl_test_pch.cpp)
    if(NOT EXISTS ${_source})
      file(WRITE ${_source} "// The precompiled header's own translation unit.\n")
    endif()
    add_library(yl_test_pch OBJECT ${_source})
    target_link_libraries(yl_test_pch PRIVATE GTest::gtest)
    yl_apply_common(yl_test_pch)
    target_precompile_headers(yl_test_pch PRIVATE <gtest/gtest.h>)
  endif()
  target_precompile_headers(${target} REUSE_FROM yl_test_pch)
  target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow)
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
  yl_use_test_pch(${_exe})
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
