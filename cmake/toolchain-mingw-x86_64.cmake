# 64-bit Windows with mingw-w64; tests run under wine64.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(VORN_MINGW_TRIPLE x86_64-w64-mingw32)
set(VORN_WINE wine64)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
