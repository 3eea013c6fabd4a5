# One helper per kind of target, so each folder's CMakeLists reads like a
# table of contents.

# Warnings are errors only where CC_WERROR asks for it (every preset does; a
# packager's newer compiler should not fail the build on a new warning).
set(CC_WERROR_FLAG $<$<BOOL:${CC_WERROR}>:-Werror>)

# Release builds are hardened as Debian's are: fortified libc calls, stack
# protector, full RELRO with immediate binding; everything is position
# independent, programs included.
if(NOT WIN32)
  add_compile_options("$<$<CONFIG:Release>:-D_FORTIFY_SOURCE=2;-fstack-protector-strong>")
  add_link_options("$<$<CONFIG:Release>:LINKER:-z,relro,-z,now>")
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  include(CheckPIESupported)
  check_pie_supported()
endif()

if(CC_FUZZ)
  include(${CMAKE_CURRENT_LIST_DIR}/Fuzz.cmake)
endif()

# Warnings for the project's own code; sanitizers when CC_SANITIZE is on.
function(cc_apply_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic ${CC_WERROR_FLAG}
    -Wno-missing-field-initializers)
  if(CC_SANITIZE AND NOT WIN32)
    target_compile_options(${target} PRIVATE
      -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# cc_library(NAME name [SOURCES ...] [DEPS ...])
# Without SOURCES, every .cpp in the calling folder (not below it) is compiled.
function(cc_library)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_library(${ARG_NAME} STATIC ${ARG_SOURCES})
  target_include_directories(${ARG_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPS})
  set_target_properties(${ARG_NAME} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  cc_apply_options(${ARG_NAME})
endfunction()

# The negative --gtest_filter of a test binary on Windows, from the table
# tests/windows-excluded.txt ("binary  pattern  reason" lines), or nothing.
function(cc_windows_excluded binary out)
  file(STRINGS ${PROJECT_SOURCE_DIR}/tests/windows-excluded.txt lines REGEX "^[A-Za-z]")
  set(patterns "")
  foreach(line ${lines})
    if(line MATCHES "^([A-Za-z0-9_]+)[ \t]+([^ \t]+)")
      if(CMAKE_MATCH_1 STREQUAL binary)
        list(APPEND patterns ${CMAKE_MATCH_2})
      endif()
    endif()
  endforeach()
  if(patterns)
    list(JOIN patterns ":" joined)
    set(${out} "--gtest_filter=-${joined}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# cc_test(NAME name [SOURCES ...] [DEPS ...])
# Without SOURCES, every *_test.cpp in the calling folder is compiled. The
# tests are registered one by one, so ctest can run them in parallel.
# CC_SOURCE_DIR (the source tree) reaches the keys, scripts and data there.
function(cc_test)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPS;PROPERTIES" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  endif()
  if(NOT ARG_SOURCES)
    message(STATUS "${ARG_NAME}: no tests yet")
    return()
  endif()
  if(WIN32)
    list(APPEND ARG_SOURCES ${PROJECT_SOURCE_DIR}/tests/support/winsock_started_windows.cpp)
  endif()
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS} test_support GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${ARG_NAME} PRIVATE CC_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  cc_apply_options(${ARG_NAME})
  if(WIN32)
    # Each start under Wine costs about a second: the binary runs once, in
    # the build tree's Wine session, without the tests that are about POSIX
    # itself (tests/windows-excluded.txt), with the peer broker's address
    # for the servers and tools of the Linux side.
    cc_windows_excluded(${ARG_NAME} cc_filter)
    add_test(NAME ${ARG_NAME} COMMAND ${ARG_NAME} ${cc_filter})
    if(ARG_PROPERTIES)
      set_tests_properties(${ARG_NAME} PROPERTIES ${ARG_PROPERTIES})
    endif()
    set_property(TEST ${ARG_NAME} APPEND PROPERTY FIXTURES_REQUIRED wine_session peer_broker)
    set_property(TEST ${ARG_NAME} APPEND PROPERTY ENVIRONMENT VELTRANE_TEST_BROKER=127.0.0.1:${CC_TEST_BROKER_PORT})
    # The binaries share the session's one user: its registry (the proxy
    # settings, the shell folders that tests redirect) and its folders. One
    # at a time, so that no binary sees another's settings.
    set_property(TEST ${ARG_NAME} APPEND PROPERTY RESOURCE_LOCK wine_user)
    return()
  endif()
  gtest_discover_tests(${ARG_NAME} DISCOVERY_TIMEOUT 60
    PROPERTIES ${ARG_PROPERTIES})
endfunction()
