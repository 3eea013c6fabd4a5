# Debian packages with CPack, one per install component (cmake/Install.cmake):
#   veltrane-uninstaller      programs, man pages, documentation
#   veltrane-uninstaller-gtk  the graphical front-end module, when it is built
#   veltrane-plugin-dev       the plug-in header, pkg-config file, CMake package
# Made by `cmake --workflow --preset package` into build/release/packages/.
include(${CMAKE_CURRENT_LIST_DIR}/ReleaseDate.cmake)

set(CPACK_PACKAGE_NAME veltrane-uninstaller)
set(CPACK_PACKAGE_VENDOR "Veltrane")
set(CPACK_PACKAGE_CONTACT "Veltrane developers <dev@veltrane.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE veltrane-uninstaller)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# A build that trusts the development keys, or asks an update host on this
# machine, says so in every package's description.
cc_read_signing_key(PACKAGE_SIGNING_KEY "${PROJECT_SOURCE_DIR}/keys/dev/package-signing.pub.pem" cc_dev_package_modulus)
cc_read_signing_key(URLCERT_SIGNING_KEY "${PROJECT_SOURCE_DIR}/keys/dev/urlcert-signing.pub.pem" cc_dev_urlcert_modulus)
set(cc_development_note "")
if(cc_package_modulus STREQUAL cc_dev_package_modulus OR cc_urlcert_modulus STREQUAL cc_dev_urlcert_modulus
   OR UPDATE_HOST MATCHES "^(127\\.|localhost(:|$))")
  set(cc_development_note "\n\nThis is a development build: it trusts the public development signing\nkeys and asks the update host ${UPDATE_HOST}. Do not ship it.")
endif()

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME veltrane-uninstaller)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION "uninstaller and updater for games with the maker's plug-in
The uninstaller and the updater sit in a game's folder and hand the removal
or the update to the game maker's plug-in library (npvtxact.dll). Before
that they make sure the plug-in is current: they ask the update server for
its version and download, verify (RSA signature) and install a new copy
when needed. The package also holds publisher, the maker's tool that signs
and packs what the programs download.${cc_development_note}")

set(CPACK_DEBIAN_PLUGIN_DEV_PACKAGE_NAME veltrane-plugin-dev)
set(CPACK_DEBIAN_PLUGIN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PLUGIN_DEV_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PLUGIN_DEV_DESCRIPTION "interface of the Veltrane uninstaller's plug-in library
The C header that a plug-in library for the Veltrane uninstaller and
updater (npvtxact.dll) is written against, with a pkg-config file
(veltrane-plugin) and a CMake package (find_package(VeltranePlugin), target
Veltrane::plugin).${cc_development_note}")

if(TARGET veltrane_gtk)
  set(CPACK_DEBIAN_GTK_PACKAGE_NAME veltrane-uninstaller-gtk)
  set(CPACK_DEBIAN_GTK_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_GTK_DESCRIPTION "graphical front-end for the Veltrane uninstaller and updater
Shows the questions, errors and progress of the Veltrane uninstaller and
updater as GTK windows on the desktop. Without it the programs speak on the
terminal.${cc_development_note}")
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_RECOMMENDS veltrane-uninstaller-gtk)
endif()

include(CPack)
cpack_add_component(programs DISPLAY_NAME "Programs")
cpack_add_component(plugin_dev DISPLAY_NAME "Plug-in interface")
if(TARGET veltrane_gtk)
  cpack_add_component(gtk DISPLAY_NAME "Graphical front-end" DEPENDS programs)
endif()

# Each package's copyright and changelog, as Debian expects them.
execute_process(COMMAND date -u -R -d "${CC_RELEASE_DATE} 12:00"
  OUTPUT_VARIABLE CC_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND gzip -9nkf ${CMAKE_BINARY_DIR}/packaging/changelog
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
set(cc_packages programs:veltrane-uninstaller plugin_dev:veltrane-plugin-dev)
if(TARGET veltrane_gtk)
  list(APPEND cc_packages gtk:veltrane-uninstaller-gtk)
endif()
foreach(entry IN LISTS cc_packages)
  string(REPLACE ":" ";" parts ${entry})
  list(GET parts 0 component)
  list(GET parts 1 package)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endforeach()
