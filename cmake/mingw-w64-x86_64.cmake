# Cross build for 64-bit Windows with Debian's mingw-w64 compilers (the
# POSIX threads variant, which the C++ standard library's threads need).
#
#   cmake --preset windows      (CMakePresets.json sets this file)
#
# Everything is linked statically: a Windows machine has no mingw runtime
# DLLs, and an executable that misses one ends without a word.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TROVELIN_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TROVELIN_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TROVELIN_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TROVELIN_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TROVELIN_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
