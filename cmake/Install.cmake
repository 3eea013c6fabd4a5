# What `cmake --install` puts where (GNU layout), by component:
#   programs    bin/uninstaller, bin/updater (a link to it), bin/publisher,
#               the man pages, the documentation and the example plug-in
#   plugin_dev  include/veltrane/plg_api.h, the pkg-config file
#               veltrane-plugin.pc and the CMake package VeltranePlugin
#   gtk         the graphical front-end module, when it is built
# The programs' own rules are in driver/, tools/, man/ and examples/plugin/;
# the header's in plugin/. The Debian packages follow the components
# (cmake/Packaging.cmake).
include(CMakePackageConfigHelpers)

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  ${PROJECT_SOURCE_DIR}/docs/plugin-authors.md ${PROJECT_SOURCE_DIR}/docs/plugin-interface.md
  ${PROJECT_SOURCE_DIR}/docs/publisher.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT programs)

# The plug-in authors' side. Both files find the header relative to where
# they are installed, so the tree can be moved (or unpacked elsewhere).
set(cc_pkgconfig_dir ${CMAKE_INSTALL_DATADIR}/pkgconfig)
set(cc_cmake_package_dir ${CMAKE_INSTALL_DATADIR}/cmake/VeltranePlugin)
file(RELATIVE_PATH CC_PKGCONFIG_TO_PREFIX /${cc_pkgconfig_dir} /)
string(REGEX REPLACE "/$" "" CC_PKGCONFIG_TO_PREFIX "${CC_PKGCONFIG_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/veltrane-plugin.pc.in
  ${CMAKE_BINARY_DIR}/packaging/veltrane-plugin.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/veltrane-plugin.pc
  DESTINATION ${cc_pkgconfig_dir} COMPONENT plugin_dev)
install(EXPORT VeltranePluginTargets NAMESPACE Veltrane::
  DESTINATION ${cc_cmake_package_dir} COMPONENT plugin_dev)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/packaging/VeltranePluginConfigVersion.cmake
  COMPATIBILITY SameMinorVersion ARCH_INDEPENDENT)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/VeltranePluginConfig.cmake
  ${CMAKE_BINARY_DIR}/packaging/VeltranePluginConfigVersion.cmake
  DESTINATION ${cc_cmake_package_dir} COMPONENT plugin_dev)

# The graphical front-end module (a shared library target of its own folder)
# is loaded by the programs from <prefix>/lib/veltrane/, found relative to
# <prefix>/bin/ whatever the multiarch library folder is; it gets a package
# of its own.
if(TARGET veltrane_gtk)
  install(TARGETS veltrane_gtk LIBRARY DESTINATION lib/veltrane COMPONENT gtk)
endif()
