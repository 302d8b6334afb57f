# Cross build for 64-bit Windows (x86-64) with Debian's mingw-w64 x86_64 compiler.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(TOOLCHAIN_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
