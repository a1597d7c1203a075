# Shared by the two Windows toolchains: mingw-w64's posix compilers (std::thread on winpthreads)
# and Wine to run what they build. Set VORN_MINGW_TRIPLE and VORN_WINE before including.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${VORN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VORN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VORN_MINGW_TRIPLE}-windres)

# Look for programs on the build machine, for headers and libraries in the mingw tree only:
# /usr/include holds glibc's headers, which must never reach a Windows compile.
set(CMAKE_FIND_ROOT_PATH /usr/${VORN_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs carry libstdc++, libgcc and winpthreads inside, so Wine needs no DLL search path.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Wine runs the test programs, in a throw-away prefix (cmake/wine-run.sh).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${VORN_WINE})

set(VORN_CROSS_BUILD ON CACHE BOOL "" FORCE)
