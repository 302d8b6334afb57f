# The release script (scripts/release) from the outside, one ctest entry per
# case of release/release_tests.sh, and the signed run.exe that it makes,
# set beside the build's unsigned one under Wine (release/test_signed_release.cpp).
set(RELEASE_CASES
  SignsWithAPkcs12FileAndTheReleaseVerifies
  SignsWithAPemCertificateAndKeyAndTheReleaseVerifies
  AnUnsignedReleaseIsTheBuildsRunExeAndVerifies
  TheProvenanceSaysWhetherTheTreeWasClean
  TheSignatureRemovedGivesBackTheUnsignedBytes
  ASignedFileWithOneByteChangedFailsVerification
  AFileNotTheOneInSha256sumsFailsVerification
  ASignatureFromAnotherAuthorityFailsVerification
  AWrongPasswordFailsAndLeavesTheReleaseAsItWas
  AMissingKeyFailsAndLeavesTheReleaseAsItWas
  ASigningThatFailsAfterTheBuildLeavesTheReleaseAsItWas
  ThePasswordIsNeverOnACommandLine)
set(RELEASE_TESTS bash ${CMAKE_CURRENT_SOURCE_DIR}/release/release_tests.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}
  "${RUN_APP}")
foreach(case ${RELEASE_CASES})
  add_test(NAME Release.${case} COMMAND ${RELEASE_TESTS} ${case})
  set_tests_properties(Release.${case} PROPERTIES TIMEOUT ${TEST_TIMEOUT_SECONDS})
endforeach()

# The signed copy that the Windows cases read and start is made before
# them and checked and removed after them.
add_test(NAME Release.MakesTheSignedCopyForTheWineRuns COMMAND ${RELEASE_TESTS} MakesTheSignedCopyForTheWineRuns)
add_test(NAME Release.TheSignedCopyIsUnchangedAfterTheWineRuns COMMAND ${RELEASE_TESTS} TheSignedCopyIsUnchangedAfterTheWineRuns)
set_tests_properties(Release.MakesTheSignedCopyForTheWineRuns PROPERTIES
  TIMEOUT ${TEST_TIMEOUT_SECONDS} FIXTURES_SETUP signed_release)
set_tests_properties(Release.TheSignedCopyIsUnchangedAfterTheWineRuns PROPERTIES
  TIMEOUT ${TEST_TIMEOUT_SECONDS} FIXTURES_CLEANUP signed_release)

add_executable(test_signed_release release/test_signed_release.cpp e2e/e2e.cpp)
target_link_libraries(test_signed_release PRIVATE testmain testsupport GTest::gtest)
target_link_options(test_signed_release PRIVATE ${TEST_LINK_OPTIONS})
target_include_directories(test_signed_release PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/e2e)
set_target_properties(test_signed_release PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${TEST_OUTPUT_DIR})
add_dependencies(test_signed_release run ${STANDIN_TARGETS})
# Their runtime is in the application directory: no search reaches the registry.
gtest_discover_tests(test_signed_release DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
  PROPERTIES TIMEOUT ${TEST_TIMEOUT_SECONDS} FIXTURES_REQUIRED signed_release ENVIRONMENT RUN_TESTS_REGISTRY=unlocked)
