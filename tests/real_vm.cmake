# The end-to-end tests with a real Java VM (e2e/test_real_vm.cpp) and the
# tests of the bridge's jvm.dll on its own (e2e/test_jvm_bridge.cpp): they need
# the bridge (bridge/) and the sample application (sample/), both built by
# the main build when their tools are there. Where they are not, one test
# fails and says what is missing, so that no run passes without them.
get_property(bridge_missing GLOBAL PROPERTY BRIDGE_MISSING)
get_property(sample_missing GLOBAL PROPERTY SAMPLE_MISSING)
set(real_vm_missing "${bridge_missing}")
if(sample_missing)
  list(APPEND real_vm_missing "${sample_missing}")
endif()

if(real_vm_missing)
  string(REPLACE ";" ", " missing "${real_vm_missing}")
  message(WARNING "The tests with a real Java VM cannot run; missing: ${missing}")
  add_test(NAME RealVm.BridgeAndSampleApplicationAreBuilt
    COMMAND ${CMAKE_COMMAND} -E echo "The bridge or the sample application was not built; missing: ${missing} (scripts/setup installs them)")
  # The message is printed, and the test fails because it ran at all.
  set_tests_properties(RealVm.BridgeAndSampleApplicationAreBuilt PROPERTIES WILL_FAIL TRUE)
  return()
endif()

add_executable(test_real_vm e2e/e2e.cpp e2e/test_real_vm.cpp e2e/test_jvm_bridge.cpp)
target_link_libraries(test_real_vm PRIVATE testmain testsupport GTest::gtest)
target_link_options(test_real_vm PRIVATE ${TEST_LINK_OPTIONS})
target_include_directories(test_real_vm PRIVATE ${CMAKE_SOURCE_DIR})
set_target_properties(test_real_vm PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${TEST_OUTPUT_DIR})
add_dependencies(test_real_vm run javaw_standin bridge sample)
# Wine finds the bridge's modules for its placeholders through WINEDLLPATH,
# which each process takes from its environment as it starts. The cases are
# registered as every other program's (discover_run_test_cases), with
# WINEDLLPATH through ENVIRONMENT_MODIFICATION: ENVIRONMENT carries one
# value only, RUN_TESTS_REGISTRY, without which a case of the registry fails.
discover_run_test_cases(test_real_vm PROPERTIES ENVIRONMENT_MODIFICATION "WINEDLLPATH=set:${CMAKE_BINARY_DIR}/bridge/dlls")
