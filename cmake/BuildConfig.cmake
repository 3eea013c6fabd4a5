# Values the system fixes at build time. The defaults make the program and its
# tests work on one development machine. They reach the code through the
# generated header "build_config.h" (target `build_config`).
set(UPDATE_HOST "127.0.0.1:8642" CACHE STRING "host[:port] of the update server (development default)")
set(PLUGIN_CLSID "5F3A7C21-9B4E-4D8A-A6C2-1E0B7D93F4A8" CACHE STRING
  "registered class identifier of the plug-in (development value)")
# Ten host suffixes, in order: three maker's domains each followed by the same
# with ":7000", two further games, this game, a content-delivery host. The
# development values are reserved example domains.
set(TRUSTED_HOST_SUFFIXES
  ".veltrane.example;.veltrane.example:7000;.veltrane-games.example;.veltrane-games.example:7000;.veltrane-net.example;.veltrane-net.example:7000;.skyreach.example;.ironvale.example;.wyrmgate.example;.cdn.veltrane-net.example"
  CACHE STRING "the ten built-in trusted host suffixes (a CMake list)")

# Bounds against a hostile or broken server: the largest package, ".sig" file
# or unpacked plug-in accepted, and the time the network stages of one run
# may take in all (retries and waits included).
set(MAX_PLUGIN_SIZE "268435456" CACHE STRING "largest plug-in download or unpacked plug-in, in bytes")
set(UPDATE_DEADLINE_SECONDS "120" CACHE STRING "time limit of a run's network stages, in seconds")
if(NOT MAX_PLUGIN_SIZE MATCHES "^[1-9][0-9]*$" OR MAX_PLUGIN_SIZE GREATER 2147483647)
  message(FATAL_ERROR "MAX_PLUGIN_SIZE must be a byte count from 1 to 2147483647, got '${MAX_PLUGIN_SIZE}'")
endif()
if(NOT UPDATE_DEADLINE_SECONDS MATCHES "^[1-9][0-9]*$")
  message(FATAL_ERROR "UPDATE_DEADLINE_SECONDS must be a positive number of seconds, got '${UPDATE_DEADLINE_SECONDS}'")
endif()

if(NOT UPDATE_HOST MATCHES "^[A-Za-z0-9.-]+(:[0-9]+)?$")
  message(FATAL_ERROR "UPDATE_HOST must be host or host:port, got '${UPDATE_HOST}'")
endif()
set(CC_DEVELOPMENT_UPDATE_HOST "127.0.0.1:8642")
if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$" AND UPDATE_HOST STREQUAL CC_DEVELOPMENT_UPDATE_HOST)
  message(WARNING "${CMAKE_BUILD_TYPE} build with the default update host: UPDATE_HOST is '${UPDATE_HOST}', the development server on this machine. Set UPDATE_HOST to the release update server.")
endif()
string(REPEAT "[0-9A-F]" 4 cc_hex4)
if(NOT PLUGIN_CLSID MATCHES "^${cc_hex4}${cc_hex4}-${cc_hex4}-${cc_hex4}-${cc_hex4}-${cc_hex4}${cc_hex4}${cc_hex4}$")
  message(FATAL_ERROR "PLUGIN_CLSID must be an upper-case GUID (8-4-4-4-12), got '${PLUGIN_CLSID}'")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/CheckTrustedHostSuffixes.cmake)
cc_check_trusted_host_suffixes("${TRUSTED_HOST_SUFFIXES}")

set(CC_TRUSTED_HOST_SUFFIXES_INIT "")
foreach(suffix IN LISTS TRUSTED_HOST_SUFFIXES)
  string(APPEND CC_TRUSTED_HOST_SUFFIXES_INIT "    \"${suffix}\",\n")
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/templates/build_config.h.in
  ${CMAKE_BINARY_DIR}/generated/build_config.h @ONLY)
add_library(build_config INTERFACE)
target_include_directories(build_config INTERFACE ${CMAKE_BINARY_DIR}/generated)
