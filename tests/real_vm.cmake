# The end-to-end tests with a real Java VM (e2e/test_real_vm.cpp) and the
# tests of the bridge's jvm.dll on its own (e2e/test_jvm_bridge.cpp): they need
# the bridge (bridge/) and the probe application made from the description
# (sample/probe/), both built by the main build when their tools are there.
# Where they are not, one test fails and says what is missing, so that no
# run passes without them.
get_property(bridge_missing GLOBAL PROPERTY BRIDGE_MISSING)
get_property(sample_missing GLOBAL PROPERTY SAMPLE_MISSING)
get_property(probe_missing GLOBAL PROPERTY PROBE_MISSING)
set(real_vm_missing "${bridge_missing}")
foreach(missing IN ITEMS "${sample_missing}" "${probe_missing}")
  if(missing)
    list(APPEND real_vm_missing "${missing}")
  endif()
endforeach()

if(real_vm_missing)
  string(REPLACE ";" ", " missing "${real_vm_missing}")
  message(WARNING "The tests with a real Java VM cannot run; missing: ${missing}")
  add_test(NAME RealVm.BridgeAndProbeApplicationAreBuilt
    COMMAND ${CMAKE_COMMAND} -E echo "The bridge or the probe application was not built; missing: ${missing} (scripts/setup installs them)")
  # The message is printed, and the test fails because it ran at all.
  set_tests_properties(RealVm.BridgeAndProbeApplicationAreBuilt PROPERTIES WILL_FAIL TRUE)
  return()
endif()

# What the tests expect of the probe application and of what Java gets: the
# facts of the description as the build read them (description.cmake).
function(c_string text out)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()
function(c_rows out)
  set(rows "")
  foreach(item IN LISTS ARGN)
    c_string("${item}" literal)
    string(APPEND rows "    ${literal},\n")
  endforeach()
  set(${out} "${rows}" PARENT_SCOPE)
endfunction()
c_string("${APP_MAIN_CLASS}" DESCRIBED_MAIN_CLASS)
c_string("${APP_HOME_FOLDER}" DESCRIBED_HOME_FOLDER)
c_string("${APP_FOLDER}" DESCRIBED_FOLDER)
c_rows(DESCRIBED_JAR_ROWS ${APP_JARS})
c_rows(DESCRIBED_OPTION_ROWS ${APP_OPTIONS})
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/generated/described_application.h
  CONTENT "// Made by the build from the application's description: its main class,
// home folder, the folder that its options name (empty: none), its jars in
// the order of the class path and its options in order, \${app_dir}
// standing for the application directory.
#include <string>
#include <vector>
static const std::string described_main_class = @DESCRIBED_MAIN_CLASS@;
static const std::string described_home_folder = @DESCRIBED_HOME_FOLDER@;
static const std::string described_folder = @DESCRIBED_FOLDER@;
static const std::vector<std::string> described_jars = {
@DESCRIBED_JAR_ROWS@};
static const std::vector<std::string> described_options = {
@DESCRIBED_OPTION_ROWS@};
" @ONLY)

add_executable(test_real_vm e2e/e2e.cpp e2e/test_real_vm.cpp e2e/test_jvm_bridge.cpp)
target_link_libraries(test_real_vm PRIVATE testmain testsupport GTest::gtest)
target_link_options(test_real_vm PRIVATE ${TEST_LINK_OPTIONS})
target_include_directories(test_real_vm PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/generated)
set_target_properties(test_real_vm PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${TEST_OUTPUT_DIR})
add_dependencies(test_real_vm run javaw_standin bridge probe)
# Wine finds the bridge's modules for its placeholders through WINEDLLPATH,
# which each process takes from its environment as it starts. The cases are
# registered as every other program's (discover_run_test_cases), with
# WINEDLLPATH through ENVIRONMENT_MODIFICATION: ENVIRONMENT carries one
# value only, RUN_TESTS_REGISTRY, without which a case of the registry fails.
discover_run_test_cases(test_real_vm PROPERTIES ENVIRONMENT_MODIFICATION "WINEDLLPATH=set:${CMAKE_BINARY_DIR}/bridge/dlls")
# A caller of the bridge's jvm.dll with a vfprintf hook, in a process of
# its own for each VM that a case of test_jvm_bridge.cpp creates.
add_executable(hook_caller e2e/hook_caller.cpp)
target_include_directories(hook_caller PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(hook_caller PRIVATE -Wall -Wextra)
target_link_options(hook_caller PRIVATE ${TEST_LINK_OPTIONS})
set_target_properties(hook_caller PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${TEST_OUTPUT_DIR}/doubles)
add_dependencies(test_real_vm hook_caller)
