# libFuzzer targets beside the module they test, built only with -DYL_FUZZ=ON
# in a clang build (usually the sanitizer build):
#
#   yl_fuzz_targets(TARGETS manifest blob_depot DEPS yl_assets [INSTRUMENT yl_assets])
#
# Each name builds yl_fuzz_<name> from fuzz/<name>_fuzz.cpp with the shared
# support objects, and registers a test (label "fuzz") that replays the corpus
# in fuzz/corpus/<name>. INSTRUMENT gives the libraries whose code feeds the
# fuzzer's coverage (not with -DYL_FUZZ_COVERAGE=OFF, which only replays).
#   build/asan/runtime/yl_assets/fuzz/yl_fuzz_manifest -max_total_time=600 runtime/yl_assets/fuzz/corpus/manifest
# A refused input leaves its half-built objects behind (see fuzz_support.h), so
# a long run's memory grows with its refusals: with -fork=1 the runs go on in
# fresh processes (a world file run reaches 2 GB in about three minutes).
function(yl_fuzz_targets)
  cmake_parse_arguments(ARG "NO_SUPPORT" "" "TARGETS;DEPS;INSTRUMENT" ${ARGN})
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "YL_FUZZ needs clang (libFuzzer); configure with CXX=clang++")
  endif()
  if(YL_FUZZ_COVERAGE)
    foreach(_lib ${ARG_INSTRUMENT})
      target_compile_options(${_lib} PRIVATE -fsanitize=fuzzer-no-link)
    endforeach()
  endif()
  foreach(_name ${ARG_TARGETS})
    set(_exe yl_fuzz_${_name})
    add_executable(${_exe} ${_name}_fuzz.cpp)
    target_link_libraries(${_exe} PRIVATE ${ARG_DEPS})
    if(NOT ARG_NO_SUPPORT)
      target_link_libraries(${_exe} PRIVATE yl_fuzz_support)
    endif()
    target_compile_options(${_exe} PRIVATE ${YL_WARNINGS} ${YL_SAN_FLAGS} -fsanitize=fuzzer)
    target_link_options(${_exe} PRIVATE ${YL_SAN_FLAGS} -fsanitize=fuzzer)
    if(YL_BUILD_TESTS)
      # One pass over the corpus. The limits leave room for a loaded machine;
      # fuzzing runs use -timeout=1 -malloc_limit_mb=256.
      add_test(NAME fuzz_corpus.${_name}
               COMMAND ${_exe} -runs=0 -timeout=10 -rss_limit_mb=1024 ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${_name})
      # With the leak check: what a refusal leaves behind is passed over by the
      # fuzz support (the process would have ended there), everything else
      # must be freed.
      set_tests_properties(fuzz_corpus.${_name} PROPERTIES LABELS fuzz
                           ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/scripts/lsan.supp")
    endif()
  endforeach()
endfunction()
