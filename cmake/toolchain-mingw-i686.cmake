# 32-bit Windows with mingw-w64; tests run under wine (wine32:i386).
set(CMAKE_SYSTEM_PROCESSOR x86)
set(VORN_MINGW_TRIPLE i686-w64-mingw32)
set(VORN_WINE wine)
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
