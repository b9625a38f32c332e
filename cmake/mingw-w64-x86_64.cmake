# Cross-compiles for 64-bit Windows with Debian's mingw-w64 compilers. The posix-threads
# variants, because Qt and std::thread need winpthreads.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TOLVANE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TOLVANE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TOLVANE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TOLVANE_MINGW_TRIPLE}-windres)

# Look for libraries and headers only in the target's trees (the mingw sysroot and any
# the caller names in CMAKE_FIND_ROOT_PATH, such as a Qt for Windows); programs come from
# the host.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${TOLVANE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian's wine64 is not on PATH; tests and tools built here run through it.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
    find_program(TOLVANE_WINE64 wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
    if(TOLVANE_WINE64)
        set(CMAKE_CROSSCOMPILING_EMULATOR ${TOLVANE_WINE64})
    endif()
endif()
