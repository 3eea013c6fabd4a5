# CC_RELEASE_DATE: the date of this version's entry in CHANGELOG.md
# ("## 0.1.0 - 2026-12-25"), for the man pages and the Debian changelog. A
# version without an entry fails the configuration: the changelog is written
# before the version is raised.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
string(REPLACE "." "\\." cc_version_pattern "${PROJECT_VERSION}")
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md cc_release_line
  REGEX "^## ${cc_version_pattern} - [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$")
if(NOT cc_release_line MATCHES "([0-9-]+)$")
  message(FATAL_ERROR "CHANGELOG.md has no line '## ${PROJECT_VERSION} - YYYY-MM-DD' for the project's version")
endif()
set(CC_RELEASE_DATE ${CMAKE_MATCH_1})
