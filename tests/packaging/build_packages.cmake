# cmake -DSOURCE_DIR=... -P build_packages.cmake
# The packages of the release preset, made afresh: old ones are removed
# first, so that a package no longer made cannot pass for a new one.
file(GLOB old_packages ${SOURCE_DIR}/build/release/packages/*.deb)
if(old_packages)
  file(REMOVE ${old_packages})
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --workflow --preset package
  WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --workflow --preset package failed (${result})")
endif()
