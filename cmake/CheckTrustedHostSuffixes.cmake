# Fails the configuration unless the list holds the ten suffixes in the form
# the trust check relies on: each begins with "."; entries 2, 4 and 6 are the
# entry before them followed by ":7000"; the other seven carry no port.
function(cc_check_trusted_host_suffixes suffixes)
  list(LENGTH suffixes count)
  if(NOT count EQUAL 10)
    message(FATAL_ERROR "TRUSTED_HOST_SUFFIXES must hold exactly ten suffixes, it holds ${count}")
  endif()
  set(index 0)
  foreach(suffix IN LISTS suffixes)
    math(EXPR position "${index} + 1")
    if(NOT suffix MATCHES "^\\.[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)*(:7000)?$")
      message(FATAL_ERROR "TRUSTED_HOST_SUFFIXES entry ${position} ('${suffix}') must be a host suffix beginning with '.'")
    endif()
    if(index EQUAL 1 OR index EQUAL 3 OR index EQUAL 5)
      math(EXPR before "${index} - 1")
      list(GET suffixes ${before} previous)
      if(NOT suffix STREQUAL "${previous}:7000")
        message(FATAL_ERROR "TRUSTED_HOST_SUFFIXES entry ${position} must be entry ${index} followed by ':7000' ('${previous}:7000'), got '${suffix}'")
      endif()
    elseif(suffix MATCHES ":")
      message(FATAL_ERROR "TRUSTED_HOST_SUFFIXES entry ${position} ('${suffix}') must carry no port")
    endif()
    math(EXPR index "${index} + 1")
  endforeach()
endfunction()

# Script mode, for the configuration tests:
#   cmake -DSUFFIXES="a;b;..." -P CheckTrustedHostSuffixes.cmake
if(CMAKE_SCRIPT_MODE_FILE AND DEFINED SUFFIXES)
  cc_check_trusted_host_suffixes("${SUFFIXES}")
endif()
