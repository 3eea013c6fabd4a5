# Cross-compiling for 64-bit Windows with Debian's mingw-w64 toolchain (the
# posix-threads variant, for std::thread and std::mutex). The programs run
# under Wine for the tests: CMAKE_CROSSCOMPILING_EMULATOR is set by the
# project (scripts/wine-run.sh).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(cc_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${cc_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${cc_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${cc_mingw}-windres)

# Headers and libraries come from the toolchain's own tree (zlib from
# libz-mingw-w64-dev) and from the dependencies built into the build tree;
# programs (pkg-config, python3, nginx) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${cc_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
