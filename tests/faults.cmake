# Stand-ins of the fault tests (e2e/test_faults.cpp): a jvm.dll that holds
# its caller inside JNI_CreateJavaVM, and a jvm.dll built for 64-bit Windows
# by Debian's x86_64 mingw-w64 compiler, which a 32-bit launcher cannot load.
# Both land beside the other stand-ins in tests/doubles.
set(FAULTS_DOUBLES_DIR ${CMAKE_BINARY_DIR}/tests/doubles)

add_library(jvm_hold_standin SHARED ${CMAKE_CURRENT_SOURCE_DIR}/doubles/jvm_hold_standin.cpp)
target_compile_features(jvm_hold_standin PRIVATE cxx_std_17)
target_compile_options(jvm_hold_standin PRIVATE -Wall -Wextra)
target_include_directories(jvm_hold_standin PRIVATE ${CMAKE_SOURCE_DIR})
# JNI_CreateJavaVM is looked up by its plain name, without the @12.
target_link_options(jvm_hold_standin PRIVATE -static -static-libgcc -static-libstdc++ -Wl,--kill-at)
set_target_properties(jvm_hold_standin PROPERTIES
  PREFIX ""
  OUTPUT_NAME jvm_hold
  RUNTIME_OUTPUT_DIRECTORY ${FAULTS_DOUBLES_DIR}
  ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/faults_implib)

# Without that compiler (package g++-mingw-w64-x86-64) the DLL is missing
# and the tests that need it say so.
find_program(MINGW64_CC NAMES x86_64-w64-mingw32-gcc-posix x86_64-w64-mingw32-gcc)
set(JVM64_DLL ${FAULTS_DOUBLES_DIR}/jvm64.dll)
if(MINGW64_CC)
  add_custom_command(OUTPUT ${JVM64_DLL}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${FAULTS_DOUBLES_DIR}
    COMMAND ${MINGW64_CC} -shared -Wall -Wextra -O2 -s -o ${JVM64_DLL} ${CMAKE_CURRENT_SOURCE_DIR}/doubles/jvm64_standin.c
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/doubles/jvm64_standin.c
    VERBATIM)
  add_custom_target(jvm64_standin DEPENDS ${JVM64_DLL})
else()
  message(WARNING "x86_64-w64-mingw32-gcc not found: the 64-bit jvm.dll stand-in is not built")
  add_custom_target(jvm64_standin)
endif()

# Where the test program is already defined, it waits for both.
if(TARGET test_faults)
  add_dependencies(test_faults jvm_hold_standin jvm64_standin)
endif()
