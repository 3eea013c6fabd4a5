# The reference plug-in, built against the installed plug-in package:
#
#   cmake -S . -B build && cmake --build build     # build/npvtxact.dll
cmake_minimum_required(VERSION 3.20)
project(reference_plugin LANGUAGES C)

set(REFERENCE_PLUGIN_VERSION 150 CACHE STRING "the version the plug-in reports (PLG_Version)")
find_package(VeltranePlugin REQUIRED)

# The manifest logic, and the file-system work of this system.
if(WIN32)
  add_library(reference_plugin MODULE reference_plugin.c reference_files_win32.c)
  target_compile_definitions(reference_plugin PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0601)
else()
  add_library(reference_plugin MODULE reference_plugin.c reference_files_posix.c)
endif()
target_link_libraries(reference_plugin PRIVATE Veltrane::plugin)
target_compile_definitions(reference_plugin PRIVATE REFERENCE_PLUGIN_VERSION=${REFERENCE_PLUGIN_VERSION})
target_compile_options(reference_plugin PRIVATE -Wall -Wextra -Wpedantic -std=c11)
# Exactly "npvtxact.dll", exporting only the PLG_ functions.
set_target_properties(reference_plugin PROPERTIES
  PREFIX "" OUTPUT_NAME "npvtxact" SUFFIX ".dll" C_VISIBILITY_PRESET hidden)
