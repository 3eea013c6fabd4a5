# Configures the tiny project of release_project/ and checks its warnings.
#   cmake -DCC_SOURCE_DIR=... -DWORK=<scratch folder> -DBUILD_TYPE=<type>
#         -DKEYS=<dev|own|mixed> -DHOST=<host or empty for the default>
#         -DEXPECT=<texts that must appear> -DABSENT=<texts that must not>
#         -P expect_release_warnings.cmake
# KEYS own: two new RSA-1024 keys made with openssl; mixed: a new package key
# and the development url.cert key in its PKCS#1 form. White space is
# compared loosely, since CMake wraps long messages.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(dev ${CC_SOURCE_DIR}/keys/dev)
set(package_key ${dev}/package-signing.pub.pem)
set(urlcert_key ${dev}/urlcert-signing.pub.pem)
if(KEYS STREQUAL "own" OR KEYS STREQUAL "mixed")
  foreach(name package urlcert)
    execute_process(COMMAND openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out ${WORK}/${name}.key.pem
      RESULT_VARIABLE made OUTPUT_QUIET ERROR_QUIET)
    execute_process(COMMAND openssl pkey -in ${WORK}/${name}.key.pem -pubout -out ${WORK}/${name}.pub.pem
      RESULT_VARIABLE exported OUTPUT_QUIET ERROR_QUIET)
    if(NOT made EQUAL 0 OR NOT exported EQUAL 0)
      message(FATAL_ERROR "openssl could not make a test key")
    endif()
  endforeach()
  set(package_key ${WORK}/package.pub.pem)
  set(urlcert_key ${WORK}/urlcert.pub.pem)
  if(KEYS STREQUAL "mixed")
    set(urlcert_key ${CC_SOURCE_DIR}/tests/trust/data/good-pkcs1.pub.pem)
  endif()
endif()
set(host_option "")
if(NOT HOST STREQUAL "")
  set(host_option "-DUPDATE_HOST=${HOST}")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${CC_SOURCE_DIR}/tests/config/release_project -B ${WORK}/build
    -DCC_SOURCE_DIR=${CC_SOURCE_DIR} -DCMAKE_BUILD_TYPE=${BUILD_TYPE} ${host_option}
    -DPACKAGE_SIGNING_KEY=${package_key} -DURLCERT_SIGNING_KEY=${urlcert_key}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the configuration failed:\n${output}")
endif()
string(REGEX REPLACE "[ \t\r\n]+" " " flat "${output}")
foreach(text IN LISTS EXPECT)
  string(FIND "${flat}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "no '${text}' in:\n${output}")
  endif()
endforeach()
foreach(text IN LISTS ABSENT)
  string(FIND "${flat}" "${text}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "'${text}' where it must not be, in:\n${output}")
  endif()
endforeach()
