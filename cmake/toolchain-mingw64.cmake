# Cross-compiles the 64-bit Windows build with Debian's MinGW-w64 and runs the
# results under Wine (scripts/windows-check drives it).
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake \
#         -DPENWRIGHT_WIN_DEPS=<prefix with GLFW, GoogleTest and the header links>
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PENWRIGHT_MINGW x86_64-w64-mingw32)
# The posix thread model: GCC 12's win32 model has no std::thread or std::mutex.
set(CMAKE_C_COMPILER ${PENWRIGHT_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PENWRIGHT_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${PENWRIGHT_MINGW}-windres)

# Only the MinGW sysroot and the prepared dependencies: never the host's
# /usr/include, whose glibc headers break the build.
set(CMAKE_FIND_ROOT_PATH /usr/${PENWRIGHT_MINGW})
if(PENWRIGHT_WIN_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${PENWRIGHT_WIN_DEPS})
  list(APPEND CMAKE_PREFIX_PATH ${PENWRIGHT_WIN_DEPS})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything static, the C and C++ runtimes and winpthread included: a Windows
# machine has none of MinGW's DLLs, and without them the program exits at once.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test programs run under Wine, in a prefix of the build folder's own, without
# Wine's .NET and HTML engines (whose installers would ask), its crash debugger
# (which would keep a crashed test waiting instead of failing it) and its desktop
# menu builder (busy in a new prefix while the tests run).
if(NOT PENWRIGHT_WINEPREFIX)
  set(PENWRIGHT_WINEPREFIX "${CMAKE_BINARY_DIR}/wine")
endif()
set(PENWRIGHT_WINEPREFIX "${PENWRIGHT_WINEPREFIX}" CACHE PATH "Wine prefix in which the tests run")
set(CMAKE_CROSSCOMPILING_EMULATOR
    env WINEPREFIX=${PENWRIGHT_WINEPREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml,winedbg.exe,winemenubuilder.exe=d wine)
