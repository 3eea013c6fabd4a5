# The two RSA public keys built into the program: PACKAGE_SIGNING_KEY guards
# the plug-in package and the plug-in file, URLCERT_SIGNING_KEY guards
# "url.cert". Each names a PEM public key file; at configure time the key is
# checked (RSA, exactly 1024 bits, exponent 65537) and its modulus written as
# 128 big-endian bytes into the generated header "signing_keys_data.h"
# (target `signing_keys`). The defaults are the development keys in keys/dev/;
# a release build names its own public keys.
#
# Script mode, for the configuration tests and for a quick look at a key:
#   cmake -DKEY_FILE=path [-DKEY_NAME=PACKAGE_SIGNING_KEY] -P SigningKeys.cmake
# prints the modulus, or fails with the message the configuration would give.

set(CC_SIGNING_KEY_EXPONENT 65537)

# Reads the PEM public key `path` named by the cache variable `name` and sets
# `out_hex` in the caller to its modulus: 256 lower-case hex digits,
# big-endian. Any problem is a FATAL_ERROR that names the variable and file.
function(cc_read_signing_key name path out_hex)
  if(path STREQUAL "")
    message(FATAL_ERROR "${name} is empty: it must name the PEM file of an RSA-1024 public key")
  endif()
  if(NOT EXISTS "${path}")
    # EXISTS is false for a file that cannot be read, too; the listing of
    # its folder tells the two apart.
    get_filename_component(folder "${path}" DIRECTORY)
    get_filename_component(base "${path}" NAME)
    file(GLOB listed RELATIVE "${folder}" "${folder}/*")
    list(FIND listed "${base}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${name}: key file '${path}' does not exist")
    endif()
    message(FATAL_ERROR "${name}: key file '${path}' cannot be read (permission denied)")
  endif()
  if(IS_DIRECTORY "${path}")
    message(FATAL_ERROR "${name}: key file '${path}' cannot be read (it is a folder)")
  endif()
  # file(READ) stops the configuration with CMake's own text when the file
  # cannot be opened; try a harmless read through the OS first so that the
  # message names the variable.
  execute_process(COMMAND ${CMAKE_COMMAND} -E cat "${path}"
    RESULT_VARIABLE readable OUTPUT_VARIABLE pem ERROR_QUIET)
  if(NOT readable EQUAL 0)
    message(FATAL_ERROR "${name}: key file '${path}' cannot be read")
  endif()
  if(pem MATCHES "PRIVATE KEY-----")
    message(FATAL_ERROR "${name}: '${path}' holds a private key; name the public key file instead (publisher keygen writes both)")
  endif()
  if(NOT pem MATCHES "-----BEGIN (RSA )?PUBLIC KEY-----")
    message(FATAL_ERROR "${name}: '${path}' is not a PEM public key (no '-----BEGIN PUBLIC KEY-----' line)")
  endif()

  find_program(CC_OPENSSL_EXECUTABLE openssl)
  if(NOT CC_OPENSSL_EXECUTABLE)
    message(FATAL_ERROR "${name}: the 'openssl' command is needed to read the signing keys (Debian package openssl)")
  endif()
  execute_process(COMMAND ${CC_OPENSSL_EXECUTABLE} pkey -pubin -in "${path}" -noout -text
    RESULT_VARIABLE parsed OUTPUT_VARIABLE text ERROR_VARIABLE errors)
  if(NOT parsed EQUAL 0)
    string(STRIP "${errors}" errors)
    message(FATAL_ERROR "${name}: '${path}' is not a readable PEM public key (openssl: ${errors})")
  endif()
  if(NOT text MATCHES "Modulus:" OR NOT text MATCHES "Exponent: ")
    message(FATAL_ERROR "${name}: '${path}' is not an RSA public key")
  endif()
  if(NOT text MATCHES "Public-Key: \\(([0-9]+) bit\\)")
    message(FATAL_ERROR "${name}: '${path}': cannot tell the key size")
  endif()
  set(bits ${CMAKE_MATCH_1})
  if(NOT bits EQUAL 1024)
    message(FATAL_ERROR "${name}: '${path}' is a ${bits}-bit RSA key; the program takes RSA-1024 keys only")
  endif()
  if(NOT text MATCHES "Exponent: ([0-9]+)")
    message(FATAL_ERROR "${name}: '${path}': cannot read the public exponent")
  endif()
  set(exponent ${CMAKE_MATCH_1})
  if(NOT exponent STREQUAL "${CC_SIGNING_KEY_EXPONENT}")
    message(FATAL_ERROR "${name}: '${path}' has the public exponent ${exponent}; the program uses ${CC_SIGNING_KEY_EXPONENT} for every key")
  endif()

  # The modulus lines: "Modulus:" then indented "00:b8:78:..." up to "Exponent".
  string(REGEX MATCH "Modulus:[^E]*" block "${text}")
  string(REGEX REPLACE "Modulus:|[ \t\r\n:]" "" hex "${block}")
  string(TOLOWER "${hex}" hex)
  string(REGEX REPLACE "^(00)+" "" hex "${hex}")
  string(LENGTH "${hex}" digits)
  if(NOT digits EQUAL 256 OR NOT hex MATCHES "^[89a-f][0-9a-f]*$")
    message(FATAL_ERROR "${name}: '${path}': the modulus is not 1024 bits with its top bit set")
  endif()
  set(${out_hex} "${hex}" PARENT_SCOPE)
endfunction()

# C initialiser text "0xb8, 0x78, ..." for 256 hex digits, 12 bytes a line.
function(cc_signing_key_bytes hex out_text)
  set(result "")
  foreach(index RANGE 0 127)
    math(EXPR at "${index} * 2")
    string(SUBSTRING "${hex}" ${at} 2 byte)
    math(EXPR column "${index} % 12")
    if(column EQUAL 0)
      string(APPEND result "\n    ")
    else()
      string(APPEND result " ")
    endif()
    string(APPEND result "0x${byte},")
  endforeach()
  set(${out_text} "${result}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  if(NOT DEFINED KEY_FILE)
    message(FATAL_ERROR "usage: cmake -DKEY_FILE=path [-DKEY_NAME=name] -P SigningKeys.cmake")
  endif()
  if(NOT DEFINED KEY_NAME)
    set(KEY_NAME KEY_FILE)
  endif()
  cc_read_signing_key(${KEY_NAME} "${KEY_FILE}" modulus)
  message(STATUS "${KEY_NAME}: RSA-1024, exponent ${CC_SIGNING_KEY_EXPONENT}, modulus ${modulus}")
  return()
endif()

set(PACKAGE_SIGNING_KEY "${CMAKE_CURRENT_LIST_DIR}/../keys/dev/package-signing.pub.pem"
  CACHE FILEPATH "PEM file of the RSA-1024 public key for packages (default: development key)")
set(URLCERT_SIGNING_KEY "${CMAKE_CURRENT_LIST_DIR}/../keys/dev/urlcert-signing.pub.pem"
  CACHE FILEPATH "PEM file of the RSA-1024 public key for url.cert (default: development key)")

cc_read_signing_key(PACKAGE_SIGNING_KEY "${PACKAGE_SIGNING_KEY}" cc_package_modulus)
cc_read_signing_key(URLCERT_SIGNING_KEY "${URLCERT_SIGNING_KEY}" cc_urlcert_modulus)
if(cc_package_modulus STREQUAL cc_urlcert_modulus)
  message(WARNING "PACKAGE_SIGNING_KEY and URLCERT_SIGNING_KEY are the same key")
endif()
# A release build must not trust the development keys: their private halves
# are in the repository, so anyone could sign what such a build accepts. The
# keys are compared by modulus, so a copy or another form of a development
# key is found too.
if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  foreach(pair "PACKAGE_SIGNING_KEY;cc_package_modulus;package-signing" "URLCERT_SIGNING_KEY;cc_urlcert_modulus;urlcert-signing")
    list(GET pair 0 variable)
    list(GET pair 1 modulus)
    list(GET pair 2 dev_name)
    cc_read_signing_key(${variable} "${CMAKE_CURRENT_LIST_DIR}/../keys/dev/${dev_name}.pub.pem" dev_modulus)
    if(${modulus} STREQUAL dev_modulus)
      message(WARNING "${CMAKE_BUILD_TYPE} build with a development key: ${variable} ('${${variable}}') is the development key keys/dev/${dev_name}.pub.pem, whose private half is public. Set ${variable} to the release public key.")
    endif()
  endforeach()
endif()

cc_signing_key_bytes(${cc_package_modulus} CC_PACKAGE_SIGNING_KEY_BYTES)
cc_signing_key_bytes(${cc_urlcert_modulus} CC_URLCERT_SIGNING_KEY_BYTES)
get_filename_component(CC_PACKAGE_SIGNING_KEY_FILE "${PACKAGE_SIGNING_KEY}" ABSOLUTE)
get_filename_component(CC_URLCERT_SIGNING_KEY_FILE "${URLCERT_SIGNING_KEY}" ABSOLUTE)

# A changed key file reconfigures; an unchanged header is not rewritten.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  "${PACKAGE_SIGNING_KEY}" "${URLCERT_SIGNING_KEY}")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/signing_keys_data.h CONTENT
"#pragma once
// Generated by cmake/SigningKeys.cmake from the key files below; do not edit.
// Each array is the key's 1024-bit modulus, most significant byte first.
//   PACKAGE_SIGNING_KEY: @CC_PACKAGE_SIGNING_KEY_FILE@
//   URLCERT_SIGNING_KEY: @CC_URLCERT_SIGNING_KEY_FILE@

#include <cstdint>

inline constexpr uint8_t kPackageSigningKeyModulus[128] = {@CC_PACKAGE_SIGNING_KEY_BYTES@
};

inline constexpr uint8_t kURLCertSigningKeyModulus[128] = {@CC_URLCERT_SIGNING_KEY_BYTES@
};
" @ONLY)

add_library(signing_keys INTERFACE)
target_include_directories(signing_keys INTERFACE ${CMAKE_BINARY_DIR}/generated)
