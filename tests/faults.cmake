# Stand-ins that need another toolchain or build: a jvm.dll that holds its
# caller inside JNI_CreateJavaVM (e2e/test_faults.cpp), and the stand-ins of
# the width that run.exe is not built for. All land beside the other
# stand-ins in tests/doubles.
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

# The stand-ins of the other width, built by the other mingw-w64 compiler
# (package g++-mingw-w64-x86-64 beside a 32-bit tree, g++-mingw-w64-i686
# beside a 64-bit one): a jvm.dll that the launcher cannot load, and a
# javaw.exe that runs as a separate process whatever run.exe's width.
# Without that compiler they are missing, and the tests that need them say so.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(other_width_prefix i686-w64-mingw32)
else()
  set(other_width_prefix x86_64-w64-mingw32)
endif()
find_program(OTHER_WIDTH_CC NAMES ${other_width_prefix}-gcc-posix ${other_width_prefix}-gcc)
find_program(OTHER_WIDTH_CXX NAMES ${other_width_prefix}-g++-posix ${other_width_prefix}-g++)
set(JVM_OTHER_WIDTH_DLL ${FAULTS_DOUBLES_DIR}/jvm_other_width.dll)
set(JAVAW_OTHER_WIDTH_EXE ${FAULTS_DOUBLES_DIR}/javaw_other_width.exe)
if(OTHER_WIDTH_CC AND OTHER_WIDTH_CXX)
  set(doubles ${CMAKE_CURRENT_SOURCE_DIR}/doubles)
  add_custom_command(OUTPUT ${JVM_OTHER_WIDTH_DLL}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${FAULTS_DOUBLES_DIR}
    COMMAND ${OTHER_WIDTH_CC} -shared -Wall -Wextra -O2 -s -o ${JVM_OTHER_WIDTH_DLL} ${doubles}/jvm_other_width_standin.c
    DEPENDS ${doubles}/jvm_other_width_standin.c
    VERBATIM)
  # The same source as javaw_standin, with the description's facts.
  add_custom_command(OUTPUT ${JAVAW_OTHER_WIDTH_EXE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${FAULTS_DOUBLES_DIR}
    COMMAND ${OTHER_WIDTH_CXX} -std=c++17 -Wall -Wextra -O2 -s -mwindows -I${DESCRIPTION_DIR}
            -I${CMAKE_SOURCE_DIR} -o ${JAVAW_OTHER_WIDTH_EXE} ${doubles}/java_standin.cpp
            -static -static-libgcc -static-libstdc++ -lshell32
    DEPENDS ${doubles}/java_standin.cpp ${doubles}/standin.h ${CMAKE_SOURCE_DIR}/app/locked_append.h ${CMAKE_SOURCE_DIR}/app/product.h
            ${DESCRIPTION_DIR}/description.h
    VERBATIM)
  add_custom_target(other_width_standins DEPENDS ${JVM_OTHER_WIDTH_DLL} ${JAVAW_OTHER_WIDTH_EXE})
else()
  message(WARNING "${other_width_prefix}-gcc or -g++ not found: the stand-ins of the other width are not built")
  add_custom_target(other_width_standins)
endif()

# Where the test program is already defined, it waits for both.
if(TARGET test_faults)
  add_dependencies(test_faults jvm_hold_standin other_width_standins)
endif()
