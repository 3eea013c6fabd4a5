# Runs the signing key check on one key file and compares the outcome.
#   cmake -DCC_SOURCE_DIR=... -DKEY_FILE=... -DEXPECT=<text|OK> -DMODE=<script|project>
#         [-DWORK=<scratch folder>] -P expect_key_check.cmake
# EXPECT OK: the check must succeed (in project mode the generated header must
# hold the key's modulus); otherwise it must fail with a message containing
# EXPECT (white space compared loosely, since CMake wraps long messages).
if(MODE STREQUAL "project")
  file(REMOVE_RECURSE "${WORK}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${CC_SOURCE_DIR}/tests/trust/signing_keys_project -B "${WORK}"
      -DCC_SOURCE_DIR=${CC_SOURCE_DIR} "-DPACKAGE_SIGNING_KEY=${KEY_FILE}"
      "-DURLCERT_SIGNING_KEY=${CC_SOURCE_DIR}/keys/dev/urlcert-signing.pub.pem"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
else()
  execute_process(
    COMMAND ${CMAKE_COMMAND} "-DKEY_FILE=${KEY_FILE}" -DKEY_NAME=PACKAGE_SIGNING_KEY
      -P ${CC_SOURCE_DIR}/cmake/SigningKeys.cmake
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
endif()
string(REGEX REPLACE "[ \t\r\n]+" " " flat "${output}")

if(EXPECT STREQUAL "OK")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the check of '${KEY_FILE}' failed:\n${output}")
  endif()
  if(MODE STREQUAL "project")
    file(READ "${WORK}/generated/signing_keys_data.h" header)
    execute_process(COMMAND openssl pkey -pubin -in "${KEY_FILE}" -noout -text OUTPUT_VARIABLE text)
    string(REGEX MATCH "Modulus:[^E]*" block "${text}")
    string(REGEX REPLACE "Modulus:|[ \t\r\n:]" "" hex "${block}")
    string(REGEX REPLACE "^(00)+" "" hex "${hex}")
    string(SUBSTRING "${hex}" 0 2 first)
    string(SUBSTRING "${hex}" 254 2 last)
    if(NOT header MATCHES "kPackageSigningKeyModulus\\[128\\] = {[ \n]+0x${first},"
       OR NOT header MATCHES "0x${last},[ \n]+};[ \n]+inline constexpr uint8_t kURLCertSigningKeyModulus")
      message(FATAL_ERROR "the generated header does not hold the modulus of '${KEY_FILE}':\n${header}")
    endif()
  endif()
  return()
endif()

if(result EQUAL 0)
  message(FATAL_ERROR "the check of '${KEY_FILE}' succeeded, expected a failure with '${EXPECT}'")
endif()
string(FIND "${flat}" "${EXPECT}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the check of '${KEY_FILE}' failed without '${EXPECT}':\n${output}")
endif()
