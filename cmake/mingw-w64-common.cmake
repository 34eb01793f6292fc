# What the two Windows toolchain files share; each sets MINGW_TRIPLE and
# CMAKE_SYSTEM_PROCESSOR first. Debian's mingw-w64 with posix threads, so
# std::thread and friends work. Everything is linked statically: under Wine
# or on a bare Windows a missing libstdc++ DLL fails without a word.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# 64-bit offsets in the C library's own calls too (mingw's off_t is 32 bits
# otherwise), and Unicode Win32 names by default.
add_compile_definitions(_FILE_OFFSET_BITS=64 UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# ctest runs the test programs under Wine, through a wrapper that keeps Wine's
# output off ctest's pipes. The loader and the prefix come from the
# environment (SLIVERTON_WINE, WINEPREFIX), so one build's tests can run in a
# 32-bit and a 64-bit prefix.
if(EXISTS /usr/lib/wine/wine64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
endif()
