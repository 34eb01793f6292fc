# Cross-build for 32-bit Windows: the program that runs on every Windows
# (32-bit installs, 64-bit ones through WOW64, ARM64 through its x86
# emulation), with a 32-bit size_t and a 2 GiB address space.
set(MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

# GCC 12 takes a string built from a literal and a temporary for an
# overlapping copy when it inlines it for i686 (a false -Wrestrict, GCC bug
# 105329); the same code is clean for x86_64 and on Linux.
add_compile_options(-Wno-restrict)
