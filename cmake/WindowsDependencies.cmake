# The Windows build's dependencies, cross-built once into <build>/deps by
# scripts/windows-deps.sh (liblzma from Debian's xz-utils source package,
# GoogleTest from /usr/src/googletest), and the emulator that runs its
# programs and tests: Wine, through scripts/wine-run.sh.
set(CC_WINDOWS_DEPS ${CMAKE_BINARY_DIR}/deps)
execute_process(
  COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/windows-deps.sh ${CC_WINDOWS_DEPS}
  RESULT_VARIABLE cc_deps_result)
if(NOT cc_deps_result EQUAL 0)
  message(FATAL_ERROR "The Windows dependencies could not be built (scripts/windows-deps.sh ${CC_WINDOWS_DEPS})")
endif()
# Searched like the toolchain's own tree.
list(APPEND CMAKE_FIND_ROOT_PATH ${CC_WINDOWS_DEPS}/install)
# zlib linked in, not as zlib1.dll beside the programs.
set(ZLIB_USE_STATIC_LIBS ON)

# The emulator runs a program in this build tree's Wine session (its own
# prefix, wineserver and display: scripts/wine-session.sh).
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh ${CMAKE_BINARY_DIR})

# Every program and library is linked with the mingw runtime statically, so
# it runs on a bare system with nothing beside it.
add_link_options(-static -static-libgcc -static-libstdc++)
