# Read by CTest after the discovered tests: the frame-cycle tests are GPU tests
# as well as thread tests.
if(platform_metal_thread_tests_TESTS)
  set_tests_properties(${platform_metal_thread_tests_TESTS} PROPERTIES LABELS "gpu;threads")
endif()
