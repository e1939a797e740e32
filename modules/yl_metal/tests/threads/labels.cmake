# Read by CTest after the discovered tests: frames in flight are GPU tests as
# well as thread tests.
if(yl_metal_thread_tests_TESTS)
  set_tests_properties(${yl_metal_thread_tests_TESTS} PROPERTIES LABELS "gpu;threads")
endif()
